#include <cmath>

#include <gtest/gtest.h>

#include "world/Heading.h"

using namespace kickmere;

TEST(HeadingOf, CompassPointsCarryTheShortPiLastDigits) {
    EXPECT_DOUBLE_EQ(headingOf(1, 0), 90.0);
    EXPECT_DOUBLE_EQ(headingOf(-1, 0), 270.0);
    EXPECT_NEAR(headingOf(0, 5), 180.0000000169, 1e-10);
    EXPECT_GT(headingOf(0, 5), 180.0);
    // Just below zero, and not wrapped.
    EXPECT_NEAR(headingOf(0, -5), -0.0000000169, 1e-10);
    EXPECT_LT(headingOf(0, -5), 0.0);
}

TEST(HeadingOf, DiagonalsAndNotANumber) {
    EXPECT_NEAR(headingOf(1, -1), 45.0, 1e-6);
    EXPECT_NEAR(headingOf(1, 1), 135.0, 1e-6);
    EXPECT_NEAR(headingOf(-1, 1), 225.0, 1e-6);
    EXPECT_NEAR(headingOf(-1, -1), 315.0, 1e-6);
    EXPECT_TRUE(std::isnan(headingOf(0, 0)));
}

TEST(HeadingVector, UnitVectorAlongTheCompass) {
    EXPECT_NEAR(headingX(90), 1.0, 1e-12);
    EXPECT_NEAR(headingY(0), -1.0, 1e-12);
    EXPECT_NEAR(headingY(180), 1.0, 1e-12);
    EXPECT_NEAR(headingX(270), -1.0, 1e-12);
    // The nine-decimal pi leaves a trace where the true value is 0.
    EXPECT_NE(headingX(180), 0.0);
    EXPECT_NEAR(headingX(180), 5.9e-10, 0.1e-10);
}

// The conversion multiplies by the short pi and then divides by 180 (or by
// 180 and then the short pi), evaluated as written: a folded factor differs
// in the last bit for these inputs, and every move of a match adds them up.
TEST(HeadingVector, ConvertsInTheWrittenOrderToTheLastBit) {
    struct Case {
        const char* what;
        double got, expected;
    };
    const Case cases[] = {
        {"headingX(180)", headingX(180), 0x1.443e1469898ccp-31}, // 5.8979366980e-10
        {"headingX(45)", headingX(45), 0x1.6a09e6670e76ap-1},
        {"headingY(90)", headingY(90), -0x1.443e1469898ccp-32},
        {"headingY(45)", headingY(45), -0x1.6a09e668d902fp-1},
        {"headingOf(1, 1)", headingOf(1, 1), 0x1.0e0000004891cp+7},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what << " = " << std::hexfloat << c.got;
}

TEST(HeadingDiff, BringsIntoPlusMinus180WithBothEnds) {
    struct Case {
        double a, b, expected;
    };
    const Case cases[] = {{10, 350, 20}, {350, 10, -20}, {180, 0, 180}, {0, 180, -180}, {-180, 0, -180},
                          {720, 0, 0},   {90, -630, 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(headingDiff(c.a, c.b), c.expected) << c.a << " - " << c.b;
}

TEST(WrapHeading, BringsInto0To360Inclusive) {
    EXPECT_DOUBLE_EQ(wrapHeading(720), 360);
    EXPECT_DOUBLE_EQ(wrapHeading(360), 360);
    EXPECT_DOUBLE_EQ(wrapHeading(-30), 330);
    EXPECT_DOUBLE_EQ(wrapHeading(0), 0);
    EXPECT_DOUBLE_EQ(wrapHeading(-720), 0);
}
