/*
 * Builds the key help as plain text lines, leaving out each device whose side is 0 and closing
 * with the match's own keys. Key-set names come from the two controllers passed in, so the help
 * follows their bindings.
 */
#include "match/KeyHelp.h"

namespace kickmere {

namespace {
std::string pair(GameKey a, GameKey b) { return std::string(keyName(a)) + "/" + keyName(b); }

// Two lines, so that the longest key names still fit across the field.
void addKeySet(std::vector<std::string>& lines, const char* device, const Controller& c) {
    // The comma ending this line and the indent opening the next make the two read as one entry,
    // so they stay adjacent.
    lines.push_back(std::string(device) + ": " + pair(c.forwardKey, c.backwardKey) + " run, " +
                    pair(c.turnLeftKey, c.turnRightKey) + " turn, " + pair(c.strafeLeftKey, c.strafeRightKey) +
                    " side-step,");
    lines.push_back(std::string("  ") + keyName(c.turnAboutKey) + " half turn, " + keyName(c.kickKey) + " kick, " +
                    keyName(c.hardKickKey) + " hard kick");
}
} // namespace

std::vector<std::string> keyHelpLines(const MatchSettings& settings, const Controller& keypad,
                                      const Controller& keyboard) {
    // The list runs from two lines with no device to nine with all four.
    std::vector<std::string> lines;
    if (settings.keypadSide != 0) addKeySet(lines, "Cursor keys", keypad);
    if (settings.keyboardSide != 0) addKeySet(lines, "Letter keys", keyboard);
    // Fixed wording, unlike the key sets: a change to the mouse controls must be repeated here.
    if (settings.mouseSide != 0) lines.push_back("Mouse: a button runs, moving sideways turns, right button kicks");
    if (settings.gamepadSide != 0) {
        lines.push_back("Gamepad: the stick runs and turns,");
        lines.push_back("  button 1 kicks, button 2 kicks hard");
    }
    lines.push_back("P pauses, Space plays on, Escape ends,");
    lines.push_back("  F11 fullscreen, F1 hides these keys");
    return lines;
}

} // namespace kickmere
