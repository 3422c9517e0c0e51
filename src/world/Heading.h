// Compass headings: 0 points toward decreasing y, 90 toward increasing x,
// 180 toward increasing y, 270 toward decreasing x (clockwise on screen).
#pragma once

#include <cmath>

namespace kickmere {

// The game's own value of pi. It is deliberately cut at nine decimals: every
// heading conversion uses it, and its last-digit effects are part of how the
// game moves (headingOf(0, 1) is 180.0000000169, headingX(180) is not 0).
constexpr double HEADING_PI = 3.141592653;

constexpr double RADIANS_PER_DEGREE = HEADING_PI / 180.0;

// Degrees to radians, as degrees × pi / 180 in that order.
double radiansOf(double degrees);

double headingOf(double dx, double dy);
// Inline, so that where both are taken of one heading the compiler works out
// the sine and cosine in one call (with the same results as two).
inline double headingX(double heading) { return std::sin(heading * RADIANS_PER_DEGREE); }
inline double headingY(double heading) { return -std::cos(heading * RADIANS_PER_DEGREE); }
double headingDiff(double a, double b);
double wrapHeading(double a);

} // namespace kickmere
