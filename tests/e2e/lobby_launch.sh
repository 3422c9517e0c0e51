#!/usr/bin/env bash
# ctest seconds: 1
# kickmere-lobby starts the program (here the test stand-in, named by
# KICKMERE_LOBBY_PROGRAM) with settings it can read only through its lobby object.
set -u
source "$(dirname "$0")/lib_session.sh"
PORT_OFFSET=9000 session_setup "$1"
LOBBY=$BUILD/kickmere-lobby
export KICKMERE_LOBBY_PROGRAM=$PEER KICKMERE_TEST_SECONDS=6

# Not started by a lobby.
"$PEER" | grep -q NOTLOBBIED || fail "plain start is not NOTLOBBIED"

"$LOBBY" host --session "Lobby Cup" --player hostess --application "$KICKMERE_TEST_APP" >"$WORK/h.log" 2>&1 & PIDS+=($!)
wait_for "$WORK/h.log" "SETTINGS host session=Lobby Cup player=hostess" 5 >/dev/null || fail "host settings"
line=$(wait_for "$WORK/h.log" "READY id=1 host=1" 5) || fail "lobby host did not open"
port=${line##*port=}

# Join by the discovery port on this machine, and by the session's own port.
"$LOBBY" join 127.0.0.1 --player guest --application "$KICKMERE_TEST_APP" >"$WORK/g.log" 2>&1 & PIDS+=($!)
wait_for "$WORK/g.log" "SETTINGS join" 5 >/dev/null || fail "join settings"
wait_for "$WORK/g.log" "READY id=2 host=0" 8 >/dev/null || fail "lobby join failed"
"$LOBBY" join "localhost:$port" --player second --application "$KICKMERE_TEST_APP" >"$WORK/s.log" 2>&1 & PIDS+=($!)
wait_for "$WORK/s.log" "READY id=3 host=0" 8 >/dev/null || fail "lobby join by game port failed"
wait_for "$WORK/h.log" "CREATE guest" 3 >/dev/null || fail "host not told of guest"
wait_for "$WORK/h.log" "CREATE second" 3 >/dev/null || fail "host not told of second"

# Game options, before or after the lobby's own, reach the program's command
# line as they were given; the settings stay off it.
"$LOBBY" join 127.0.0.1 --max-fps 200 --no-markers --scale 2 --mute --player third --application "$KICKMERE_TEST_APP" >"$WORK/t.log" 2>&1 & PIDS+=($!)
wait_for "$WORK/t.log" "GAME OPTIONS --max-fps 200 --no-markers --scale 2 --mute\$" 5 >/dev/null || fail "game options not handed on: $(cat "$WORK/t.log")"
wait_for "$WORK/t.log" "READY id=4 host=0" 8 >/dev/null || fail "lobby join with game options failed"

# The settings are not on the command line of the started program.
if grep -aq hostess /proc/"${PIDS[0]}"/cmdline 2>/dev/null; then fail "settings on the command line"; fi

# Malformed hand-overs are a clear failure, never a crash.
out=$(KICKMERE_LOBBY_FD=notanumber "$PEER"); echo "$out" | grep -q "ERROR settings 0x88770F0A" || fail "bad fd: $out"
printf 'kickmere-lobby 1\naction join\nend\n' >"$WORK/noaddress" # join without address
out=$(KICKMERE_LOBBY_FD=9 "$PEER" 9<"$WORK/noaddress")
echo "$out" | grep -q "ERROR settings 0x88770F0A" || fail "join without address: $out"
head -c 100000 /dev/zero >"$WORK/oversize"
out=$(KICKMERE_LOBBY_FD=9 "$PEER" 9<"$WORK/oversize")
echo "$out" | grep -q "ERROR settings 0x88770F0A" || fail "oversize block: $out"
# A pipe or FIFO that stays open for writing would never end: refused at once
# (timeout only bounds the test if that broke).
out=$(KICKMERE_LOBBY_FD=9 timeout 10 "$PEER" 9< <(exec sleep 5 >/dev/null 2>&1))
echo "$out" | grep -q "ERROR settings 0x88770F0A" || fail "open pipe: $out"
mkfifo "$WORK/fifo"
out=$(KICKMERE_LOBBY_FD=9 timeout 10 "$PEER" 9<>"$WORK/fifo")
echo "$out" | grep -q "ERROR settings 0x88770F0A" || fail "fifo: $out"
# A regular file of this user's is read as the memory file is.
printf 'kickmere-lobby 1\naction host\nsession Filed\nplayer filed\napplication %s\nend\n' "$KICKMERE_TEST_APP" >"$WORK/goodfile"
out=$(KICKMERE_LOBBY_FD=9 KICKMERE_TEST_SECONDS=1 timeout 20 "$PEER" 9<"$WORK/goodfile")
echo "$out" | grep -q "READY id=1 host=1" || fail "regular file not read: $out"

# Bad arguments never start the program.
"$LOBBY" join 'bad host;rm' >/dev/null 2>&1 && fail "bad address accepted"
"$LOBBY" >/dev/null 2>&1 && fail "no arguments accepted"
echo "PASS"
