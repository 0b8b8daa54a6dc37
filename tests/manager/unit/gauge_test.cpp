#include <gtest/gtest.h>

#include "gauge.h"
#include "meter.h"

TEST(GaugeGeometry, FaceOfTwoHundredByEighty) {
    GaugeGeometry g = GaugeGeometryFor(200, 80);
    EXPECT_EQ(g.size, 160);
    EXPECT_EQ(g.x0, 20);
    EXPECT_STREQ(GaugeFontPattern(g.fontPixels), "*x8*");
}
