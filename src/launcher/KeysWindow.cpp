/*
 * Lets the player edit a copy of the key bindings in a modal FLTK window and hands the copy back
 * only after OK. editKeyBindings fills in the copy, then builds, runs and destroys the window in
 * that order. A click on a key button reaches startWaiting through its entry in places; the next
 * key-down goes through dispatchKeys and gameKeyOfFltk to press, which binds it, refuses it or
 * gives up. The file-wide waitingWindow and places hold one window's data, so only one such window
 * can be in use at a time.
 */
#include "launcher/KeysWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include "launcher/Controls.h"

namespace kickmere {

namespace {
constexpr int FONT_SIZE = 11;
constexpr int MARGIN = 10;
constexpr int LABEL_W = 110, KEY_W = 110, ROW_H = 22, GAP = 4;
constexpr int BUTTON_W = 75, BUTTON_H = 23;
// A refusal names the key, its set and action: two rows, wrapped.
constexpr int MESSAGE_ROWS = 2;
// Indexed by set number, so the order must match the sets in KeyBindings.
const char* const SET_TITLES[KEY_SET_COUNT] = {"Cursor keys", "Letter keys"};
const char* const WAITING_TEXT = "press a key";

// FLTK's key number and the game's key, for every key an action may take.
struct FltkKey {
    int fltk;
    GameKey key;
};
// gameKeyOfFltk searches this table before its ranges. Two FLTK numbers may lead to one game key,
// as for KeyAltGr.
const FltkKey FLTK_KEYS[] = {
    {FL_Up, KeyUp}, {FL_Down, KeyDown}, {FL_Left, KeyLeft}, {FL_Right, KeyRight}, {FL_Home, KeyHome},
    {FL_Page_Up, KeyPageUp}, {FL_Insert, KeyInsert}, {FL_End, KeyEnd}, {FL_KP + '+', KeyPadPlus},
    {FL_Control_L, KeyLeftControl}, {FL_Escape, KeyEscape}, {' ', KeySpace}, {FL_F + 1, KeyF1},
    {FL_KP + '-', KeyPadMinus}, {FL_KP + '*', KeyPadStar}, {FL_KP + '/', KeyPadSlash}, {FL_KP_Enter, KeyPadEnter},
    {FL_KP + '.', KeyPadDelete}, {FL_Page_Down, KeyPageDown}, {FL_Delete, KeyDelete}, {FL_Tab, KeyTab},
    {FL_Enter, KeyEnter}, {FL_BackSpace, KeyBackspace}, {FL_Shift_L, KeyLeftShift}, {FL_Shift_R, KeyRightShift},
    {FL_Control_R, KeyRightControl}, {FL_Alt_L, KeyAlt}, {FL_Alt_R, KeyAltGr}, {0xfe03, KeyAltGr},
    {'-', KeyMinus}, {'=', KeyEquals}, {'[', KeyOpenBracket}, {']', KeyCloseBracket}, {';', KeySemicolon},
    {'\'', KeyQuote}, {'\\', KeyBackslash}, {',', KeyComma}, {'.', KeyStop}, {'/', KeySlash}, {'`', KeyBackquote},
};

// The window whose action waits for a key: FLTK hands every event to one
// dispatch function, which has no room for data of its own.
KeysWindow* waitingWindow = nullptr;

// Catches a key-down before FLTK's own handling while an action waits. Without this, Enter would
// press OK and Escape would close the window instead of reaching press. Other events, and keys
// pressed while nothing waits, go on to Fl::handle_.
int dispatchKeys(int event, Fl_Window* window) {
    if (event == FL_KEYDOWN && waitingWindow && waitingWindow->waitingSet >= 0 &&
        waitingWindow->press(gameKeyOfFltk(Fl::event_key())))
        return 1;
    return Fl::handle_(event, window);
}

// An FLTK callback carries a single pointer, so the window, set and action travel together in one
// of these.
struct KeyButtonPlace {
    KeysWindow* window;
    int32_t set, action;
};
// Static, so the pointers given to the buttons stay valid after build returns. Each build
// overwrites the entries with its own window's address; that KeysWindow must not move while its
// buttons are in use.
KeyButtonPlace places[KEY_SET_COUNT][KEY_ACTION_COUNT];

void onKeyButton(Fl_Widget*, void* data) {
    const KeyButtonPlace* place = static_cast<KeyButtonPlace*>(data);
    place->window->startWaiting(place->set, place->action);
}

// Hiding the window ends the loop in run, which then returns accepted.
void onOk(Fl_Widget*, void* data) {
    KeysWindow* keys = static_cast<KeysWindow*>(data);
    keys->accepted = true;
    keys->window->hide();
}

void onCancel(Fl_Widget*, void* data) { static_cast<KeysWindow*>(data)->window->hide(); }

// Replaces only the window's copy, so Cancel still discards the defaults. The wait is dropped
// before showKeys, or a button would go on asking for a key.
void onDefaults(Fl_Widget*, void* data) {
    KeysWindow* keys = static_cast<KeysWindow*>(data);
    keys->keys = KeyBindings();
    keys->waitingSet = keys->waitingAction = -1;
    keys->showKeys();
    keys->setMessage(KEYS_PROMPT);
}

std::string setAndAction(int32_t set, int32_t action) {
    return std::string(SET_TITLES[set]) + ": " + KEY_ACTIONS[action].label;
}
} // namespace

GameKey gameKeyOfFltk(int fltkKey) {
    for (const FltkKey& k : FLTK_KEYS)
        if (k.fltk == fltkKey) return k.key;
    // A letter or digit key's FLTK number is its character code, so the character itself serves as
    // the name to look up.
    if (fltkKey >= 'a' && fltkKey <= 'z') return keyNamed(std::string(1, char(fltkKey)));
    if (fltkKey >= '0' && fltkKey <= '9') return keyNamed(std::string(1, char(fltkKey)));
    // FL_KP + '7' less FL_KP leaves '7', which gives the name "Keypad 7".
    if (fltkKey >= FL_KP + '0' && fltkKey <= FL_KP + '9')
        return keyNamed(std::string("Keypad ") + char(fltkKey - FL_KP));
    // F1 is in the table, so this range starts at F2; FL_F + 5 gives "F5".
    if (fltkKey >= FL_F + 2 && fltkKey <= FL_F + 12) return keyNamed("F" + std::to_string(fltkKey - FL_F));
    return NoKey;
}

// Needs keys filled in beforehand, since the buttons take their first labels from it.
void KeysWindow::build() {
    // With no current group the new window is a top-level one, not a child of a group still open.
    Fl_Group::current(nullptr);
    // With two sets and nine actions the width is 10 + 110 + 2 * 114 + 10 = 358. The rows start at
    // 32, the message at 32 + 198 + 4 = 234 and the buttons at 234 + 44 + 4 = 282, for a height of
    // 315.
    const int w = MARGIN + LABEL_W + KEY_SET_COUNT * (KEY_W + GAP) + MARGIN;
    const int top = MARGIN + ROW_H;
    const int messageY = top + KEY_ACTION_COUNT * ROW_H + GAP;
    const int buttonY = messageY + MESSAGE_ROWS * ROW_H + GAP;
    window = new Fl_Window(w, buttonY + BUTTON_H + MARGIN, KEYS_CAPTION);
    for (int32_t set = 0; set < KEY_SET_COUNT; ++set) {
        setTitles[set] = new Fl_Box(MARGIN + LABEL_W + set * (KEY_W + GAP), MARGIN, KEY_W, ROW_H, SET_TITLES[set]);
        setTitles[set]->labelsize(FONT_SIZE);
        setTitles[set]->labelfont(FL_HELVETICA_BOLD);
    }
    for (int32_t action = 0; action < KEY_ACTION_COUNT; ++action) {
        const int y = top + action * ROW_H;
        actionLabels[action] = new Fl_Box(MARGIN, y, LABEL_W, ROW_H - 2, KEY_ACTIONS[action].label);
        actionLabels[action]->labelsize(FONT_SIZE);
        actionLabels[action]->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        for (int32_t set = 0; set < KEY_SET_COUNT; ++set) {
            Fl_Button* button = new Fl_Button(MARGIN + LABEL_W + set * (KEY_W + GAP), y, KEY_W, ROW_H - 2);
            button->labelsize(FONT_SIZE);
            places[set][action] = KeyButtonPlace{this, set, action};
            button->callback(onKeyButton, &places[set][action]);
            keyButtons[set][action] = button;
        }
    }
    message = new Fl_Box(MARGIN, messageY, w - 2 * MARGIN, MESSAGE_ROWS * ROW_H);
    message->labelsize(FONT_SIZE);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    defaults = new Fl_Button(MARGIN, buttonY, BUTTON_W, BUTTON_H, "&Defaults");
    defaults->labelsize(FONT_SIZE);
    defaults->callback(onDefaults, this);
    ok = new Fl_Return_Button(w - MARGIN - 2 * BUTTON_W - GAP, buttonY, BUTTON_W, BUTTON_H, "OK");
    ok->labelsize(FONT_SIZE);
    ok->callback(onOk, this);
    cancel = new Fl_Button(w - MARGIN - BUTTON_W, buttonY, BUTTON_W, BUTTON_H, "Cancel");
    cancel->labelsize(FONT_SIZE);
    cancel->callback(onCancel, this);
    window->end();
    // Escape (while no action waits) and the close box: a cancel.
    window->callback(onCancel, this);
    window->set_modal();
    // Comes last because showKeys and setMessage write to widgets made above.
    showKeys();
    setMessage(KEYS_PROMPT);
}

void KeysWindow::showKeys() {
    for (int32_t set = 0; set < KEY_SET_COUNT; ++set)
        for (int32_t action = 0; action < KEY_ACTION_COUNT; ++action) {
            // While nothing waits both fields are -1, which matches no button, so each shows its
            // key's name.
            const bool waiting = set == waitingSet && action == waitingAction;
            // No key's name holds the '&' or '@' that labels read.
            keyButtons[set][action]->copy_label(waiting ? WAITING_TEXT : keyName(keys.keyOf(set, action)));
        }
}

// copy_label keeps its own copy of the text, as callers pass temporaries.
void KeysWindow::setMessage(const std::string& text) {
    messageText = text;
    message->copy_label(text.c_str());
}

// A click on another button during a wait moves the wait there; the earlier action keeps its key.
void KeysWindow::startWaiting(int32_t set, int32_t action) {
    waitingSet = set;
    waitingAction = action;
    showKeys();
    setMessage("Press the key for " + setAndAction(set, action) + ".");
}

// A refusal returns at once with the wait still on, so the player can try another key. Escape and
// a successful bind fall through to the end, which clears the wait and redraws the buttons. All of
// these return true, so FLTK doesn't act on the key as well.
bool KeysWindow::press(GameKey key) {
    if (waitingSet < 0) return false;
    const int32_t set = waitingSet, action = waitingAction;
    int32_t usedSet = 0, usedAction = 0;
    // Tested first, so Escape gives up the wait and can't be bound here.
    if (key == KeyEscape) {
        setMessage(KEYS_PROMPT);
    } else if (key == NoKey) {
        setMessage("That key cannot be bound; press another, or Escape.");
        return true;
    } else if (matchKey(key)) {
        setMessage(std::string(keyName(key)) + " is one of the match's own keys; press another, or Escape.");
        return true;
    } else if (keys.boundElsewhere(key, set, action, &usedSet, &usedAction)) {
        setMessage(std::string(keyName(key)) + " is already " + setAndAction(usedSet, usedAction) +
                   "; press another, or Escape.");
        return true;
    } else {
        keys.bind(set, action, key);
        setMessage(KEYS_PROMPT);
    }
    waitingSet = waitingAction = -1;
    showKeys();
    return true;
}

bool KeysWindow::run() {
    accepted = false;
    waitingWindow = this;
    // The dispatch function is global to FLTK, so the former one is kept and put back once the
    // window closes.
    const Fl_Event_Dispatch previous = Fl::event_dispatch();
    Fl::event_dispatch(dispatchKeys);
    // first_window must be asked before this window is shown, or it could answer with this window
    // itself.
    centreWindowOn(window, Fl::first_window());
    showGameWindow(window);
    while (window->shown()) Fl::wait();
    Fl::event_dispatch(previous);
    waitingWindow = nullptr;
    sendWindowRequests();
    return accepted;
}

// Deleting an FLTK window deletes its child widgets too. The assignment then clears the pointers
// and also resets keys, so the edited bindings must be read before this call.
void KeysWindow::destroy() {
    delete window;
    *this = KeysWindow();
}

bool editKeyBindings(KeyBindings* keys) {
    KeysWindow window;
    window.keys = *keys;
    window.build();
    const bool accepted = window.run();
    // After a cancel the caller's bindings stay as they were.
    if (accepted) *keys = window.keys;
    window.destroy();
    return accepted;
}

} // namespace kickmere
