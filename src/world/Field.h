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

// The three fields. The only encoding of the shape inside the game: the
// dialog's list position and the wire's shape code are converted at those
// edges.
enum FieldShape : int32_t {
    Rectangular = 0,
    RoundThreeGoals = 1,
    RoundFourGoals = 2,
};

// The wire's shape code: 1 rectangular, 2 round with three goals, 3 round
// with four.
int32_t shapeCodeOf(FieldShape shape);
// Any code but 1 and 3 names the three-goal field: a round field has always
// been built from any code other than those two.
FieldShape shapeOfCode(int32_t code);

struct Field {
    FieldShape shape = Rectangular;
    int32_t goalCount = 2;
    double width = 0;
    double length = 0;
    double radius = 0; // round fields only; the centre is (radius, radius)
    std::vector<GoalBox> goals;

    static Field makeRectangular(double width, double length, double goalHalfWidth);
    // A round field of either shape; given Rectangular, the three-goal one.
    static Field makeRound(double radius, double goalHalfWidth, FieldShape shape);

    bool isRectangular() const { return shape == Rectangular; }

    // True when a disc touches or crosses the wall (the containment rule
    // shared by balls, players and the computer players).
    bool discCrossesWall(double x, double y, double r) const;
    // The goal box a side defends, or null for a side that has none
    // (side 3 on the three-goal field).
    const GoalBox* ownGoal(int32_t side) const;
};

} // namespace kickmere
