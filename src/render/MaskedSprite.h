// Small transparent pictures drawn many times a frame (the balls, the
// markers) and plain copies between memory bitmaps, without Allegro's
// per-row and per-pixel work: the same pixels land where draw_sprite and
// blit would put them.
#pragma once

#include <cstdint>
#include <vector>

struct BITMAP;

namespace kickmere {

// One run of pixels in a row that are not the mask colour.
struct SpriteRun {
    int32_t x = 0, width = 0;
};

// A picture with its runs found once: per row, the runs that draw_sprite
// would copy (every pixel but the mask colour).
struct MaskedSprite {
    BITMAP* picture = nullptr; // owned by whoever made it
    std::vector<SpriteRun> runs;
    std::vector<int32_t> rowStarts; // runs of row y: rowStarts[y] to rowStarts[y + 1]
};

MaskedSprite maskedSpriteOf(BITMAP* picture);

// As draw_sprite(target, sprite.picture, x, y). Into a memory bitmap of the
// picture's depth only the runs are copied, clipped to the target's clip
// rectangle; anything else goes through draw_sprite.
void drawMaskedSprite(BITMAP* target, const MaskedSprite& sprite, int32_t x, int32_t y);

// As blit(from, to, ...): between two memory bitmaps of one depth each row
// is one copy; anything else goes through blit.
void copyPicturePart(BITMAP* from, BITMAP* to, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                     int32_t width, int32_t height);

} // namespace kickmere
