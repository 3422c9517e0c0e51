#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 5
# A networked host and its client under a window manager (openbox): Escape on
# each ends with status 0 and the whole start-up trace (lib_window_manager.sh),
# and the host's chat window that follows carries the game's class and icon.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 61 7800
. "$(dirname "$0")/lib_window_manager.sh"
MATCH_WM=openbox
start_host_and_client
leave_match "$hostdisp" "$hostwid"
chat=$(wait_window "$hostdisp" "DirectPlay Chat") || fail "host: no chat window after Escape"
check_game_window "$hostdisp" "$chat" "chat window"
end_networked_game "$clientdisp" "$clientwid" "$clientpid" client
check_end client "$clientdir"
end_networked_game "$hostdisp" "$hostwid" "$hostpid" host
check_end host "$hostdir"
echo "window_manager_networked: ok"
