/*
 * Checks the arithmetic on screen and window rectangles: crops as fractions of a size, positions
 * relative to a container, the flip between bottom-up and top-down coordinates, and the search for
 * a screen by identifier. The screens are passed in as made-up lists, so the results do not depend
 * on the monitors of the machine.
 */
#include "core/SourceGeometry.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

ScreenInfo MakeScreen(DisplayID id, QRectF frame, const char* name = "") {
    ScreenInfo screen;
    screen.displayID = id;
    screen.frame = frame;
    screen.localizedName = QString::fromLatin1(name);
    return screen;
}

TEST(OVNormalizedCrop, givesClippedFractionsOrTheZeroRectangle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* situation;
        QSizeF size;
        QRectF crop;
        QRectF expected;
    };
    const QRectF zero(0, 0, 0, 0);
    // The crop is clipped to the size first and then divided by it. In the overhanging case x 150
    // to 250 is cut at 200, which gives 150 / 200 = 0.75 and a width of 50 / 200 = 0.25. A crop
    // that merely touches the edge has no area left and gives zero.
    const std::vector<Case> cases = {
        {"inside", {100, 200}, {25, 50, 50, 25}, {0.25, 0.25, 0.5, 0.125}},
        {"zero width", {0, 100}, {0, 0, 10, 10}, zero},
        {"negative height", {100, -1}, {0, 0, 10, 10}, zero},
        {"not a number", {nan, 100}, {0, 0, 10, 10}, zero},
        {"wholly outside", {100, 100}, {200, 200, 10, 10}, zero},
        {"touching the edge", {100, 100}, {100, 0, 10, 10}, zero},
        {"empty crop", {100, 100}, {10, 10, 0, 0}, zero},
        {"larger than the size", {100, 100}, {-50, -50, 300, 300}, {0, 0, 1, 1}},
        {"overhanging", {200, 100}, {150, 50, 100, 100}, {0.75, 0.5, 0.25, 0.5}},
    };
    for (const Case& c : cases) {
        const QRectF got = OVNormalizedCrop(c.size, c.crop);
        EXPECT_EQ(got, c.expected) << c.situation;
        // Checked separately because QRectF compares with a tolerance, which would hide an edge
        // slightly beyond 1.
        EXPECT_LE(got.right(), 1.0) << c.situation;
        EXPECT_LE(got.bottom(), 1.0) << c.situation;
    }
}

TEST(RelativeRect, movesTheOverlapToTheContainersOrigin) {
    struct Case {
        const char* situation;
        QRectF rect;
        QRectF container;
        QRectF expected;
    };
    // The overlap is taken first, then the container's origin is subtracted. On the left display
    // that is -1900 - (-1920) = 20.
    const std::vector<Case> cases = {
        {"window at origin", {10, 10, 100, 50}, {0, 0, 400, 300}, {10, 10, 100, 50}},
        {"window moved", {10, 10, 100, 50}, {5, 5, 400, 300}, {5, 5, 100, 50}},
        {"partly outside", {-10, -10, 50, 50}, {0, 0, 400, 300}, {0, 0, 40, 40}},
        {"container on a left display",
         {-1900, 100, 200, 100},
         {-1920, 0, 1920, 1080},
         {20, 100, 200, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelativeRect(c.rect, c.container), c.expected) << c.situation;
    }
    // Without any overlap the result is a null rectangle.
    EXPECT_TRUE(RelativeRect({500, 500, 10, 10}, {0, 0, 400, 300}).isNull());
}

TEST(QuartzFromAppKit, flipsAgainstTheMainScreensTop) {
    const std::vector<ScreenInfo> screens = {
        MakeScreen(1, {0, 0, 1440, 900}),
        MakeScreen(2, {1440, -300, 1920, 1200}),  // a taller screen does not change the origin
    };
    // The new y is the main screen's top minus the rectangle's own top edge: 900 - (0 + 100) =
    // 800, and below 900 - (-300 + 20) = 1180. Without screens the top counts as 0. The raised
    // screen has its top at 100 + 600 = 700.
    EXPECT_EQ(QuartzFromAppKit({0, 0, 100, 100}, screens), QRectF(0, 800, 100, 100));
    EXPECT_EQ(QuartzFromAppKit({1500, -300, 10, 20}, screens), QRectF(1500, 1180, 10, 20));
    EXPECT_EQ(QuartzFromAppKit({5, 0, 100, 100}, {}), QRectF(5, -100, 100, 100));
    const std::vector<ScreenInfo> raised = {MakeScreen(1, {0, 100, 800, 600})};
    EXPECT_EQ(QuartzFromAppKit({0, 650, 10, 50}, raised), QRectF(0, 0, 10, 50));
}

TEST(ScreenForID, findsTheFirstScreenWithTheIdentifier) {
    const std::vector<ScreenInfo> screens = {
        MakeScreen(3, {0, 0, 10, 10}, "first"),
        MakeScreen(5, {10, 0, 10, 10}, "second"),
        MakeScreen(5, {20, 0, 10, 10}, "duplicate"),
    };
    // Two screens share the identifier 5, and the earlier one in the list must be returned.
    ASSERT_TRUE(ScreenForID(5, screens).has_value());
    EXPECT_EQ(ScreenForID(5, screens)->localizedName, QStringLiteral("second"));
    EXPECT_EQ(ScreenID(*ScreenForID(3, screens)), 3u);
    EXPECT_FALSE(ScreenForID(9, screens).has_value());
    EXPECT_FALSE(ScreenForID(3, {}).has_value());
}

}  // namespace
