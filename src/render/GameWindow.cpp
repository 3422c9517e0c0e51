/*
 * Gives the game's window its class and its icon, and lets drawing code write straight into the
 * window's image. The icon artwork is turned into two forms: pixmap text, which Allegro reads
 * through a global pointer as the window opens, and a property set on the open window. For direct
 * drawing, screenIsWindowImage tells whether the screen's rows are the image's memory, and
 * sendScreenPart then pushes a changed rectangle out.
 */
#include "render/GameWindow.h"

#include <cstdio>
#include <map>

#include <allegro.h>
#include <xalleg.h>

#include <X11/Xatom.h>

#include "render/Artwork.h"

// Allegro's X11 driver reads this pointer, when set before the window opens,
// as X pixmap text for the window's icon; no header declares it.
extern "C" {
extern void* allegro_icon;
}

namespace kickmere {

namespace {

// Two characters name each colour of the pixmap text.
const char XPM_CHARACTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@";
constexpr int32_t XPM_CHARACTER_COUNT = sizeof XPM_CHARACTERS - 1;
constexpr uint32_t HALF_OPAQUE = 128;

// Allegro keeps the pointer for as long as the window lives.
std::vector<std::string> xpmLines;
// Points into the strings of xpmLines, so it must be rebuilt whenever those change.
std::vector<const char*> xpmText;

// The index written as two digits in base 64: 70 is 1 * 64 + 6 and gives "bg". Indices must stay
// below 4096.
std::string xpmName(int32_t index) {
    return {XPM_CHARACTERS[index / XPM_CHARACTER_COUNT], XPM_CHARACTERS[index % XPM_CHARACTER_COUNT]};
}

} // namespace

std::vector<std::string> iconAsXpm(int32_t size) {
    const std::vector<uint32_t> pixels = drawIconArtwork(size);
    std::map<uint32_t, int32_t> colours; // 0xRRGGBB, or 0xFF000000 for transparent
    std::vector<int32_t> indices;
    for (uint32_t p : pixels) {
        // Alpha 127 and below becomes transparent, 128 and above fully opaque. Opaque keys have a
        // zero top byte, so not even black can clash with the transparent key.
        const uint32_t key = (p >> 24) < HALF_OPAQUE ? 0xFF000000u : (p & 0xFFFFFFu);
        // A new colour takes the count so far as its index; for a known one emplace changes
        // nothing and returns the entry it has.
        auto found = colours.emplace(key, static_cast<int32_t>(colours.size())).first;
        indices.push_back(found->second);
    }
    std::vector<std::string> lines;
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d 2", size, size, static_cast<int>(colours.size()));
    lines.push_back(text);
    // The map runs in order of colour, not of index. That does no harm, since each line carries
    // the name the rows use.
    for (const auto& [key, index] : colours) {
        if (key == 0xFF000000u) std::snprintf(text, sizeof text, "%s c None", xpmName(index).c_str());
        else std::snprintf(text, sizeof text, "%s c #%06X", xpmName(index).c_str(), key);
        lines.push_back(text);
    }
    for (int32_t y = 0; y < size; ++y) {
        std::string row;
        for (int32_t x = 0; x < size; ++x) row += xpmName(indices[static_cast<std::size_t>(y) * size + x]);
        lines.push_back(row);
    }
    return lines;
}

std::vector<unsigned long> iconAsNetWmIcon() {
    std::vector<unsigned long> data;
    for (int32_t size : {WINDOW_ICON_SMALL, WINDOW_ICON_LARGE}) {
        data.push_back(static_cast<unsigned long>(size));
        data.push_back(static_cast<unsigned long>(size));
        // Each 32-bit pixel takes a whole unsigned long, alpha included. The two sizes make 2 + 32
        // * 32 + 2 + 64 * 64 = 5124 items.
        for (uint32_t p : drawIconArtwork(size)) data.push_back(p);
    }
    return data;
}

void nameGameWindow() {
    xwin_set_window_name(WINDOW_CLASS, WINDOW_CLASS);
    xpmLines = iconAsXpm(WINDOW_ICON_SMALL);
    xpmText.clear();
    // Only after the last line is in place: growing or replacing xpmLines would leave these
    // pointers dangling.
    for (const std::string& line : xpmLines) xpmText.push_back(line.c_str());
    allegro_icon = static_cast<void*>(xpmText.data());
}

void setGameWindowIcon() {
    if (!_xwin.display) return;
    const Window window = _xwin.wm_window ? _xwin.wm_window : _xwin.window;
    if (!window) return;
    const std::vector<unsigned long> icon = iconAsNetWmIcon();
    XLOCK();
    const Atom netWmIcon = XInternAtom(_xwin.display, "_NET_WM_ICON", False);
    // 32-bit items travel as longs in Xlib, whatever a long's size.
    XChangeProperty(_xwin.display, window, netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
    XFlush(_xwin.display);
    XUNLOCK();
}

bool screenIsWindowImage() {
    if (!screen || !_xwin.display || !_xwin.window || !_xwin.ximage || !_xwin.matching_formats) return false;
    if (!is_screen_bitmap(screen) || _xwin.scroll_x != 0 || _xwin.scroll_y != 0) return false;
    const XImage* image = _xwin.ximage;
    // A second row is needed because the distance between rows is measured from line[1] below.
    if (image->width < screen->w || image->height < screen->h || screen->h < 2) return false;
    // The first row must start at the image's data and the second lie exactly one image row
    // further on. With padding or a separate buffer, writes to the screen would miss the image.
    return screen->line[0] == reinterpret_cast<unsigned char*>(image->data) &&
           screen->line[1] - screen->line[0] == image->bytes_per_line;
}

// The redrawer is a function pointer of Allegro's X11 driver. Without one, or for an empty part,
// nothing is sent.
void sendScreenPart(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!_xwin_window_redrawer || width <= 0 || height <= 0) return;
    XLOCK();
    _xwin_window_redrawer(x, y, width, height);
    XUNLOCK();
}

} // namespace kickmere
