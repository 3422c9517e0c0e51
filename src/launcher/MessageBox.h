// Message boxes for the launcher: plain notices and the error box that shows a
// result code.
#pragma once

#include <cstdint>
#include <string>

class Fl_Box;
class Fl_Button;
class Fl_Input;
class Fl_Return_Button;
class Fl_Window;

namespace kickmere {

constexpr int MAX_ERROR_TEXT = 200;

// A message box: the text, an OK button (Enter, Escape and the close box do
// the same), the caption; an alert shows a mark beside the text.
struct MessageBoxWindow {
    Fl_Window* window = nullptr;
    Fl_Box* icon = nullptr;
    Fl_Box* message = nullptr;
    Fl_Return_Button* ok = nullptr;

    void build(const std::string& text, const char* caption, bool alert);
    // Centred on the owner when it is shown, else on the screen: never half
    // off the window it belongs to, wherever the pointer is.
    void centreOn(Fl_Window* owner);
    // Modal until it is closed.
    void run();
    void destroy();
};

// Where boxes go instead of the screen (tests set it); null shows them.
using MessageBoxSink = void (*)(const std::string& text, const std::string& caption);
extern MessageBoxSink messageBoxSink;

// A box with an OK button and the default caption.
void showMessageBox(const char* text);
// What failed, the code in words, then the code as "0x%08X" (eight
// upper-case hex digits) for whoever maintains the game.
std::string errorBoxText(const std::string& what, int32_t code);
// The error box: that text, caption "Error", an OK button.
void showErrorBox(const std::string& what, int32_t code);
// An error box with a text of its own, caption "Error".
void showErrorText(const std::string& text);

// The provider's own small box asking for a host address, captioned with the
// provider's name: the prompt, a text field, OK (Enter) and Cancel (Escape and
// the close box do the same). It opens centred like the message box.
struct AddressBoxWindow {
    Fl_Window* window = nullptr;
    Fl_Box* prompt = nullptr;
    Fl_Input* input = nullptr;
    Fl_Return_Button* ok = nullptr;
    Fl_Button* cancel = nullptr;
    bool accepted = false;

    void build();
    void centreOn(Fl_Window* owner);
    // Modal until it is closed; true when OK closed it.
    bool run();
    void destroy();
};

// Asks through the address box. False when cancelled; an empty address means
// "search the local network", and one that starts with DIRECTORY_PREFIX names
// a session directory rather than a host. The box opens showing the address
// it is given.
bool askHostAddress(std::string* address);
const char* const HOST_ADDRESS_PROMPT = "Host address (leave empty to search the local network),\n"
                                        "or directory: and the address of a session directory:";
const char* const HOST_ADDRESS_TIP =
    "A host's name or IPv4 address, with :PORT when it uses a port of its own, asks that host directly.\n"
    "directory: and a directory's name or address (:PORT unless it is 28712) lists the sessions that\n"
    "directory knows, marked (directory). The local network is searched either way.";

} // namespace kickmere
