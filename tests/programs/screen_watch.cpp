// Watches match windows on X displays, for the end-to-end tests of how a
// networked match looks. Every loop ends by itself.
//
//   screen_watch press DISPLAY1 WINDOW1 DISPLAY2 WINDOW2 KEYSYM MS
//       Sends the key's press to both windows at once, holds it MS
//       milliseconds, lets go, and prints "behind-ms D levels N": for each
//       window, the times from the press at which this machine's cursor-keys
//       marker (the yellow triangle over its disc) had first moved
//       FIRST_LEVEL, ... MOTION_LEVELS pixels from where it was; D is the median over the
//       levels both reached of the second window's time less the first's,
//       and N how many levels that is. A disc starts slowly, so that one
//       pixel alone says little: it falls on a pixel's edge sooner or later.
//   screen_watch changes DISPLAY WINDOW MS
//       Polls the window's picture for MS milliseconds and prints
//       "changes-per-second N longest-pause-ms P polls-per-second Q".
//
// Pictures are read with XGetImage as often as the display answers (some
// hundreds a second on Xvfb), both windows in turn.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The cursor keys' marker colour (render/Overlay.cpp).
constexpr unsigned MARKER_R = 250, MARKER_G = 225, MARKER_B = 40;
constexpr int MOTION_LEVELS = 32;
// The first pixels are left out: a disc that starts beside another is
// pushed a pixel or two by the separation as it starts.
constexpr int FIRST_LEVEL = 4;

struct Screen {
    Display* display = nullptr;
    Window window = 0;
    int width = 0, height = 0;

    bool open(const char* name, const char* windowId) {
        display = XOpenDisplay(name);
        if (!display) return false;
        window = Window(std::strtoul(windowId, nullptr, 0));
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, window, &a)) return false;
        width = a.width;
        height = a.height;
        return true;
    }
    XImage* picture() const { return XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap); }
};

unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long v = (pixel & mask) >> shift, top = mask >> shift;
    return unsigned(v * 255 / top);
}

// The centre of the marker's pixels, or false when none shows.
bool markerAt(XImage* img, double* x, double* y) {
    double sx = 0, sy = 0;
    long n = 0;
    for (int row = 0; row < img->height; ++row)
        for (int col = 0; col < img->width; ++col) {
            const unsigned long p = XGetPixel(img, col, row);
            if (channel(p, img->red_mask) != MARKER_R || channel(p, img->green_mask) != MARKER_G ||
                channel(p, img->blue_mask) != MARKER_B)
                continue;
            sx += col, sy += row, ++n;
        }
    if (n == 0) return false;
    *x = sx / double(n), *y = sy / double(n);
    return true;
}

void sendKey(const Screen& s, KeySym sym, bool down) {
    XKeyEvent e{};
    e.type = down ? KeyPress : KeyRelease;
    e.display = s.display;
    e.window = s.window;
    e.root = DefaultRootWindow(s.display);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(s.display, sym);
    XSendEvent(s.display, s.window, True, down ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(s.display);
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int press(char** argv) {
    Screen screens[2];
    if (!screens[0].open(argv[2], argv[3]) || !screens[1].open(argv[4], argv[5])) {
        std::fprintf(stderr, "screen_watch: cannot open the windows\n");
        return 2;
    }
    const KeySym sym = XStringToKeysym(argv[6]);
    const double holdMs = std::atof(argv[7]);
    double startX[2], startY[2];
    std::vector<double> reached[2] = {std::vector<double>(MOTION_LEVELS, -1), std::vector<double>(MOTION_LEVELS, -1)};
    for (int k = 0; k < 2; ++k) {
        XImage* img = screens[k].picture();
        const bool found = img && markerAt(img, &startX[k], &startY[k]);
        if (img) XDestroyImage(img);
        if (!found) {
            std::fprintf(stderr, "screen_watch: no marker on window %d\n", k + 1);
            return 2;
        }
    }
    for (const Screen& s : screens) sendKey(s, sym, true);
    const auto pressed = Clock::now();
    while (msSince(pressed) < holdMs) {
        for (int k = 0; k < 2; ++k) {
            XImage* img = screens[k].picture();
            const double seen = msSince(pressed);
            double x = 0, y = 0;
            if (img && markerAt(img, &x, &y)) {
                const double moved = std::hypot(x - startX[k], y - startY[k]);
                for (int level = 0; level < MOTION_LEVELS && moved >= level + 1; ++level)
                    if (reached[k][level] < 0) reached[k][level] = seen;
            }
            if (img) XDestroyImage(img);
        }
    }
    for (const Screen& s : screens) sendKey(s, sym, false);
    std::vector<double> behind;
    for (int level = FIRST_LEVEL - 1; level < MOTION_LEVELS; ++level)
        if (reached[0][level] >= 0 && reached[1][level] >= 0) behind.push_back(reached[1][level] - reached[0][level]);
    std::sort(behind.begin(), behind.end());
    const double median = behind.empty() ? 0 : behind[behind.size() / 2];
    std::printf("behind-ms %.0f levels %zu\n", median, behind.size());
    return 0;
}

int changes(char** argv) {
    Screen s;
    if (!s.open(argv[2], argv[3])) {
        std::fprintf(stderr, "screen_watch: cannot open the window\n");
        return 2;
    }
    const double forMs = std::atof(argv[4]);
    std::vector<char> last;
    long changed = 0, polls = 0;
    double lastChange = -1, longestPause = 0;
    const auto start = Clock::now();
    while (msSince(start) < forMs) {
        XImage* img = s.picture();
        const double seen = msSince(start);
        if (!img) continue;
        ++polls;
        const size_t bytes = size_t(img->bytes_per_line) * size_t(img->height);
        if (last.size() != bytes || std::memcmp(last.data(), img->data, bytes) != 0) {
            if (!last.empty()) {
                ++changed;
                if (lastChange >= 0) longestPause = std::max(longestPause, seen - lastChange);
                lastChange = seen;
            }
            last.assign(img->data, img->data + bytes);
        }
        XDestroyImage(img);
    }
    const double seconds = msSince(start) / 1000.0;
    std::printf("changes-per-second %.0f longest-pause-ms %.0f polls-per-second %.0f\n", changed / seconds,
                longestPause, polls / seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "press") return press(argv);
    if (argc == 5 && std::string(argv[1]) == "changes") return changes(argv);
    std::fprintf(stderr, "usage: screen_watch press D1 W1 D2 W2 KEYSYM MS | changes D W MS\n");
    return 2;
}
