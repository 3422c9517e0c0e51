#include "launcher/Controls.h"

#include <cctype>
#include <cstdio>

#include <FL/Fl_Browser.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Window.H>
#include <X11/Xlib.h>

namespace kickmere {

bool displayAvailable() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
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
    if (!view || !view->window() || !view->window()->shown()) return;
    view->clear();
    for (const std::string& text : texts) view->add(text.c_str());
    if (chosen >= 0) view->value(chosen + 1);
}

void SortedLines::takeSelection() {
    if (view) chosen = view->value() > 0 && view->value() <= size() ? view->value() - 1 : -1;
}

std::string shownText(const char* text, size_t length, size_t maxBytes) {
    if (length > maxBytes) {
        length = maxBytes;
        // Step back over continuation bytes so that no character is cut in two.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::string shown(text, length);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return shown;
}

} // namespace kickmere
