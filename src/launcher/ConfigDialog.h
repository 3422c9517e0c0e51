// The configuration window (dialog 102): the match settings and the network
// half (service provider, sessions, Host and Join), plus Standalone and Cancel.
#pragma once

#include <cstdint>
#include <string>

#include "launcher/Controls.h"
#include "launcher/KeysWindow.h"
#include "launcher/MessageBox.h"
#include "launcher/Settings.h"
#include "match/Input.h"
#include "session/DirectPlay.h"

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Hold_Browser;
class Fl_Input;
class Fl_Input_Choice;
class Fl_Widget;
class Fl_Window;

namespace kickmere {

struct ConnectionInfo;
struct MatchSettings;

// Marks the game's own sessions.
extern const GUID GAME_APP_GUID;

// Control ids of the configuration window.
constexpr int IDCANCEL = 2;
constexpr int ID_STANDALONE = 1007;
constexpr int ID_KEYPAD_HUMAN = 1012;
constexpr int ID_KEYBOARD_HUMAN = 1013;
constexpr int ID_MOUSE_HUMAN = 1014;
constexpr int ID_FIELD_LIST = 1015;
constexpr int ID_BALL_LIST = 1017;
constexpr int ID_COMPUTER_BOX = 1019;
constexpr int ID_PROVIDER_LIST = 1003;
constexpr int ID_SESSION_LIST = 1004;
constexpr int ID_HOST = 1005;
constexpr int ID_JOIN = 1006;
constexpr int ID_KEYPAD_SIDE = 1029;
constexpr int ID_KEYBOARD_SIDE = 1030;
constexpr int ID_MOUSE_SIDE = 1031;
constexpr int ID_CONTINUOUS_PLAY = 1032;
// Shown only when a gamepad is found.
constexpr int ID_GAMEPAD_HUMAN = 1016;
constexpr int ID_GAMEPAD_SIDE = 1033;
constexpr int ID_GOALS_BOX = 1040;
constexpr int ID_MINUTES_BOX = 1041;
constexpr int ID_NAME_BOX = 1042;
constexpr int ID_KEYS_BUTTON = 1043;
// A check box's side selector has the id 17 higher.
constexpr int SIDE_SELECTOR_OFFSET = 17;

constexpr int REFRESH_PERIOD_MS = 1000;

const char* const PROVIDER_PLACEHOLDER = "<Select a service provider>";
const char* const NO_DIRECTPLAY_TEXT = "This application requires DirectX 5 or later.";
// What failed, before the code's words and the code (errorBoxText).
const char* const SELECT_PROVIDER_ERROR = "Could not select service provider";
const char* const HOST_ERROR = "Could not host session";
const char* const JOIN_ERROR = "Could not join session";
// The typed address fills the %s.
const char* const ADDRESS_ERROR =
    "\"%s\" is not a host address. Type a computer's name or its IPv4 address, with :PORT after it when the "
    "host uses a port of its own, or leave the box empty to search the local network.";
const char* const DIRECTORY_ERROR =
    "\"%s\" is not a directory's address. Type directory: and the directory's computer name or IPv4 address, "
    "with :PORT after it when it does not use port 28712.";

// After the name of a listed session whose match has no room for this machine.
const char* const FULL_SESSION_MARK = " (full)";
// After the name of a listed session that the directory listed (before the
// mark of a full one): it may be beyond the local network.
const char* const DIRECTORY_SESSION_MARK = " (directory)";

// How long a session name is shown at most, in bytes.
constexpr size_t MAX_SHOWN_SESSION_NAME = 64;

// The dialog is still open.
constexpr int DIALOG_OPEN = -1;

struct ConfigDialog {
    Fl_Window* window = nullptr;
    Fl_Button* standalone = nullptr;
    Fl_Check_Button* keypadHuman = nullptr;
    Fl_Check_Button* keyboardHuman = nullptr;
    Fl_Check_Button* mouseHuman = nullptr;
    Fl_Choice* fieldList = nullptr;
    Fl_Choice* ballList = nullptr;
    Fl_Input_Choice* computerBox = nullptr;
    Fl_Choice* providerList = nullptr;
    Fl_Hold_Browser* sessionList = nullptr;
    Fl_Button* host = nullptr;
    Fl_Button* join = nullptr;
    // Labels whose mnemonic (Alt and the underlined letter) focuses their list.
    Fl_Button* ballLabel = nullptr;
    Fl_Button* fieldLabel = nullptr;
    Fl_Button* computerLabel = nullptr;
    Fl_Input_Choice* keypadSide = nullptr;
    Fl_Input_Choice* keyboardSide = nullptr;
    Fl_Input_Choice* mouseSide = nullptr;
    Fl_Check_Button* continuousPlay = nullptr;
    // Beyond the resource's controls: the limits beside the field, the
    // player's name below them.
    Fl_Button* goalsLabel = nullptr;
    Fl_Input* goalsBox = nullptr;
    Fl_Button* minutesLabel = nullptr;
    Fl_Input* minutesBox = nullptr;
    Fl_Button* nameLabel = nullptr;
    Fl_Input* nameBox = nullptr;
    Fl_Button* keysButton = nullptr;
    Fl_Check_Button* gamepadHuman = nullptr;
    Fl_Input_Choice* gamepadSide = nullptr;
    SortedMenu gamepadSides;
    // Whether a gamepad is there to offer; a test stands in for the machine.
    bool (*gamepadFound)() = gamepadPresent;
    // The key sets' keys, as the Keys window left them.
    KeyBindings keys;
    // Opens the Keys window; a test answers it.
    bool (*editKeys)(KeyBindings* keys) = editKeyBindings;

    SortedMenu fields, balls, computers, providers, keypadSides, keyboardSides, mouseSides;
    SortedLines sessions;

    // What the window opens with, and (once a match is chosen) what it chose.
    KeptSettings kept;
    // What the address box last took: a host address, or DIRECTORY_PREFIX and a
    // directory's address; the box shows it.
    std::string address;

    ConnectionInfo* connection = nullptr;
    DirectPlay* directPlay = nullptr;
    // Makes the dialog's session objects; a test may make it fail.
    int32_t (*makeDirectPlay)(DirectPlay** out) = createDirectPlay;
    // Asks for the host address when the provider is chosen; a test answers it.
    bool (*askAddress)(std::string* address) = askHostAddress;
    int result = DIALOG_OPEN;

    // Builds the window and its controls without showing it.
    void build();
    // The opening steps: session object, lists, ticks and enabling.
    void open(ConnectionInfo* info);
    // Shows the window modally, centred on the screen.
    void show();
    // The command of a control (or IDCANCEL).
    void command(int id);
    void end(int dialogResult);
    // Frees what the lists' entries carry and empties them; deletes the window.
    void destroy();
    // Shows the gamepad's check box and side box.
    void offerGamepad();

    Fl_Widget* control(int id) const;
    bool refreshRunning() const;
    void startRefresh();
    void stopRefresh();

    // Network half.
    void addServiceProviders();
    void selectServiceProvider();
    // Binds the kept provider with its kept address, as if chosen and typed.
    void selectKeptProvider();
    // Binds the selected provider with the given address (after the box).
    void bindProvider(const void* connectionData, bool addressTyped);
    // The provider's data, or a copy in bound naming the address the user
    // typed; false (with the dialog back at "no provider") when the box was
    // cancelled or the address is no good.
    bool connectionDataWithAddress(const void** connectionData, uint8_t* bound, uint32_t capacity);
    // The same for the address already in address, without asking.
    bool connectionDataFor(const void** connectionData, uint8_t* bound, uint32_t capacity);
    void showNoProvider();
    int32_t refreshSessionList();
    void pressHost();
    void pressJoin();
    // Releases the object (emptying the session list, disabling Join); 0 with none.
    int32_t releaseDirectPlay();
    void emptySessionList();
    // Instance GUID of the selected session, or null when none or it has no data.
    const GUID* selectedSession() const;
    // The name this machine's player goes by: the typed one, else the login name.
    std::string sessionPlayerName() const;
    // Reads the controls into the settings and into kept.
    void storeAll();
};

// Reads the controls into the settings (every field but networked).
void storeSettings(const ConfigDialog& dialog, MatchSettings& settings);
// Everything the window keeps for the next start, as its controls show it.
KeptSettings keptSettingsOf(const ConfigDialog& dialog);
// A limit box's text: a number within 1..highest, else no limit (0).
int32_t limitOf(const char* text, int32_t highest);

// A side (counted from 1) as the side boxes show it: its colour's name for
// the four sides with shirts of their own, else the number.
std::string sideText(int32_t side);
// A side box's text: a colour's name (in any case) or a signed number; 0 for
// anything else.
int32_t sideNumberOf(const char* text);

// A control's text as a signed decimal integer; false when it is not one.
bool parseSignedInteger(const char* text, int32_t* value);

int32_t hostSession(DirectPlay* directPlay, const std::string& sessionName, const std::string& playerName,
                    ConnectionInfo& info);
int32_t joinSession(DirectPlay* directPlay, const GUID& instance, const std::string& playerName,
                    ConnectionInfo& info);

// Shows the dialog modally; 0 after Host, Join or Standalone, DPERR_USERCANCEL
// after Cancel or when no session object could be made, E_FAIL (with a line
// on standard error) when there is no display to show it on.
// The window opens with kept and, after Host, Join or Standalone, leaves
// its choices there.
int32_t runConfigDialog(ConnectionInfo& info, KeptSettings& kept);

} // namespace kickmere
