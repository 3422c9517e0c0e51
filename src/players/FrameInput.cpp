/*
 * Translates between key codes and the names players read, in both directions, through one table
 * indexed by the code. The table must follow the enum entry for entry: a key added to the enum
 * without its name here shifts the later names or leaves a null pointer at the end, which the
 * compiler accepts.
 */
#include "players/FrameInput.h"

#include <strings.h>

namespace kickmere {

namespace {
// In GameKey's order.
const char* const KEY_NAMES[GAME_KEY_COUNT] = {
    "",          "Up",          "Down",        "Left",      "Right",      "Home",       "Page Up",
    "Insert",    "End",         "Keypad +",    "W",         "X",          "A",          "D",
    "Q",         "E",           "Left Ctrl",   "Z",         "F",          "Escape",     "P",
    "Space",     "F1",          "B",           "C",         "G",          "H",          "I",
    "J",         "K",           "L",           "M",         "N",          "O",          "R",
    "S",         "T",           "U",           "V",         "Y",          "0",          "1",
    "2",         "3",           "4",           "5",         "6",          "7",          "8",
    "9",         "Keypad 0",    "Keypad 1",    "Keypad 2",  "Keypad 3",   "Keypad 4",   "Keypad 5",
    "Keypad 6",  "Keypad 7",    "Keypad 8",    "Keypad 9",  "Keypad -",   "Keypad *",   "Keypad /",
    "Keypad Enter", "Keypad Delete", "Page Down", "Delete",  "Tab",        "Enter",      "Backspace",
    "Left Shift", "Right Shift", "Right Ctrl",  "Alt",       "AltGr",      "-",          "=",
    "[",         "]",           ";",           "'",         "\\",         ",",          ".",
    "/",         "`",           "F2",          "F3",        "F4",         "F5",         "F6",
    "F7",        "F8",          "F9",          "F10",       "F11",        "F12",
};
} // namespace

// The range test comes before the indexing, so a value outside the enum yields an empty string;
// the text is static and needs no freeing.
const char* keyName(GameKey gameKey) {
    return gameKey > NoKey && gameKey < GAME_KEY_COUNT ? KEY_NAMES[gameKey] : "";
}

GameKey keyNamed(const std::string& name) {
    // Whole names are compared, ignoring case: "page up" stops at k = 6, KeyPageUp, while "page"
    // matches nothing.
    for (int32_t k = NoKey + 1; k < GAME_KEY_COUNT; ++k)
        if (strcasecmp(name.c_str(), KEY_NAMES[k]) == 0) return GameKey(k);
    // An unknown name thus gives a key that FrameInput::held reports as not held.
    return NoKey;
}

} // namespace kickmere
