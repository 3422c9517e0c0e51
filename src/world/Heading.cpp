#include "world/Heading.h"

#include <cmath>

namespace kickmere {

namespace {
// Multiplied, then divided, as the game has always done it: folding the two
// into one factor changes the last bit of about a quarter of all results,
// and every move of the match goes through these.
double toRadians(double degrees) { return degrees * HEADING_PI / 180.0; }
double toDegrees(double radians) { return radians * 180.0 / HEADING_PI; }
} // namespace

double radiansOf(double degrees) { return degrees * HEADING_PI / 180; }

double headingOf(double dx, double dy) {
    // dx = 0 makes the quotient infinite; atan then gives a right angle that
    // the nine-decimal pi turns into 90.0000000169 degrees.
    double t = toDegrees(std::atan(dy / dx));
    return dx >= 0 ? t + 90.0 : t + 270.0;
}

double headingX(double heading) { return std::sin(toRadians(heading)); }

double headingY(double heading) { return -std::cos(toRadians(heading)); }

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
