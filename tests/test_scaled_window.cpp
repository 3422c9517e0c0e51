// The match window at a multiple of the picture, frame after frame: every
// pixel it shows is the picture's pixel at that place, whether a frame sent
// the whole picture or only the parts that changed, also after the join's
// wait line covered the window and after the pause line was drawn on it. On a memory screen, and
// in a real window under a private Xvfb, read back from the X server: at
// the window's own depth, where the picture is enlarged straight into the
// window's image, and at 24 bits, where it goes through a copy that
// converts it.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

// Before X11's headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <allegro.h>
#include <xalleg.h>

#include "AllegroTestScreen.h"
#include "PrivateDisplay.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "render/GameWindow.h"
#include "render/Overlay.h"
#include "render/Renderer.h"
#include "render/Scaling.h"

namespace kickmere {
namespace {

constexpr int FRAMES = 120;
// Before this frame the join's wait line covers the whole window, as it does
// when a machine joins again: the frame must bring all of the picture back.
constexpr int WAIT_LINE_FRAME = 70;
// Before this frame the pause line is drawn on the picture and sent, as a
// pause does: the frame must take it off again, though it drew nothing there.
constexpr int PAUSE_LINE_FRAME = 40;
// Frames after which the whole window is read back and compared.
bool compared(int frame) {
    return frame < 4 || frame % 29 == 0 || frame == FRAMES - 1 || frame == WAIT_LINE_FRAME || frame == PAUSE_LINE_FRAME;
}

// The default match, or a crowded round one, run frame by frame through the
// match loop with ticks that keep the motion of a 400 frames-per-second match.
struct ScaledMatch {
    MatchSettings settings = MatchSettings::dialogDefaults();
    MatchState match;

    explicit ScaledMatch(bool crowded) {
        std::srand(4242);
        settings.networked = false;
        if (crowded) {
            settings.fieldShape = RoundFourGoals;
            settings.ballCount = 5;
            settings.minComputerPlayers = 14;
        }
        match.installTickHook = [] {};
        match.data = loadDataFile("kickmere.dat");
        setUpMatch(match, settings, nullptr);
    }
    ~ScaledMatch() {
        discardDisplayState();
        if (match.data) unload_datafile(match.data);
    }
    void frame() {
        tickCount = match.frameCount / 10.0;
        playFrame(match, settings);
    }
};

// Where the window's pixel (x, y) differs from the picture's pixel under it.
int32_t pixelsOffThePicture(int32_t scale, int32_t (*windowRgb)(int x, int y)) {
    BITMAP* picture = displayState().picture;
    const int depth = bitmap_color_depth(picture);
    int32_t differing = 0;
    for (int y = 0; y < picture->h * scale; ++y)
        for (int x = 0; x < picture->w * scale; ++x) {
            const int c = getpixel(picture, x / scale, y / scale);
            const int32_t rgb = (getr_depth(depth, c) << 16) | (getg_depth(depth, c) << 8) | getb_depth(depth, c);
            differing += windowRgb(x, y) != rgb;
        }
    return differing;
}

// Plays the match at scale and now and then compares the screen, read by
// windowRgb after look(), with the picture: the first frame where they
// differ, or -1.
int firstFrameOffThePicture(int32_t scale, bool crowded, void (*look)(), int32_t (*windowRgb)(int x, int y)) {
    setWindowScale(scale);
    discardDisplayState();
    ScaledMatch m(crowded);
    for (int frame = 0; frame < FRAMES; ++frame) {
        if (frame == WAIT_LINE_FRAME) showWaitLine(joinWaitLine(3));
        if (frame == PAUSE_LINE_FRAME) showPauseLine();
        m.frame();
        if (!compared(frame)) continue;
        look();
        if (pixelsOffThePicture(scale, windowRgb) != 0) return frame;
    }
    return -1;
}

void lookAtMemory() {}

int32_t memoryScreenRgb(int x, int y) {
    const int depth = bitmap_color_depth(screen);
    const int c = getpixel(screen, x, y);
    return (getr_depth(depth, c) << 16) | (getg_depth(depth, c) << 8) | getb_depth(depth, c);
}

TEST(ScaledWindow, AMemoryScreenShowsThePictureEnlargedFrameAfterFrame) {
    for (int depth : {32, 24, 16}) {
        for (int32_t scale : {2, 3}) {
            for (bool crowded : {false, true}) {
                startAllegroOnMemoryScreen(640 * scale, 400 * scale, depth);
                EXPECT_EQ(firstFrameOffThePicture(scale, crowded, lookAtMemory, memoryScreenRgb), -1)
                    << depth << " bits, scale " << scale << (crowded ? ", round field" : "");
            }
        }
    }
    setWindowScale(1);
    startAllegroOnMemoryScreen(640, 400);
}

// A picture changed at a few pixels: both searches find one part per band
// changed, from its first to one past its last changed column, and leave
// shown equal to the picture. The pixels lie where an eight-byte step meets
// a row's end or another pixel.
struct ChangedPixels {
    const char* what;
    int depth;
    int height;
    std::vector<std::array<int, 2>> pixels; // (x, y)
    std::vector<std::array<int, 4>> parts;  // (x, y, w, h)
};

const ChangedPixels CHANGED_PIXELS[] = {
    {"one pixel", 32, 400, {{100, 20}}, {{100, 16, 1, 16}}},
    {"both ends of a row", 32, 400, {{0, 5}, {639, 5}}, {{0, 0, 640, 16}}},
    {"two 24-bit pixels across an eight-byte step", 24, 400, {{5, 40}, {6, 47}}, {{5, 32, 2, 16}}},
    {"the last 24-bit pixel of a row", 24, 400, {{639, 399}}, {{639, 384, 1, 16}}},
    {"a short last band and a 16-bit pixel", 16, 390, {{3, 389}, {300, 0}}, {{300, 0, 1, 16}, {3, 384, 1, 6}}},
};

std::vector<std::array<int, 4>> changedParts(const ChangedPixels& c, bool withinTouched) {
    set_color_depth(c.depth);
    BITMAP* from = create_bitmap(640, c.height);
    BITMAP* shown = create_bitmap(640, c.height);
    clear_to_color(from, makecol(0, 90, 0));
    blit(from, shown, 0, 0, 0, 0, from->w, from->h);
    std::vector<PictureRect> touched;
    for (const auto& p : c.pixels) {
        putpixel(from, p[0], p[1], makecol(255, 255, 255));
        touched.push_back(PictureRect{p[0] - 3, p[1] - 2, 9, 5});
    }
    std::vector<PictureRect> parts;
    if (withinTouched)
        takeChangedBandsWithin(from, shown, touched, parts);
    else
        takeChangedBands(from, shown, parts);
    int32_t differing = 0;
    for (int y = 0; y < from->h; ++y)
        for (int x = 0; x < from->w; ++x) differing += getpixel(from, x, y) != getpixel(shown, x, y);
    EXPECT_EQ(differing, 0) << c.what;
    destroy_bitmap(from);
    destroy_bitmap(shown);
    std::vector<std::array<int, 4>> found;
    for (const PictureRect& r : parts) found.push_back({r.x, r.y, r.w, r.h});
    return found;
}

TEST(ScaledWindow, TheChangedBandsAreFoundWhetherThePictureIsSearchedWholeOrWhereTheFrameTouchedIt) {
    startAllegroOnMemoryScreen(640, 400);
    for (const ChangedPixels& c : CHANGED_PIXELS) {
        EXPECT_EQ(changedParts(c, false), c.parts) << c.what;
        EXPECT_EQ(changedParts(c, true), c.parts) << c.what << ", where touched";
    }
}

XImage* readBack = nullptr;

int32_t readBackRgb(int x, int y) {
    if (!readBack) return -1; // no picture: no pixel matches
    const unsigned long p = XGetPixel(readBack, x, y);
    auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return static_cast<int32_t>((p >> shift) & mask);
    };
    return (channel(readBack->red_mask) << 16) | (channel(readBack->green_mask) << 8) | channel(readBack->blue_mask);
}

// The window's pixels as the X server holds them, after every request sent before.
void readTheWindow() {
    if (readBack) XDestroyImage(readBack);
    XLOCK();
    readBack = XGetImage(_xwin.display, _xwin.window, 0, 0, screen->w, screen->h, AllPlanes, ZPixmap);
    XUNLOCK();
}

bool startAllegroInAWindow() {
    static bool started = false, ok = false;
    if (started) return ok;
    started = true;
    // Room for the window at three times the picture.
    if (!testing::startPrivateDisplay("2048x1280x24")) return false;
    ok = install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) == 0;
    if (ok) {
        install_keyboard();
        install_timer();
        install_mouse();
    }
    return ok;
}

TEST(ScaledWindow, TheRealWindowShowsThePictureEnlargedFrameAfterFrame) {
    ASSERT_TRUE(startAllegroInAWindow());
    for (int depth : {0, 24}) {
        for (int32_t scale : {2, 3}) {
            for (bool crowded : {false, true}) {
                const std::string what = (depth == 0 ? std::string("the desktop's depth") : "24 bits") + ", scale " +
                                         std::to_string(scale) + (crowded ? ", round field" : "");
                if (depth == 0) {
                    ASSERT_TRUE(setGraphicsMode(scale)) << what;
                    // The window's own depth: its image is the screen, enlarged into straight.
                    EXPECT_TRUE(screenIsWindowImage()) << what;
                } else {
                    set_color_depth(depth);
                    ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640 * scale, 400 * scale, 0, 0), 0) << what;
                    EXPECT_FALSE(screenIsWindowImage()) << what;
                }
                EXPECT_EQ(firstFrameOffThePicture(scale, crowded, readTheWindow, readBackRgb), -1) << what;
            }
        }
    }
    setWindowScale(1);
    if (readBack) XDestroyImage(readBack);
    readBack = nullptr;
    // Allegro lets go of the window before the private display ends.
    allegro_exit();
}

} // namespace
} // namespace kickmere
