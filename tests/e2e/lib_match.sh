# Networked matches started by kickmere-lobby, for the end-to-end scripts. Source
# it after lib.sh with the build and source folders, then an offset and a base
# that keep the discovery ports of scripts running at once apart.
export KICKMERE_DISCOVERY_PORT=$((20000 + ($$ + $3) % 9000 + $4))
APP=$(printf '{%08X-%04X-%04X-%04X-%012X}' $RANDOM$RANDOM $$ $RANDOM $RANDOM $RANDOM$RANDOM)
unset KICKMERE_PEERS KICKMERE_LOBBY_PROGRAM
LOBBY=$BUILD/kickmere-lobby
PIDS=()
stop_games() { for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done; cleanup; }
trap stop_games EXIT

shot() { DISPLAY=$1 import -window "$2" "$3" || fail "no screenshot $3"; }

# start_host_and_client: a hosting and a joining game, each on a private display
# of its own; sets hostdisp, clientdisp, hostdir, clientdir, hostpid, clientpid,
# hostwid and clientwid once both match windows are up. HOST_OPTIONS holds
# further options for the host's kickmere-lobby.
HOST_OPTIONS=()
start_host_and_client() {
    start_xvfb hostdisp
    start_xvfb clientdisp
    hostdir=$(game_dir host)
    clientdir=$(game_dir client)
    (cd "$hostdir" && DISPLAY=$hostdisp exec "$LOBBY" host --session Cup --player hostess --application "$APP" "${HOST_OPTIONS[@]}" \
        </dev/null >"$hostdir/out.log" 2>&1) &
    hostpid=$!
    PIDS+=($hostpid)
    hostwid=$(wait_window "$hostdisp" kickmere) || fail "no host window: $(cat "$hostdir/out.log")"
    sleep 0.5
    (cd "$clientdir" && DISPLAY=$clientdisp exec "$LOBBY" join 127.0.0.1 --player guest --application "$APP" \
        </dev/null >"$clientdir/out.log" 2>&1) &
    clientpid=$!
    PIDS+=($clientpid)
    clientwid=$(wait_window "$clientdisp" kickmere) || fail "no client window: $(cat "$clientdir/out.log")"
    sleep 1.5
}
