#include "world/Heading.h"

#include <cmath>

namespace kickmere {

namespace {
constexpr double DEGREES_PER_RADIAN = 180.0 / HEADING_PI;
} // namespace

double radiansOf(double degrees) { return degrees * HEADING_PI / 180; }

double headingOf(double dx, double dy) {
    // dx = 0 makes the quotient infinite; atan then gives a right angle that
    // the nine-decimal pi turns into 90.0000000169 degrees.
    double t = std::atan(dy / dx) * DEGREES_PER_RADIAN;
    return dx >= 0 ? t + 90.0 : t + 270.0;
}

double headingDiff(double a, double b) {
    double c = a - b;
    while (c > 180.0) c -= 360.0;
    while (c < -180.0) c += 360.0;
    return c;
}

double wrapHeading(double a) {
    while (a > 360.0) a -= 360.0;
    while (a < 0.0) a += 360.0;
    return a;
}

} // namespace kickmere
