#include "render/Artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace kickmere {

RgbPicture::RgbPicture(int32_t width, int32_t height, Rgb fill)
    : width(width), height(height), pixels(static_cast<std::size_t>(width) * height, fill) {}

namespace {

// Team-coloured parts must stay blue (blue above 6/7 of red plus green) and
// everything else must not, or the renderer would recolour skin and boots too.
constexpr Rgb SHIRT{30, 50, 200};
constexpr Rgb SHIRT_LIGHT{70, 100, 240};
constexpr Rgb SHIRT_DARK{15, 25, 140};
constexpr Rgb OUTLINE{20, 20, 25};
constexpr Rgb HAIR{80, 50, 30};
constexpr Rgb HAIR_LIGHT{120, 80, 45};
constexpr Rgb SKIN{230, 180, 140};
constexpr Rgb SOCK{235, 235, 235};
constexpr Rgb BOOT{30, 30, 30};
constexpr Rgb BOOT_LIGHT{85, 85, 85};

constexpr Rgb BALL_WHITE{245, 245, 245};
constexpr Rgb BALL_SHADE{195, 195, 200};
constexpr Rgb BALL_PATCH{25, 25, 25};
constexpr Rgb BALL_RIM{90, 90, 90};

// The point the figure stands on: 3 left of and 1 above the picture's centre.
constexpr double STAND_X = PLAYER_ARTWORK_SIZE / 2.0 - 3.0;
constexpr double STAND_Y = PLAYER_ARTWORK_SIZE / 2.0 - 1.0;

// True when the centre of pixel (x, y) lies inside the ellipse.
bool insideEllipse(int32_t x, int32_t y, double cx, double cy, double rx, double ry) {
    double dx = (x + 0.5 - cx) / rx;
    double dy = (y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

void fillEllipse(RgbPicture& picture, double cx, double cy, double rx, double ry, Rgb colour) {
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            if (insideEllipse(x, y, cx, cy, rx, ry)) picture.set(x, y, colour);
}

// An ellipse with a one-pixel dark edge, lit from the front (the top).
void fillShadedEllipse(RgbPicture& picture, double cx, double cy, double rx, double ry, Rgb edge,
                       Rgb body, Rgb light) {
    fillEllipse(picture, cx, cy, rx, ry, edge);
    fillEllipse(picture, cx, cy, rx - 1.0, ry - 1.0, body);
    fillEllipse(picture, cx, cy - ry * 0.3, rx * 0.55, ry * 0.35, light);
}

// One leg: a white sock from the hip to the foot and a boot at its end.
// dy is the foot's offset from the standing point, negative for forward.
void drawLeg(RgbPicture& picture, double hipX, double dy) {
    double footY = STAND_Y + dy;
    double top = dy < 0 ? footY : STAND_Y;
    double bottom = dy < 0 ? STAND_Y : footY;
    fillEllipse(picture, hipX, (top + bottom) / 2.0, 1.6, (bottom - top) / 2.0 + 0.6, SOCK);
    fillEllipse(picture, hipX, footY, 2.0, 2.6, OUTLINE);
    fillEllipse(picture, hipX, footY, 1.3, 1.9, BOOT);
    fillEllipse(picture, hipX, footY - (dy <= 0 ? 1.0 : -1.0), 0.8, 0.8, BOOT_LIGHT);
}

// An arm seen from above: a sleeve at the shoulder and a hand swung forward
// (negative dy) or back.
void drawArm(RgbPicture& picture, double shoulderX, double dy) {
    double handY = STAND_Y + 1.0 + dy * 1.6;
    fillShadedEllipse(picture, shoulderX, STAND_Y + 1.0 + dy * 0.4, 2.4, 2.8, OUTLINE, SHIRT,
                      SHIRT_LIGHT);
    if (dy == 0.0) return; // hanging arms: the hands are under the sleeves
    fillEllipse(picture, shoulderX, handY, 1.6, 1.6, OUTLINE);
    fillEllipse(picture, shoulderX, handY, 0.9, 0.9, SKIN);
}

struct Stride {
    double leftFoot, rightFoot, leftHand, rightHand;
};

Stride strideOf(int32_t pose) {
    switch (pose) {
    case 1: return {-8.0, 7.0, 3.0, -3.0};  // left foot forward, right arm forward
    case 2: return {7.0, -8.0, -3.0, 3.0};  // right foot forward, left arm forward
    default: return {-5.5, -5.5, 0.0, 0.0}; // at rest: toes just ahead of the body
    }
}

} // namespace

RgbPicture drawBallArtwork() {
    RgbPicture ball(BALL_ARTWORK_SIZE, BALL_ARTWORK_SIZE, BALL_BACKGROUND);
    double c = BALL_ARTWORK_SIZE / 2.0;
    fillEllipse(ball, c, c, 4.9, 4.9, BALL_RIM);
    fillEllipse(ball, c, c, 4.0, 4.0, BALL_SHADE);
    fillEllipse(ball, c - 0.6, c - 0.6, 3.4, 3.4, BALL_WHITE);
    // One whole patch in the middle and parts of five around the edge.
    fillEllipse(ball, c, c, 1.5, 1.5, BALL_PATCH);
    const double around[5][2] = {{c, c - 4.0}, {c + 3.8, c - 1.3}, {c + 2.4, c + 3.3},
                                 {c - 2.4, c + 3.3}, {c - 3.8, c - 1.3}};
    for (const auto& p : around) fillEllipse(ball, p[0], p[1], 1.0, 1.0, BALL_PATCH);
    return ball;
}

RgbPicture drawPlayerArtwork(int32_t pose) {
    RgbPicture player(PLAYER_ARTWORK_SIZE, PLAYER_ARTWORK_SIZE, PLAYER_BACKGROUND);
    Stride stride = strideOf(pose);
    drawLeg(player, STAND_X - 2.6, stride.leftFoot);
    drawLeg(player, STAND_X + 2.6, stride.rightFoot);
    // Shoulders and shirt: wide across, shallow front to back.
    fillShadedEllipse(player, STAND_X, STAND_Y + 0.5, 8.0, 4.6, OUTLINE, SHIRT, SHIRT_LIGHT);
    fillEllipse(player, STAND_X, STAND_Y + 2.6, 5.5, 1.4, SHIRT_DARK);
    drawArm(player, STAND_X - 7.2, stride.leftHand);
    drawArm(player, STAND_X + 7.2, stride.rightHand);
    // Head: hair on top, the face showing at the front.
    fillEllipse(player, STAND_X, STAND_Y - 0.3, 3.6, 3.8, OUTLINE);
    fillEllipse(player, STAND_X, STAND_Y - 0.6, 2.8, 2.9, SKIN);
    fillEllipse(player, STAND_X, STAND_Y + 0.2, 2.8, 2.6, HAIR);
    fillEllipse(player, STAND_X - 0.8, STAND_Y + 0.4, 1.0, 1.0, HAIR_LIGHT);
    return player;
}

namespace {

// The icon is drawn on a unit square and sampled several times per pixel,
// so that its edges stay smooth at every size. The scalable icon is written
// from the same shapes, so that the two never drift apart.
constexpr int32_t ICON_SUBSAMPLES = 4;
constexpr Rgb ICON_GRASS_LIGHT{60, 170, 60};
constexpr Rgb ICON_GRASS_DARK{40, 140, 45};
constexpr Rgb ICON_LINE{235, 245, 235};
constexpr Rgb ICON_RED{215, 45, 40};
constexpr Rgb ICON_BLUE{40, 70, 210};
constexpr Rgb ICON_EDGE{20, 40, 20};
constexpr double ICON_CORNER = 0.18;
// The pitch is the rounded square shrunk by this factor about its centre; the
// rim between them is ICON_EDGE.
constexpr double ICON_RIM_SCALE = 1.06;
constexpr int32_t ICON_STRIPES = 6;
constexpr double ICON_LINE_HALF_WIDTH = 0.015;
constexpr double ICON_CENTRE_CIRCLE = 0.3;
constexpr double ICON_DISC_Y = 0.3;
constexpr double ICON_DISC_RIM = 0.11;
constexpr double ICON_DISC = 0.09;
constexpr double ICON_BALL_X = 0.5;
constexpr double ICON_BALL_Y = 0.62;
constexpr double ICON_BALL_RIM = 0.2;
constexpr double ICON_BALL = 0.185;
constexpr double ICON_BALL_MIDDLE_PATCH = 0.065;
constexpr double ICON_BALL_PATCH_RING = 0.16;
constexpr double ICON_BALL_PATCH = 0.045;
constexpr int32_t ICON_BALL_PATCHES = 5;

struct IconDisc {
    double x;
    Rgb colour;
};
constexpr IconDisc ICON_DISCS[] = {{0.22, ICON_RED}, {0.78, ICON_BLUE}};

struct IconSample {
    bool inside = false;
    Rgb colour;
};

bool within(double x, double y, double cx, double cy, double r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool insideRoundedSquare(double x, double y) {
    const double cx = std::min(std::max(x, ICON_CORNER), 1.0 - ICON_CORNER);
    const double cy = std::min(std::max(y, ICON_CORNER), 1.0 - ICON_CORNER);
    return within(x, y, cx, cy, ICON_CORNER);
}

// The centre of the ball's k-th patch around its middle one.
std::pair<double, double> ballPatchCentre(int32_t k) {
    const double a = k * 2 * 3.141592653 / ICON_BALL_PATCHES;
    return {ICON_BALL_X + ICON_BALL_PATCH_RING * std::sin(a), ICON_BALL_Y - ICON_BALL_PATCH_RING * std::cos(a)};
}

// What the icon shows at one point of the unit square.
IconSample iconAt(double x, double y) {
    if (!insideRoundedSquare(x, y)) return {};
    if (!insideRoundedSquare((x - 0.5) * ICON_RIM_SCALE + 0.5, (y - 0.5) * ICON_RIM_SCALE + 0.5))
        return {true, ICON_EDGE};
    Rgb colour = static_cast<int32_t>(x * ICON_STRIPES) % 2 ? ICON_GRASS_DARK : ICON_GRASS_LIGHT;
    const double fromCentre = std::sqrt((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5));
    if (std::fabs(x - 0.5) < ICON_LINE_HALF_WIDTH || std::fabs(fromCentre - ICON_CENTRE_CIRCLE) < ICON_LINE_HALF_WIDTH)
        colour = ICON_LINE;
    for (const IconDisc& disc : ICON_DISCS) {
        if (within(x, y, disc.x, ICON_DISC_Y, ICON_DISC_RIM)) colour = ICON_EDGE;
        if (within(x, y, disc.x, ICON_DISC_Y, ICON_DISC)) colour = disc.colour;
    }
    if (within(x, y, ICON_BALL_X, ICON_BALL_Y, ICON_BALL_RIM)) colour = BALL_PATCH;
    if (within(x, y, ICON_BALL_X, ICON_BALL_Y, ICON_BALL)) colour = BALL_WHITE;
    if (within(x, y, ICON_BALL_X, ICON_BALL_Y, ICON_BALL_MIDDLE_PATCH)) colour = BALL_PATCH;
    for (int32_t k = 0; k < ICON_BALL_PATCHES; ++k) {
        const std::pair<double, double> c = ballPatchCentre(k);
        if (within(x, y, c.first, c.second, ICON_BALL_PATCH)) colour = BALL_PATCH;
    }
    return {true, colour};
}

// The SVG drawing is on a square of this many units.
constexpr double SVG_SIZE = 256;

std::string svgNumber(double unit) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", unit * SVG_SIZE);
    return text;
}

std::string svgColour(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::string svgCircle(double x, double y, double r, const std::string& paint) {
    return "  <circle cx=\"" + svgNumber(x) + "\" cy=\"" + svgNumber(y) + "\" r=\"" + svgNumber(r) + "\" " + paint +
           "/>\n";
}

std::string svgRect(double x, double y, double w, double h, double corner, Rgb fill) {
    return "<rect x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" width=\"" + svgNumber(w) + "\" height=\"" +
           svgNumber(h) + "\" rx=\"" + svgNumber(corner) + "\" fill=\"" + svgColour(fill) + "\"/>\n";
}

std::string svgFill(Rgb c) { return "fill=\"" + svgColour(c) + "\""; }

} // namespace

std::string drawIconSvg() {
    const double pitchHalf = 0.5 / ICON_RIM_SCALE;
    const double pitchCorner = ICON_CORNER / ICON_RIM_SCALE;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber(1) + "\" height=\"" +
                      svgNumber(1) + "\" viewBox=\"0 0 " + svgNumber(1) + " " + svgNumber(1) + "\">\n";
    svg += "  <clipPath id=\"pitch\">" + svgRect(0.5 - pitchHalf, 0.5 - pitchHalf, 2 * pitchHalf, 2 * pitchHalf,
                                                 pitchCorner, ICON_GRASS_LIGHT) + "  </clipPath>\n";
    svg += "  " + svgRect(0, 0, 1, 1, ICON_CORNER, ICON_EDGE);
    svg += "  <g clip-path=\"url(#pitch)\">\n";
    for (int32_t stripe = 0; stripe < ICON_STRIPES; ++stripe)
        svg += "    " + svgRect(double(stripe) / ICON_STRIPES, 0, 1.0 / ICON_STRIPES, 1, 0,
                                stripe % 2 ? ICON_GRASS_DARK : ICON_GRASS_LIGHT);
    svg += "    " + svgRect(0.5 - ICON_LINE_HALF_WIDTH, 0, 2 * ICON_LINE_HALF_WIDTH, 1, 0, ICON_LINE);
    svg += "  </g>\n";
    svg += svgCircle(0.5, 0.5, ICON_CENTRE_CIRCLE, "fill=\"none\" stroke=\"" + svgColour(ICON_LINE) +
                                                      "\" stroke-width=\"" + svgNumber(2 * ICON_LINE_HALF_WIDTH) + "\"");
    for (const IconDisc& disc : ICON_DISCS) {
        svg += svgCircle(disc.x, ICON_DISC_Y, ICON_DISC_RIM, svgFill(ICON_EDGE));
        svg += svgCircle(disc.x, ICON_DISC_Y, ICON_DISC, svgFill(disc.colour));
    }
    svg += svgCircle(ICON_BALL_X, ICON_BALL_Y, ICON_BALL_RIM, svgFill(BALL_PATCH));
    svg += svgCircle(ICON_BALL_X, ICON_BALL_Y, ICON_BALL, svgFill(BALL_WHITE));
    svg += svgCircle(ICON_BALL_X, ICON_BALL_Y, ICON_BALL_MIDDLE_PATCH, svgFill(BALL_PATCH));
    for (int32_t k = 0; k < ICON_BALL_PATCHES; ++k) {
        const std::pair<double, double> c = ballPatchCentre(k);
        svg += svgCircle(c.first, c.second, ICON_BALL_PATCH, svgFill(BALL_PATCH));
    }
    return svg + "</svg>\n";
}

std::vector<uint32_t> drawIconArtwork(int32_t size) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(std::max(size, 0)) * std::max(size, 0));
    const int32_t n = ICON_SUBSAMPLES;
    for (int32_t py = 0; py < size; ++py) {
        for (int32_t px = 0; px < size; ++px) {
            int32_t covered = 0, r = 0, g = 0, b = 0;
            for (int32_t sy = 0; sy < n; ++sy) {
                for (int32_t sx = 0; sx < n; ++sx) {
                    IconSample s = iconAt((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size);
                    if (!s.inside) continue;
                    ++covered;
                    r += s.colour.r, g += s.colour.g, b += s.colour.b;
                }
            }
            uint32_t alpha = static_cast<uint32_t>(covered * 255 / (n * n));
            if (covered) r /= covered, g /= covered, b /= covered;
            pixels[static_cast<std::size_t>(py) * size + px] =
                (alpha << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
        }
    }
    return pixels;
}

} // namespace kickmere
