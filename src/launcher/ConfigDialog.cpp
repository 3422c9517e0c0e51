// The configuration window's controls, their opening contents, enabling rules
// and commands, and how their values become the match settings.
#include "launcher/ConfigDialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>

#include "launcher/MessageBox.h"
#include "launcher/Names.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "render/Overlay.h"
#include "render/PicturePrep.h"
#include "session/LobbySettings.h"

namespace kickmere {

namespace {
const char* const CAPTION = "Kickmere v" KICKMERE_VERSION " - Configuration";
constexpr int WIDTH_UNITS = 276, HEIGHT_UNITS = 159;
// A drop-down list's closed height; the resource height includes the open list.
constexpr int CLOSED_LIST_UNITS = 12;
constexpr int COMPUTER_ENTRIES = 17;
constexpr int BALL_ENTRIES = 5;
// In FieldShape's order, which the list keeps (it sorts them as they stand).
const char* const FIELD_ENTRIES[] = {"Rectangular", "Round, 3 goals", "Round, 4 goals"};

// The field list's edge: its position names the shape; with nothing chosen
// the first entry plays.
FieldShape shapeAtListPosition(int position) {
    return position == RoundThreeGoals || position == RoundFourGoals ? FieldShape(position) : Rectangular;
}
// Sides go by their shirts' colour, as the goal banner and the result name
// them: side 1 plays in red, side 2 in blue.
constexpr int32_t OFFERED_SIDES = 2;
// A limit box holds at most three digits: the command line's bounds.
constexpr int LIMIT_DIGITS = 3;
constexpr int GAMEPAD_ROW_UNITS = 12;

// The resource layout was made for a narrow 8-point font: at this size every
// label, every list entry and a three-digit number in the narrowest boxes
// show whole at the resource positions, in the usual sans fonts of a desktop.
constexpr int CONFIG_FONT_SIZE = 8;
// The drop-down button of an editable box, as narrow as its arrow allows, so
// that the box keeps room for its text.
constexpr int DROP_DOWN_BUTTON_WIDTH = 14;

template <typename Widget>
Widget* place(int x, int y, int w, int h, const char* text = nullptr) {
    Widget* widget = new Widget(unitsAcross(x), unitsDown(y), unitsAcross(w), unitsDown(h), text);
    widget->labelsize(CONFIG_FONT_SIZE);
    return widget;
}

void setTextSize(Fl_Choice* list) { list->textsize(CONFIG_FONT_SIZE); }

// An editable box is one control: one Tab stop (its text), a narrow button.
void shapeEditableBox(Fl_Input_Choice* box) {
    box->textsize(CONFIG_FONT_SIZE);
    box->menubutton()->textsize(CONFIG_FONT_SIZE);
    box->menubutton()->visible_focus(0);
    const int x = box->x() + Fl::box_dx(box->box()), y = box->y() + Fl::box_dy(box->box());
    const int w = box->w() - Fl::box_dw(box->box()), h = box->h() - Fl::box_dh(box->box());
    box->input()->resize(x, y, w - DROP_DOWN_BUTTON_WIDTH, h);
    box->menubutton()->resize(x + w - DROP_DOWN_BUTTON_WIDTH, y, DROP_DOWN_BUTTON_WIDTH, h);
}

void onControl(Fl_Widget* widget, void* data) {
    ConfigDialog* dialog = static_cast<ConfigDialog*>(data);
    for (int id : {ID_STANDALONE, ID_KEYPAD_HUMAN, ID_KEYBOARD_HUMAN, ID_MOUSE_HUMAN, ID_PROVIDER_LIST, ID_HOST,
                   ID_JOIN, ID_CONTINUOUS_PLAY, ID_KEYS_BUTTON, ID_GAMEPAD_HUMAN})
        if (dialog->control(id) == widget) dialog->command(id);
}

void onSessionClick(Fl_Widget*, void* data) { static_cast<ConfigDialog*>(data)->sessions.takeSelection(); }

// Escape and the close box both arrive as the window's callback.
void onWindowClose(Fl_Widget*, void* data) { static_cast<ConfigDialog*>(data)->command(IDCANCEL); }

void focusLabelled(Fl_Widget*, void* target) { static_cast<Fl_Widget*>(target)->take_focus(); }

// A label is a flat button: FLTK draws and answers the '&' mnemonic of buttons only.
void labelFor(Fl_Button* label, Fl_Widget* target) {
    label->box(FL_NO_BOX);
    label->down_box(FL_NO_BOX);
    label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    label->visible_focus(0);
    label->callback(focusLabelled, target);
}

void setEnabled(Fl_Widget* widget, bool enabled) {
    if (enabled)
        widget->activate();
    else
        widget->deactivate();
}

int32_t numberOr(const char* text, int32_t fallback) {
    int32_t value = 0;
    return parseSignedInteger(text, &value) ? value : fallback;
}

int32_t sideOf(const Fl_Check_Button* human, const Fl_Input_Choice* selector) {
    return human->value() ? sideNumberOf(selector->value()) : 0;
}
} // namespace

std::string sideText(int32_t side) {
    const int32_t index = side - 1;
    return index >= 0 && index < SIDE_COUNT ? sideName(index) : std::to_string(side);
}

int32_t sideNumberOf(const char* text) {
    std::string name = text ? text : "";
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    for (int32_t index = 0; index < SIDE_COUNT; ++index)
        if (strcasecmp(name.c_str(), sideName(index)) == 0) return index + 1;
    return numberOr(text, 0);
}

bool parseSignedInteger(const char* text, int32_t* value) {
    if (!text) return false;
    while (*text == ' ') ++text;
    const char* digits = (*text == '-' || *text == '+') ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    while (*end == ' ') ++end;
    if (*end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    *value = int32_t(parsed);
    return true;
}

int32_t limitOf(const char* text, int32_t highest) {
    int32_t value = 0;
    return parseSignedInteger(text, &value) && value >= 1 && value <= highest ? value : 0;
}

namespace {
std::string limitText(int32_t limit) { return limit > 0 ? std::to_string(limit) : ""; }

// A name to show and send: printable, on one line, within the session's bound.
std::string typedName(const char* text) {
    std::string name = text ? text : "";
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    return shownText(name.c_str(), name.size(), MAX_NAME_LENGTH);
}
} // namespace

std::string ConfigDialog::sessionPlayerName() const {
    const std::string typed = typedName(nameBox->value());
    return typed.empty() ? playerName() : typed;
}

KeptSettings keptSettingsOf(const ConfigDialog& dialog) {
    KeptSettings kept;
    storeSettings(dialog, kept.match);
    kept.playerName = typedName(dialog.nameBox->value());
    kept.limits.goals = limitOf(dialog.goalsBox->value(), MAX_GOAL_LIMIT);
    kept.limits.minutes = limitOf(dialog.minutesBox->value(), MAX_MINUTE_LIMIT);
    const int provider = dialog.providers.selected();
    if (provider >= 0 && dialog.providers.data[provider]) kept.provider = dialog.providers.texts[provider];
    // The box holds one or the other; the row of the other is left empty.
    if (!namesDirectory(dialog.address, &kept.directory)) kept.address = dialog.address;
    return kept;
}

void ConfigDialog::storeAll() {
    storeSettings(*this, matchSettings);
    kept = keptSettingsOf(*this);
}

void storeSettings(const ConfigDialog& dialog, MatchSettings& settings) {
    const int ball = dialog.balls.selected();
    settings.ballCount = numberOr(ball >= 0 ? dialog.balls.texts[ball].c_str() : "", 1);
    settings.minComputerPlayers = numberOr(dialog.computerBox->value(), 0);
    settings.keypadSide = sideOf(dialog.keypadHuman, dialog.keypadSide);
    settings.keyboardSide = sideOf(dialog.keyboardHuman, dialog.keyboardSide);
    settings.mouseSide = sideOf(dialog.mouseHuman, dialog.mouseSide);
    // Unseen, the gamepad's box counts as unticked.
    settings.gamepadSide = dialog.gamepadHuman->visible() ? sideOf(dialog.gamepadHuman, dialog.gamepadSide) : 0;
    settings.fieldShape = shapeAtListPosition(dialog.fields.selected());
    settings.continuousPlay = dialog.continuousPlay->value() != 0;
    settings.keys = dialog.keys;
}

void ConfigDialog::build() {
    Fl_Group::current(nullptr);
    window = new Fl_Window(unitsAcross(WIDTH_UNITS), unitsDown(HEIGHT_UNITS), CAPTION);
    // Tab order is the order of creation.
    // The default button: Enter plays a match on this machine.
    standalone = place<Fl_Return_Button>(119, 137, 50, 14, "&Standalone");
    keypadHuman = place<Fl_Check_Button>(7, 7, 69, 10, "Human - Key&Pad");
    keyboardHuman = place<Fl_Check_Button>(7, 20, 76, 10, "Human - Key&Board");
    mouseHuman = place<Fl_Check_Button>(7, 34, 72, 10, "Human - &Mouse");
    fieldList = place<Fl_Choice>(204, 7, 62, CLOSED_LIST_UNITS);
    ballList = place<Fl_Choice>(240, 23, 26, CLOSED_LIST_UNITS);
    computerBox = place<Fl_Input_Choice>(240, 39, 26, CLOSED_LIST_UNITS);
    providerList = place<Fl_Choice>(7, 54, 174, CLOSED_LIST_UNITS);
    sessionList = place<Fl_Hold_Browser>(7, 74, 172, 57);
    host = place<Fl_Button>(7, 137, 50, 14, "&Host");
    join = place<Fl_Button>(63, 137, 50, 14, "&Join");
    ballLabel = place<Fl_Button>(182, 25, 52, 8, "&Number of Balls:");
    fieldLabel = place<Fl_Button>(182, 9, 18, 8, "&Field:");
    computerLabel = place<Fl_Button>(183, 40, 50, 11, "&AI Players (min):");
    keypadSide = place<Fl_Input_Choice>(96, 4, 28, CLOSED_LIST_UNITS);
    keyboardSide = place<Fl_Input_Choice>(96, 19, 28, CLOSED_LIST_UNITS);
    mouseSide = place<Fl_Input_Choice>(96, 33, 28, CLOSED_LIST_UNITS);
    continuousPlay = place<Fl_Check_Button>(195, 75, 67, 10, "Continuous Play");
    goalsLabel = place<Fl_Button>(183, 53, 50, 9, "&Goals:");
    goalsBox = place<Fl_Int_Input>(240, 52, 26, 10);
    minutesLabel = place<Fl_Button>(183, 64, 50, 9, "M&inutes:");
    minutesBox = place<Fl_Int_Input>(240, 63, 26, 10);
    nameLabel = place<Fl_Button>(183, 89, 83, 9, "&Your name:");
    nameBox = place<Fl_Input>(183, 99, 83, 12);
    keysButton = place<Fl_Button>(183, 117, 83, 14, "&Keys\u2026");
    gamepadHuman = place<Fl_Check_Button>(7, 46, 76, 10, "Human - &Gamepad");
    gamepadSide = place<Fl_Input_Choice>(96, 46, 28, CLOSED_LIST_UNITS);
    window->end();
    gamepadHuman->hide();
    gamepadSide->hide();

    labelFor(ballLabel, ballList);
    labelFor(fieldLabel, fieldList);
    labelFor(computerLabel, computerBox->input());
    labelFor(goalsLabel, goalsBox);
    labelFor(minutesLabel, minutesBox);
    labelFor(nameLabel, nameBox);
    for (Fl_Input* box : {goalsBox, minutesBox, nameBox}) box->textsize(CONFIG_FONT_SIZE);
    goalsBox->maximum_size(LIMIT_DIGITS);
    minutesBox->maximum_size(LIMIT_DIGITS);
    nameBox->maximum_size(int(MAX_NAME_LENGTH));
    goalsBox->tooltip("End the match when a side has scored this many goals (1 to 999); empty for no limit");
    minutesBox->tooltip("End the match after this many minutes of play (1 to 999); empty for no limit");
    nameBox->tooltip("The name the other players see; empty for your login name");
    for (Fl_Choice* list : {fieldList, ballList, providerList}) setTextSize(list);
    for (Fl_Input_Choice* box : {computerBox, keypadSide, keyboardSide, mouseSide, gamepadSide}) shapeEditableBox(box);
    sessionList->textsize(CONFIG_FONT_SIZE);
    // Session names come from other machines: no '@' formatting, no columns.
    sessionList->format_char(0);
    sessionList->column_char(0);

    sessions.view = sessionList;
    fields.menu = fieldList;
    balls.menu = ballList;
    computers.menu = computerBox->menubutton();
    providers.menu = providerList;
    keypadSides.menu = keypadSide->menubutton();
    keyboardSides.menu = keyboardSide->menubutton();
    mouseSides.menu = mouseSide->menubutton();
    gamepadSides.menu = gamepadSide->menubutton();

    for (Fl_Widget* widget : {(Fl_Widget*)standalone, (Fl_Widget*)keypadHuman, (Fl_Widget*)keyboardHuman,
                              (Fl_Widget*)mouseHuman, (Fl_Widget*)providerList, (Fl_Widget*)host, (Fl_Widget*)join,
                              (Fl_Widget*)continuousPlay, (Fl_Widget*)keysButton, (Fl_Widget*)gamepadHuman})
        widget->callback(onControl, this);
    window->callback(onWindowClose, this);
    // Title bar, system menu, minimise and maximise boxes, no sizing border:
    // maximised, the controls stay where they are.
    window->resizable(nullptr);
    window->size_range(window->w(), window->h(), 0, 0);
    sessionList->callback(onSessionClick, this);
}

namespace {
void fillSideSelector(SortedMenu& entries, Fl_Input_Choice* box, const std::string& chosen) {
    for (int32_t side = 1; side <= OFFERED_SIDES; ++side) entries.add(sideText(side), nullptr);
    box->value(chosen.c_str());
    for (int i = 0; i < entries.size(); ++i)
        if (entries.texts[i] == chosen) entries.select(i);
}

// An unticked device shows the side the window offers it by default.
std::string sideShown(int32_t side, int32_t otherwise) { return sideText(side != 0 ? side : otherwise); }

std::string computerText(int32_t count) {
    return (count >= 0 && count < 10 ? "0" : "") + std::to_string(count);
}
} // namespace

void ConfigDialog::open(ConnectionInfo* info) {
    connection = info;
    int32_t code = makeDirectPlay(&directPlay);
    if (failed(code) || !directPlay) {
        directPlay = nullptr;
        showMessageBox(NO_DIRECTPLAY_TEXT);
        end(0);
        return;
    }
    const MatchSettings& s = kept.match;
    providers.select(providers.add(PROVIDER_PLACEHOLDER, nullptr));
    for (int n = 1; n <= BALL_ENTRIES; ++n) balls.add(std::to_string(n), nullptr);
    balls.select(s.ballCount >= 1 && s.ballCount <= BALL_ENTRIES ? s.ballCount - 1 : 1);
    for (const char* field : FIELD_ENTRIES) fields.add(field, nullptr);
    fields.select(shapeAtListPosition(s.fieldShape));
    for (int n = 0; n < COMPUTER_ENTRIES; ++n) computers.add(computerText(n), nullptr);
    const std::string computer = computerText(s.minComputerPlayers);
    computerBox->value(computer.c_str());
    for (int n = 0; n < COMPUTER_ENTRIES; ++n)
        if (computers.texts[n] == computer) computers.select(n);
    fillSideSelector(keypadSides, keypadSide, sideShown(s.keypadSide, 1));
    fillSideSelector(keyboardSides, keyboardSide, sideShown(s.keyboardSide, 2));
    fillSideSelector(mouseSides, mouseSide, sideShown(s.mouseSide, 1));
    fillSideSelector(gamepadSides, gamepadSide, sideShown(s.gamepadSide, 2));
    gamepadHuman->value(s.gamepadSide != 0);
    if (gamepadFound()) offerGamepad();
    keypadHuman->value(s.keypadSide != 0);
    keyboardHuman->value(s.keyboardSide != 0);
    continuousPlay->value(s.continuousPlay);
    mouseHuman->value(s.mouseSide != 0);
    goalsBox->value(limitText(kept.limits.goals).c_str());
    minutesBox->value(limitText(kept.limits.minutes).c_str());
    nameBox->value(kept.playerName.c_str());
    keys = s.keys;
    address = kept.address.empty() && !kept.directory.empty() ? DIRECTORY_PREFIX + kept.directory : kept.address;
    addServiceProviders();
    host->deactivate();
    join->deactivate();
    for (int id : {ID_KEYPAD_HUMAN, ID_KEYBOARD_HUMAN, ID_MOUSE_HUMAN, ID_GAMEPAD_HUMAN}) command(id);
    selectKeptProvider();
}

// The gamepad's row goes below the mouse's; the network half moves down
// to make room, its session list a row shorter.
void ConfigDialog::offerGamepad() {
    gamepadHuman->show();
    gamepadSide->show();
    const int room = unitsDown(GAMEPAD_ROW_UNITS);
    providerList->position(providerList->x(), providerList->y() + room);
    sessionList->resize(sessionList->x(), sessionList->y() + room, sessionList->w(), sessionList->h() - room);
}

void ConfigDialog::command(int id) {
    switch (id) {
    case ID_KEYPAD_HUMAN:
    case ID_KEYBOARD_HUMAN:
    case ID_MOUSE_HUMAN:
    case ID_GAMEPAD_HUMAN:
        setEnabled(control(id + SIDE_SELECTOR_OFFSET),
                   static_cast<Fl_Check_Button*>(control(id))->value() != 0);
        break;
    case ID_PROVIDER_LIST:
        selectServiceProvider();
        break;
    case ID_HOST:
        if (directPlay) pressHost();
        break;
    case ID_JOIN:
        if (directPlay) pressJoin();
        break;
    case ID_KEYS_BUTTON:
        editKeys(&keys);
        break;
    case ID_STANDALONE:
        matchSettings.networked = false;
        storeAll();
        end(1);
        break;
    case IDCANCEL:
        stopRefresh();
        releaseDirectPlay();
        end(0);
        break;
    default:
        break;
    }
}

void ConfigDialog::show() {
    centreWindowOn(window, nullptr);
    window->set_modal();
    showGameWindow(window);
    offerMinimiseAndMaximise(window);
    sessions.show();
}

void ConfigDialog::end(int dialogResult) {
    result = dialogResult;
    if (window) window->hide();
}

Fl_Widget* ConfigDialog::control(int id) const {
    switch (id) {
    case ID_STANDALONE: return standalone;
    case ID_KEYPAD_HUMAN: return keypadHuman;
    case ID_KEYBOARD_HUMAN: return keyboardHuman;
    case ID_MOUSE_HUMAN: return mouseHuman;
    case ID_FIELD_LIST: return fieldList;
    case ID_BALL_LIST: return ballList;
    case ID_COMPUTER_BOX: return computerBox;
    case ID_PROVIDER_LIST: return providerList;
    case ID_SESSION_LIST: return sessionList;
    case ID_HOST: return host;
    case ID_JOIN: return join;
    case ID_KEYPAD_SIDE: return keypadSide;
    case ID_KEYBOARD_SIDE: return keyboardSide;
    case ID_MOUSE_SIDE: return mouseSide;
    case ID_CONTINUOUS_PLAY: return continuousPlay;
    case ID_KEYS_BUTTON: return keysButton;
    case ID_GAMEPAD_HUMAN: return gamepadHuman;
    case ID_GAMEPAD_SIDE: return gamepadSide;
    case ID_GOALS_BOX: return goalsBox;
    case ID_MINUTES_BOX: return minutesBox;
    case ID_NAME_BOX: return nameBox;
    default: return nullptr;
    }
}

int32_t runConfigDialog(ConnectionInfo& info, KeptSettings& kept) {
    if (!displayAvailable()) {
        reportNoDisplay("configuration");
        return E_FAIL;
    }
    ConfigDialog dialog;
    dialog.kept = kept;
    dialog.build();
    dialog.open(&info);
    if (dialog.result == DIALOG_OPEN) {
        dialog.show();
        while (dialog.window->shown()) Fl::wait();
    }
    const int result = dialog.result;
    if (result > 0) kept = dialog.kept;
    dialog.destroy();
    // The match draws through a connection of its own: unless the window's
    // end reaches the X server now, it stays on screen for the whole match.
    sendWindowRequests();
    return result > 0 ? DP_OK : DPERR_USERCANCEL;
}

} // namespace kickmere
