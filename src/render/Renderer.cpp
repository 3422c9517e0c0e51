#include "render/Renderer.h"

#include <allegro.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "render/DataFile.h"
#include "render/GameWindow.h"
#include "render/Overlay.h"
#include "render/Scaling.h"

namespace kickmere {

namespace {

constexpr int32_t PIVOT_SCRATCH_SIZE = 61;
constexpr int32_t PIVOT_NOT_FOUND = 999;
constexpr int32_t GOAL_BAR_WIDTH = 10;
constexpr int32_t TEXT_ROW_GAP = 10;
constexpr int32_t TEXT_COLUMN_GAP = 20;
constexpr int32_t SCORE_X = 250;
constexpr int32_t FIELD_COPY_X = 10; // where the field's copy lands on the canvas
constexpr int32_t OBJECT_BALL = 0;
constexpr int32_t OBJECT_FIRST_POSE = 1;

DisplayState state;
std::atomic<bool> screenCleared{false};
// Whether the hook may draw into the screen; guarded by screenUse.
std::mutex screenUse;
bool screenOpen = false;
int32_t chosenWindowScale = 1;
// The field whose rim a walk of the circle is collecting, while it walks.
const Field* walkedField = nullptr;
constexpr int32_t CLOCK_GAP = 16; // between the score line and the clock
constexpr int32_t BANNER_PADDING = 6;
constexpr int32_t BANNER_LINE_GAP = 4;

// The picture as drawn into a transparent picture of the given size: pixels in
// the source's mask colour stay transparent.
KeyedPicture readBitmap(BITMAP* source, int32_t width, int32_t height) {
    KeyedPicture result(RgbPicture(width, height, Rgb{255, 0, 255}));
    int depth = bitmap_color_depth(source);
    int mask = bitmap_mask_color(source);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int c = getpixel(source, x, y);
            if (c == mask) {
                result.makeTransparent(x, y);
                continue;
            }
            result.picture.set(x, y, Rgb{uint8_t(getr_depth(depth, c)), uint8_t(getg_depth(depth, c)),
                                         uint8_t(getb_depth(depth, c))});
        }
    }
    return result;
}

void writeBitmap(BITMAP* target, const KeyedPicture& keyed) {
    int depth = bitmap_color_depth(target);
    int mask = bitmap_mask_color(target);
    for (int32_t y = 0; y < keyed.picture.height; ++y) {
        for (int32_t x = 0; x < keyed.picture.width; ++x) {
            Rgb c = keyed.picture.at(x, y);
            putpixel(target, x, y, keyed.isTransparent(x, y) ? mask : makecol_depth(depth, c.r, c.g, c.b));
        }
    }
}

BITMAP* bitmapOf(const KeyedPicture& keyed, int depth) {
    BITMAP* bitmap = create_bitmap_ex(depth, keyed.picture.width, keyed.picture.height);
    writeBitmap(bitmap, keyed);
    return bitmap;
}

// The source artwork: from the data file when it has the four pictures, else
// the same pictures drawn here.
KeyedPicture sourcePicture(DATAFILE* data, int32_t index, int32_t size) {
    if (state.builtInArtwork)
        return KeyedPicture(index == OBJECT_BALL ? drawBallArtwork() : drawPlayerArtwork(index - OBJECT_FIRST_POSE));
    return readBitmap(static_cast<BITMAP*>(data[index].dat), size, size);
}

void prepareFieldPicture(const Field& field, int depth) {
    double s = state.displayScale;
    int32_t width = roundUpToEight(static_cast<int32_t>(s * field.length));
    int32_t height = roundUpToEight(static_cast<int32_t>(s * field.width));
    RgbPicture grass = makeGrass(width, height, field.isRectangular());
    soften(grass);
    state.fieldPicture = bitmapOf(KeyedPicture(std::move(grass)), depth);
}

// The part of the back buffer that reaches the screen: the field's picture
// at the margin.
int32_t shownWidth() { return state.backBuffer->w - 2 * FIELD_MARGIN - 1; }
int32_t shownHeight() { return state.backBuffer->h - 2 * FIELD_MARGIN - 1; }

void prepareBackBuffer(int depth) {
    state.backBuffer = create_bitmap_ex(depth, state.fieldPicture->w + 2 * FIELD_MARGIN + 1,
                                        state.fieldPicture->h + 2 * FIELD_MARGIN + 1);
    clear_to_color(state.backBuffer, state.black);
    state.shownRight = FIELD_MARGIN + shownWidth();
    state.shownBottom = FIELD_MARGIN + shownHeight();
    state.halfShownArea = int64_t(shownWidth()) * shownHeight() / 2;
}

void prepareBallPicture(DATAFILE* data, int depth) {
    KeyedPicture ball = sourcePicture(data, OBJECT_BALL, BALL_ARTWORK_SIZE);
    keyOutBallBackground(ball);
    state.ballPicture = bitmapOf(stretched(ball, static_cast<int32_t>(BALL_ARTWORK_SIZE * state.displayScale)), depth);
    state.ballSprite = maskedSpriteOf(state.ballPicture);
}

// Each pose in each side's colours, with a transparent rim of one pixel so
// that the rotated picture has no hard edge.
void preparePlayerPictures(DATAFILE* data, int depth) {
    int32_t size = static_cast<int32_t>(PLAYER_ARTWORK_SIZE * state.displayScale);
    for (int32_t pose = 0; pose < PLAYER_POSE_COUNT; ++pose) {
        KeyedPicture player = sourcePicture(data, OBJECT_FIRST_POSE + pose, PLAYER_ARTWORK_SIZE);
        keyOutPlayerBackground(player);
        for (int32_t side = 0; side < SIDE_COUNT; ++side)
            state.playerPictures[side * PLAYER_POSE_COUNT + pose] =
                bitmapOf(stretched(framed(recolouredForSide(player, side), 1), size), depth);
    }
}

// Rotates a picture whose pixels hold their distance from the pivot point and
// finds where the nearest one lands, for every rotation step. The pictures
// are 32 bits deep whatever the screen's depth, so that the distances are
// stored as they are.
void preparePivotTables() {
    double s = state.displayScale;
    int32_t n = static_cast<int32_t>(PLAYER_ARTWORK_SIZE * s);
    BITMAP* distance = create_bitmap_ex(32, n, n);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            putpixel(distance, x, y,
                     std::abs(static_cast<int32_t>(x - n / 2 + 3 * s)) + std::abs(static_cast<int32_t>(y - n / 2 + s)));
    BITMAP* scratch = create_bitmap_ex(32, PIVOT_SCRATCH_SIZE, PIVOT_SCRATCH_SIZE);
    for (int32_t step = 0; step <= ROTATION_STEPS; ++step) {
        clear_to_color(scratch, bitmap_mask_color(scratch));
        rotate_sprite(scratch, distance, 0, 0, itofix(step));
        int32_t best = PIVOT_NOT_FOUND;
        state.pivotX[step] = n / 2;
        state.pivotY[step] = n / 2;
        for (int32_t y = 0; y < PIVOT_SCRATCH_SIZE; ++y) {
            for (int32_t x = 0; x < PIVOT_SCRATCH_SIZE; ++x) {
                int32_t value = getpixel(scratch, x, y);
                if (value < best) {
                    best = value;
                    state.pivotX[step] = x;
                    state.pivotY[step] = y;
                }
            }
        }
    }
    destroy_bitmap(scratch);
    destroy_bitmap(distance);
}

// The circle's rows as Allegro's own circlefill draws them, so that the grass
// copied span by span covers exactly the filled circle.
void prepareCircleSpans(const Field& field) {
    double s = state.displayScale;
    state.circleCentreX = static_cast<int32_t>(s * field.radius + FIELD_MARGIN);
    state.circleCentreY = static_cast<int32_t>(s * field.radius + FIELD_MARGIN);
    state.circleRadius = static_cast<int32_t>(s * field.radius);
    BITMAP* shape = create_bitmap_ex(8, state.backBuffer->w, state.backBuffer->h);
    clear_to_color(shape, 0);
    solid_mode();
    circlefill(shape, state.circleCentreX, state.circleCentreY, state.circleRadius, 1);
    state.rimPoints.reserve(8 * static_cast<std::size_t>(state.circleRadius) + 8);
    state.circleLeft.assign(shape->h, 1);
    state.circleRight.assign(shape->h, 0);
    for (int32_t y = 0; y < shape->h; ++y) {
        for (int32_t x = 0; x < shape->w; ++x) {
            if (shape->line[y][x] == 0) continue;
            if (state.circleLeft[y] > state.circleRight[y]) state.circleLeft[y] = x;
            state.circleRight[y] = x;
        }
    }
    destroy_bitmap(shape);
}

void prepareColours(int depth) {
    state.black = makecol_depth(depth, 0, 0, 0);
    state.white = makecol_depth(depth, 255, 255, 255);
    state.goalBarGrey = makecol_depth(depth, 64, 64, 64);
    state.scoreColour = makecol_depth(depth, 208, 149, 204);
}

// Fullscreen's picture: the classic picture's size whatever the screen's,
// enlarged to its multiple and placed where setCentredPicture said.
struct CentredPicture {
    int32_t scale = 0;
    int32_t x = 0, y = 0;
};
CentredPicture centred;

bool prepareCentredCanvas(int depth) {
    if (centred.scale <= 0) return false;
    state.windowScale = centred.scale;
    state.picture = create_bitmap_ex(depth, PICTURE_WIDTH, PICTURE_HEIGHT);
    clear_bitmap(state.picture);
    state.enlarged = create_bitmap_ex(depth, PICTURE_WIDTH * centred.scale, PICTURE_HEIGHT * centred.scale);
    return true;
}

// The picture a scaled window is drawn into: the screen's size divided by
// the scale, cleared as a fresh screen is (to 0, black at every depth).
void prepareCanvas(int depth) {
    if (prepareCentredCanvas(depth)) return;
    state.windowScale = chosenWindowScale;
    if (state.windowScale <= 1) return;
    state.picture = create_bitmap_ex(depth, screen->w / state.windowScale, screen->h / state.windowScale);
    clear_bitmap(state.picture);
    state.shown = create_bitmap_ex(depth, state.picture->w, state.picture->h);
    state.wholePictureDue = true;
    if (!screenIsWindowImage() && !is_memory_bitmap(screen))
        state.enlarged = create_bitmap_ex(depth, state.picture->w * state.windowScale, state.picture->h * state.windowScale);
}

// The per-player numbers stand in columns left of the score line, two rows
// (credited goals, controller kind) per player; later players wrap into
// further pairs of rows above, as many as fit between the field and the
// score line.
constexpr int32_t TEXT_LEFT = 10;
constexpr int32_t PLAYER_COLUMNS = (SCORE_X - TEXT_LEFT) / TEXT_COLUMN_GAP;
constexpr int32_t TEXT_GROUP_HEIGHT = 2 * TEXT_ROW_GAP;

int32_t textGroupsThatFit(int32_t canvasHeight, int32_t fieldRows) {
    return 1 + std::max(0, (canvasHeight - TEXT_GROUP_HEIGHT - fieldRows) / TEXT_GROUP_HEIGHT);
}

void prepareTextStrip(int depth) {
    state.textGroups = textGroupsThatFit(frameCanvas()->h, shownHeight());
    state.textStrip = create_bitmap_ex(depth, frameCanvas()->w, TEXT_GROUP_HEIGHT * state.textGroups);
    clear_to_color(state.textStrip, state.black);
}

// Allegro's pattern mode repeats only the largest power-of-two part of the
// pattern: a 384-pixel grass picture repeats its first 256 pixels.
int32_t patternMask(int32_t size) {
    int32_t period = 1;
    while (period * 2 <= size) period *= 2;
    return period - 1;
}

// Grass across one row of the circle, as Allegro's copy-pattern mode lays the
// field picture from the back buffer's centre.
void copyGrassSpan(int32_t y, int32_t left, int32_t right, int32_t bpp, int32_t rowMask, int32_t columnMask) {
    BITMAP* grass = state.fieldPicture;
    const uint8_t* source = grass->line[(y - state.backBuffer->h / 2) & rowMask];
    uint8_t* target = state.backBuffer->line[y];
    int32_t x = left;
    int32_t column = (x - state.backBuffer->w / 2) & columnMask;
    while (x <= right) {
        int32_t run = std::min(right - x + 1, columnMask + 1 - column);
        std::memcpy(target + x * bpp, source + column * bpp, static_cast<std::size_t>(run) * bpp);
        x += run;
        column = 0;
    }
}

// The round field: black around a circle of grass. Only the part of the back
// buffer that reaches the screen is repainted; the margin beyond it is never
// shown.
void paintRoundField() {
    BITMAP* buffer = state.backBuffer;
    int32_t bpp = bytesPerPixel(buffer);
    int fill = bitmap_color_depth(buffer) == 8 ? state.black : 0; // black is 0 in every true-colour depth
    int32_t first = FIELD_MARGIN;
    int32_t last = FIELD_MARGIN + state.fieldPicture->w - 1;
    const int32_t rowMask = patternMask(state.fieldPicture->h), columnMask = patternMask(state.fieldPicture->w);
    for (int32_t y = FIELD_MARGIN; y < FIELD_MARGIN + state.fieldPicture->h; ++y) {
        uint8_t* row = buffer->line[y];
        int32_t left = std::max(state.circleLeft[y], first);
        int32_t right = std::min(state.circleRight[y], last);
        if (left > right) {
            std::memset(row + first * bpp, fill, static_cast<std::size_t>(last - first + 1) * bpp);
            continue;
        }
        std::memset(row + first * bpp, fill, static_cast<std::size_t>(left - first) * bpp);
        copyGrassSpan(y, left, right, bpp, rowMask, columnMask);
        std::memset(row + (right + 1) * bpp, fill, static_cast<std::size_t>(last - right) * bpp);
    }
}

// Called for every point of the circle's outline: keeps the point when, taken
// back to field units, it lies in one of the field's goal boxes.
void collectGoalMouth(BITMAP*, int x, int y, int) {
    const Field& field = *walkedField;
    double fieldX = (y - FIELD_MARGIN) * state.unitsPerPixel;
    double fieldY = field.length - (x - FIELD_MARGIN) * state.unitsPerPixel;
    for (const GoalBox& goal : field.goals) {
        if (goal.x1 <= fieldX && fieldX <= goal.x2 && goal.y1 <= fieldY && fieldY <= goal.y2) {
            state.rimPoints.push_back({x, y});
            return;
        }
    }
}

bool sameGoals(const std::vector<GoalBox>& a, const std::vector<GoalBox>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x1 != b[i].x1 || a[i].x2 != b[i].x2 || a[i].y1 != b[i].y1 || a[i].y2 != b[i].y2) return false;
    return true;
}

bool rimIsCurrent(const Field& field) { return state.rimWalked && sameGoals(state.rimGoals, field.goals); }

// The goal mouths as white arcs on the rim of the running match's field.
void drawGoalMouths(const Field& field) {
    if (!rimIsCurrent(field)) {
        state.rimPoints.clear();
        walkedField = &field;
        do_circle(state.backBuffer, state.circleCentreX, state.circleCentreY, state.circleRadius, 0,
                  collectGoalMouth);
        walkedField = nullptr;
        state.rimGoals = field.goals;
        state.rimWalked = true;
    }
    for (const auto& point : state.rimPoints) putpixel(state.backBuffer, point[0], point[1], state.white);
}

// The background as it stands in the back buffer, for the field's shape.
BITMAP* backgroundPicture() { return state.circleLeft.empty() ? state.fieldPicture : state.roundBackground; }

void copyWholeBackground() {
    BITMAP* from = backgroundPicture();
    blit(from, state.backBuffer, 0, 0, FIELD_MARGIN, FIELD_MARGIN, from->w, from->h);
}

// The back buffer shows the whole background: nothing drawn over it yet.
void forgetDrawnOver() {
    state.drawnOver.clear();
    state.drawnOverArea = 0;
    state.wholeBackgroundDue = false;
}

// The background never changes during a match, and a frame draws over only
// small parts of it: those parts get it back, the rest already shows it.
void restoreBackground() {
    if (state.wholeBackgroundDue) {
        copyWholeBackground();
    } else {
        BITMAP* from = backgroundPicture();
        for (const auto& r : state.drawnOver)
            blit(from, state.backBuffer, r[0] - FIELD_MARGIN, r[1] - FIELD_MARGIN, r[0], r[1], r[2], r[3]);
    }
    forgetDrawnOver();
}

// Whether the kept round background is the one this field shows: painted,
// with the rim of the field's goals.
bool roundBackgroundKept(const Field& field) { return state.roundBackgroundReady && rimIsCurrent(field); }

// The round field's background is painted once into the back buffer, kept,
// and restored from there on every later frame.
void drawRoundBackground(const Field& field) {
    BITMAP* kept = state.roundBackground;
    if (roundBackgroundKept(field)) {
        restoreBackground();
        return;
    }
    paintRoundField();
    drawGoalMouths(field);
    blit(state.backBuffer, kept, FIELD_MARGIN, FIELD_MARGIN, 0, 0, kept->w, kept->h);
    state.roundBackgroundReady = true;
    forgetDrawnOver();
}

void drawBackground(const Field& field) {
    if (state.circleLeft.empty())
        restoreBackground();
    else
        drawRoundBackground(field);
}

void drawBalls(const World& world) {
    double s = state.displayScale;
    double length = world.field.length;
    double r = world.ballRadius;
    BITMAP* picture = state.ballPicture;
    for (const Ball& ball : world.balls) {
        const int x = static_cast<int>(s * (length - ball.y - r) + FIELD_MARGIN);
        const int y = static_cast<int>(s * (ball.x - r) + FIELD_MARGIN);
        drawMaskedSprite(state.backBuffer, state.ballSprite, x, y);
        noteDrawnOver(x, y, picture->w, picture->h);
    }
}

// The turned extent only moves with the corner: its reach is worked out once
// for each size of picture (every player's picture has one size).
TurnedExtent turnedExtentAt(int x, int y, const BITMAP* sprite) {
    thread_local int32_t width = -1, height = -1;
    thread_local TurnedExtent atOrigin;
    if (sprite->w != width || sprite->h != height) {
        width = sprite->w;
        height = sprite->h;
        atOrigin = turnedExtent(0, 0, width, height);
    }
    return {x + atOrigin.x, y + atOrigin.y, atOrigin.size};
}

// rotate_sprite with its fixed-point position made by multiplying: Allegro's
// inline version shifts the position left, which is undefined for a player
// drawn partly off the buffer's left or top edge. The numbers are the same.
// A turned picture stays within twice its size of its corner; one wholly off
// the buffer is skipped, which also keeps the products within range.
void rotateSpriteAt(BITMAP* target, BITMAP* sprite, int x, int y, fixed angle) {
    constexpr fixed ONE = 0x10000;
    if (x >= target->w || y >= target->h || x <= -2 * sprite->w || y <= -2 * sprite->h) return;
    const TurnedExtent extent = turnedExtentAt(x, y, sprite);
    noteDrawnOver(extent.x, extent.y, extent.size, extent.size);
    target->vtable->pivot_scaled_sprite_flip(target, sprite, x * ONE + (sprite->w * ONE) / 2,
                                             y * ONE + (sprite->h * ONE) / 2, sprite->w * (ONE / 2),
                                             sprite->h * (ONE / 2), angle, ONE, FALSE);
}

void drawPlayers(const World& world) {
    double s = state.displayScale;
    double length = world.field.length;
    for (const Player& player : world.players) {
        double steps = rotationSteps(player.facing);
        int32_t index = rotationIndex(steps);
        int32_t side = (player.side >= 0 && player.side < SIDE_COUNT) ? player.side : 0;
        BITMAP* picture = state.playerPictures[side * PLAYER_POSE_COUNT + poseFor(player.thrustTime)];
        rotateSpriteAt(state.backBuffer, picture,
                      static_cast<int>(s * (length - player.y) - state.pivotX[index] + FIELD_MARGIN),
                      static_cast<int>(s * player.x - state.pivotY[index] + FIELD_MARGIN), rotationAngle(steps));
    }
}

void copyToScreen() {
    blit(state.backBuffer, frameCanvas(), FIELD_MARGIN, FIELD_MARGIN, FIELD_COPY_X, 0, shownWidth(), shownHeight());
}

// A window drawn through a picture that is compared with what it showed
// (fullscreen sends the whole picture instead) copies and compares only the
// parts a frame touched.
bool comparesTouched() { return state.picture && centred.scale <= 0; }

// The field to the canvas. A compared picture already holds the last frame's
// field: only the parts this frame touched are copied again, each within the
// field. Its picture drawn on elsewhere, or the screen cleared, takes the
// whole copy.
void copyFieldToCanvas(bool everything) {
    if (!comparesTouched() || everything || state.wholeComparisonDue) {
        copyToScreen();
        return;
    }
    for (const PictureRect& r : state.touched) {
        const int32_t left = std::max(r.x, FIELD_COPY_X), right = std::min(r.x + r.w, FIELD_COPY_X + shownWidth());
        const int32_t top = std::max(r.y, 0), bottom = std::min(r.y + r.h, shownHeight());
        if (right > left && bottom > top)
            blit(state.backBuffer, state.picture, left - FIELD_COPY_X + FIELD_MARGIN, top + FIELD_MARGIN, left, top,
                 right - left, bottom - top);
    }
}

// The parts of the back buffer's field that differ from what the last copy
// brought to the canvas, in the canvas's pixels: the whole field, or the
// rectangles drawn over (before the background goes back: those it goes
// back in; after the drawing: those drawn over now). Only a compared
// picture copies and compares by them.
void noteFieldTouched(bool whole) {
    if (!comparesTouched()) return;
    if (whole) {
        state.touched.push_back(PictureRect{FIELD_COPY_X, 0, shownWidth(), shownHeight()});
        return;
    }
    for (const auto& r : state.drawnOver)
        state.touched.push_back(PictureRect{r[0] - FIELD_MARGIN + FIELD_COPY_X, r[1] - FIELD_MARGIN, r[2], r[3]});
}

// The background is painted whole this frame: a new back buffer, more drawn
// over than restoring pays for, or a round field painted for new goals.
bool wholeBackgroundThisFrame(const Field& field) {
    if (state.wholeBackgroundDue) return true;
    return !state.circleLeft.empty() && !roundBackgroundKept(field);
}

// Dark bars beside the two end lines, level with the goal mouths.
void drawGoalBars(const World& world) {
    if (!state.circleLeft.empty() || world.field.goals.empty()) return;
    double s = state.displayScale;
    const GoalBox& goal = world.field.goals[0];
    int top = static_cast<int>(s * goal.x1);
    int bottom = static_cast<int>(s * goal.x2);
    int farLeft = static_cast<int>(s * world.field.length + 11);
    rectfill(frameCanvas(), 0, top, GOAL_BAR_WIDTH - 1, bottom, state.goalBarGrey);
    rectfill(frameCanvas(), farLeft, top, farLeft + GOAL_BAR_WIDTH - 1, bottom, state.goalBarGrey);
}

int textColour(int depth, int32_t red, int32_t green, int32_t blue) {
    return makecol_depth(depth, clampChannel(red), clampChannel(green), clampChannel(blue));
}

// Every number the text lines show, in drawing order; a missing controller's
// kind is left out.
void collectShownNumbers(const FrameView& view, std::vector<int32_t>& numbers) {
    const World& world = view.world;
    const std::vector<Controller>& controllers = view.controllers;
    numbers.clear();
    numbers.push_back(world.playerCount());
    for (int32_t i = 0; i < world.playerCount(); ++i) {
        numbers.push_back(world.players[i].goalsCredited);
        numbers.push_back(static_cast<std::size_t>(i) < controllers.size() ? controllers[i].kind : 0);
    }
    numbers.push_back(static_cast<int32_t>(controllers.size()));
    for (int32_t g = 0; g < 4; ++g) numbers.push_back(world.goalTallies[g]);
    numbers.push_back(view.overlay.secondsLeft);
}

// A cell no wider than limit: the per-player numbers never reach the score.
void addText(std::vector<DisplayState::TextCell>& cells, int x, int y, int colour, const char* text,
             int limit = 1 << 20) {
    cells.push_back({x, y, std::min(text_length(font, text), limit), colour, text});
}

void layOutTexts(const FrameView& view, std::vector<DisplayState::TextCell>& cells) {
    const World& world = view.world;
    const std::vector<Controller>& controllers = view.controllers;
    const MatchOverlay& overlay = view.overlay;
    int depth = bitmap_color_depth(state.textStrip);
    char text[64];
    cells.clear();
    const int32_t bottomGroup = (state.textGroups - 1) * TEXT_GROUP_HEIGHT;
    const int32_t shown = std::min(world.playerCount(), PLAYER_COLUMNS * state.textGroups);
    for (int32_t i = 0; i < shown; ++i) {
        int x = TEXT_LEFT + TEXT_COLUMN_GAP * (i % PLAYER_COLUMNS);
        int y = bottomGroup - (i / PLAYER_COLUMNS) * TEXT_GROUP_HEIGHT;
        int limit = SCORE_X - x;
        int32_t blue = (100 * i) % 166;
        std::snprintf(text, sizeof text, "%d", world.players[i].goalsCredited);
        addText(cells, x, y, textColour(depth, 64 * i, 32 * (3 - i), blue), text, limit);
        if (static_cast<std::size_t>(i) >= controllers.size()) continue;
        std::snprintf(text, sizeof text, "%d", controllers[i].kind);
        addText(cells, x, y + TEXT_ROW_GAP, textColour(depth, 48 * i, 32 * (3 - i), blue / 2), text, limit);
    }
    std::snprintf(text, sizeof text, "score: %d %d %d %d", world.goalTallies[0], world.goalTallies[1],
                  world.goalTallies[2], world.goalTallies[3]);
    addText(cells, SCORE_X, bottomGroup, state.scoreColour, text);
    if (overlay.secondsLeft == NO_CLOCK) return;
    const int clockX = SCORE_X + text_length(font, text) + CLOCK_GAP;
    std::snprintf(text, sizeof text, "time %d:%02d", overlay.secondsLeft / 60, overlay.secondsLeft % 60);
    addText(cells, clockX, bottomGroup, state.scoreColour, text);
}

// The banner's lines in white on a black box in the middle of the field.
void drawBanner(const MatchOverlay& overlay) {
    if (overlay.banner.empty()) return;
    BITMAP* buffer = state.backBuffer;
    const int lineHeight = text_height(font) + BANNER_LINE_GAP;
    int width = 0;
    for (const std::string& line : overlay.banner) width = std::max(width, text_length(font, line.c_str()));
    const int height = lineHeight * static_cast<int>(overlay.banner.size()) - BANNER_LINE_GAP;
    const int centreX = buffer->w / 2, top = buffer->h / 2 - height / 2;
    const int left = centreX - width / 2 - BANNER_PADDING, right = centreX + width / 2 + BANNER_PADDING;
    rectfill(buffer, left, top - BANNER_PADDING, right, top + height + BANNER_PADDING, state.black);
    noteDrawnOver(left, top - BANNER_PADDING, right - left + 1, height + 2 * BANNER_PADDING + 1);
    int y = top;
    for (const std::string& line : overlay.banner) {
        textout_centre_ex(buffer, font, line.c_str(), centreX, y, state.white, -1);
        y += lineHeight;
    }
}

// Texts have a black background: the screen below the field is never
// repainted, so a number that changes must cover the one before it. Later
// texts cover earlier ones where they meet, so the strip holds the lines as
// they look and any part of it can be copied alone.
void renderStrip(const std::vector<DisplayState::TextCell>& cells) {
    clear_to_color(state.textStrip, state.black);
    for (const DisplayState::TextCell& cell : cells)
        textout_ex(state.textStrip, font, cell.text.c_str(), cell.x, cell.y, cell.colour, state.black);
}

// The strip's rectangle (x, y, w, h) to the screen, the strip's top at row top.
void copyStrip(int x, int y, int width, int height, int top) {
    if (width <= 0 || height <= 0) return;
    blit(state.textStrip, frameCanvas(), x, y, x, top + y, width, height);
    state.touched.push_back(PictureRect{x, top + y, width, height});
}

void copyCell(const DisplayState::TextCell& cell, int top) {
    copyStrip(cell.x, cell.y, cell.width, text_height(font), top);
}

// Only what changed reaches the screen: a changed cell, old and new extent.
void copyChangedCells(const std::vector<DisplayState::TextCell>& before,
                      const std::vector<DisplayState::TextCell>& after, int top) {
    for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        const bool had = i < before.size(), has = i < after.size();
        if (had && has && before[i] == after[i]) continue;
        if (had) copyCell(before[i], top);
        if (has) copyCell(after[i], top);
    }
}

// Where the field's copy reaches into the text lines (the round field at 400
// rows does), the texts must still cover it: those parts of the cells are laid
// into the back buffer, so the field's copy itself brings them to the screen.
void overlayTextsOnField() {
    if (state.textCells.empty()) return;
    BITMAP* buffer = state.backBuffer;
    const int fieldLeft = FIELD_COPY_X, fieldRight = fieldLeft + shownWidth();
    const int fieldBottom = shownHeight();
    BITMAP* canvas = frameCanvas();
    const int top = canvas->h - state.textStrip->h, height = text_height(font);
    const int32_t bpp = bytesPerPixel(buffer);
    for (const DisplayState::TextCell& cell : state.textCells) {
        const int left = std::max(cell.x, fieldLeft), right = std::min({cell.x + cell.width, fieldRight, canvas->w});
        const int last = std::min(cell.y + height, fieldBottom - top); // strip rows under the field, exclusive
        const int first = std::max(cell.y, -top);
        if (first >= last || right <= left) continue;
        for (int row = first; row < last; ++row)
            copyRun(buffer->line[top + row + FIELD_MARGIN] + (left - fieldLeft + FIELD_MARGIN) * bpp,
                    state.textStrip->line[row] + left * bpp, static_cast<std::size_t>(right - left) * bpp);
        noteDrawnOver(left - fieldLeft + FIELD_MARGIN, top + first + FIELD_MARGIN, right - left, last - first);
    }
}

// The texts are drawn into the strip when a number changed; the screen gets
// the cells that changed, or every cell when it was cleared.
void drawTexts(const FrameView& view, bool everything) {
    const int top = frameCanvas()->h - state.textStrip->h;
    collectShownNumbers(view, state.wantedNumbers);
    if (state.wantedNumbers != state.shownNumbers) {
        layOutTexts(view, state.laidOutCells);
        renderStrip(state.laidOutCells);
        if (!everything) copyChangedCells(state.textCells, state.laidOutCells, top);
        std::swap(state.textCells, state.laidOutCells);
        state.shownNumbers = state.wantedNumbers;
    }
    if (everything)
        for (const DisplayState::TextCell& cell : state.textCells) copyCell(cell, top);
}

} // namespace

DisplayState& displayState() { return state; }

void screenWasCleared() { screenCleared.store(true); }

void screenOpened() {
    std::lock_guard<std::mutex> hold(screenUse);
    screenOpen = screen != nullptr;
}

void screenClosing() {
    std::lock_guard<std::mutex> hold(screenUse);
    screenOpen = false;
}

bool clearOpenScreen(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> hold(screenUse);
    if (!screenOpen || !screen) return false;
    rectfill(screen, 0, 0, width, height, makecol(0, 0, 0));
    screenWasCleared();
    return true;
}

void noteDrawnOver(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (state.wholeBackgroundDue || !state.backBuffer) return;
    const int32_t left = std::max(x, FIELD_MARGIN), top = std::max(y, FIELD_MARGIN);
    const int32_t right = std::min(x + width, state.shownRight), bottom = std::min(y + height, state.shownBottom);
    if (right <= left || bottom <= top) return;
    state.drawnOver.push_back({left, top, right - left, bottom - top});
    state.drawnOverArea += int64_t(right - left) * (bottom - top);
    // Past half the field, one whole copy costs less than the pieces.
    if (state.drawnOverArea > state.halfShownArea) {
        state.wholeBackgroundDue = true;
        state.drawnOver.clear();
    }
}

void setWindowScale(int32_t scale) { chosenWindowScale = std::max(scale, 1); }

void setCentredPicture(int32_t scale, int32_t x, int32_t y) { centred = CentredPicture{std::max(scale, 0), x, y}; }

int32_t chosenWindowMultiple() { return chosenWindowScale; }

BITMAP* frameCanvas() { return state.picture ? state.picture : screen; }

namespace {

// One changed part of the picture to the screen. Into the window's image (or
// a memory screen) it is enlarged straight; the window then takes each
// part as one rectangle, far faster than the same pixels line by line.
// Elsewhere it is enlarged in memory and copied as one rectangle, which
// converts it to the window's depth.
void presentPart(const PictureRect& part) {
    const int32_t f = state.windowScale;
    if (!state.enlarged) {
        copyScaledRect(state.picture, screen, f, part, state.scaledRow);
        if (!is_memory_bitmap(screen)) sendScreenPart(part.x * f, part.y * f, part.w * f, part.h * f);
        return;
    }
    copyScaledRect(state.picture, state.enlarged, f, part, state.scaledRow);
    blit(state.enlarged, screen, part.x * f, part.y * f, part.x * f, part.y * f, part.w * f, part.h * f);
}

} // namespace

namespace {

// The changed parts to the screen: where they lie is sought among the parts
// the frame touched, or in the whole picture when it was drawn on elsewhere.
void presentChanges(bool touchedOnly) {
    state.changedParts.clear();
    if (state.wholePictureDue) {
        blit(state.picture, state.shown, 0, 0, 0, 0, state.picture->w, state.picture->h);
        state.changedParts.push_back(PictureRect{0, 0, state.picture->w, state.picture->h});
        state.wholePictureDue = false;
    } else if (touchedOnly) {
        takeChangedBandsWithin(state.picture, state.shown, state.touched, state.changedParts);
    } else {
        takeChangedBands(state.picture, state.shown, state.changedParts);
    }
    for (const PictureRect& part : state.changedParts) presentPart(part);
}

// Fullscreen sends the whole picture each frame: the desktop-sized screen
// has no copy of what it shows to compare against.
void presentCentred() {
    copyScaled(state.picture, state.enlarged, state.windowScale, state.scaledRow);
    blit(state.enlarged, screen, 0, 0, centred.x, centred.y, state.enlarged->w, state.enlarged->h);
}

// The frame's own presentation: it knows what it touched, unless the
// picture was drawn on since the last frame.
void presentFrame() {
    if (!state.picture) return;
    if (centred.scale > 0) {
        presentCentred();
        return;
    }
    presentChanges(!state.wholeComparisonDue);
    state.wholeComparisonDue = false;
}

} // namespace

// Called by whatever draws on the canvas besides the frame: the next frame
// cannot tell from its own drawing what the picture shows.
void presentCanvas() {
    if (!state.picture) return;
    state.wholeComparisonDue = true;
    if (centred.scale > 0) {
        presentCentred();
        return;
    }
    presentChanges(false);
}

namespace {

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += std::size_t(n);
    }
    return true;
}

// Allegro 4 reads every object of a data file through a chunk, and it opens
// chunks only on packfiles of its own over a file it opened by name: a
// memory packfile cannot carry a data file. The checked bytes therefore go
// into a memory file of this process, sealed so that nothing can change them
// any more, which Allegro opens by its name under /proc.
DATAFILE* loadCheckedBytes(const std::vector<uint8_t>& bytes) {
    const int fd = memfd_create("kickmere.dat", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    DATAFILE* data = nullptr;
    if (writeAll(fd, bytes) &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
        const std::string name = "/proc/self/fd/" + std::to_string(fd);
        data = load_datafile(name.c_str());
    }
    close(fd);
    return data;
}

DATAFILE* loadRead(const DataFileBytes& read, const char* path) {
    if (read.missing) return nullptr;
    std::string problem = read.problem;
    if (problem.empty() && !dataFileIsSound(read.bytes))
        problem = std::string(path) + " is damaged or not a kickmere data file";
    DATAFILE* data = problem.empty() ? loadCheckedBytes(read.bytes) : nullptr;
    if (problem.empty() && !data) problem = std::string("cannot load ") + path;
    if (!problem.empty()) std::fprintf(stderr, "kickmere: %s; not loaded\n", problem.c_str());
    return data;
}

} // namespace

DATAFILE* loadDataFile(const char* path) { return loadRead(readDataFile(path), path); }

DATAFILE* loadOpenDataFile(int fd, const char* path) { return loadRead(readOpenDataFile(fd, path), path); }

bool dataFileHasPictures(const DATAFILE* data) {
    if (!data) return false;
    static constexpr int32_t SIZES[4] = {BALL_ARTWORK_SIZE, PLAYER_ARTWORK_SIZE, PLAYER_ARTWORK_SIZE,
                                         PLAYER_ARTWORK_SIZE};
    for (int32_t i = 0; i < 4; ++i) {
        if (data[i].type == DAT_END || data[i].type != DAT_BITMAP || !data[i].dat) return false;
        const BITMAP* bitmap = static_cast<const BITMAP*>(data[i].dat);
        if (bitmap->w != SIZES[i] || bitmap->h != SIZES[i]) return false;
    }
    return true;
}

void prepareDisplay(const World& world, DATAFILE* data) {
    discardDisplayState();
    int depth = bitmap_color_depth(screen);
    prepareCanvas(depth);
    state.builtInArtwork = !dataFileHasPictures(data);
    if (state.builtInArtwork)
        std::fputs("kickmere: kickmere.dat is missing or lacks its four pictures; drawing the built-in ones\n", stderr);
    prepareColours(depth);
    state.displayScale = displayScaleFor(frameCanvas()->w, frameCanvas()->h, world.field);
    state.unitsPerPixel = 1.0 / state.displayScale;
    prepareFieldPicture(world.field, depth);
    prepareBackBuffer(depth);
    prepareBallPicture(data, depth);
    preparePlayerPictures(data, depth);
    preparePivotTables();
    if (!world.field.isRectangular()) {
        prepareCircleSpans(world.field);
        state.roundBackground = create_bitmap_ex(depth, state.fieldPicture->w, state.fieldPicture->h);
    }
    prepareTextStrip(depth);
    prepareMarkerPictures(depth);
    state.prepared = true;
}

void discardDisplayState() {
    for (BITMAP* picture : state.playerPictures)
        if (picture) destroy_bitmap(picture);
    if (state.ballPicture) destroy_bitmap(state.ballPicture);
    if (state.backBuffer) destroy_bitmap(state.backBuffer);
    if (state.fieldPicture) destroy_bitmap(state.fieldPicture);
    if (state.textStrip) destroy_bitmap(state.textStrip);
    if (state.roundBackground) destroy_bitmap(state.roundBackground);
    if (state.picture) destroy_bitmap(state.picture);
    if (state.shown) destroy_bitmap(state.shown);
    if (state.enlarged) destroy_bitmap(state.enlarged);
    discardOverlayPictures();
    state = DisplayState{};
}

int32_t drawFrame(const World& world, const std::vector<Controller>& controllers, MatchRole, DATAFILE* data) {
    const MatchOverlay nothingOver;
    return drawFrame(FrameView{world, controllers, nothingOver}, data);
}

int32_t drawFrame(const FrameView& view, DATAFILE* data) {
    if (!screen) return 0;
    const World& world = view.world;
    if (!state.prepared) prepareDisplay(world, data);
    state.touched.clear();
    noteFieldTouched(wholeBackgroundThisFrame(world.field));
    drawBackground(world.field);
    drawBalls(world);
    drawPlayers(world);
    drawOverlay(world, view.overlay);
    drawBanner(view.overlay);
    // The screen is held only while it is drawn on: on X11 holding it locks
    // the display, and the input thread must get a turn between frames.
    acquire_screen();
    const bool everything = state.redrawAround || screenCleared.exchange(false);
    state.redrawAround = false;
    // The bars and texts lie beside the field's copy: drawn again only when
    // they change or the screen was cleared. Texts go first; where the field's
    // copy overlaps them it carries them itself, so the screen ends as if
    // they had been drawn over it.
    drawTexts(view, everything);
    overlayTextsOnField();
    noteFieldTouched(state.wholeBackgroundDue);
    copyFieldToCanvas(everything);
    if (everything) drawGoalBars(world);
    // A cleared screen lost what the picture showed before, changed or not.
    if (everything) state.wholePictureDue = true;
    presentFrame();
    release_screen();
    return 1;
}

} // namespace kickmere
