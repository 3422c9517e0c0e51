/*
 * Copies pixels between memory bitmaps row by row, leaving to Allegro the cases where the layouts
 * differ. A sprite is scanned once by maskedSpriteOf, which records where its visible pixels lie;
 * drawMaskedSprite then clips and copies those stretches without testing pixels again. The runs
 * describe the picture as it was when scanned, so a picture that is redrawn must be scanned anew,
 * and it must outlive the sprite.
 */
#include "render/MaskedSprite.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>

#include "render/Scaling.h"

namespace kickmere {

namespace {

// Both rows are plain memory of one layout: the rows can be copied as bytes.
bool plainRowsOfOneDepth(BITMAP* from, BITMAP* to) {
    // One bitmap onto itself is refused, since the byte copies may not overlap; blit copes with
    // that case.
    return from != to && is_memory_bitmap(from) && is_memory_bitmap(to) &&
           bitmap_color_depth(from) == bitmap_color_depth(to);
}

// Where the target may be drawn on: its clip rectangle, or all of it.
struct Bounds {
    int32_t left, top, right, bottom; // right and bottom exclusive
};

Bounds drawableBounds(const BITMAP* target) {
    if (!target->clip) return {0, 0, target->w, target->h};
    return {std::max(target->cl, 0), std::max(target->ct, 0), std::min(target->cr, target->w),
            std::min(target->cb, target->h)};
}

} // namespace

// A row of seven pixels with the mask colour at 0, 1 and 5 gives the runs {2, 3} and {6, 1}. A
// null picture gives an empty sprite, which drawMaskedSprite skips.
MaskedSprite maskedSpriteOf(BITMAP* picture) {
    MaskedSprite sprite;
    sprite.picture = picture;
    if (!picture) return sprite;
    const int mask = bitmap_mask_color(picture);
    sprite.rowStarts.reserve(std::size_t(picture->h) + 1);
    for (int32_t y = 0; y < picture->h; ++y) {
        sprite.rowStarts.push_back(int32_t(sprite.runs.size()));
        for (int32_t x = 0; x < picture->w;) {
            if (getpixel(picture, x, y) == mask) {
                ++x;
                continue;
            }
            const int32_t start = x;
            while (x < picture->w && getpixel(picture, x, y) != mask) ++x;
            sprite.runs.push_back(SpriteRun{start, x - start});
        }
    }
    // The closing entry gives the last row an end, so that rowStarts[row + 1] exists for every
    // row.
    sprite.rowStarts.push_back(int32_t(sprite.runs.size()));
    return sprite;
}

void drawMaskedSprite(BITMAP* target, const MaskedSprite& sprite, int32_t x, int32_t y) {
    BITMAP* picture = sprite.picture;
    if (!picture) return;
    if (!plainRowsOfOneDepth(picture, target)) {
        draw_sprite(target, picture, x, y);
        return;
    }
    const Bounds b = drawableBounds(target);
    const int32_t bpp = bytesPerPixel(picture);
    const int32_t firstRow = std::max(0, b.top - y), lastRow = std::min(picture->h, b.bottom - y);
    // With x = -2 and a left bound of 0, leftCut is 2: a run {1, 4} loses its first pixel, and
    // columns 2 to 4 land at target columns 0 to 2.
    const int32_t leftCut = b.left - x, rightCut = b.right - x; // visible columns of the picture
    const SpriteRun* runs = sprite.runs.data();
    for (int32_t row = firstRow; row < lastRow; ++row) {
        const uint8_t* from = picture->line[row];
        uint8_t* to = target->line[y + row];
        for (int32_t i = sprite.rowStarts[row], end = sprite.rowStarts[row + 1]; i < end; ++i) {
            const int32_t first = std::max(runs[i].x, leftCut);
            const int32_t last = std::min(runs[i].x + runs[i].width, rightCut);
            // A run wholly outside gives last <= first; the negative difference would become a
            // huge size_t.
            if (last > first)
                copyRun(to + std::ptrdiff_t(x + first) * bpp, from + std::ptrdiff_t(first) * bpp,
                        std::size_t(last - first) * bpp);
        }
    }
}

void copyPicturePart(BITMAP* from, BITMAP* to, int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                     int32_t width, int32_t height) {
    if (!plainRowsOfOneDepth(from, to)) {
        blit(from, to, fromX, fromY, toX, toY, width, height);
        return;
    }
    // Clipped as blit clips: to the source, then to the target's clip
    // rectangle, which blit heeds whether clipping is on or not.
    const Bounds b{to->cl, to->ct, to->cr, to->cb};
    // The largest overhang at the left or top decides: fromX = -2, toX = 1 and b.left = 5 need
    // cuts of 2 and 4, so dx is 4.
    const int32_t dx = std::max({0 - fromX, b.left - toX, 0}), dy = std::max({0 - fromY, b.top - toY, 0});
    // Source and target move together, which keeps the pixels aligned. The right and bottom limits
    // below rely on these moved positions.
    fromX += dx, toX += dx, width -= dx;
    fromY += dy, toY += dy, height -= dy;
    width = std::min({width, from->w - fromX, b.right - toX});
    height = std::min({height, from->h - fromY, b.bottom - toY});
    if (width <= 0 || height <= 0) return;
    const int32_t bpp = bytesPerPixel(from);
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(to->line[toY + row] + std::ptrdiff_t(toX) * bpp, from->line[fromY + row] + std::ptrdiff_t(fromX) * bpp,
                    std::size_t(width) * bpp);
}

} // namespace kickmere
