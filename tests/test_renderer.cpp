// The renderer on headless Allegro, drawing into a 640 x 400 memory screen.
#include <cstdio>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "AllegroTestScreen.h"
#include "render/DataFile.h"
#include "render/Overlay.h"
#include "render/Renderer.h"

namespace kickmere {
namespace {

constexpr Rgb RED{220, 0, 0};
constexpr Rgb YELLOW{220, 220, 0};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb GREY{64, 64, 64};
constexpr Rgb BLACK{0, 0, 0};

// Player art that is all background but for a 3 x 3 block of one colour
// around the standing point (12, 14), and a ball that is one solid colour
// with only its key pixel in the corner.
RgbPicture markerPlayer(Rgb colour) {
    RgbPicture art(PLAYER_ARTWORK_SIZE, PLAYER_ARTWORK_SIZE, PLAYER_BACKGROUND);
    for (int y = 13; y <= 15; ++y)
        for (int x = 11; x <= 13; ++x) art.set(x, y, colour);
    return art;
}

RgbPicture solidBall() {
    RgbPicture ball(BALL_ARTWORK_SIZE, BALL_ARTWORK_SIZE, RED);
    ball.set(0, 0, BALL_BACKGROUND);
    return ball;
}

// Each test runs as a process of its own, several at once: every process
// writes its own file, and removes it once loaded.
DATAFILE* loadPictures(const std::vector<NamedPicture>& pictures, const std::string& name) {
    const std::string file = std::to_string(getpid()) + "-" + name;
    EXPECT_TRUE(writeDataFile(file, pictures));
    DATAFILE* data = load_datafile(file.c_str());
    std::remove(file.c_str());
    return data;
}

DATAFILE* markerData() {
    return loadPictures({{"BALL", solidBall()},
                         {"PLAYER_A", markerPlayer(RED)},
                         {"PLAYER_B", markerPlayer(YELLOW)},
                         {"PLAYER_C", markerPlayer(WHITE)}},
                        "test_renderer_markers.dat");
}

World emptyWorld(FieldShape shape) {
    WorldPlan plan;
    plan.playerCount = 2;
    plan.continuousPlay = 1;
    plan.shape = shape;
    plan.freeSeats = 4;
    World world(plan);
    world.players.clear();
    world.balls.clear();
    world.lastToucher.clear();
    return world;
}

Player playerAt(double x, double y, double facing, int32_t side) {
    Player p;
    p.x = x;
    p.y = y;
    p.facing = p.heading = facing;
    p.side = side;
    p.radius = PLAYER_RADIUS;
    return p;
}

// Every drawing test runs at the two depths a window may have: pictures,
// colours and texts must come out the same.
class RendererTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        startAllegroOnMemoryScreen(640, 400, GetParam());
        discardDisplayState();
    }
    void TearDown() override {
        discardDisplayState();
    }
    void draw(World& world, DATAFILE* data) {
        drawFrame(FrameView{world, controllers, overlay}, data);
    }
    std::vector<Controller> controllers = std::vector<Controller>(8, Controller::ofKind(Chaser));
    MatchOverlay overlay;
};

TEST(DisplayScale, FitsTheTurnedFieldOnTheScreenWithoutEnlarging) {
    struct Case {
        int width, height;
        FieldShape shape;
        double scale;
    } cases[] = {
        {640, 400, Rectangular, 1.0},
        {640, 400, RoundThreeGoals, 380.0 / 440.0},
        {640, 400, RoundFourGoals, 380.0 / 440.0},
        {320, 200, Rectangular, 300.0 / 560.0}, // the length limits
        {320, 200, RoundFourGoals, 180.0 / 440.0},
        {1024, 768, Rectangular, 1.0},
    };
    for (const Case& c : cases) {
        World world = emptyWorld(c.shape);
        EXPECT_DOUBLE_EQ(displayScaleFor(c.width, c.height, world.field), c.scale)
            << c.width << "x" << c.height << " shape " << c.shape;
    }
}

TEST_P(RendererTest, PreparedPictureSizesFollowTheScale) {
    struct Case {
        FieldShape shape;
        int fieldW, fieldH, ball, player;
    } cases[] = {
        {Rectangular, 560, 288, 10, 30},
        {RoundThreeGoals, 384, 384, 8, 25},
        {RoundFourGoals, 384, 384, 8, 25},
    };
    for (const Case& c : cases) {
        discardDisplayState();
        World world = emptyWorld(c.shape);
        draw(world, nullptr);
        const DisplayState& s = displayState();
        ASSERT_TRUE(s.prepared);
        EXPECT_EQ(s.fieldPicture->w, c.fieldW);
        EXPECT_EQ(s.fieldPicture->h, c.fieldH);
        EXPECT_EQ(s.backBuffer->w, c.fieldW + 101);
        EXPECT_EQ(s.backBuffer->h, c.fieldH + 101);
        EXPECT_EQ(s.ballPicture->w, c.ball);
        for (BITMAP* picture : s.playerPictures) {
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->w, c.player);
            EXPECT_EQ(picture->h, c.player);
        }
    }
}

TEST_P(RendererTest, PreparationHappensOnceAndSurvivesAReset) {
    WorldPlan plan;
    plan.playerCount = 2;
    plan.ballCount = 1;
    plan.freeSeats = 4;
    World world(plan);
    draw(world, nullptr);
    BITMAP* field = displayState().fieldPicture;
    Rgb grass = colourAt(field, 100, 100);
    world.reset();
    draw(world, nullptr);
    EXPECT_EQ(displayState().fieldPicture, field);
    EXPECT_EQ(colourAt(field, 100, 100), grass);
}

TEST_P(RendererTest, PlayerFacing180IsTurnedToStep192WithItsPivotOnItsPosition) {
    EXPECT_DOUBLE_EQ(rotationSteps(180.0), 192.0);
    DATAFILE* data = markerData();
    ASSERT_NE(data, nullptr);
    World world = emptyWorld(Rectangular);
    world.players.push_back(playerAt(142.5, 140, 180, 1));
    draw(world, data);
    EXPECT_EQ(colourAt(screen, 430, 142), RED);
    // The marker is small: a few pixels away the grass shows again.
    EXPECT_NE(colourAt(screen, 436, 142), RED);
    EXPECT_NE(colourAt(screen, 424, 142), RED);
    EXPECT_NE(colourAt(screen, 430, 148), RED);
    EXPECT_NE(colourAt(screen, 430, 136), RED);
    unload_datafile(data);
}

TEST_P(RendererTest, PivotLandsOnThePlayerPositionAtEveryFacing) {
    DATAFILE* data = markerData();
    ASSERT_NE(data, nullptr);
    for (double facing : {0.0, 37.0, 90.0, 135.0, 180.0, 250.0, 270.0, 333.0}) {
        World world = emptyWorld(Rectangular);
        world.players.push_back(playerAt(150, 300, facing, 1));
        draw(world, data);
        // Screen position of (150, 300): (10 + 560 - 300, 150).
        int found = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) found += colourAt(screen, 270 + dx, 150 + dy) == RED;
        EXPECT_GE(found, 4) << "facing " << facing;
    }
    unload_datafile(data);
}

TEST(Pose, RunningPlayersCycleStrideRestOtherStrideRest) {
    struct Case {
        double thrustTime;
        int32_t pose;
    } cases[] = {{-1.0, 0}, {0.0, 0}, {4.9, 1}, {5.0, 0}, {9.99, 0}, {10.0, 2},
                 {15.0, 0}, {20.0, 1}, {30.0, 2}, {1e12, 1}};
    for (const Case& c : cases) EXPECT_EQ(poseFor(c.thrustTime), c.pose) << c.thrustTime;
}

TEST_P(RendererTest, ThePoseChosenByThrustTimeIsTheOneDrawn) {
    DATAFILE* data = markerData();
    ASSERT_NE(data, nullptr);
    struct Case {
        double thrustTime;
        Rgb colour;
    } cases[] = {{0.0, RED}, {4.9, YELLOW}, {5.0, RED}, {10.0, WHITE}, {15.0, RED}, {20.0, YELLOW}};
    World world = emptyWorld(Rectangular);
    world.players.push_back(playerAt(142.5, 140, 180, 0));
    for (const Case& c : cases) {
        world.players[0].thrustTime = c.thrustTime;
        draw(world, data);
        EXPECT_EQ(colourAt(screen, 430, 142), c.colour) << "thrust time " << c.thrustTime;
    }
    unload_datafile(data);
}

TEST_P(RendererTest, BallCornerLandsAtItsScreenPosition) {
    DATAFILE* data = markerData();
    ASSERT_NE(data, nullptr);
    World world = emptyWorld(Rectangular);
    Ball ball;
    ball.x = 142.5;
    ball.y = 280;
    ball.radius = BALL_RADIUS;
    world.balls.push_back(ball);
    world.lastToucher.push_back(NONE);
    draw(world, data);
    // The corner pixel is the key colour and so transparent; its neighbours
    // and the opposite corner (294, 146) are the ball.
    EXPECT_NE(colourAt(screen, 285, 137), RED);
    EXPECT_EQ(colourAt(screen, 286, 137), RED);
    EXPECT_EQ(colourAt(screen, 285, 138), RED);
    EXPECT_EQ(colourAt(screen, 294, 146), RED);
    EXPECT_NE(colourAt(screen, 284, 140), RED);
    EXPECT_NE(colourAt(screen, 290, 136), RED);
    EXPECT_NE(colourAt(screen, 295, 140), RED);
    EXPECT_NE(colourAt(screen, 290, 147), RED);
    unload_datafile(data);
}

TEST_P(RendererTest, PlayerPicturesHaveATransparentRimAndTeamColours) {
    // Art that is entirely team blue but for a red pixel: the rim comes from
    // the framing alone.
    RgbPicture blue(PLAYER_ARTWORK_SIZE, PLAYER_ARTWORK_SIZE, Rgb{10, 20, 200});
    blue.set(20, 20, RED);
    DATAFILE* data = loadPictures({{"BALL", solidBall()}, {"A", blue}, {"B", blue}, {"C", blue}},
                                  "test_renderer_blue.dat");
    ASSERT_NE(data, nullptr);
    World world = emptyWorld(Rectangular);
    draw(world, data);
    const Rgb sideColours[4] = {{200, 20, 0}, {10, 20, 200}, {200, 20, 200}, {10, 200, 200}};
    for (int side = 0; side < 4; ++side) {
        for (int pose = 0; pose < 3; ++pose) {
            BITMAP* picture = displayState().playerPictures[side * 3 + pose];
            int mask = bitmap_mask_color(picture);
            for (int i = 0; i < picture->w; ++i) {
                EXPECT_EQ(getpixel(picture, i, 0), mask);
                EXPECT_EQ(getpixel(picture, 0, i), mask);
                EXPECT_EQ(getpixel(picture, i, picture->h - 1), mask);
                EXPECT_EQ(getpixel(picture, picture->w - 1, i), mask);
            }
            EXPECT_EQ(colourAt(picture, 15, 15), sideColours[side]) << "side " << side;
            EXPECT_EQ(colourAt(picture, 20, 20), RED) << "side " << side; // not blue: kept
        }
    }
    unload_datafile(data);
}

TEST_P(RendererTest, GoalBarsMarkTheMouthsBesideBothEnds) {
    World world = emptyWorld(Rectangular);
    draw(world, nullptr);
    for (int x : {0, 9, 571, 580}) {
        EXPECT_EQ(colourAt(screen, x, 112), GREY) << x;
        EXPECT_EQ(colourAt(screen, x, 172), GREY) << x;
        EXPECT_NE(colourAt(screen, x, 111), GREY) << x;
        EXPECT_NE(colourAt(screen, x, 173), GREY) << x;
    }
    for (int x : {10, 569, 570, 581}) EXPECT_NE(colourAt(screen, x, 140), GREY) << x;
}

TEST_P(RendererTest, RectangularFieldShowsEightStripesOfGrass) {
    World world = emptyWorld(Rectangular);
    draw(world, nullptr);
    // Screen x 10 + 70k is the field's column 70k; the stripe order along the
    // length starts with a dark tile. The grass is speckled at random, so a
    // stripe's colour is the mean of a patch in its middle: one pixel of a
    // dark stripe may be as green as a light one.
    double previousGreen = 0;
    for (int stripe = 0; stripe < 8; ++stripe) {
        double red = 0, green = 0;
        int count = 0;
        for (int x = 10 + 70 * stripe + 25; x <= 10 + 70 * stripe + 45; ++x)
            for (int y = 140; y <= 160; ++y) {
                Rgb c = colourAt(screen, x, y);
                EXPECT_EQ(c.b, 5) << stripe;
                red += c.r, green += c.g, ++count;
            }
        red /= count, green /= count;
        if (stripe % 2) {
            EXPECT_GT(green, 170) << stripe;
            EXPECT_LT(red, 36) << stripe;
            EXPECT_GT(green, previousGreen + 5) << stripe;
        } else {
            EXPECT_LT(green, 180) << stripe;
        }
        previousGreen = green;
    }
}

// All white pixels of the screen as field positions.
std::vector<std::pair<double, double>> whiteFieldPoints(double scale, double length) {
    std::vector<std::pair<double, double>> points;
    for (int y = 0; y < screen->h; ++y)
        for (int x = 0; x < screen->w; ++x)
            if (colourAt(screen, x, y) == WHITE) points.push_back({y / scale, length - (x - 10) / scale});
    return points;
}

TEST_P(RendererTest, RoundFieldsShowWhiteArcsAtEveryGoalAndNowhereElse) {
    for (FieldShape shape : {RoundThreeGoals, RoundFourGoals}) {
        discardDisplayState();
        startAllegroOnMemoryScreen(640, 400, GetParam());
        World world = emptyWorld(shape);
        draw(world, nullptr);
        double s = displayState().displayScale;
        std::vector<int> perGoal(world.field.goals.size(), 0);
        for (auto [fx, fy] : whiteFieldPoints(s, world.field.length)) {
            bool inAGoal = false;
            for (std::size_t g = 0; g < world.field.goals.size(); ++g) {
                const GoalBox& box = world.field.goals[g];
                double slack = 1.5 / s; // a pixel's rounding
                if (box.x1 - slack <= fx && fx <= box.x2 + slack && box.y1 - slack <= fy && fy <= box.y2 + slack) {
                    ++perGoal[g];
                    inAGoal = true;
                }
            }
            EXPECT_TRUE(inAGoal) << "white at field (" << fx << ", " << fy << ") shape " << shape;
            double fromCentre = std::hypot(fx - world.field.radius, fy - world.field.radius);
            EXPECT_NEAR(fromCentre, world.field.radius, 2.0 / s) << "shape " << shape;
        }
        for (std::size_t g = 0; g < perGoal.size(); ++g)
            EXPECT_GT(perGoal[g], 30) << "goal " << g << " shape " << shape;
    }
}

TEST_P(RendererTest, RoundFieldIsAllegrosPatternedCircleInsideBlack) {
    World world = emptyWorld(RoundFourGoals);
    draw(world, nullptr);
    const DisplayState& s = displayState();
    // What Allegro's own copy-pattern circle, anchored at the buffer's centre,
    // puts in the back buffer; screen (x, y) is back-buffer (x + 40, y + 50).
    BITMAP* reference = create_bitmap(s.backBuffer->w, s.backBuffer->h);
    clear_to_color(reference, makecol(0, 0, 0));
    drawing_mode(DRAW_MODE_COPY_PATTERN, s.fieldPicture, reference->w / 2, reference->h / 2);
    circlefill(reference, s.circleCentreX, s.circleCentreY, s.circleRadius, 0);
    solid_mode();
    for (auto [x, y] : {std::pair{200, 190}, {150, 100}, {300, 250}, {201, 10}, {50, 200}, {380, 190},
                        {100, 300}, {330, 330}, {60, 120}, {250, 40}})
        EXPECT_EQ(colourAt(screen, x, y), colourAt(reference, x + 40, y + 50)) << x << "," << y;
    destroy_bitmap(reference);
    for (auto [x, y] : {std::pair{12, 2}, {390, 5}, {15, 375}, {385, 380}})
        EXPECT_EQ(colourAt(screen, x, y), BLACK) << x << "," << y;
}

TEST_P(RendererTest, RoundFieldClearsWhatMovedOutsideTheCircle) {
    World world = emptyWorld(RoundFourGoals);
    world.players.push_back(playerAt(10, 10, 0, 0)); // outside the circle, near a corner
    draw(world, nullptr);
    world.players.clear();
    draw(world, nullptr);
    for (int y = 0; y < 30; ++y)
        for (int x = 10; x < 40; ++x) ASSERT_EQ(colourAt(screen, x, y), BLACK) << x << "," << y;
}

// A turned picture stays inside its extent at every angle, whole steps and
// between them, at the sizes the players are drawn at and at odd ones.
TEST_P(RendererTest, ATurnedPictureStaysWithinItsExtent) {
    BITMAP* target = create_bitmap(160, 160);
    for (auto [w, h] : {std::pair{30, 30}, {25, 25}, {32, 32}, {7, 9}, {1, 1}}) {
        BITMAP* sprite = create_bitmap(w, h);
        clear_to_color(sprite, makecol(255, 255, 255));
        const int x = 60, y = 55;
        const TurnedExtent e = turnedExtent(x, y, w, h);
        int outside = 0, inside = 0;
        for (int32_t angle = 0; angle < 256 * 65536; angle += 65536 / 4 + 1) {
            clear_to_color(target, bitmap_mask_color(target));
            rotate_sprite(target, sprite, x, y, angle);
            for (int py = 0; py < target->h; ++py)
                for (int px = 0; px < target->w; ++px) {
                    if (getpixel(target, px, py) == bitmap_mask_color(target)) continue;
                    const bool within = px >= e.x && px < e.x + e.size && py >= e.y && py < e.y + e.size;
                    (within ? inside : outside) += 1;
                }
        }
        EXPECT_EQ(outside, 0) << w << " x " << h;
        EXPECT_GT(inside, 0) << w << " x " << h;
        destroy_bitmap(sprite);
    }
    destroy_bitmap(target);
}

// A frame puts the background back only where the frame before drew over
// it. Over many frames of discs and balls that move, turn and leave the
// field, with markers, goal banners, the result banner and changing texts,
// every frame is the one a whole fresh background gives. With about forty
// discs on the rectangular field some frames draw over more than half of it,
// so that the next copies the whole background instead; with hundreds every
// frame does.
TEST_P(RendererTest, FramesRestoringWhatWasDrawnOverEqualFramesOnAWholeBackground) {
    DATAFILE* data = loadDataFile("kickmere.dat");
    enum Copies { InPieces, Both, Whole };
    const struct {
        FieldShape shape;
        int players;
        Copies copies;
    } cases[] = {{Rectangular, 16, InPieces}, {RoundThreeGoals, 16, InPieces}, {RoundFourGoals, 16, InPieces},
                 {Rectangular, 44, Both},      {Rectangular, 300, Whole}};
    for (auto [shape, players, copies] : cases) {
        discardDisplayState();
        clear_to_color(screen, makecol(0, 0, 0));
        World world = emptyWorld(shape);
        std::srand(4242 + shape + players);
        auto anywhere = [](double size) { return std::rand() % int(size + 80) - 40.0; };
        for (int i = 0; i < players; ++i)
            world.players.push_back(playerAt(anywhere(world.field.width), anywhere(world.field.length),
                                             std::rand() % 360, i % SIDE_COUNT));
        for (int b = 0; b < 5; ++b) {
            Ball ball;
            ball.x = anywhere(world.field.width);
            ball.y = anywhere(world.field.length);
            world.balls.push_back(ball);
        }
        std::vector<Controller> kinds(world.players.size(), Controller::ofKind(Chaser));
        overlay = MatchOverlay();
        overlay.markers = {CursorKeysMarker, LetterKeysMarker, NONE, MouseMarker};
        BITMAP* incremental = create_bitmap(screen->w, screen->h);
        int differing = 0, wholeCopies = 0, frames = 0;
        // Each walks at random, and what leaves the band round the field
        // comes back on the other side.
        auto walk = [](double& at, int step, double size) {
            at += std::rand() % (2 * step + 1) - step;
            if (at < -40) at += size + 80;
            if (at >= size + 40) at -= size + 80;
        };
        for (int frame = 0; frame < 120; ++frame) {
            for (Player& p : world.players) {
                walk(p.x, 10, world.field.width);
                walk(p.y, 10, world.field.length);
                p.facing += std::rand() % 61 - 30;
                p.thrustTime += std::rand() % 3;
            }
            for (Ball& b : world.balls) {
                walk(b.x, 15, world.field.width);
                walk(b.y, 15, world.field.length);
            }
            if (frame % 17 == 0) world.players[frame % 16].goalsCredited += 1;
            if (frame == 90) world.players.resize(world.players.size() / 2); // players leave
            overlay.goalBanner = frame >= 30 && frame < 50 ? "GOAL! Blue scores" : "";
            overlay.goalBannerSide = 1;
            if (frame == 70) overlay.banner = {"Match over", "Side 1: 2 goals"};
            if (frame == 80) overlay.banner.clear();
            draw(world, data);
            if (frame < 90) {
                wholeCopies += displayState().wholeBackgroundDue;
                ++frames;
            }
            blit(screen, incremental, 0, 0, 0, 0, screen->w, screen->h);
            displayState().wholeBackgroundDue = true;
            draw(world, data);
            differing += !sameScreens(screen, incremental);
        }
        EXPECT_EQ(differing, 0) << "shape " << shape << ", " << players << " players";
        // Before half the players leave.
        if (copies == InPieces) {
            EXPECT_EQ(wholeCopies, 0) << "shape " << shape;
        } else if (copies == Both) {
            EXPECT_TRUE(wholeCopies > 0 && wholeCopies < frames) << wholeCopies << " of " << frames;
        } else {
            EXPECT_EQ(wholeCopies, frames);
        }
        destroy_bitmap(incremental);
    }
    if (data) unload_datafile(data);
}

bool cellHasColour(int left, int top, int width, Rgb colour) {
    for (int y = top; y < top + 8; ++y)
        for (int x = left; x < left + width; ++x)
            if (colourAt(screen, x, y) == colour) return true;
    return false;
}

TEST_P(RendererTest, PlayerTextsUseTheirColoursClampedIntoRange) {
    World world = emptyWorld(Rectangular);
    for (int i = 0; i < 6; ++i) world.players.push_back(playerAt(100, 50 + 80 * i, 0, i % 2));
    draw(world, nullptr);
    struct Case {
        int index;
        Rgb goals, kind;
    } cases[] = {
        {0, {0, 96, 0}, {0, 96, 0}},
        {1, {64, 64, 100}, {48, 64, 50}},
        {3, {192, 0, 134}, {144, 0, 67}},
        {4, {255, 0, 68}, {192, 0, 34}},   // red 256 and green -32 clamped
        {5, {255, 0, 2}, {240, 0, 1}},     // green -64 clamped; blue 500 mod 166
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(cellHasColour(10 + 20 * c.index, 380, 8, c.goals)) << "goals of " << c.index;
        EXPECT_TRUE(cellHasColour(10 + 20 * c.index, 390, 8, c.kind)) << "kind of " << c.index;
    }
    EXPECT_TRUE(cellHasColour(250, 380, 8 * 18, Rgb{208, 149, 204}));
}

TEST(ColourChannel, IsClampedIntoByteRange) {
    EXPECT_EQ(clampChannel(-32), 0);
    EXPECT_EQ(clampChannel(0), 0);
    EXPECT_EQ(clampChannel(255), 255);
    EXPECT_EQ(clampChannel(256), 255);
}

TEST_P(RendererTest, ChangedNumbersCoverTheOldOnes) {
    World world = emptyWorld(Rectangular);
    world.players.push_back(playerAt(100, 50, 0, 0));
    world.players[0].goalsCredited = 8;
    draw(world, nullptr);
    world.players[0].goalsCredited = 1;
    draw(world, nullptr);
    BITMAP* expected = create_bitmap(8, 8);
    clear_to_color(expected, makecol(0, 0, 0));
    textprintf_ex(expected, font, 0, 0, makecol(0, 96, 0), makecol(0, 0, 0), "1");
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(colourAt(screen, 10 + x, 380 + y), colourAt(expected, x, y));
    destroy_bitmap(expected);
}

// The screen's two text rows, pixel by pixel.
std::vector<Rgb> textRows() {
    std::vector<Rgb> rows;
    for (int y = screen->h - 20; y < screen->h; ++y)
        for (int x = 0; x < screen->w; ++x) rows.push_back(colourAt(screen, x, y));
    return rows;
}

// The text rows as a first frame draws them: black below, every cell copied.
std::vector<Rgb> textRowsDrawnAfresh(World& world, const std::vector<Controller>& controllers) {
    rectfill(screen, 0, screen->h - 20, screen->w - 1, screen->h - 1, makecol(0, 0, 0));
    screenWasCleared();
    drawFrame(world, controllers, Alone, nullptr);
    return textRows();
}

// Texts reach the screen only when they change; whatever changed, the lines
// end up as a frame drawing them all would show them, also where the round
// field's copy overlaps them and where the score covers a player's number.
TEST_P(RendererTest, TextLinesAfterAChangeAreThoseOfAFreshFrame) {
    struct Case {
        const char* name;
        FieldShape shape;
        int players;
        void (*change)(World&);
    } cases[] = {
        {"a tally goes from 10 to 9", Rectangular, 4, [](World& w) { w.goalTallies[1] = 9; }},
        {"players leave", Rectangular, 4, [](World& w) { w.players.resize(1); }},
        {"players join", Rectangular, 4, [](World& w) { w.players.resize(7, w.players[0]); }},
        {"a number under the score", Rectangular, 16, [](World& w) { w.players[12].goalsCredited = 7; }},
        {"nothing, on the round field", RoundFourGoals, 16, [](World&) {}},
        {"a credit, on the round field", RoundFourGoals, 16, [](World& w) { w.players[3].goalsCredited = 12; }},
    };
    for (const Case& c : cases) {
        discardDisplayState();
        clear_to_color(screen, makecol(0, 0, 0));
        World world = emptyWorld(c.shape);
        for (int i = 0; i < c.players; ++i) world.players.push_back(playerAt(100, 20 + 25 * i, 0, i % 2));
        world.goalTallies[1] = 10;
        std::vector<Controller> kinds(c.players, Controller::ofKind(Keeper));
        drawFrame(world, kinds, Alone, nullptr);
        c.change(world);
        drawFrame(world, kinds, Alone, nullptr);
        drawFrame(world, kinds, Alone, nullptr);
        const std::vector<Rgb> shown = textRows();
        EXPECT_TRUE(shown == textRowsDrawnAfresh(world, kinds)) << c.name;
        // Each cell shows its text, also in rows the field's copy reaches.
        const DisplayState& d = displayState();
        int wrong = 0;
        for (const DisplayState::TextCell& cell : d.textCells)
            for (int y = 0; y < 8; ++y)
                for (int x = cell.x; x < std::min(cell.x + cell.width, screen->w); ++x)
                    wrong += colourAt(screen, x, screen->h - d.textStrip->h + cell.y + y) != colourAt(d.textStrip, x, cell.y + y);
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST_P(RendererTest, TextsAndBarsComeBackAfterTheScreenWasCleared) {
    World world = emptyWorld(Rectangular);
    world.players.push_back(playerAt(100, 50, 0, 0));
    draw(world, nullptr);
    const std::vector<Rgb> lines = textRows();
    const Rgb bar = colourAt(screen, 5, 140);
    ASSERT_EQ(bar, GREY);
    // Unchanged texts are not copied again, so a cleared screen stays clear
    // until the renderer hears of it.
    clear_to_color(screen, makecol(0, 0, 0));
    draw(world, nullptr);
    EXPECT_EQ(colourAt(screen, 5, 140), BLACK);
    EXPECT_FALSE(textRows() == lines);
    screenWasCleared();
    draw(world, nullptr);
    EXPECT_EQ(colourAt(screen, 5, 140), GREY);
    EXPECT_TRUE(textRows() == lines);
}

TEST_P(RendererTest, TheKeptRoundBackgroundFollowsAChangeOfGoals) {
    World world = emptyWorld(RoundFourGoals);
    draw(world, nullptr);
    const double s = displayState().displayScale;
    const auto countWhite = [&] { return whiteFieldPoints(s, world.field.length).size(); };
    const std::size_t withFour = countWhite();
    draw(world, nullptr);
    EXPECT_EQ(countWhite(), withFour);
    world.field.goals.pop_back();
    draw(world, nullptr);
    const std::size_t withThree = countWhite();
    EXPECT_LT(withThree, withFour);
    EXPECT_GT(withThree, withFour / 2);
}

TEST_P(RendererTest, AFacingThatIsNotANumberStillDrawsWithinTheTables) {
    World world = emptyWorld(Rectangular);
    world.players.push_back(playerAt(100, 100, std::nan(""), 0));
    world.players.push_back(playerAt(100, 200, 270.0, 7)); // no such side
    draw(world, nullptr);
    SUCCEED();
}

// A player beyond the field's corner is drawn with its picture's corner left
// of and above the back buffer: the part that lies on the buffer still shows.
TEST_P(RendererTest, APlayerPartlyOffTheBufferIsDrawnClipped) {
    DATAFILE* data = markerData();
    ASSERT_NE(data, nullptr);
    World world = emptyWorld(Rectangular);
    // Back-buffer position: (560 - y + 50, x + 50) = (4, 4).
    world.players.push_back(playerAt(-46, 606, 180, 1));
    draw(world, data);
    int found = 0;
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x) found += colourAt(displayState().backBuffer, x, y) == RED;
    EXPECT_GE(found, 4);
    unload_datafile(data);
}

// The display-switch hook clears an open screen, and once the screen is
// closing it draws nothing: its clearing is the only drawing Allegro's input
// thread does, and it must never reach a screen that is being destroyed.
TEST(SwitchInClearing, ClearsOnlyAnOpenScreen) {
    startAllegroOnMemoryScreen(640, 400);
    clear_to_color(screen, makecol(255, 255, 255));
    screenOpened();
    EXPECT_TRUE(clearOpenScreen(640, 400));
    EXPECT_EQ(colourAt(screen, 320, 200), BLACK);
    clear_to_color(screen, makecol(255, 255, 255));
    screenClosing();
    EXPECT_FALSE(clearOpenScreen(640, 400));
    EXPECT_EQ(colourAt(screen, 320, 200), WHITE);
}

// A focus change on another thread while the screen goes, as when a window
// manager hands the focus back during the shutdown: closing waits for a
// clearing under way, and after it nothing is drawn, neither into the freed
// screen (the sanitizer build sees that) nor into the one that follows.
TEST(SwitchInClearing, NothingIsDrawnOnceTheScreenIsClosing) {
    constexpr int ROUNDS = 20;
    constexpr int CALLS_EACH_SIDE = 20;
    constexpr int MOST_WAITS = 10000000;
    auto waitForCalls = [](const std::atomic<int>& calls, int count) {
        for (int wait = 0; calls.load() < count && wait < MOST_WAITS; ++wait) std::this_thread::yield();
        return calls.load() >= count;
    };
    for (int round = 0; round < ROUNDS; ++round) {
        startAllegroOnMemoryScreen(640, 400);
        screenOpened();
        std::atomic<int> calls{0};
        std::atomic<bool> stop{false};
        std::thread input([&] {
            while (!stop.load()) {
                clearOpenScreen(640, 400);
                ++calls;
            }
        });
        EXPECT_TRUE(waitForCalls(calls, CALLS_EACH_SIDE));
        screenClosing();
        destroy_bitmap(screen);
        screen = create_bitmap(640, 400);
        clear_to_color(screen, makecol(255, 255, 255));
        EXPECT_TRUE(waitForCalls(calls, calls.load() + CALLS_EACH_SIDE));
        stop = true;
        input.join();
        EXPECT_EQ(colourAt(screen, 0, 0), WHITE);
        EXPECT_EQ(colourAt(screen, 320, 200), WHITE);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RendererTest, ::testing::Values(24, 32),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bit"; });

} // namespace
} // namespace kickmere
