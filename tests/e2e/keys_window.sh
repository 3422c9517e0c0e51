#!/usr/bin/env bash
# ctest cores: 1 (its game runs at a frame limit and sleeps between frames)
# ctest seconds: 6
# The Keys window under a window manager (openbox), as a player uses it:
# Alt+K opens it from the configuration window, a click on an action and a
# key pressed bind it, a key already in use is refused and the action keeps
# its own; OK keeps the change, Enter starts the match, and the settings
# file holds the binding.
. "$(dirname "$0")/lib.sh"

start_xvfb disp
start_openbox "$disp"
settings="$XDG_CONFIG_HOME/kickmere/settings"
dir=$(game_dir keys)
(cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" --mute --max-fps 50 </dev/null >"$dir/out.log" 2>&1) &
pid=$!
dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "no configuration window"
sleep 0.5
# The keys go as the keyboard gives them and are let go wherever the focus
# then is (the window the key opened, or the one it returned to), so that no
# Alt stays held for the match: openbox takes Alt+Escape.
press_key "$disp" "$dialog" alt+k
keys=$(wait_window "$disp" Keys) || fail "Alt+K opened no Keys window"
sleep 0.5

# press_action ROW KEY: clicks the cursor keys' button of the action in
# that row (from 0, as the window lays them out) and presses the key.
press_action() {
    focus "$disp" "$keys"
    DISPLAY=$disp xdotool mousemove --window "$keys" 175 $((32 + $1 * 22 + 10)) click 1
    sleep 0.3
    DISPLAY=$disp xdotool key "$2"
    sleep 0.3
}
press_action 7 j # kick
press_action 8 w # hard kick: W runs the letter keys' player forward
DISPLAY=$disp xdotool key Escape
sleep 0.3
press_key "$disp" "$keys" Return
for _ in $(seq 1 30); do
    window_shown "$disp" Keys || break
    sleep 0.1
done
window_shown "$disp" Keys && fail "OK did not close the Keys window"
send_key "$disp" "$dialog" Return || true
game=$(wait_window "$disp" kickmere) || fail "Enter started no match"
sleep 1
quit_game "$disp" "$game" "$pid" 20
[ "$STATUS" = 0 ] || fail "exit status $STATUS: $(cat "$dir/out.log")"
grep -qx 'cursor-keys.kick = J' "$settings" || fail "the new key was not kept: $(grep cursor "$settings")"
grep -qx 'cursor-keys.hard-kick = Keypad +' "$settings" || fail "a key in use was taken: $(grep cursor "$settings")"
grep -qx 'letter-keys.forward = W' "$settings" || fail "the letter keys lost W: $(grep letter "$settings")"
echo "keys_window: ok"
