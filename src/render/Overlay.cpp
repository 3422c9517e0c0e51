#include "render/Overlay.h"

#include <allegro.h>

#include <algorithm>

#include "render/PicturePrep.h"
#include "render/Renderer.h"

namespace kickmere {

namespace {

// The marker: a small triangle pointing at the disc from above (from below
// for a disc too near the top to show one above it).
constexpr double MARKER_GAP = 12.0;   // field units from the disc's centre to the tip
constexpr int32_t MARKER_HEIGHT = 5;  // pixels
constexpr int32_t MARKER_HALF_WIDTH = 4;
// The cursor keys yellow, the letter keys white, the mouse orange: none of
// them a side's colour or the grass's.
constexpr Rgb MARKER_COLOURS[MARKER_DEVICE_COUNT] = {{250, 225, 40}, {250, 250, 250}, {255, 150, 30}};
constexpr Rgb MARKER_EDGE{16, 16, 16};

// The banner: its text twice the font's size, on a dark band across the field.
constexpr int32_t BANNER_TEXT_SCALE = 2;
constexpr int32_t BANNER_PADDING = 6;
constexpr Rgb BANNER_BAND{12, 12, 12};
// A shirt pixel, recoloured as each side's pictures are, gives the side's colour.
constexpr Rgb SHIRT_SAMPLE{60, 90, 235};

// Where the field's picture lands on the screen: 10 pixels in from the left.
constexpr int32_t FIELD_COPY_X = 10;
constexpr Rgb PAUSE_TEXT{255, 255, 255};
constexpr Rgb PAUSE_BAND{0, 0, 0};

int colourOf(BITMAP* target, Rgb c) { return makecol_depth(bitmap_color_depth(target), c.r, c.g, c.b); }

void drawMarker(BITMAP* buffer, int32_t x, int32_t tipY, int32_t direction, int32_t device) {
    const int32_t baseY = tipY - direction * MARKER_HEIGHT;
    triangle(buffer, x, tipY + direction, x - MARKER_HALF_WIDTH - 1, baseY - direction, x + MARKER_HALF_WIDTH + 1,
             baseY - direction, colourOf(buffer, MARKER_EDGE));
    triangle(buffer, x, tipY, x - MARKER_HALF_WIDTH, baseY, x + MARKER_HALF_WIDTH, baseY,
             colourOf(buffer, MARKER_COLOURS[device]));
}

void drawMarkers(const World& world) {
    const DisplayState& s = displayState();
    const double scale = s.displayScale;
    const int32_t fieldTop = FIELD_MARGIN;
    const std::vector<int32_t>& markers = matchOverlay().markers;
    const std::size_t count = std::min(markers.size(), world.players.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t device = markers[i];
        if (device < 0 || device >= MARKER_DEVICE_COUNT) continue;
        const Player& p = world.players[i];
        const int32_t x = static_cast<int32_t>(scale * (world.field.length - p.y)) + FIELD_MARGIN;
        const int32_t y = static_cast<int32_t>(scale * p.x) + FIELD_MARGIN;
        const int32_t gap = static_cast<int32_t>(MARKER_GAP * scale);
        if (y - gap - MARKER_HEIGHT - 1 >= fieldTop)
            drawMarker(s.backBuffer, x, y - gap, 1, device);
        else
            drawMarker(s.backBuffer, x, y + gap, -1, device);
    }
}

// The text drawn once at the font's size, then enlarged onto the band.
void drawGoalBanner(const std::string& banner, int32_t side) {
    const DisplayState& s = displayState();
    BITMAP* buffer = s.backBuffer;
    const int32_t width = text_length(font, banner.c_str()), height = text_height(font);
    BITMAP* text = create_bitmap_ex(bitmap_color_depth(buffer), width, height);
    if (!text) return;
    clear_to_color(text, bitmap_mask_color(text));
    const Rgb colour = teamColour(SHIRT_SAMPLE, std::clamp(side, 0, SIDE_COUNT - 1));
    textout_ex(text, font, banner.c_str(), 0, 0, colourOf(buffer, colour), -1);
    const int32_t fieldWidth = buffer->w - 2 * FIELD_MARGIN - 1, fieldHeight = buffer->h - 2 * FIELD_MARGIN - 1;
    const int32_t w = width * BANNER_TEXT_SCALE, h = height * BANNER_TEXT_SCALE;
    const int32_t x = FIELD_MARGIN + (fieldWidth - w) / 2, y = FIELD_MARGIN + (fieldHeight - h) / 2;
    rectfill(buffer, x - BANNER_PADDING, y - BANNER_PADDING, x + w + BANNER_PADDING - 1,
             y + h + BANNER_PADDING - 1, colourOf(buffer, BANNER_BAND));
    masked_stretch_blit(text, buffer, 0, 0, width, height, x, y, w, h);
    destroy_bitmap(text);
}

} // namespace

const char* sideName(int32_t side) {
    static const char* const NAMES[SIDE_COUNT] = {"Red", "Blue", "Magenta", "Cyan"};
    return side >= 0 && side < SIDE_COUNT ? NAMES[side] : "?";
}

void drawOverlay(const World& world) {
    if (!displayState().backBuffer) return;
    drawMarkers(world);
    const MatchOverlay& overlay = matchOverlay();
    if (!overlay.goalBanner.empty()) drawGoalBanner(overlay.goalBanner, overlay.goalBannerSide);
}

void showPauseLine() {
    const DisplayState& s = displayState();
    if (!screen || !s.backBuffer) return;
    const int32_t fieldWidth = s.backBuffer->w - 2 * FIELD_MARGIN - 1;
    const int32_t fieldHeight = s.backBuffer->h - 2 * FIELD_MARGIN - 1;
    const int32_t centreX = FIELD_COPY_X + fieldWidth / 2, centreY = fieldHeight / 2;
    const int32_t width = text_length(font, PAUSE_LINE), height = text_height(font);
    BITMAP* canvas = frameCanvas();
    acquire_screen();
    rectfill(canvas, centreX - width / 2 - BANNER_PADDING, centreY - height / 2 - BANNER_PADDING,
             centreX + width / 2 + BANNER_PADDING, centreY + height / 2 + BANNER_PADDING, colourOf(canvas, PAUSE_BAND));
    textout_centre_ex(canvas, font, PAUSE_LINE, centreX, centreY - height / 2, colourOf(canvas, PAUSE_TEXT), -1);
    presentCanvas();
    release_screen();
}

} // namespace kickmere
