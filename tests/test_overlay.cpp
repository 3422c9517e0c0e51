// What the match shows beyond the classic picture: the window at a multiple
// of it, markers on this machine's discs, the goal banner and the pause line;
// and that with all of them off the frames are the classic picture.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

#include "AllegroTestScreen.h"
#include "WorldFixtures.h"
#include "match/KeyHelp.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "render/Fullscreen.h"
#include "render/Overlay.h"
#include "render/Renderer.h"
#include "render/Scaling.h"

namespace kickmere {
namespace {

using fixtures::matchWorldOf;

// A standalone match from the dialog's defaults (the cursor-key and the
// letter-key human, six computer players, two balls), run frame by frame
// on a memory screen with the game's own data file.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::srand(12345);
        startAllegroOnMemoryScreen(640, 400);
        setWindowScale(1);
        discardDisplayState();
        releaseAllKeys();
        tickCount = 1.0;
        closeRequested = false;
        saved = gameOptions;
    }
    void TearDown() override {
        gameOptions = saved;
        setWindowScale(1);
        discardDisplayState();
        releaseAllKeys();
        if (state.data) unload_datafile(state.data);
        state.data = nullptr;
        startAllegroOnMemoryScreen(640, 400);
    }
    void start(const MatchSettings& s = MatchSettings::dialogDefaults()) {
        settings = s;
        state.installTickHook = [] {};
        state.data = loadDataFile("kickmere.dat");
        state.options = gameOptions;
        setUpMatch(state, settings, nullptr);
    }
    // The dialog's defaults but for one ball, no computer players and both
    // key-set humans on side 0.
    void startWithOneBallAlone() {
        MatchSettings s = MatchSettings::dialogDefaults();
        s.minComputerPlayers = 0;
        s.keypadSide = s.keyboardSide = 0;
        s.ballCount = 1;
        start(s);
    }
    // Every pixel of the screen, as red, green and blue.
    uint64_t screenHash(uint64_t hash) {
        for (int y = 0; y < screen->h; ++y)
            for (int x = 0; x < screen->w; ++x) {
                Rgb c = colourAt(screen, x, y);
                for (uint8_t v : {c.r, c.g, c.b}) hash = (hash ^ v) * 1099511628211ull;
            }
        return hash;
    }
    // Sixty frames, the cursor-key player running from the twentieth on.
    uint64_t scriptedFramesHash() {
        start();
        uint64_t hash = 1469598103934665603ull;
        for (int f = 0; f < 60; ++f) {
            tickCount = 1.0 + 0.5 * f;
            key[KEY_UP] = f >= 20 ? TRUE : 0;
            playFrame(state, settings);
            hash = screenHash(hash);
        }
        return hash;
    }
    int countColour(Rgb colour, int left, int top, int width, int height) {
        int n = 0;
        for (int y = std::max(top, 0); y < std::min(top + height, screen->h); ++y)
            for (int x = std::max(left, 0); x < std::min(left + width, screen->w); ++x) n += colourAt(screen, x, y) == colour;
        return n;
    }
    GameOptions saved;
    MatchSettings settings;
    MatchState state;
};

// The checksum of these frames as the classic renderer draws them, taken
// before any of the extras existed; taken again when the world stopped
// drawing its tag from the library's generator, which the grass's noise
// draws from after it.
constexpr uint64_t CLASSIC_FRAMES_HASH = 0x4919124600b5f668ull;

TEST_F(OverlayTest, WithTheExtrasOffTheFramesAreTheClassicPicture) {
    gameOptions.scale = 1;
    gameOptions.markers = false;
    gameOptions.muted = true;
    EXPECT_EQ(scriptedFramesHash(), CLASSIC_FRAMES_HASH);
}

TEST_F(OverlayTest, WithTheExtrasOffAPauseAndAGoalDrawNothingOfTheirOwn) {
    gameOptions.markers = gameOptions.banners = false;
    startWithOneBallAlone();
    playFrame(state, settings);
    const uint64_t before = screenHash(1469598103934665603ull);
    // A pause: the screen stays the frame before it.
    key[KEY_P] = TRUE;
    std::thread frame([&] { playFrame(state, settings); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(screenHash(1469598103934665603ull), before);
    key[KEY_SPACE] = TRUE;
    frame.join();
    key[KEY_P] = key[KEY_SPACE] = 0;
    // A goal: no banner, no band.
    Ball& ball = state.world.balls[0];
    ball.x = 142.5, ball.y = 4, ball.heading = 0, ball.speed = 100;
    tickCount = 10;
    EXPECT_EQ(playFrame(state, settings), FrameGoal);
    EXPECT_TRUE(state.overlay.goalBanner.empty());
    EXPECT_EQ(countColour(Rgb{12, 12, 12}, 10, 100, 560, 80), 0);
}

// The same frames with the markers on, then goal banners, as they were first
// drawn (straight into the back buffer).
constexpr uint64_t MARKED_FRAMES_HASH = 0x5249a036d3c0529bull;

TEST_F(OverlayTest, MarkersAndBannersKeepTheirLook) {
    gameOptions.scale = 1;
    gameOptions.markers = true;
    gameOptions.muted = true;
    uint64_t hash = scriptedFramesHash();
    // Then the two humans at the field's edges and corners, where a marker
    // turns to point up from below the disc or is cut off by the buffer.
    World& w = state.world;
    const double spots[][4] = {{3, 40, 3, w.field.length - 3}, {w.field.width - 3, 3, 14, 200},
                               {-20, -20, w.field.width + 20, w.field.length + 20}};
    for (const auto& at : spots) {
        w.players[0].x = at[0];
        w.players[0].y = at[1];
        w.players[1].x = at[2];
        w.players[1].y = at[3];
        drawFrame(FrameView{w, state.controllers, state.overlay}, state.data);
        hash = screenHash(hash);
    }
    // And goal banners, one after another, each in its side's colour.
    for (const auto& [text, side] : {std::pair<const char*, int32_t>{"GOAL! Blue scores", 1},
                                     {"Own goal by Red", 0}, {"GOAL! Blue scores", 3}, {"", 0}}) {
        state.overlay.goalBanner = text;
        state.overlay.goalBannerSide = side;
        drawFrame(FrameView{w, state.controllers, state.overlay}, state.data);
        hash = screenHash(hash);
    }
    EXPECT_EQ(hash, MARKED_FRAMES_HASH);
}

// Long matches as the game plays them, markers and goal banners on, drawn
// frame after frame: the balls, markers, banners, texts over the round
// field and the background put back under them must look as they did when
// each was drawn with Allegro's own calls, at the depths desktops have and
// in a window twice the picture's size.
struct LongMatch {
    const char* what;
    FieldShape shape;
    int32_t balls, computers, depth, scale;
    uint64_t hash;
};

// Every byte of the screen, a word at a time.
uint64_t screenBytesHash(uint64_t hash) {
    const std::size_t bytes = std::size_t(screen->w) * ((bitmap_color_depth(screen) + 7) / 8);
    for (int y = 0; y < screen->h; ++y) {
        const uint8_t* row = screen->line[y];
        std::size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, row + i, 8);
            hash = (hash ^ word) * 1099511628211ull;
        }
        for (; i < bytes; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
    }
    return hash;
}

TEST_F(OverlayTest, LongMatchesWithMarkersAndBannersKeepTheirLook) {
    const LongMatch cases[] = {
        {"rectangular", Rectangular, 2, 6, 24, 1, 0x7193633e56532cccull},
        {"round, four goals", RoundFourGoals, 5, 14, 24, 1, 0x0623127c4e7d5a86ull},
        {"round at 32 bits", RoundFourGoals, 5, 14, 32, 1, 0xb3f903ea78149af8ull},
        {"rectangular at 16 bits", Rectangular, 3, 6, 16, 1, 0x0c899079db3ef1a9ull},
        {"round in a window at 2x", RoundFourGoals, 5, 14, 32, 2, 0x9c87d7cf9257ca8full},
    };
    gameOptions.markers = gameOptions.banners = true;
    gameOptions.muted = true;
    for (const LongMatch& c : cases) {
        std::srand(12345);
        startAllegroOnMemoryScreen(640 * c.scale, 400 * c.scale, c.depth);
        setWindowScale(c.scale);
        discardDisplayState();
        MatchSettings s = MatchSettings::dialogDefaults();
        s.fieldShape = c.shape;
        s.ballCount = c.balls;
        s.minComputerPlayers = c.computers;
        if (state.data) unload_datafile(state.data);
        state = MatchState();
        start(s);
        uint64_t hash = 1469598103934665603ull;
        for (int f = 0; f < 480; ++f) {
            tickCount = 1.0 + 0.5 * f;
            key[KEY_UP] = f % 150 >= 20 ? TRUE : 0;
            key[KEY_LEFT] = f % 90 < 30 ? TRUE : 0;
            key[KEY_W] = f % 70 >= 10 ? TRUE : 0;
            key[KEY_D] = f % 110 < 40 ? TRUE : 0;
            // A goal's banner now and then, in each side's colour in turn.
            if (f % 100 == 40) {
                state.banner = f % 200 == 40 ? "GOAL! Blue scores" : "Own goal by Red";
                state.bannerSide = (f / 100) % SIDE_COUNT;
                state.bannerUntil = tickCount + 15;
            }
            playFrame(state, settings);
            hash = screenBytesHash(hash);
        }
        releaseAllKeys();
        EXPECT_EQ(hash, c.hash) << c.what << std::hex << ": 0x" << hash;
    }
}

TEST_F(OverlayTest, MarkersChangeThePictureOnlyWhenOn) {
    gameOptions.markers = true;
    EXPECT_NE(scriptedFramesHash(), CLASSIC_FRAMES_HASH);
}

// Screen position of a player on the rectangular field at scale 1.
int screenX(const World& w, const Player& p) { return 10 + int(w.field.length - p.y); }
int screenY(const Player& p) { return int(p.x); }

TEST_F(OverlayTest, MarkersSitOnTheHumanDiscsOnlyInTheirDevicesColours) {
    gameOptions.markers = true;
    start();
    playFrame(state, settings);
    const World& w = state.world;
    const Rgb cursorKeys{250, 225, 40}, letterKeys{250, 250, 250};
    for (int32_t i = 0; i < w.playerCount(); ++i) {
        const Player& p = w.players[i];
        // The marker's triangle sits just above the disc.
        const int yellow = countColour(cursorKeys, screenX(w, p) - 6, screenY(p) - 20, 13, 12);
        const int white = countColour(letterKeys, screenX(w, p) - 6, screenY(p) - 20, 13, 12);
        const int32_t kind = state.controllers[i].kind;
        if (i == 0) {
            EXPECT_GT(yellow, 10) << "the cursor-key player";
        } else if (i == 1) {
            EXPECT_GT(white, 10) << "the letter-key player";
        } else {
            EXPECT_EQ(yellow + white, 0) << "player " << i << " of kind " << kind;
        }
    }
}

TEST_F(OverlayTest, EachMachineMarksTheDiscsItsOwnDevicesDrive) {
    start();
    state.role = Alone;
    std::vector<int32_t> alone = localDevices(state, settings);
    ASSERT_EQ(alone.size(), state.world.players.size());
    EXPECT_EQ(alone[0], CursorKeysMarker);
    EXPECT_EQ(alone[1], LetterKeysMarker);
    for (std::size_t i = 2; i < alone.size(); ++i) EXPECT_EQ(alone[i], NONE) << i;
    // A client with the cursor keys and the mouse drives two seats granted by
    // the server, in player order: the cursor keys the first, the mouse the
    // second. Its own controller list says nothing about them.
    state.role = Client;
    state.client.ownSeats = {9, 8};
    MatchSettings client = settings;
    client.keyboardSide = 0;
    client.mouseSide = 2;
    state.world.addPlayer();
    state.world.addPlayer();
    std::vector<int32_t> seats = localDevices(state, client);
    ASSERT_EQ(seats.size(), 10u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(seats[i], NONE) << i;
    EXPECT_EQ(seats[8], CursorKeysMarker);
    EXPECT_EQ(seats[9], MouseMarker);
    // Seat numbers from the wire beyond any match are not marked.
    state.client.ownSeats = {1000000};
    EXPECT_EQ(localDevices(state, client).size(), state.world.players.size());
}

TEST(GoalBanner, NamesTheSideThatScored) {
    World rect = matchWorldOf(4, 1, Rectangular);
    World round = matchWorldOf(8, 1, RoundFourGoals);
    struct Case {
        World* world;
        int32_t toucher, goal;
        const char* text;
        int32_t side;
    };
    // Rectangular: players 0, 2 are side 0 and 1, 3 side 1; round: player i is side i % 4.
    const Case cases[] = {
        {&rect, 1, 1, "GOAL! Blue scores", 1},
        {&rect, 0, 2, "GOAL! Red scores", 0},
        {&rect, NONE, 1, "GOAL! Blue scores", 1},
        {&rect, 0, 1, "Own goal - Blue scores", 1},
        {&round, 2, 1, "GOAL! Magenta scores", 2},
        {&round, 7, 2, "GOAL! Cyan scores", 3},
        {&round, NONE, 3, "Goal against Magenta", 2},
        {&round, 4, 1, "Own goal by Red", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.toucher == NONE || c.world->players[c.toucher].side == (c.world == &rect ? c.toucher % 2 : c.toucher % 4))
            << "fixture: " << c.text;
        c.world->lastToucher[0] = c.toucher;
        int32_t side = -1;
        EXPECT_EQ(goalBanner(*c.world, 0, c.goal, &side), c.text);
        EXPECT_EQ(side, c.side) << c.text;
    }
}

TEST_F(OverlayTest, AGoalShowsItsBannerForAboutASecondWithoutStoppingPlay) {
    gameOptions.markers = false;
    startWithOneBallAlone();
    playFrame(state, settings);
    const int bandColourBefore = countColour(Rgb{12, 12, 12}, 10, 100, 560, 80);
    Ball& ball = state.world.balls[0];
    ball.x = 142.5, ball.y = 4, ball.heading = 0, ball.speed = 100;
    tickCount = 10;
    EXPECT_EQ(playFrame(state, settings), FrameGoal);
    EXPECT_EQ(state.overlay.goalBanner, "GOAL! Blue scores");
    // The band behind the text, across the field's middle.
    EXPECT_GT(countColour(Rgb{12, 12, 12}, 10, 100, 560, 80), bandColourBefore + 500);
    // The match goes on under it; it is gone a second later.
    tickCount = 10 + 20;
    EXPECT_EQ(playFrame(state, settings), FrameComplete);
    EXPECT_FALSE(state.overlay.goalBanner.empty());
    tickCount = 10 + 41;
    playFrame(state, settings);
    EXPECT_TRUE(state.overlay.goalBanner.empty());
    EXPECT_EQ(countColour(Rgb{12, 12, 12}, 10, 100, 560, 80), bandColourBefore);
}

TEST_F(OverlayTest, F1ShowsTheKeysInPlayUntilItIsPressedAgain) {
    start();
    playFrame(state, settings);
    const int blackBefore = countColour(Rgb{0, 0, 0}, 10, 0, 620, 90);
    // Held over several frames, one press shows them once.
    key[KEY_F1] = TRUE;
    for (int f = 0; f < 3; ++f) playFrame(state, settings);
    key[KEY_F1] = 0;
    playFrame(state, settings);
    const std::vector<std::string>& shown = state.overlay.keyHelp;
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0], "Cursor keys: Up/Down run, Left/Right turn, Home/Page Up side-step,");
    EXPECT_EQ(shown[1], "  End half turn, Insert kick, Keypad + hard kick");
    EXPECT_EQ(shown[2], "Letter keys: W/X run, A/D turn, Q/E side-step,");
    EXPECT_EQ(shown[3], "  Z half turn, Left Ctrl kick, F hard kick");
    EXPECT_GT(countColour(Rgb{0, 0, 0}, 10, 0, 620, 90), blackBefore + 2000);
    key[KEY_F1] = TRUE;
    playFrame(state, settings);
    key[KEY_F1] = 0;
    playFrame(state, settings);
    EXPECT_TRUE(state.overlay.keyHelp.empty());
    EXPECT_EQ(countColour(Rgb{0, 0, 0}, 10, 0, 620, 90), blackBefore);
}

TEST(KeyHelp, NamesOnlyTheDevicesInPlay) {
    MatchSettings s = MatchSettings::dialogDefaults();
    s.keypadSide = 0;
    s.mouseSide = 2;
    const std::vector<std::string> lines = keyHelpLines(s, Controller::keypadSet(), Controller::keyboardSet());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("Letter keys:", 0), 0u);
    EXPECT_EQ(lines[2].rfind("Mouse:", 0), 0u);
    EXPECT_EQ(lines[3], "P pauses, Space plays on, Escape ends,");
    EXPECT_EQ(lines[4], "  F11 fullscreen, F1 hides these keys");
}

TEST(KeyHelp, EveryLineFitsAcrossTheField) {
    startHeadlessAllegro();
    MatchSettings s = MatchSettings::dialogDefaults();
    s.keypadSide = 1;
    s.keyboardSide = 2;
    s.mouseSide = 1;
    s.gamepadSide = 2;
    // The field is 560 pixels wide; the panel adds 3 on each side.
    for (const std::string& line : keyHelpLines(s, Controller::keypadSet(), Controller::keyboardSet()))
        EXPECT_LE(text_length(font, line.c_str()), 560 - 2 * 3) << line;
}

TEST_F(OverlayTest, ShowFpsShowsTheMeasuredRateInTheFieldsCorner) {
    start();
    for (int f = 0; f < 5; ++f) {
        tickCount = 1.0 + f;
        playFrame(state, settings);
    }
    EXPECT_EQ(state.overlay.framesPerSecond, NO_FRAME_RATE);
    const int blackBefore = countColour(Rgb{0, 0, 0}, 500, 0, 130, 20);
    state.options.showFps = true;
    tickCount = 6.0;
    playFrame(state, settings);
    EXPECT_EQ(state.overlay.framesPerSecond, int32_t(std::lround(state.frameRate)));
    EXPECT_GT(state.overlay.framesPerSecond, 0);
    EXPECT_GT(countColour(Rgb{0, 0, 0}, 500, 0, 130, 20), blackBefore + 100);
}

TEST_F(OverlayTest, WithTheFrameRateShownTheKeysStartBelowItsCorner) {
    start();
    state.options.showFps = true;
    tickCount = 5.0;
    playFrame(state, settings);
    // The rows the rate's panel takes, left of it, and a band below them.
    const int belowBefore = countColour(Rgb{255, 255, 255}, 10, 14, 560, 10);
    key[KEY_F1] = TRUE;
    playFrame(state, settings);
    key[KEY_F1] = 0;
    playFrame(state, settings);
    ASSERT_FALSE(state.overlay.keyHelp.empty());
    EXPECT_EQ(countColour(Rgb{255, 255, 255}, 10, 0, 440, 14), 0) << "the keys' first line runs into the rate";
    EXPECT_GT(countColour(Rgb{255, 255, 255}, 10, 14, 560, 10), belowBefore + 200) << "no keys below the rate";
}

TEST_F(OverlayTest, ThePauseLineShowsWhilePIsHeld) {
    start();
    playFrame(state, settings);
    const int before = countColour(Rgb{255, 255, 255}, 150, 130, 340, 30);
    key[KEY_P] = TRUE;
    std::atomic<bool> done{false};
    std::thread frame([&] {
        playFrame(state, settings);
        done = true;
    });
    // Bounded: the line is drawn before the wait begins.
    int white = before;
    for (int i = 0; i < 200 && white <= before + 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        white = countColour(Rgb{255, 255, 255}, 150, 130, 340, 30);
    }
    EXPECT_FALSE(done.load());
    EXPECT_GT(white, before + 100);
    key[KEY_SPACE] = TRUE;
    frame.join();
    key[KEY_P] = 0;
    key[KEY_SPACE] = 0;
    // The next frame covers it again.
    playFrame(state, settings);
    EXPECT_LT(countColour(Rgb{255, 255, 255}, 150, 130, 340, 30), before + 100);
}

// Draws a frame of a match with the given players (every one credited with
// goals, so that every per-player number is drawn) on a fresh 640 x 400 screen.
void drawCrowd(int32_t players, FieldShape shape) {
    std::srand(5);
    startAllegroOnMemoryScreen(640, 400);
    setWindowScale(1);
    discardDisplayState();
    World world = matchWorldOf(players, 1, shape);
    for (Player& p : world.players) p.goalsCredited = 7;
    world.goalTallies = {{3, 4, 0, 0}};
    std::vector<Controller> controllers(world.players.size() + REMOTE_TAIL, Controller::ofKind(Striker));
    drawFrame(world, controllers, Alone, nullptr);
}

// Pixels of any colour but black and the score's in a region.
int foreignPixels(int left, int top, int width, int height, Rgb allowed) {
    int n = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            Rgb c = colourAt(screen, x, y);
            n += !(c == Rgb{0, 0, 0}) && !(c == allowed);
        }
    return n;
}

// Columns of text rows (at y, 8 rows high) that hold any lit pixel.
int litColumns(int top, int left = 10, int right = 250) {
    int columns = 0;
    for (int x = left; x < right; x += 20) {
        bool lit = false;
        for (int y = top; y < top + 8 && !lit; ++y)
            for (int dx = 0; dx < 8 && !lit; ++dx) lit = !(colourAt(screen, x + dx, y) == Rgb{0, 0, 0});
        columns += lit;
    }
    return columns;
}

TEST(PlayerTexts, FromThirteenPlayersOnTheyWrapAboveTheScoreLineAndNeverCoverIt) {
    const Rgb score{208, 149, 204};
    struct Case {
        int32_t players;
        FieldShape shape;
        std::vector<int> columnsPerGroup; // from the bottom pair of rows up
    };
    const Case cases[] = {
        {12, Rectangular, {12, 0}},
        {16, Rectangular, {12, 4, 0}},
        {60, Rectangular, {12, 12, 12, 12, 12}},
        {100, Rectangular, {12, 12, 12, 12, 12}}, // the rest are left out
        {16, RoundFourGoals, {12}},             // no room above: the field is there
    };
    for (const Case& c : cases) {
        drawCrowd(c.players, c.shape);
        const std::string what = std::to_string(c.players) + " players, shape " + std::to_string(c.shape);
        // The score line's box holds the score's colour on black, nothing else.
        EXPECT_GT(foreignPixels(250, 380, 136, 8, Rgb{1, 1, 1}), 20) << what << ": no score drawn";
        EXPECT_EQ(foreignPixels(250, 380, 136, 8, score), 0) << what;
        for (std::size_t g = 0; g < c.columnsPerGroup.size(); ++g) {
            const int top = 380 - 20 * int(g);
            if (c.shape != Rectangular && g > 0) break;
            EXPECT_EQ(litColumns(top), c.columnsPerGroup[g]) << what << ", group " << g;
            EXPECT_EQ(litColumns(top + 10), c.columnsPerGroup[g]) << what << ", group " << g << " kinds";
        }
    }
    // Nothing beside the score line, and nothing under the rectangular field.
    drawCrowd(100, Rectangular);
    EXPECT_EQ(foreignPixels(390, 288, 250, 112, Rgb{0, 0, 0}), 0) << "beside the score";
    discardDisplayState();
}

TEST(WindowScale, TheLargestMultipleThatFitsWithRoomForTheFrame) {
    struct Case {
        int32_t width, height, most, scale;
    };
    const Case cases[] = {
        {800, 600, 8, 1},   {1366, 768, 8, 1}, {1920, 1080, 8, 2}, {1600, 900, 8, 2},
        {2560, 1440, 8, 3}, {3840, 2160, 8, 5}, {3840, 2160, 2, 2}, {100, 100, 8, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(windowScaleFor(c.width, c.height, c.most), c.scale) << c.width << "x" << c.height;
}

// Draws the default match's first frame on a screen scale times the picture
// and returns the screen's pixels.
std::vector<int> frameAtScale(int32_t scale, int depth, const char* shape) {
    std::srand(777);
    installHeadlessAllegroOnce();
    set_color_depth(depth);
    if (screen) destroy_bitmap(screen);
    screen = create_bitmap(640 * scale, 400 * scale);
    clear_to_color(screen, 0);
    setWindowScale(scale);
    discardDisplayState();
    World world = matchWorldOf(8, 2, std::string(shape) == "round" ? RoundFourGoals : Rectangular);
    std::vector<Controller> controllers(world.players.size() + REMOTE_TAIL, Controller::ofKind(Chaser));
    drawFrame(world, controllers, Alone, nullptr);
    std::vector<int> pixels;
    for (int y = 0; y < screen->h; ++y)
        for (int x = 0; x < screen->w; ++x) pixels.push_back(getpixel(screen, x, y));
    return pixels;
}

TEST(WindowScale, EveryPixelOfTheScaledWindowIsThePicturesPixelAtThatPlace) {
    for (int depth : {32, 24, 16, 8}) {
        for (const char* shape : {"rectangular", "round"}) {
            const std::vector<int> classic = frameAtScale(1, depth, shape);
            for (int32_t scale : {2, 3}) {
                const std::vector<int> scaled = frameAtScale(scale, depth, shape);
                const int width = 640 * scale;
                int differing = 0;
                for (int y = 0; y < 400 * scale; ++y)
                    for (int x = 0; x < width; ++x)
                        differing += scaled[std::size_t(y) * width + x] != classic[std::size_t(y / scale) * 640 + x / scale];
                EXPECT_EQ(differing, 0) << shape << " at " << depth << " bits, scale " << scale;
            }
        }
    }
    setWindowScale(1);
    discardDisplayState();
    startAllegroOnMemoryScreen(640, 400);
}

} // namespace
} // namespace kickmere

namespace kickmere {
namespace {

TEST(Fullscreen, TheLargestWholeMultipleThatFitsCentred) {
    const struct {
        int32_t w, h, scale, x, y;
    } cases[] = {
        {1280, 1024, 2, 0, 112}, {1920, 1080, 2, 320, 140}, {2560, 1440, 3, 320, 120},
        {800, 600, 1, 80, 100},  {640, 400, 1, 0, 0},       {600, 300, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const CentredPlace p = centredPlace(c.w, c.h);
        EXPECT_EQ(p.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
    }
}

} // namespace
} // namespace kickmere
