#include "render/Overlay.h"

#include <allegro.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/MaskedSprite.h"
#include "render/PicturePrep.h"
#include "render/Renderer.h"
#include "render/Scaling.h"

namespace kickmere {

namespace {

// The marker: a small triangle pointing at the disc from above (from below
// for a disc too near the top to show one above it).
constexpr double MARKER_GAP = 12.0;   // field units from the disc's centre to the tip
constexpr int32_t MARKER_HEIGHT = 5;  // pixels
constexpr int32_t MARKER_HALF_WIDTH = 4;
// The cursor keys yellow, the letter keys white, the mouse orange, a gamepad
// violet: none of them a side's colour or the grass's.
constexpr Rgb MARKER_COLOURS[MARKER_DEVICE_COUNT] = {{250, 225, 40}, {250, 250, 250}, {255, 150, 30}, {190, 140, 255}};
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

void drawMarkerTriangles(BITMAP* buffer, int32_t x, int32_t tipY, int32_t direction, int32_t device) {
    const int32_t baseY = tipY - direction * MARKER_HEIGHT;
    triangle(buffer, x, tipY + direction, x - MARKER_HALF_WIDTH - 1, baseY - direction, x + MARKER_HALF_WIDTH + 1,
             baseY - direction, colourOf(buffer, MARKER_EDGE));
    triangle(buffer, x, tipY, x - MARKER_HALF_WIDTH, baseY, x + MARKER_HALF_WIDTH, baseY,
             colourOf(buffer, MARKER_COLOURS[device]));
}

// Filling two triangles costs more than the rest of the overlay: each marker
// is drawn once into a small transparent picture and copied from there. The
// picture holds the triangles with a pixel to spare on every side, the tip
// at (MARKER_PICTURE_TIP_X, tipRow).
constexpr int32_t MARKER_PICTURE_W = 2 * MARKER_HALF_WIDTH + 5;
constexpr int32_t MARKER_PICTURE_H = MARKER_HEIGHT + 5;
constexpr int32_t MARKER_PICTURE_TIP_X = MARKER_HALF_WIDTH + 2;
// Per device, pointing down (tip below) and up; each picture's runs are
// found once, so that a frame copies only those.
MaskedSprite markerPictures[MARKER_DEVICE_COUNT][2] = {};

int32_t tipRow(int32_t direction) { return direction > 0 ? MARKER_HEIGHT + 2 : 2; }

void drawMarker(BITMAP* buffer, int32_t x, int32_t tipY, int32_t direction, int32_t device) {
    const MaskedSprite& sprite = markerPictures[device][direction > 0 ? 0 : 1];
    // The triangles lie within the picture's rectangle, drawn either way.
    noteDrawnOver(x - MARKER_PICTURE_TIP_X, tipY - tipRow(direction), MARKER_PICTURE_W, MARKER_PICTURE_H);
    if (!sprite.picture || bitmap_color_depth(sprite.picture) != bitmap_color_depth(buffer))
        drawMarkerTriangles(buffer, x, tipY, direction, device);
    else
        drawMaskedSprite(buffer, sprite, x - MARKER_PICTURE_TIP_X, tipY - tipRow(direction));
}

void drawMarkers(const World& world, const std::vector<int32_t>& markers) {
    const DisplayState& s = displayState();
    const double scale = s.displayScale;
    const int32_t fieldTop = FIELD_MARGIN;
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

// The banner as it lands on the back buffer: the band with the text drawn
// at the font's size, enlarged onto it. It is made when the banner's text or
// side changes and copied whole on every frame it shows.
struct BannerPicture {
    BITMAP* picture = nullptr;
    std::string text;
    int32_t side = 0;
};
BannerPicture bannerPicture;

void discardBannerPicture() {
    if (bannerPicture.picture) destroy_bitmap(bannerPicture.picture);
    bannerPicture = BannerPicture{};
}

BITMAP* makeBannerPicture(const std::string& banner, int32_t side, int depth) {
    const int32_t width = text_length(font, banner.c_str()), height = text_height(font);
    const int32_t w = width * BANNER_TEXT_SCALE, h = height * BANNER_TEXT_SCALE;
    BITMAP* band = create_bitmap_ex(depth, w + 2 * BANNER_PADDING, h + 2 * BANNER_PADDING);
    BITMAP* text = create_bitmap_ex(depth, width, height);
    if (!band || !text) {
        if (band) destroy_bitmap(band);
        if (text) destroy_bitmap(text);
        return nullptr;
    }
    clear_to_color(band, colourOf(band, BANNER_BAND));
    clear_to_color(text, bitmap_mask_color(text));
    const Rgb colour = teamColour(SHIRT_SAMPLE, std::clamp(side, 0, SIDE_COUNT - 1));
    textout_ex(text, font, banner.c_str(), 0, 0, colourOf(band, colour), -1);
    masked_stretch_blit(text, band, 0, 0, width, height, BANNER_PADDING, BANNER_PADDING, w, h);
    destroy_bitmap(text);
    return band;
}

void drawGoalBanner(const std::string& banner, int32_t side) {
    BITMAP* buffer = displayState().backBuffer;
    const int depth = bitmap_color_depth(buffer);
    BannerPicture& kept = bannerPicture;
    if (!kept.picture || kept.text != banner || kept.side != side || bitmap_color_depth(kept.picture) != depth) {
        discardBannerPicture();
        kept.picture = makeBannerPicture(banner, side, depth);
        kept.text = banner;
        kept.side = side;
    }
    if (!kept.picture) return;
    const int32_t fieldWidth = buffer->w - 2 * FIELD_MARGIN - 1, fieldHeight = buffer->h - 2 * FIELD_MARGIN - 1;
    const int32_t w = kept.picture->w - 2 * BANNER_PADDING, h = kept.picture->h - 2 * BANNER_PADDING;
    const int32_t x = FIELD_MARGIN + (fieldWidth - w) / 2, y = FIELD_MARGIN + (fieldHeight - h) / 2;
    copyPicturePart(kept.picture, buffer, 0, 0, x - BANNER_PADDING, y - BANNER_PADDING, kept.picture->w,
                    kept.picture->h);
    noteDrawnOver(x - BANNER_PADDING, y - BANNER_PADDING, kept.picture->w, kept.picture->h);
}

// Small panels of text: the keys in play and the frame rate.
constexpr int32_t PANEL_PADDING = 3;
constexpr int32_t PANEL_LINE_GAP = 2;
constexpr Rgb PANEL_TEXT{255, 255, 255};
constexpr Rgb PANEL_BAND{0, 0, 0};

int32_t panelWidth(const std::vector<std::string>& lines) {
    int32_t width = 0;
    for (const std::string& line : lines) width = std::max(width, int32_t(text_length(font, line.c_str())));
    return width + 2 * PANEL_PADDING;
}

int32_t panelHeight(const std::vector<std::string>& lines) {
    return (text_height(font) + PANEL_LINE_GAP) * int32_t(lines.size()) - PANEL_LINE_GAP + 2 * PANEL_PADDING;
}

// The lines left-aligned in white on a black box whose top left is (left, top).
void drawPanel(BITMAP* buffer, const std::vector<std::string>& lines, int32_t left, int32_t top) {
    const int32_t lineHeight = text_height(font) + PANEL_LINE_GAP;
    const int32_t w = panelWidth(lines);
    const int32_t h = panelHeight(lines);
    rectfill(buffer, left, top, left + w - 1, top + h - 1, colourOf(buffer, PANEL_BAND));
    noteDrawnOver(left, top, w, h);
    int32_t y = top + PANEL_PADDING;
    for (const std::string& line : lines) {
        textout_ex(buffer, font, line.c_str(), left + PANEL_PADDING, y, colourOf(buffer, PANEL_TEXT), -1);
        y += lineHeight;
    }
}

void drawPanels(const MatchOverlay& overlay) {
    BITMAP* buffer = displayState().backBuffer;
    const int32_t fieldWidth = buffer->w - 2 * FIELD_MARGIN - 1;
    std::vector<std::string> rate;
    if (overlay.framesPerSecond != NO_FRAME_RATE) rate = {std::to_string(overlay.framesPerSecond) + " fps"};
    // The keys' longest line reaches the corner the frame rate takes: the
    // keys then start below it.
    if (!overlay.keyHelp.empty())
        drawPanel(buffer, overlay.keyHelp, FIELD_MARGIN + std::max(0, (fieldWidth - panelWidth(overlay.keyHelp)) / 2),
                  FIELD_MARGIN + (rate.empty() ? 0 : panelHeight(rate)));
    const std::vector<std::string>& chat = overlay.chatLines;
    if (!chat.empty()) drawPanel(buffer, chat, FIELD_MARGIN, buffer->h - FIELD_MARGIN - 1 - panelHeight(chat));
    if (!rate.empty()) drawPanel(buffer, rate, FIELD_MARGIN + fieldWidth - panelWidth(rate), FIELD_MARGIN);
}

} // namespace

const char* sideName(int32_t side) {
    static const char* const NAMES[SIDE_COUNT] = {"Red", "Blue", "Magenta", "Cyan"};
    return side >= 0 && side < SIDE_COUNT ? NAMES[side] : "?";
}

// At 8 bits a marker colour may be the mask colour itself: the triangles are
// then drawn straight into the back buffer.
void prepareMarkerPictures(int depth) {
    discardOverlayPictures();
    if (depth <= 8) return;
    for (int32_t device = 0; device < MARKER_DEVICE_COUNT; ++device)
        for (int32_t direction : {1, -1}) {
            BITMAP* picture = create_bitmap_ex(depth, MARKER_PICTURE_W, MARKER_PICTURE_H);
            if (!picture) continue;
            clear_to_color(picture, bitmap_mask_color(picture));
            drawMarkerTriangles(picture, MARKER_PICTURE_TIP_X, tipRow(direction), direction, device);
            markerPictures[device][direction > 0 ? 0 : 1] = maskedSpriteOf(picture);
        }
}

void discardOverlayPictures() {
    for (auto& pair : markerPictures)
        for (MaskedSprite& sprite : pair) {
            if (sprite.picture) destroy_bitmap(sprite.picture);
            sprite = MaskedSprite{};
        }
    discardBannerPicture();
}

void drawOverlay(const World& world, const MatchOverlay& overlay) {
    if (!displayState().backBuffer) return;
    drawMarkers(world, overlay.markers);
    if (!overlay.goalBanner.empty()) drawGoalBanner(overlay.goalBanner, overlay.goalBannerSide);
    drawPanels(overlay);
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

std::string joinWaitLine(int64_t secondsLeft) {
    return "Waiting for the host... (giving up in " + std::to_string(secondsLeft) + " s)";
}

void showWaitLine(const std::string& text) {
    if (!screen) return;
    // The window is a whole multiple of the picture: the line is drawn at
    // the picture's size and enlarged with it, as every frame is.
    const int32_t scale = std::max<int32_t>(1, std::min(screen->w / PICTURE_WIDTH, screen->h / PICTURE_HEIGHT));
    const int depth = bitmap_color_depth(screen);
    BITMAP* picture = create_bitmap_ex(depth, screen->w / scale, screen->h / scale);
    BITMAP* enlarged = create_bitmap_ex(depth, picture ? picture->w * scale : 0, picture ? picture->h * scale : 0);
    if (picture && enlarged) {
        clear_to_color(picture, colourOf(picture, PAUSE_BAND));
        textout_centre_ex(picture, font, text.c_str(), picture->w / 2, (picture->h - text_height(font)) / 2,
                          colourOf(picture, PAUSE_TEXT), -1);
        std::vector<uint8_t> row;
        copyScaled(picture, enlarged, scale, row);
        acquire_screen();
        blit(enlarged, screen, 0, 0, 0, 0, enlarged->w, enlarged->h);
        release_screen();
        // The window no longer shows the match's picture: the next frame sends all of it.
        displayState().wholePictureDue = true;
    }
    if (enlarged) destroy_bitmap(enlarged);
    if (picture) destroy_bitmap(picture);
}

} // namespace kickmere
