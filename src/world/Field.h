// The playing area: a rectangle with a goal at each end, or a circle with three
// or four goals on its rim. Goal box i belongs to side i.
#pragma once

#include <cstdint>
#include <vector>

namespace kickmere {

struct GoalBox {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double cx = 0, cy = 0;

    static GoalBox fromEdges(double x1, double x2, double y1, double y2);
    bool containsStrictly(double x, double y) const { return x1 < x && x < x2 && y1 < y && y < y2; }
    bool mouthHolds(double x) const { return x1 < x && x < x2; }
};

// Shape codes: what the settings' field choice plus one names.
constexpr int32_t SHAPE_RECTANGULAR = 1;
constexpr int32_t SHAPE_ROUND_THREE_GOALS = 2;
constexpr int32_t SHAPE_ROUND_FOUR_GOALS = 3;

struct Field {
    int32_t rectangular = 1;
    int32_t goalCount = 2;
    double width = 0;
    double length = 0;
    double radius = 0; // round fields only; the centre is (radius, radius)
    std::vector<GoalBox> goals;

    static Field makeRectangular(double width, double length, double goalHalfWidth);
    // Any shape code other than 3 gives the three-goal field.
    static Field makeRound(double radius, double goalHalfWidth, int32_t shapeCode);

    // True when a disc touches or crosses the wall (the containment rule
    // shared by balls, players and the computer players).
    bool discCrossesWall(double x, double y, double r) const;
    // The goal box a side defends, or null for a side that has none
    // (side 3 on the three-goal field).
    const GoalBox* ownGoal(int32_t side) const;
};

} // namespace kickmere
