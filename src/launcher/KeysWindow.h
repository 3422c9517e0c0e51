// The "Keys…" window: the nine actions of each key set with the key bound to
// each. Clicking an action's key waits for the next key pressed and binds
// it; Escape gives up waiting; a key that is bound already, or is one of the
// match's own, is refused with a line saying why.
#pragma once

#include <cstdint>
#include <string>

#include "players/Controller.h"

class Fl_Box;
class Fl_Button;
class Fl_Window;

namespace kickmere {

const char* const KEYS_CAPTION = "Keys";
const char* const KEYS_PROMPT = "Click an action, then press its key (Escape gives up).";

struct KeysWindow {
    Fl_Window* window = nullptr;
    Fl_Box* setTitles[KEY_SET_COUNT] = {};
    Fl_Box* actionLabels[KEY_ACTION_COUNT] = {};
    Fl_Button* keyButtons[KEY_SET_COUNT][KEY_ACTION_COUNT] = {};
    Fl_Box* message = nullptr;
    Fl_Button* ok = nullptr;
    Fl_Button* cancel = nullptr;
    Fl_Button* defaults = nullptr;
    KeyBindings keys;        // as the window shows them
    std::string messageText; // what the message line says
    int32_t waitingSet = -1; // the action waiting for its key, or -1
    int32_t waitingAction = -1;
    bool accepted = false;

    void build();
    // Every key button's label from keys.
    void showKeys();
    void startWaiting(int32_t set, int32_t action);
    // A key pressed: while an action waits it is bound, refused or (Escape)
    // given up. False when nothing waited, so the key goes on as usual.
    bool press(GameKey key);
    void setMessage(const std::string& text);
    // Modal until OK, Cancel, Escape or the close box; true after OK.
    bool run();
    void destroy();
};

// The game's key for an FLTK key (Fl::event_key()), or NoKey.
GameKey gameKeyOfFltk(int fltkKey);

// Opens the window on *keys; true, with *keys changed, after OK.
bool editKeyBindings(KeyBindings* keys);

} // namespace kickmere
