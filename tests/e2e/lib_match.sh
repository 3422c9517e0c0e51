# Networked matches started by kickmere-lobby, for the end-to-end scripts. Source
# it after lib.sh with the build and source folders, then an offset and a base
# that keep the discovery ports of scripts running at once apart.
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + $3) % 9000 + $4))}
APP=$(printf '{%08X-%04X-%04X-%04X-%012X}' $RANDOM$RANDOM $$ $RANDOM $RANDOM $RANDOM$RANDOM)
unset KICKMERE_PEERS KICKMERE_LOBBY_PROGRAM
LOBBY=$BUILD/kickmere-lobby

shot() { DISPLAY=$1 import -window "$2" "$3" || fail "no screenshot $3"; }

# start_host_and_client: a hosting and a joining game, each on a private display
# of its own; sets hostdisp, clientdisp, hostdir, clientdir, hostpid, clientpid,
# hostwid and clientwid once both match windows are up. HOST_OPTIONS holds
# further options for the host's kickmere-lobby, CLIENT_OPTIONS for the
# client's; HOST_GAME_PORT fixes the
# host's game port; JOIN_ADDRESS is where the client joins (by default this
# machine's discovery); BEFORE_CLIENT names a command run once the host's
# window is up, before the client starts. With MATCH_WM=openbox a window
# manager runs on both displays.
HOST_OPTIONS=()
CLIENT_OPTIONS=()
MATCH_WM=${MATCH_WM:-}
# Both games run at a frame limit: what the scripts check is the match they
# share, not how fast it runs, and games that sleep between frames leave the
# cores to the tests running beside them.
MATCH_PACE=(--max-fps 200)
start_host_and_client() {
    start_xvfb hostdisp
    start_xvfb clientdisp
    if [ "$MATCH_WM" = openbox ]; then
        start_openbox "$hostdisp"
        start_openbox "$clientdisp"
    fi
    hostdir=$(game_dir host)
    clientdir=$(game_dir client)
    (cd "$hostdir" && { [ -z "${HOST_GAME_PORT:-}" ] || export KICKMERE_GAME_PORT=$HOST_GAME_PORT; } &&
        DISPLAY=$hostdisp exec "$LOBBY" host \
        --session Cup --player hostess --application "$APP" "${MATCH_PACE[@]}" "${HOST_OPTIONS[@]}" </dev/null >"$hostdir/out.log" 2>&1) &
    hostpid=$!
    PIDS+=($hostpid)
    hostwid=$(wait_window "$hostdisp" kickmere) || fail "no host window: $(cat "$hostdir/out.log")"
    sleep 0.5
    [ -z "${BEFORE_CLIENT:-}" ] || "$BEFORE_CLIENT"
    (cd "$clientdir" && DISPLAY=$clientdisp exec "$LOBBY" join "${JOIN_ADDRESS:-127.0.0.1}" --player guest \
        --application "$APP" "${MATCH_PACE[@]}" "${CLIENT_OPTIONS[@]}" </dev/null >"$clientdir/out.log" 2>&1) &
    clientpid=$!
    PIDS+=($clientpid)
    clientwid=$(wait_window "$clientdisp" kickmere) || fail "no client window: $(cat "$clientdir/out.log")"
    sleep 1.5
}

# start_relay SECONDS [OPTION...]: tests/programs/udp_relay in front of the
# host's game port (HOST_GAME_PORT), ending by itself after SECONDS, with the
# relay's options that follow (delay, loss...); its commands go to fd 7, its
# output to $WORK/relay.out. Sets relaypid and JOIN_ADDRESS.
start_relay() {
    local relay=$BUILD/tests/udp_relay relayport seconds=$1
    shift
    [ -x "$relay" ] || fail "no relay at $relay"
    rm -f "$WORK/relay.in"
    mkfifo "$WORK/relay.in"
    "$relay" --to 127.0.0.1:$HOST_GAME_PORT --for "$seconds" "$@" <"$WORK/relay.in" >"$WORK/relay.out" 2>&1 &
    relaypid=$!
    PIDS+=($relaypid)
    exec 7>"$WORK/relay.in"
    wait_line "$WORK/relay.out" LISTEN 5 || true
    relayport=$(awk '/LISTEN/ { print $2; exit }' "$WORK/relay.out")
    [ -n "$relayport" ] || fail "the relay did not start: $(cat "$WORK/relay.out")"
    JOIN_ADDRESS=127.0.0.1:$relayport
}

# end_relayed_match: both games and the relay gone, for the next match.
end_relayed_match() {
    kill -9 "$hostpid" "$clientpid" 2>/dev/null || true
    echo quit >&7 || true
    exec 7>&-
    wait "$relaypid" 2>/dev/null || true
    rm -f "$WORK/relay.in"
}

# frames_seen DISPLAY WINDOW N: of N screenshots taken back to back, how many
# show a new picture. A match that draws fewer frames than screenshots are
# taken shows the same picture again; one that runs flat out never does.
frames_seen() {
    local prev="" cur n=0
    for _ in $(seq 1 "$3"); do
        cur=$(DISPLAY=$1 import -window "$2" -depth 8 rgb:- 2>/dev/null | md5sum)
        [ "$cur" != "$prev" ] && n=$((n + 1))
        prev=$cur
    done
    echo "$n"
}

# ball_places FILE: where the balls are, "x1 y1 x2 y2 ...", or "none": the
# middle of each group of the balls' white pixels (a ball is some 7 pixels
# across). Each ball counts once, however much of it a player hides: a mean
# over all white pixels moved by 30 pixels when one of two balls was half
# hidden on one screen only.
# ImageMagick lists only the balls' pixels (every other colour made
# transparent), row by row as a full listing would: naming each of a
# screenshot's 256,000 pixels took it two seconds.
ball_places() {
    convert "$1" +transparent '#F5F5F5' sparse-color:- 2>/dev/null | tr ' ' '\n' | awk -F, '
        NF >= 2 {
            for (k = 0; k < n; k++)
                if ((sx[k] / c[k] - $1) ^ 2 <= 36 && (sy[k] / c[k] - $2) ^ 2 <= 36) break
            if (k == n) n++
            sx[k] += $1; sy[k] += $2; c[k]++
        }
        END {
            if (!n) { print "none"; exit }
            for (k = 0; k < n; k++) printf "%s%d %d", (k ? " " : ""), sx[k] / c[k], sy[k] / c[k]
            print ""
        }'
}

# near "X1 Y1 ..." "X1 Y1 ..." LIMIT: true when each ball of the screen that
# shows fewer (a player may hide one whole) lies within LIMIT pixels, on both
# axes, of a ball on the other.
near() {
    [ "$1" != none ] && [ "$2" != none ] || return 1
    local a=($1) b=($2) i j dx dy found
    if [ ${#a[@]} -gt ${#b[@]} ]; then
        a=($2) b=($1)
    fi
    for ((i = 0; i < ${#a[@]}; i += 2)); do
        found=0
        for ((j = 0; j < ${#b[@]}; j += 2)); do
            dx=$((a[i] - b[j])) dy=$((a[i + 1] - b[j + 1]))
            [ ${dx#-} -le "$3" ] && [ ${dy#-} -le "$3" ] && { found=1; break; }
        done
        [ $found = 1 ] || return 1
    done
}

# score_line FILE OUT: the goal tallies' line below the field (the players'
# credited goals beside it are each machine's own count).
score_line() { convert "$1" -crop 200x16+240+374 +repage "$2"; }

# same_picture A B: true when two pictures have no pixel that differs.
same_picture() {
    local d
    d=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    [ "${d%% *}" = 0 ]
}

# shots_together DISPLAY1 WINDOW1 FILE1 DISPLAY2 WINDOW2 FILE2: both screens
# at the same moment. Two screenshots started together can still be 100 ms or
# more apart on a loaded machine, time enough for a ball to cross a fifth of
# the field or a goal to fall between them: the host's and the client's games
# stand still (SIGSTOP) while both are taken, and the X server shows what each
# drew last.
shots_together() {
    local first second=0 first_status=0
    kill -STOP "$hostpid" "$clientpid" 2>/dev/null || true
    DISPLAY=$1 import -window "$2" "$3" &
    first=$!
    DISPLAY=$4 import -window "$5" "$6" || second=$?
    wait "$first" || first_status=$?
    kill -CONT "$hostpid" "$clientpid" 2>/dev/null || true
    [ "$second" = 0 ] || fail "no screenshot $6"
    [ "$first_status" = 0 ] || fail "no screenshot $3"
}

# transcript_text DISPLAY CHAT-WINDOW: the chat window's transcript as text,
# selected with the mouse (which puts it in the primary selection).
transcript_text() {
    focus "$1" "$2"
    # From inside the text area's margin to its far corner, slowly enough for
    # the drag to be seen as one.
    DISPLAY=$1 xdotool mousemove --window "$2" $(at 12 11) mousedown 1 sleep 0.1 \
        mousemove --window "$2" $(at 100 50) sleep 0.1 mousemove --window "$2" $(at 212 104) sleep 0.1 mouseup 1
    sleep 0.2
    DISPLAY=$1 timeout 5 xclip -o -selection primary -t UTF8_STRING 2>/dev/null || true
}

# seat_changed A B: pixels that differ between two screenshots of a match
# window inside seat 8's box at the start (field (277, 140) on the turned
# field, at scale 1 on a 640x400 window: screen (10 + 560 - 140, 277)).
SEAT_BOX=30x22+415+266
seat_changed() {
    convert "$1" -crop $SEAT_BOX +repage "$WORK/seat_a.png"
    convert "$2" -crop $SEAT_BOX +repage "$WORK/seat_b.png"
    compare -metric AE "$WORK/seat_a.png" "$WORK/seat_b.png" null: 2>&1 || true
}

# forward_moves DISPLAY WINDOW NAME: the pixels of seat 8's box that change on
# a joiner's own screen while its forward key is held for 2 s (the joiner
# moves its own seat from its keys at once, and the server's snapshots put it
# where the server has it). The shots are ARTEFACTS/NAME_still.png and
# NAME_moved.png.
forward_moves() {
    shot "$1" "$2" "$ARTEFACTS/$3_still.png"
    focus "$1" "$2"
    DISPLAY=$1 xdotool keydown --window "$2" Up
    sleep 2
    shot "$1" "$2" "$ARTEFACTS/$3_moved.png"
    DISPLAY=$1 xdotool keyup --window "$2" Up
    seat_changed "$ARTEFACTS/$3_still.png" "$ARTEFACTS/$3_moved.png"
}

# same_match NAME: both screens, shot four times at once, show, in all but
# one pair, the same score line and the balls within 20 pixels (a pair of
# screenshots may still be a moment apart, and a client draws the snapshots
# at the host's network rate, a frame or two behind). Copies the last pair to
# the artefacts.
same_match() {
    local apart=0 scores=0 i h c
    for i in 1 2 3 4; do
        shots_together "$hostdisp" "$hostwid" "$WORK/host$i.png" "$clientdisp" "$clientwid" "$WORK/client$i.png"
        cp "$WORK/host$i.png" "$ARTEFACTS/$1_host.png"
        cp "$WORK/client$i.png" "$ARTEFACTS/$1_client.png"
        score_line "$WORK/host$i.png" "$WORK/host_score.png"
        score_line "$WORK/client$i.png" "$WORK/client_score.png"
        same_picture "$WORK/host_score.png" "$WORK/client_score.png" || scores=$((scores + 1))
        h=$(ball_places "$WORK/host$i.png") c=$(ball_places "$WORK/client$i.png")
        echo "$1: balls on the host at $h, on the client at $c"
        near "$h" "$c" 20 || apart=$((apart + 1))
    done
    [ $scores -le 1 ] || fail "$1: the score lines differ ($scores of 4 pairs)"
    [ $apart -le 1 ] || fail "$1: the two screens show different matches ($apart of 4 pairs apart)"
}

# client_lost_host_plays_on CHAT-WINDOW: the client's chat transcript says the
# session was lost (as its last line), and the host's match goes on.
client_lost_host_plays_on() {
    local text h
    text=$(transcript_text "$clientdisp" "$1")
    printf 'client transcript:\n%s\n' "$text"
    grep -q 'The session was lost' <<<"$text" || fail "the client's transcript does not say the session was lost"
    [ "$(grep -v '^$' <<<"$text" | tail -n 1)" = "The session was lost: this match went on apart from the others" ] ||
        fail "the session-lost line is not the last"
    kill -0 "$hostpid" || fail "the host ended"
    h=$(frames_seen "$hostdisp" "$hostwid" 6)
    [ "$h" -ge 4 ] || fail "the host's match stopped ($h of 6 new pictures)"
}
