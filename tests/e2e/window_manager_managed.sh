#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 20
# Every way a standalone match ends, under a window manager (openbox), as on a desktop:
# Escape, the close box, a reached limit and a replay (lib_window_manager.sh).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 61 7600
ENDINGS_TIMESCALE=10
. "$(dirname "$0")/lib_window_manager.sh"
endings managed
