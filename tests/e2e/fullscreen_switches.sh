#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# Fullscreen under a window manager (openbox) and on a bare display, on a
# screen that holds the window at twice the picture's size: F11 and the
# manager's own request, each several times and one after the other, show
# the picture centred at its multiple with black around it, and going back
# shows the window's own picture again; the game then ends with status 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_fullscreen.sh"

# switches NAME: a match started in the window goes fullscreen and back,
# every way, three times over by F11, then by the manager, then mixed.
switches() {
    start_fullscreen_match "$1" --max-fps 50
    window_shows "$1_window"
    for round in 1 2 3; do
        press_f11
        fullscreen_shows "$1_f11_$round"
        sleep 1
        press_f11
        window_shows "$1_f11_back_$round"
        sleep 1.2
    done
    for round in 1 2; do
        manager_fullscreen on
        fullscreen_shows "$1_manager_$round"
        sleep 1.2
        manager_fullscreen off
        window_shows "$1_manager_back_$round"
        sleep 1.2
    done
    # F11 in and the manager back out, then the other way round.
    press_f11
    fullscreen_shows "$1_f11_in"
    sleep 1.2
    manager_fullscreen off
    window_shows "$1_manager_out"
    sleep 1.2
    manager_fullscreen on
    fullscreen_shows "$1_manager_in"
    sleep 1.2
    press_f11
    window_shows "$1_f11_out"
    end_fullscreen_match "$1"
}

# 1920 x 1080: the window opens at 2x (1280 x 800); fullscreen is 2x too
# (3x would be 1200 rows), centred with 320 columns and 140 rows of black.
for place in managed bare; do
    start_xvfb disp 1920x1080x24
    [ "$place" = managed ] && start_openbox_fullscreen_key
    use_screen 1920x1080 1280x800 1280x800+320+140
    switches "$place"
    start_fullscreen_match "${place}_option" --max-fps 50 --fullscreen
    PICTURE_BOX=$(box_of "$ARTEFACTS/fullscreen_${place}_window.png")
    fullscreen_shows "${place}_option"
    end_fullscreen_match "${place}_option"
done
echo "fullscreen_switches: ok"
