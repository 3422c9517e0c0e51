#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 29
# Fullscreen on a bare display, on a screen that holds the window at twice the
# picture's size: F11 and the manager's own request, each several times and
# one after the other, show the picture centred at its multiple with black
# around it, and going back shows the window's own picture again; the game
# then ends with status 0. The two displays run in scripts of their own, so
# that ctest runs them side by side.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_fullscreen.sh"

switches_on bare
echo "fullscreen_switches_bare: ok"
