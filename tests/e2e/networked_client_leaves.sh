#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 6
# The joined player presses Escape and sits in the chat window, as every
# networked match ends: the host's match keeps its pace (it does not wait for
# moves that will not come), and the seats the client held run as chasers on
# the host's screen.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 29 14500

start_host_and_client
before=$(frames_seen "$hostdisp" "$hostwid" 20)
# Seat 8 stands at the wall while nobody presses a key on the client.
shot "$hostdisp" "$hostwid" "$ARTEFACTS/client_leaves_host1.png"
leave_match "$clientdisp" "$clientwid"
clientchat=$(wait_window "$clientdisp" "DirectPlay Chat") || fail "no chat window on the client"
during=$(frames_seen "$hostdisp" "$hostwid" 20)
shot "$hostdisp" "$hostwid" "$ARTEFACTS/client_leaves_host2.png"
echo "host pictures: $before of 20 new before the client left, $during after"
[ $((2 * during)) -ge "$before" ] || fail "the host's match slowed down when the client left ($during against $before)"
# Nobody pressed a key anywhere, yet seat 8 ran off: the computer drives it.
moved=$(seat_changed "$ARTEFACTS/client_leaves_host1.png" "$ARTEFACTS/client_leaves_host2.png")
echo "seat 8's box: $moved pixels changed"
[ "${moved%% *}" -gt 150 ] || fail "the client's seat stood still on the host's screen ($moved pixels)"

send_key "$clientdisp" "$clientchat" Escape || true
wait_exit "$clientpid" 20
[ "$STATUS" = 0 ] || fail "client exit status $STATUS"
leave_match "$hostdisp" "$hostwid"
hostchat=$(wait_window "$hostdisp" "DirectPlay Chat") || fail "no chat window on the host"
sleep 0.3
send_key "$hostdisp" "$hostchat" Escape || true
wait_exit "$hostpid" 20
[ "$STATUS" = 0 ] || fail "host exit status $STATUS"
echo "networked_client_leaves: ok"
