#include "launcher/Controls.h"

#include <cctype>
#include <cstdio>

#include <FL/Fl_Browser.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include "render/Artwork.h"
#include "render/GameWindow.h"

namespace kickmere {

bool displayAvailable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

void sendWindowRequests() {
    Fl::flush();
    if (fl_display) XSync(fl_display, False);
}

namespace {
// The window manager hints of Motif, which desktops read for the boxes of a
// window's frame.
constexpr long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
constexpr long MWM_FUNC_MOVE = 4, MWM_FUNC_MINIMIZE = 8, MWM_FUNC_MAXIMIZE = 16, MWM_FUNC_CLOSE = 32;
constexpr long MWM_DECOR_BORDER = 2, MWM_DECOR_TITLE = 8, MWM_DECOR_MENU = 16, MWM_DECOR_MINIMIZE = 32,
               MWM_DECOR_MAXIMIZE = 64;
} // namespace

namespace {
// The icon as FLTK takes it: red, green, blue and alpha bytes, row by row.
std::vector<uchar> iconBytes(int32_t size) {
    std::vector<uchar> bytes;
    for (uint32_t p : drawIconArtwork(size))
        for (int shift : {16, 8, 0, 24}) bytes.push_back(static_cast<uchar>(p >> shift));
    return bytes;
}

// FLTK writes the class it is given with a capital in the group part; the
// game's windows carry the match window's, the same in both parts.
void nameWindowClass(Fl_Window* window) {
    XClassHint hint;
    hint.res_name = const_cast<char*>(WINDOW_CLASS);
    hint.res_class = const_cast<char*>(WINDOW_CLASS);
    XSetClassHint(fl_display, fl_xid(window), &hint);
}
} // namespace

void showGameWindow(Fl_Window* window) {
    window->xclass(WINDOW_CLASS);
    const std::vector<uchar> small = iconBytes(WINDOW_ICON_SMALL), large = iconBytes(WINDOW_ICON_LARGE);
    const Fl_RGB_Image smallIcon(small.data(), WINDOW_ICON_SMALL, WINDOW_ICON_SMALL, 4);
    const Fl_RGB_Image largeIcon(large.data(), WINDOW_ICON_LARGE, WINDOW_ICON_LARGE, 4);
    const Fl_RGB_Image* icons[] = {&smallIcon, &largeIcon};
    window->icons(icons, 2); // copied
    window->show();
    // Nothing has flushed Xlib's queue since the window's mapping: the class
    // reaches the X server with it, before the window manager reads it.
    if (fl_display && window->shown()) nameWindowClass(window);
}

void offerMinimiseAndMaximise(Fl_Window* window) {
    if (!fl_display || !window->shown()) return;
    long hints[5] = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS,
                     MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE | MWM_FUNC_CLOSE,
                     MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU | MWM_DECOR_MINIMIZE | MWM_DECOR_MAXIMIZE, 0,
                     0};
    const Atom property = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(window), property, property, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

void centreWindowOn(Fl_Window* window, Fl_Window* owner) {
    int x = 0, y = 0, w = Fl::w(), h = Fl::h();
    if (owner && owner->shown()) x = owner->x(), y = owner->y(), w = owner->w(), h = owner->h();
    window->position(x + (w - window->w()) / 2, y + (h - window->h()) / 2);
}

void reportNoDisplay(const char* window) {
    std::fprintf(stderr, "kickmere: cannot open the %s window: no display\n", window);
}

int unitsAcross(int units) { return int(units * PIXELS_PER_UNIT_ACROSS + 0.5); }
int unitsDown(int units) { return int(units * PIXELS_PER_UNIT_DOWN + 0.5); }

bool sortsBefore(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

int SortedMenu::add(const std::string& text, void* entryData) {
    int position = 0;
    // Equal texts keep the order they were added in.
    while (position < size() && !sortsBefore(text, texts[position])) ++position;
    texts.insert(texts.begin() + position, text);
    data.insert(data.begin() + position, entryData);
    const int chosen = selected();
    rebuild();
    if (chosen >= 0) select(chosen >= position ? chosen + 1 : chosen);
    return position;
}

void SortedMenu::clear() {
    texts.clear();
    data.clear();
    rebuild();
}

int SortedMenu::selected() const {
    if (!menu || !menu->mvalue()) return -1;
    const int position = menu->value();
    return position >= 0 && position < size() ? position : -1;
}

void SortedMenu::select(int position) {
    if (menu && position >= 0 && position < size()) menu->value(position);
}

void SortedMenu::rebuild() {
    if (!menu) return;
    menu->clear();
    for (int i = 0; i < size(); ++i) menu->add(menuLabel(texts[i]).c_str(), 0, nullptr, data[i]);
}

std::string menuLabel(const std::string& text) {
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/' || c == '\\' || (c == '_' && i == 0)) label += '\\';
        if (c == '&') label += '&';
        label += c;
    }
    return label;
}

int SortedLines::add(const std::string& text, void* entryData) {
    int position = 0;
    while (position < size() && !sortsBefore(text, texts[position])) ++position;
    texts.insert(texts.begin() + position, text);
    data.insert(data.begin() + position, entryData);
    if (chosen >= position) ++chosen;
    show();
    return position;
}

void SortedLines::clear() {
    texts.clear();
    data.clear();
    chosen = -1;
    show();
}

void SortedLines::select(int position) {
    chosen = position >= 0 && position < size() ? position : -1;
    show();
}

void SortedLines::show() {
    if (held || !view || !view->window() || !view->window()->shown()) return;
    const int scrolled = view->position();
    view->clear();
    for (const std::string& text : texts) view->add(text.c_str());
    if (chosen >= 0) view->value(chosen + 1);
    // Showing the selection may scroll the list: the user's scrolling wins.
    view->position(scrolled);
}

void SortedLines::hold() { held = true; }

void SortedLines::release() {
    held = false;
    show();
}

void SortedLines::takeSelection() {
    if (!view) return;
    const int line = view->value();
    if (line > 0 && line <= size()) {
        chosen = line - 1;
        return;
    }
    // A click on the empty part of the list keeps the entry chosen before.
    if (chosen >= 0) view->value(chosen + 1);
}

} // namespace kickmere
