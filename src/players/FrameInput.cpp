#include "players/FrameInput.h"

namespace kickmere {

const char* keyName(GameKey gameKey) {
    static const char* const NAMES[GAME_KEY_COUNT] = {
        "",     "Up",   "Down", "Left",      "Right", "Home",   "Page Up", "Insert", "End", "Keypad +", "W", "X",
        "A",    "D",    "Q",    "E",         "Left Ctrl", "Z", "F",       "Escape", "P",   "Space",    "F1",
    };
    return gameKey > NoKey && gameKey < GAME_KEY_COUNT ? NAMES[gameKey] : "";
}

} // namespace kickmere
