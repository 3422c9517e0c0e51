#include "world/Heading.h"

#include <cmath>

namespace kickmere {

namespace {
// Radians to degrees, as radians × 180 / pi in that order (see radiansOf).
double degreesOf(double radians) { return radians * 180.0 / HEADING_PI; }
} // namespace

double headingOf(double dx, double dy) {
    // dx = 0 makes the quotient infinite; atan then gives a right angle that
    // the nine-decimal pi turns into 90.0000000169 degrees.
    double t = degreesOf(std::atan(dy / dx));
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
