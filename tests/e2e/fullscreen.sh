#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 11
# Fullscreen: --fullscreen, F11 and the window manager's own request each
# show the picture at the largest whole multiple that fits the screen,
# centred, black around it; F11 and the manager's state going back bring
# the window back.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_fullscreen.sh"

start_xvfb disp 1280x1024x24
# 1280 x 1024 holds the window only at 1x, but the picture twice over:
# 1280 x 800, 112 rows of black above and below.
use_screen 1280x1024 640x400 1280x800+0+112

start_fullscreen_match f11 --max-fps 50
window_shows window
press_f11
fullscreen_shows f11
settle $KEY_SETTLE_MS
press_f11
window_shows f11_back
# The window manager makes it fullscreen, as its own key or menu would (this
# display has no manager: the state is set as one sets it), then takes it back.
settle $MANAGER_SETTLE_MS
manager_fullscreen on
fullscreen_shows manager
settle $MANAGER_SETTLE_MS
manager_fullscreen off
window_shows manager_back
end_fullscreen_match f11

start_fullscreen_match option --max-fps 50 --fullscreen
fullscreen_shows option
end_fullscreen_match option
echo "fullscreen: ok"
