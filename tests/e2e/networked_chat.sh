#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 10
# Chat during a networked match: T opens a line at the bottom of the match
# window, Enter sends it; the line shows over the other machine's field and,
# after the match, in both chat windows' transcripts, in order.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 31 15500

# white_at DISPLAY WINDOW NAME: white pixels in the bottom of the field, where chat lines show.
white_at() {
    shot "$1" "$2" "$ARTEFACTS/chat_$3.png"
    convert "$ARTEFACTS/chat_$3.png" -crop 400x60+10+228 +repage -fill black +opaque white -fill white -opaque white \
        -format '%[fx:mean*w*h]' info: | cut -d. -f1
}

# say DISPLAY WINDOW TEXT: T, the text, Enter, as the keyboard gives them.
say() {
    press_key "$1" "$2" t
    sleep 0.2
    DISPLAY=$1 xdotool type --delay 40 "$3"
    DISPLAY=$1 xdotool key Return
}

start_host_and_client
hostbefore=$(white_at "$hostdisp" "$hostwid" host_before)
clientbefore=$(white_at "$clientdisp" "$clientwid" client_before)

say "$hostdisp" "$hostwid" "hello from the host"
sleep 1
clientafter=$(white_at "$clientdisp" "$clientwid" client_after)
[ "$clientafter" -gt $((clientbefore + 150)) ] ||
    fail "the host's line did not show on the client's field ($clientbefore, then $clientafter white pixels)"

say "$clientdisp" "$clientwid" "hello from the guest"
sleep 1
hostafter=$(white_at "$hostdisp" "$hostwid" host_after)
[ "$hostafter" -gt $((hostbefore + 150)) ] ||
    fail "the client's line did not show on the host's field ($hostbefore, then $hostafter white pixels)"
# While the line was open, the keys went to it: T, the letters and Enter
# ended nothing; both matches still run.
kill -0 "$hostpid" && kill -0 "$clientpid" || fail "a match ended while its line was typed"

leave_match "$clientdisp" "$clientwid"
leave_match "$hostdisp" "$hostwid"
for side in host client; do
    disp_var=${side}disp
    chat=$(wait_window "${!disp_var}" "DirectPlay Chat") || fail "no chat window on the $side"
    # The kept lines reach the transcript through the window's own queue, and
    # the selection that reads it back can miss under load: read it again a
    # few times before calling a line lost.
    for try in 1 2 3 4 5 6; do
        sleep 0.5
        text=$(transcript_text "${!disp_var}" "$chat")
        grep -q 'hello from the host' <<<"$text" && grep -q 'hello from the guest' <<<"$text" && break
        sleep 0.5
    done
    echo "$side transcript: $text"
    first=$(printf '%s\n' "$text" | grep -n 'hello from the host' | cut -d: -f1 | head -n 1)
    second=$(printf '%s\n' "$text" | grep -n 'hello from the guest' | cut -d: -f1 | head -n 1)
    [ -n "$first" ] && [ -n "$second" ] || fail "the $side's transcript lacks a line: $text"
    [ "$first" -lt "$second" ] || fail "the $side's transcript has the lines out of order: $text"
    printf '%s\n' "$text" | grep -q 'hostess>.*hello from the host' || fail "the $side's transcript names no sender: $text"
done
echo "networked_chat: ok"
