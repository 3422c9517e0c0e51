#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 17
# A mouse turn in fullscreen is the one it is in the window: the same
# sideways motions turn the mouse's disc the same way and as far in the
# window, in fullscreen (the picture centred at twice its size, black
# around it) and in the window again, and the switches themselves turn
# nothing. Under a window manager (openbox); the disc's facing is read from the
# match's recording. Each place runs in a script of its own, side by side.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_fullscreen.sh"
. "$(dirname "$0")/lib_fullscreen_mouse.sh"

mouse_turns_on managed
echo "fullscreen_mouse_managed: ok"
