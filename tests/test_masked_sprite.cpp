// The balls' and markers' runs and the plain row copies against Allegro's
// own draw_sprite and blit: the same pixels, at every true-colour depth and
// at 8 bits, wherever the picture is cut off by the target's edges.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "AllegroTestScreen.h"
#include "render/MaskedSprite.h"

namespace kickmere {
namespace {

constexpr int TARGET_W = 40, TARGET_H = 30;

// A picture with holes: rows with no run, one run across the row, several
// runs, runs of one to a dozen bytes, runs that touch either edge, and every colour but the mask drawn from its place.
BITMAP* holedPicture(int depth, int width, int height) {
    BITMAP* picture = create_bitmap_ex(depth, width, height);
    const int mask = bitmap_mask_color(picture);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool hole = y == 2 || (y != 6 && (x * 7 + y * 3) % 5 == 0) || (y == 4 && x > 2);
            putpixel(picture, x, y, hole ? mask : makecol_depth(depth, 20 + 9 * x, 40 + 7 * y, 200 - 5 * x));
        }
    return picture;
}

// A target of noise, so that a pixel left alone differs from one drawn.
BITMAP* noisyTarget(int depth, int width = TARGET_W, int height = TARGET_H) {
    BITMAP* target = create_bitmap_ex(depth, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) putpixel(target, x, y, makecol_depth(depth, (x * 37) % 256, (y * 53) % 256, 99));
    return target;
}

class MaskedSpriteTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { startAllegroOnMemoryScreen(64, 64, GetParam()); }
};

// Inside, across each edge and corner, half off and wholly off the target.
const int PLACES[][2] = {{5, 6},   {0, 0},   {-3, 4},  {4, -5},  {TARGET_W - 4, 3}, {7, TARGET_H - 2},
                         {-6, -7}, {TARGET_W - 2, TARGET_H - 3}, {-13, 2}, {2, TARGET_H}, {TARGET_W, 0}, {-100, -100}};

TEST_P(MaskedSpriteTest, DrawsWhatDrawSpriteDrawsWhereverItLands) {
    const int depth = GetParam();
    BITMAP* picture = holedPicture(depth, 13, 10);
    const MaskedSprite sprite = maskedSpriteOf(picture);
    BITMAP* expected = noisyTarget(depth);
    BITMAP* drawn = noisyTarget(depth);
    for (const auto& at : PLACES) {
        draw_sprite(expected, picture, at[0], at[1]);
        drawMaskedSprite(drawn, sprite, at[0], at[1]);
        EXPECT_TRUE(sameScreens(expected, drawn)) << depth << " bits at (" << at[0] << ", " << at[1] << ")";
    }
    // Within a clip rectangle smaller than the target.
    set_clip_rect(expected, 3, 4, 20, 17);
    set_clip_rect(drawn, 3, 4, 20, 17);
    for (const auto& at : PLACES) {
        draw_sprite(expected, picture, at[0] / 2, at[1] / 2);
        drawMaskedSprite(drawn, sprite, at[0] / 2, at[1] / 2);
        EXPECT_TRUE(sameScreens(expected, drawn)) << depth << " bits, clipped, at (" << at[0] / 2 << ", " << at[1] / 2 << ")";
    }
    destroy_bitmap(drawn);
    destroy_bitmap(expected);
    destroy_bitmap(picture);
}

TEST_P(MaskedSpriteTest, CopiesWhatBlitCopiesHoweverTheRectangleIsCut) {
    const int depth = GetParam();
    BITMAP* from = noisyTarget(depth, 23, 17);
    for (int y = 0; y < from->h; ++y) putpixel(from, y, y, makecol_depth(depth, 255, 255, 255)); // not a copy of the target's noise
    struct Case {
        int fromX, fromY, toX, toY, w, h;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 23, 17},   {2, 3, 5, 6, 10, 8},     {-4, -2, 3, 3, 12, 9},  {5, 5, -3, -6, 12, 9},
        {10, 8, 30, 25, 20, 20}, {0, 0, TARGET_W, 0, 5, 5}, {23, 0, 0, 0, 5, 5},   {3, 3, 4, 4, 0, 7},
        {3, 3, 4, 4, 6, -1},    {-30, 0, 0, 0, 20, 5},   {0, 0, -50, -50, 60, 60},
    };
    BITMAP* expected = noisyTarget(depth);
    BITMAP* copied = noisyTarget(depth);
    for (bool clipped : {false, true}) {
        if (clipped) {
            set_clip_rect(expected, 2, 5, 31, 22);
            set_clip_rect(copied, 2, 5, 31, 22);
        }
        for (const Case& c : cases) {
            blit(from, expected, c.fromX, c.fromY, c.toX, c.toY, c.w, c.h);
            copyPicturePart(from, copied, c.fromX, c.fromY, c.toX, c.toY, c.w, c.h);
            EXPECT_TRUE(sameScreens(expected, copied))
                << depth << " bits" << (clipped ? ", clipped" : "") << ": (" << c.fromX << ", " << c.fromY << ") to ("
                << c.toX << ", " << c.toY << "), " << c.w << " x " << c.h;
        }
    }
    destroy_bitmap(copied);
    destroy_bitmap(expected);
    destroy_bitmap(from);
}

INSTANTIATE_TEST_SUITE_P(Depths, MaskedSpriteTest, ::testing::Values(8, 15, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "bits"; });

// Another depth, or a target that is no memory bitmap, is Allegro's to draw:
// a picture of another depth is converted as draw_sprite converts it.
TEST(MaskedSprite, APictureOfAnotherDepthIsDrawnAsDrawSpriteDrawsIt) {
    startAllegroOnMemoryScreen(64, 64, 32);
    BITMAP* picture = holedPicture(8, 9, 7);
    const MaskedSprite sprite = maskedSpriteOf(picture);
    BITMAP* expected = noisyTarget(32);
    BITMAP* drawn = noisyTarget(32);
    draw_sprite(expected, picture, 3, -2);
    drawMaskedSprite(drawn, sprite, 3, -2);
    EXPECT_TRUE(sameScreens(expected, drawn));
    destroy_bitmap(drawn);
    destroy_bitmap(expected);
    destroy_bitmap(picture);
}

} // namespace
} // namespace kickmere
