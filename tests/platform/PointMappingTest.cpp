#include "platform/PointMapping.h"

#include <gtest/gtest.h>

TEST(PointMapping, convertsAtEachScaleWithOddPixelEdges) {
    struct Case {
        double scale;
        QRect pixels;        // root pixels, on a 2560x1600 screen at the origin
        QRectF points;       // what they are in points
        QRect backToPixels;  // whole pixels of `points`
    };
    const Case cases[] = {
        {1.0, QRect(11, 21, 301, 201), QRectF(11, 21, 301, 201), QRect(11, 21, 301, 201)},
        {2.0, QRect(10, 20, 300, 200), QRectF(5, 10, 150, 100), QRect(10, 20, 300, 200)},
        // Odd edges become half points and come back exactly.
        {2.0, QRect(11, 21, 301, 201), QRectF(5.5, 10.5, 150.5, 100.5), QRect(11, 21, 301, 201)},
        {1.5, QRect(30, 60, 300, 150), QRectF(20, 40, 200, 100), QRect(30, 60, 300, 150)},
        {1.5, QRect(31, 61, 301, 151), QRectF(31 / 1.5, 61 / 1.5, 301 / 1.5, 151 / 1.5),
         QRect(31, 61, 301, 151)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const PointMapping mapping({{QRect(0, 0, 2560, 1600), c.scale}});
        const QRectF points = mapping.pointsFromPixels(c.pixels);
        EXPECT_DOUBLE_EQ(points.x(), c.points.x());
        EXPECT_DOUBLE_EQ(points.y(), c.points.y());
        EXPECT_DOUBLE_EQ(points.width(), c.points.width());
        EXPECT_DOUBLE_EQ(points.height(), c.points.height());
        EXPECT_EQ(mapping.pixelRectFromPoints(points), c.backToPixels);
        EXPECT_EQ(mapping.scaleForPoints(points), c.scale);
    }
}

TEST(PointMapping, wholePointsAtOneAndAHalfLandOnHalfPixelsWithoutGapsOrOverlaps) {
    const PointMapping mapping({{QRect(0, 0, 1920, 1200), 1.5}});
    // Point 1 is pixel 1.5: the edge rounds once, the same way for both rectangles sharing it.
    const QRect left = mapping.pixelRectFromPoints(QRectF(1, 1, 3, 3));   // 1.5 .. 6
    const QRect right = mapping.pixelRectFromPoints(QRectF(4, 1, 3, 3));  // 6 .. 10.5
    EXPECT_EQ(left, QRect(2, 2, 4, 4));
    EXPECT_EQ(right, QRect(6, 2, 5, 4));
    EXPECT_EQ(left.right() + 1, right.left());
    // A whole screen in points is the whole screen in pixels.
    EXPECT_EQ(mapping.pixelRectFromPoints(QRectF(0, 0, 1280, 800)), QRect(0, 0, 1920, 1200));
}

TEST(PointMapping, eachScreenKeepsItsPixelOriginAndItsOwnScale) {
    // A scale-1 screen at the origin, a scale-2 screen right of it.
    const PointMapping mapping({{QRect(0, 0, 1920, 1080), 1.0}, {QRect(1920, 0, 2560, 1600), 2.0}});
    EXPECT_EQ(mapping.pointsFromPixels(QRectF(1920, 0, 2560, 1600)), QRectF(1920, 0, 1280, 800));
    EXPECT_EQ(mapping.pointsFromPixels(QRectF(2120, 200, 400, 300)), QRectF(2020, 100, 200, 150));
    EXPECT_EQ(mapping.pointsFromPixels(QRectF(100, 100, 400, 300)), QRectF(100, 100, 400, 300));
    EXPECT_EQ(mapping.pixelRectFromPoints(QRectF(2020, 100, 200, 150)), QRect(2120, 200, 400, 300));
    EXPECT_EQ(mapping.scaleForPoints(QRectF(2020, 100, 200, 150)), 2.0);
    // A window mostly on the second screen but with its centre on the seam's right belongs there.
    EXPECT_EQ(mapping.pointsFromPixels(QRectF(1820, 0, 400, 200)), QRectF(1870, 0, 200, 100));
    // Outside every screen: the screen it overlaps most, else the first.
    EXPECT_EQ(mapping.pointsFromPixels(QRectF(-50, -50, 100, 40)), QRectF(-50, -50, 100, 40));
    EXPECT_EQ(mapping.pointsFromPixels(QRectF(9000, 9000, 10, 10)), QRectF(9000, 9000, 10, 10));
}

TEST(PointMapping, withoutScreensOrWithANonsenseScaleItIsTheIdentity) {
    EXPECT_EQ(PointMapping().pointsFromPixels(QRectF(3, 5, 7, 9)), QRectF(3, 5, 7, 9));
    EXPECT_EQ(PointMapping().pixelRectFromPoints(QRectF(3, 5, 7, 9)), QRect(3, 5, 7, 9));
    EXPECT_EQ(PointMapping().scaleForPoints(QRectF(3, 5, 7, 9)), 1.0);
    const PointMapping zero({{QRect(0, 0, 100, 100), 0.0}});
    EXPECT_EQ(zero.pointsFromPixels(QRectF(3, 5, 7, 9)), QRectF(3, 5, 7, 9));
}
