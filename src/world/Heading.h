// Compass headings: 0 points toward decreasing y, 90 toward increasing x,
// 180 toward increasing y, 270 toward decreasing x (clockwise on screen).
#pragma once

#include <cmath>

namespace kickmere {

// The game's own value of pi. It is deliberately cut at nine decimals: every
// heading conversion uses it, and its last-digit effects are part of how the
// game moves (headingOf(0, 1) is 180.0000000169, headingX(180) is not 0).
constexpr double HEADING_PI = 3.141592653;

// Degrees to radians, as degrees × pi / 180 in that order, as the game has
// always done it: folding the two into one factor changes the last bit of
// about a quarter of all results, and every move of a match adds them up.
inline double radiansOf(double degrees) { return degrees * HEADING_PI / 180.0; }

double headingOf(double dx, double dy);
// Inline, so that where both are taken of one heading the compiler works out
// the sine and cosine in one call (with the same results as two).
inline double headingX(double heading) { return std::sin(radiansOf(heading)); }
inline double headingY(double heading) { return -std::cos(radiansOf(heading)); }
double headingDiff(double a, double b);
double wrapHeading(double a);

} // namespace kickmere
