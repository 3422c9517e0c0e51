// Pieces shared by the launcher's FLTK windows: dialog-unit layout, sorted
// lists that carry data per entry, and texts from outside made safe to show.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "session/ShownText.h"

class Fl_Browser;
class Fl_Menu_;
class Fl_Window;

namespace kickmere {

// Windows lay their controls out in dialog units of the 8-point dialog font.
constexpr double PIXELS_PER_UNIT_ACROSS = 1.5;
constexpr double PIXELS_PER_UNIT_DOWN = 1.625;
constexpr int DIALOG_FONT_SIZE = 11;

int unitsAcross(int units);
int unitsDown(int units);

// Whether a window can be shown at all: FLTK ends the process when it cannot
// reach the display, and a window that cannot be made counts as cancelled.
bool displayAvailable();
// Sends what FLTK has queued for the X server (unmapping and destroying
// windows among it) and waits until the server has handled it.
void sendWindowRequests();

// Shows the window as one of the game's: the match window's class ("kickmere",
// by which a desktop groups the game's windows with its menu entry) and the
// game's icon at both of its sizes.
void showGameWindow(Fl_Window* window);

// Asks the window manager for a title bar, system menu, minimise and maximise
// boxes and no sizing border; the window must be shown.
void offerMinimiseAndMaximise(Fl_Window* window);

// Places the window centred on the owner when it is shown, else on the screen
// (an owner of null).
void centreWindowOn(Fl_Window* window, Fl_Window* owner);

// Tells a user on a terminal why a window did not open (the window's kind:
// "configuration", "chat").
void reportNoDisplay(const char* window);

// Orders entries as the sorted lists do: letters without regard to case.
bool sortsBefore(const std::string& a, const std::string& b);

// A sorted list of texts, each with its own data pointer, shown as the items
// of an FLTK menu (a drop-down list or the list of an editable box).
struct SortedMenu {
    Fl_Menu_* menu = nullptr;
    std::vector<std::string> texts;
    std::vector<void*> data;

    // Inserts in sorted order and returns the entry's position.
    int add(const std::string& text, void* entryData);
    void clear();
    int size() const { return int(texts.size()); }
    // The position of the entry shown as selected, or -1.
    int selected() const;
    void select(int position);

private:
    void rebuild();
};

// FLTK reads '/', '\\', '&' and a leading '_' in menu labels; this keeps them literal.
std::string menuLabel(const std::string& text);

// A sorted list box whose entries each carry a data pointer. The entries are
// kept here and copied to the FLTK list only while its window is on screen:
// FLTK measures list lines with the display's fonts.
struct SortedLines {
    Fl_Browser* view = nullptr;
    std::vector<std::string> texts;
    std::vector<void*> data;
    int chosen = -1; // position of the selected entry, or -1
    bool held = false;

    int add(const std::string& text, void* entryData);
    void clear();
    int size() const { return int(texts.size()); }
    int selected() const { return chosen; }
    void select(int position);
    // Copies the entries and the selection to the view when it is on screen,
    // keeping the view's scroll position.
    void show();
    // While held the view keeps showing what it showed (and where it was
    // scrolled to) however the entries change; release shows them once.
    void hold();
    void release();
    // Takes the selection the user made in the view.
    void takeSelection();
};

} // namespace kickmere
