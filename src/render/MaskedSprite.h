// Small transparent pictures drawn many times a frame (the balls, the
// markers) and plain copies between memory bitmaps, without Allegro's
// per-row and per-pixel work: the same pixels land where draw_sprite and
// blit would put them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A run of a sprite or of a text is a few dozen bytes: copied in words, the
// last word overlapping the one before it, with no call. The two may not
// overlap.
inline void copyRun(uint8_t* to, const uint8_t* from, std::size_t bytes) {
    if (bytes >= 16) {
        for (std::size_t i = 0; i + 16 < bytes; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + bytes - 16, from + bytes - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + bytes - 8, from + bytes - 8, 8);
    } else if (bytes >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + bytes - 4, from + bytes - 4, 4);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) to[i] = from[i];
    }
}

// As draw_sprite(target, sprite.picture, x, y). Into a memory bitmap of the
// picture's depth only the runs are copied, clipped to the target's clip
// rectangle; anything else goes through draw_sprite.
void drawMaskedSprite(BITMAP* target, const MaskedSprite& sprite, int32_t x, int32_t y);

// As blit(from, to, ...): between two memory bitmaps of one depth each row
// is one copy; anything else goes through blit.
void copyPicturePart(BITMAP* from, BITMAP* to, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                     int32_t width, int32_t height);

} // namespace kickmere
