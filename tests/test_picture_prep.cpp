// The renderer's one-off picture work on plain pixels: grass, softening,
// colour keys and team colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "render/PicturePrep.h"

namespace kickmere {
namespace {

// The expected draws are taken here in advance, in the order makeGrass must take them: for each
// pixel first the red offset of 0 to 15, then the green one of 0 to 39. Another order, or an extra
// draw before these, shifts the values and fails the test.
TEST(Grass, EachPixelTakesTwoDrawsTileByTileAndColumnByColumn) {
    std::srand(7);
    int p0 = std::rand() % 16, q0 = std::rand() % 40; // pixel (0, 0)
    int p1 = std::rand() % 16, q1 = std::rand() % 40; // pixel (0, 1): down the tile's first column
    // Seeding again with the same number rewinds the generator, so makeGrass meets the four draws
    // just recorded.
    std::srand(7);
    RgbPicture grass = makeGrass(560, 288, true);
    // Column 0 of tiles is dark: red 41 - p, green 152 + q.
    EXPECT_EQ(grass.at(0, 0).r, 41 - p0);
    EXPECT_EQ(grass.at(0, 0).g, 152 + q0);
    EXPECT_EQ(grass.at(0, 1).r, 41 - p1);
    EXPECT_EQ(grass.at(0, 1).g, 152 + q1);
    EXPECT_EQ(grass.at(0, 0).b, 5);
}

// The light and dark ranges overlap (red 26 to 35, green 163 to 191), so one pixel can pass as
// either. Only many samples from a tile show that it keeps to its own range.
TEST(Grass, StripesOnTheRectangularFieldCheckerboardOnTheRoundOne) {
    auto isLight = [](Rgb c) { return c.r >= 20 && c.r <= 35 && c.g >= 163 && c.g <= 202; };
    auto isDark = [](Rgb c) { return c.r >= 26 && c.r <= 41 && c.g >= 152 && c.g <= 191; };
    RgbPicture stripes = makeGrass(560, 288, true);
    RgbPicture board = makeGrass(384, 384, false);
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
            // Sample a pixel whose colour ranges tell light from dark apart.
            for (int k = 0; k < 70 * 36; ++k) {
                // Here k runs once over all 2520 pixels of a 70 by 36 tile.
                Rgb c = stripes.at(column * 70 + k % 70, row * 36 + k / 70);
                ASSERT_TRUE(column % 2 ? isLight(c) : isDark(c)) << row << "," << column;
                // A 48 by 48 tile has 2304 pixels, so the last 216 values of k wrap round to rows
                // already sampled.
                Rgb d = board.at(column * 48 + k % 48, row * 48 + (k / 48) % 48);
                ASSERT_TRUE((row + column) % 2 ? isLight(d) : isDark(d)) << row << "," << column;
            }
        }
    }
}

// In a 4 by 3 picture only (1, 1) and (2, 1) have all eight neighbours. Averaging from an
// untouched copy would give (2, 1) red 200 / 9 = 22 and green 0.
TEST(Soften, AveragesInPlaceSoLaterPixelsSeeNewNeighbours) {
    RgbPicture picture(4, 3, Rgb{0, 0, 0});
    picture.set(0, 0, Rgb{90, 180, 9});
    picture.set(3, 2, Rgb{200, 0, 0});
    soften(picture);
    EXPECT_EQ(picture.at(1, 1), (Rgb{10, 20, 1}));
    // (2, 1) sees the new (1, 1) beside it and the untouched (3, 2) below
    // right: (10 + 200) / 9 = 23; green 20 / 9 = 2; blue 1 / 9 = 0.
    EXPECT_EQ(picture.at(2, 1), (Rgb{23, 2, 0}));
    // The edges keep their values.
    EXPECT_EQ(picture.at(0, 0), (Rgb{90, 180, 9}));
    EXPECT_EQ(picture.at(3, 2), (Rgb{200, 0, 0}));
}

// The distance adds up the channel differences from pixel (0, 0): 10 + 9 = 19 is keyed out, while
// 10 + 10 = 20 stays opaque.
TEST(BallKey, PixelsWithinTwentyOfTheCornerBecomeTransparent) {
    RgbPicture ball(4, 1, Rgb{100, 100, 100});
    ball.set(1, 0, Rgb{110, 91, 100}); // 19 away
    ball.set(2, 0, Rgb{110, 90, 100}); // 20 away
    ball.set(3, 0, Rgb{81, 100, 100}); // 19 away
    KeyedPicture keyed(ball);
    keyOutBallBackground(keyed);
    EXPECT_TRUE(keyed.isTransparent(0, 0));
    EXPECT_TRUE(keyed.isTransparent(1, 0));
    EXPECT_FALSE(keyed.isTransparent(2, 0));
    EXPECT_TRUE(keyed.isTransparent(3, 0));
}

TEST(PlayerKey, StrongGreenIsBackgroundMostlyBlueIsTeamColour) {
    struct Case {
        Rgb c;
        bool background, team;
    } cases[] = {
        {{0, 64, 0}, false, false},   // green must exceed 64
        {{0, 65, 0}, true, false},
        {{40, 91, 20}, true, false},  // 91 > (40 + 20) * 3 / 2
        {{40, 90, 20}, false, false},
        {{7, 0, 7}, false, true},     // 7 > 7 * 6 / 7 = 6
        {{7, 0, 6}, false, false},
        {{30, 50, 200}, false, true},
        {{230, 180, 140}, false, false},
    };
    // Both predicates run on each colour, so a background green that also counted as team colour
    // would fail.
    for (const Case& c : cases) {
        EXPECT_EQ(isPlayerBackground(c.c), c.background) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
        EXPECT_EQ(isTeamColoured(c.c), c.team) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
    }
}

TEST(TeamColour, EachSideHasItsOwnColourAndTheRestIsShared) {
    RgbPicture art(3, 1, Rgb{10, 20, 200});
    art.set(1, 0, Rgb{230, 180, 140}); // skin: not team-coloured
    art.set(2, 0, Rgb{0, 160, 0});     // background
    KeyedPicture keyed(art);
    keyOutPlayerBackground(keyed);
    // From {10, 20, 200}, side 0 moves the blue value into red and clears blue, side 1 keeps the
    // art, side 2 copies blue into red and side 3 copies it into green.
    const Rgb expected[4] = {{200, 20, 0}, {10, 20, 200}, {200, 20, 200}, {10, 200, 200}};
    for (int side = 0; side < 4; ++side) {
        // Each side starts from the same keyed picture, so recolouring must leave its source
        // alone.
        KeyedPicture coloured = recolouredForSide(keyed, side);
        EXPECT_TRUE(coloured.picture.at(0, 0) == expected[side]) << side;
        EXPECT_TRUE(coloured.picture.at(1, 0) == (Rgb{230, 180, 140})) << side;
        EXPECT_TRUE(coloured.isTransparent(2, 0)) << side;
        EXPECT_FALSE(coloured.isTransparent(0, 0)) << side;
    }
}

// The steps are (facing + 90) * 256 / 360. A negative sum wraps first: -100 gives -10, then 350,
// then 248.89.
TEST(Rotation, FacingPlusAQuarterTurnInStepsOf256) {
    struct Case {
        double facing, steps;
        int32_t index, angle;
    } cases[] = {
        {180.0, 192.0, 192, 192 << 16},
        {0.0, 64.0, 64, 64 << 16},
        {270.0, 256.0, 256, 256 << 16}, // 360 stays 360: the table's last entry
        {90.0, 128.0, 128, 128 << 16},
        {0.001, 64.000711111, 64, 4194351}, // 64.000711 * 65536 = 4194350.6
        {-100.0, 248.888888889, 248, 16311182},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(rotationSteps(c.facing), c.steps, 1e-8) << c.facing;
        // The index drops the fraction, whereas the angle keeps it in its low 16 bits, rounded to
        // nearest.
        EXPECT_EQ(rotationIndex(rotationSteps(c.facing)), c.index) << c.facing;
        EXPECT_EQ(rotationAngle(rotationSteps(c.facing)), c.angle) << c.facing;
    }
    EXPECT_EQ(rotationAngle(0.5 / 65536.0), 1);   // half away from zero
    EXPECT_EQ(rotationAngle(-0.5 / 65536.0), -1);
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cast.
    EXPECT_EQ(rotationIndex(std::nan("")), 0);
}

} // namespace
} // namespace kickmere
