/*
 * Builds the rectangular and round playing areas, converts shapes to and from wire codes, and
 * answers wall and goal questions. The order in which the makers push goals matters: ownGoal uses
 * a side as the index, and the wall bounces return that index plus one as the goal number. A round
 * field spans a square from (0, 0), so its width and length both hold the diameter.
 */
#include "world/Field.h"

#include <cmath>

#include "world/Heading.h"

namespace kickmere {

namespace {
// The three-goal field's upper goals stand 30 degrees above the centre line.
constexpr double THREE_GOAL_ANGLE = 30.0;
constexpr int32_t RECTANGULAR_GOALS = 2;
constexpr int32_t THREE_GOALS = 3;
constexpr int32_t FOUR_GOALS = 4;

GoalBox squareAround(double cx, double cy, double halfWidth) {
    return GoalBox::fromEdges(cx - halfWidth, cx + halfWidth, cy - halfWidth, cy + halfWidth);
}
} // namespace

int32_t shapeCodeOf(FieldShape shape) {
    switch (shape) {
    case Rectangular: return 1;
    case RoundThreeGoals: return 2;
    case RoundFourGoals: return 3;
    }
    // Reached only by a value outside the enum; shapeOfCode falls back to three goals in the same
    // way.
    return 2;
}

FieldShape shapeOfCode(int32_t code) {
    if (code == 1) return Rectangular;
    return code == 3 ? RoundFourGoals : RoundThreeGoals;
}

// Expects x1 < x2 and y1 < y2: the strict tests in GoalBox find nothing inside swapped edges.
GoalBox GoalBox::fromEdges(double x1, double x2, double y1, double y2) {
    GoalBox box;
    box.x1 = x1;
    box.x2 = x2;
    box.y1 = y1;
    box.y2 = y2;
    box.cx = (x1 + x2) / 2;
    box.cy = (y1 + y2) / 2;
    return box;
}

Field Field::makeRectangular(double width, double length, double goalHalfWidth) {
    Field f;
    f.shape = Rectangular;
    f.goalCount = RECTANGULAR_GOALS;
    f.width = width;
    f.length = length;
    // Thin strips across the end lines: only their x extent (the mouth) matters.
    f.goals.push_back(GoalBox::fromEdges(width / 2 - goalHalfWidth, width / 2 + goalHalfWidth, -1, 1));
    f.goals.push_back(
        GoalBox::fromEdges(width / 2 - goalHalfWidth, width / 2 + goalHalfWidth, length - 1, length + 1));
    return f;
}

Field Field::makeRound(double radius, double goalHalfWidth, FieldShape shape) {
    Field f;
    f.shape = shape == RoundFourGoals ? RoundFourGoals : RoundThreeGoals;
    f.width = 2 * radius;
    f.length = 2 * radius;
    f.radius = radius;
    const double r = radius;
    if (f.shape == RoundFourGoals) {
        f.goalCount = FOUR_GOALS;
        f.goals.push_back(squareAround(r, 0, goalHalfWidth));     // top
        f.goals.push_back(squareAround(r, 2 * r, goalHalfWidth)); // bottom
        f.goals.push_back(squareAround(0, r, goalHalfWidth));     // left
        f.goals.push_back(squareAround(2 * r, r, goalHalfWidth)); // right
    } else {
        f.goalCount = THREE_GOALS;
        const double a = THREE_GOAL_ANGLE * HEADING_PI / 180.0;
        f.goals.push_back(squareAround(r, 2 * r, goalHalfWidth));                               // bottom
        // y grows downward, so subtracting the sine raises the goal: with r = 220 this centre is
        // about (410.5, 110), 120 degrees round the rim from the bottom one.
        f.goals.push_back(squareAround(r + r * std::cos(a), r - r * std::sin(a), goalHalfWidth)); // upper right
        f.goals.push_back(squareAround(r - r * std::cos(a), r - r * std::sin(a), goalHalfWidth)); // upper left
    }
    return f;
}

bool Field::discCrossesWall(double x, double y, double r) const {
    // Strict comparisons: a disc of radius 8 at x = 8 just meets the wall and does not cross it.
    if (isRectangular()) return x - r < 0 || x + r > width || y - r < 0 || y + r > length;
    const double dx = x - radius, dy = y - radius;
    return std::sqrt(dx * dx + dy * dy) + r > radius;
}

const GoalBox* Field::ownGoal(int32_t side) const {
    if (side < 0 || side >= static_cast<int32_t>(goals.size())) return nullptr;
    // Points into goals, so it must not be kept past a rebuild of the field.
    return &goals[side];
}

} // namespace kickmere
