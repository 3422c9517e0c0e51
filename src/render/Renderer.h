// Draws one frame of the match into a back buffer and copies it to the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "players/Controller.h"
#include "render/MaskedSprite.h"
#include "render/PicturePrep.h"
#include "render/Scaling.h"
#include "world/MatchRole.h"
#include "world/World.h"

struct BITMAP;
struct DATAFILE;

namespace kickmere {

// What the match asks to be shown over its frame beyond the field and the
// text lines: the time left of a timed match, a banner (the result), the
// markers on this machine's discs and the goal banner. Left at its defaults,
// drawFrame draws exactly what it always drew.
constexpr int32_t NO_CLOCK = -1;
constexpr int32_t NO_FRAME_RATE = -1;
struct MatchOverlay {
    int32_t secondsLeft = NO_CLOCK;
    std::vector<std::string> banner; // lines centred on the field
    // Per player index: the device (a MarkerDevice, render/Overlay.h) that
    // drives it on this machine, or NONE; empty when markers are off.
    std::vector<int32_t> markers;
    // The last goal's banner, shown across the field while not empty, in the
    // colour of goalBannerSide.
    std::string goalBanner;
    int32_t goalBannerSide = 0;
    // Lines across the top of the field (the keys in play), while not empty.
    std::vector<std::string> keyHelp;
    // The measured frame rate in the field's top right corner, unless NO_FRAME_RATE.
    int32_t framesPerSecond = NO_FRAME_RATE;
    // At the bottom of the field: chat lines that arrived, then the line
    // being typed (with its prompt) while it is open.
    std::vector<std::string> chatLines;
};

// What one frame shows, read only: a world, the controllers whose kinds the
// text lines name, and what is shown over the field. The match, the replay
// and the tests each hand over their own.
struct FrameView {
    const World& world;
    const std::vector<Controller>& controllers;
    const MatchOverlay& overlay;
};

// data is the loaded "kickmere.dat", or null when it could not be loaded.
// Returns 1 (0 only when there is no screen to draw on).
int32_t drawFrame(const FrameView& view, DATAFILE* data);
// The frame with nothing shown over the field.
int32_t drawFrame(const World& world, const std::vector<Controller>& controllers, MatchRole role, DATAFILE* data);

// Everything drawFrame prepares on its first call and keeps for the rest of
// the process: pictures at the screen's colour depth, pivot tables, colours.
struct DisplayState {
    bool prepared = false;
    // At a window scale above 1 the frame is drawn into picture, of the size
    // the screen would have at scale 1, enlarged into enlarged and copied to
    // the screen.
    int32_t windowScale = 1;
    BITMAP* picture = nullptr;
    // The picture as the screen shows it enlarged: only where the picture
    // now differs is it enlarged and sent again, unless the whole is due.
    BITMAP* shown = nullptr;
    bool wholePictureDue = true;
    std::vector<PictureRect> changedParts;
    // Where a frame may have changed the picture: what its field copy brought
    // over (the rectangles put back and drawn over) and the text cells it
    // copied. Only there is the picture compared with shown, unless
    // something else drew on it since the last frame (wholeComparisonDue).
    std::vector<PictureRect> touched;
    bool wholeComparisonDue = true;
    // Where the screen is not the window's own image (another depth, or no
    // X window): the parts are enlarged here first and then copied.
    BITMAP* enlarged = nullptr;
    std::vector<uint8_t> scaledRow;
    double displayScale = 1.0;
    double unitsPerPixel = 1.0; // 1 / displayScale, for the rim's many points
    BITMAP* fieldPicture = nullptr;
    BITMAP* backBuffer = nullptr;
    BITMAP* ballPicture = nullptr;
    MaskedSprite ballSprite; // ballPicture's runs
    std::array<BITMAP*, PLAYER_PICTURE_COUNT> playerPictures{}; // side * 3 + pose
    // Where the player picture's pivot lands inside the picture rotated by
    // each step, 0 to 256.
    std::array<int32_t, ROTATION_STEPS + 1> pivotX{};
    std::array<int32_t, ROTATION_STEPS + 1> pivotY{};
    bool builtInArtwork = false; // kickmere.dat lacked the pictures
    // The round field's circle in the back buffer, as one span of columns
    // per row (left > right for rows it does not reach).
    int32_t circleCentreX = 0;
    int32_t circleCentreY = 0;
    int32_t circleRadius = 0;
    std::vector<int32_t> circleLeft;
    std::vector<int32_t> circleRight;
    // The white goal-mouth points of the rim, found by walking the outline
    // for a field with rimGoals; walked again whenever the goals drawn change.
    std::vector<std::array<int32_t, 2>> rimPoints;
    std::vector<GoalBox> rimGoals;
    bool rimWalked = false;
    // The round field's background as the back buffer shows it (black, the
    // circle of grass, the goal mouths), painted once for the rim's field
    // and copied into the back buffer every frame.
    BITMAP* roundBackground = nullptr;
    bool roundBackgroundReady = false;
    // The text lines under the field, drawn into textStrip whenever a number
    // in them changes. A cell reaches the screen when its text changes, when
    // the screen was cleared, and, where the field's copy overlaps it, in
    // the overlapping rows every frame.
    struct TextCell {
        int x = 0, y = 0, width = 0; // y in the strip
        int colour = 0;
        std::string text;
        bool operator==(const TextCell& o) const {
            return x == o.x && y == o.y && colour == o.colour && text == o.text;
        }
    };
    BITMAP* textStrip = nullptr;
    int32_t textGroups = 1; // pairs of text rows that fit under the field

    std::vector<int32_t> shownNumbers;
    std::vector<int32_t> wantedNumbers;
    std::vector<TextCell> textCells;
    std::vector<TextCell> laidOutCells;
    // Where the last frame drew over the background in the back buffer:
    // rectangles (x, y, w, h) within the part that reaches the screen. The
    // next frame puts the background back in them alone, unless
    // wholeBackgroundDue asks for all of it (a new back buffer, or so much
    // drawn over that one whole copy is cheaper).
    std::vector<std::array<int32_t, 4>> drawnOver;
    int64_t drawnOverArea = 0;
    // The shown part's right and bottom edges (exclusive) in the back buffer
    // and half its area, kept for the many rectangles noted each frame.
    int32_t shownRight = 0, shownBottom = 0;
    int64_t halfShownArea = 0;
    bool wholeBackgroundDue = true;
    // Set when the screen needs everything drawn beside the field copy (the
    // texts and goal bars): on the first frame and after the screen was cleared.
    bool redrawAround = true;
    int black = 0;
    int white = 0;
    int goalBarGrey = 0;
    int scoreColour = 0;
};

// Tells the renderer that something cleared the screen (the display-switch
// hook): the next frame draws the texts and bars again. Safe from any thread.
void screenWasCleared();

// Allegro's input thread runs the display-switch hook whenever the window
// gets the focus back, also while the main thread is shutting Allegro down.
// The hook draws only into a screen that is open: between screenOpened (the
// window is up) and screenClosing, which waits for a clearing under way and
// comes before the screen goes.
void screenOpened();
void screenClosing();
// Clears the top-left width x height of an open screen to black and tells the
// renderer so; false, drawing nothing, when the screen is not open.
bool clearOpenScreen(int32_t width, int32_t height);

// Everything the frame draws into the back buffer over the background notes
// the rectangle it may touch (larger is safe, smaller is not): the next frame
// restores the background only there.
void noteDrawnOver(int32_t x, int32_t y, int32_t width, int32_t height);

// The process-wide display state.
DisplayState& displayState();

// The window is this whole multiple of the picture (1 when never called);
// the next preparation draws for it. The screen must be that many times the
// picture's size.
void setWindowScale(int32_t scale);

// Fullscreen: the screen is larger than any multiple of the picture, so the
// picture is enlarged scale times and placed with its top left at (x, y),
// black around it. A scale of 0 goes back to a window the picture fills.
// The next preparation draws for it.
void setCentredPicture(int32_t scale, int32_t x, int32_t y);
// The window's multiple as setWindowScale last set it.
int32_t chosenWindowMultiple();

// Where the frame is drawn: the picture when the window is scaled or the
// picture centred, else the screen itself.
BITMAP* frameCanvas();

// Brings what was drawn on the canvas to the screen: at scale 1 it is there
// already; else the parts of the picture that changed since the last call
// (all of it after the screen was cleared) are enlarged straight into the
// window's image and sent, or where the screen is not that image, enlarged
// in memory and copied to it.
void presentCanvas();

// The first-call preparation, for the screen that is current and the world's
// field. drawFrame runs it itself; it is public so that it can be measured.
void prepareDisplay(const World& world, DATAFILE* data);

// Frees the prepared pictures so that the next drawFrame prepares again. The
// game never calls it (its pictures live as long as the process); test and
// benchmark programs use it to draw more than one field shape.
void discardDisplayState();

// Loads an Allegro data file after checking that it is whole (a cut or
// damaged file would crash Allegro's loader): the file is opened once, read
// within MAX_DATA_FILE_BYTES, and exactly the bytes checked are loaded, from
// memory. Returns null when the file is missing, unreadable, not a regular
// file, too large or damaged, and says on standard error why a file that is
// there was not loaded; the renderer then draws its own pictures.
DATAFILE* loadDataFile(const char* path);
// The same for a file already open; path only names it in the message.
DATAFILE* loadOpenDataFile(int fd, const char* path);

// True when data holds the four pictures the renderer reads: a 10 x 10 ball
// and three 30 x 30 player poses, all bitmaps.
bool dataFileHasPictures(const DATAFILE* data);

} // namespace kickmere
