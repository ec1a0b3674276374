// Where a dragged float lands near screen edges and other floats, and the frames of quick sizes.

#include "floats/FloatSnapping.h"

#include <gtest/gtest.h>

namespace {

// Checks where a dragged float comes to rest and which frame a quick size gives it. Snapping
// treats the two axes separately: on each, the nearest target within reach wins, whether a screen
// edge or the side of another float, and an axis with no target keeps its proposed value. Quick
// sizes instead hold one corner of the old frame, then push the result back inside the screen.
// Coordinates run downward, and the two screens share the edge at x 1280.
const QRectF kScreen(0, 0, 1280, 800);
const QRectF kRightScreen(1280, 0, 1024, 768);

TEST(FloatSnapOrigin, snapsToEdgesCornersAndOtherFloatsWithinReach) {
    const QSizeF size(300, 200);
    const QRectF other(600, 300, 200, 150);  // another float in the middle of the screen
    struct Case {
        const char* what;
        QPointF proposed;
        std::vector<QRectF> others;
        QPointF expected;
    };
    // The rows place the reach at 12 points: -12 snaps and 13 does not. Far sides snap as well, so
    // x 290 with width 300 ends at 590 and moves to meet the other float at 600. A float attracts
    // only when close on the other axis too: at y 600 the gap below its bottom, 450, is 150, so x
    // 805 stays. In the last row 800 is 5 away, while touching the float at 1103 would take 8.
    const std::vector<Case> cases = {
        {"free in the middle", {300, 300}, {}, {300, 300}},
        {"left edge", {9, 300}, {}, {0, 300}},
        {"left edge from outside", {-12, 300}, {}, {0, 300}},
        {"just out of reach", {13, 300}, {}, {13, 300}},
        {"top edge", {300, 7}, {}, {300, 0}},
        {"right edge", {1280 - 300 - 5, 300}, {}, {980, 300}},
        {"bottom edge", {300, 800 - 200 + 11}, {}, {300, 600}},
        {"top left corner", {4, -6}, {}, {0, 0}},
        {"bottom right corner", {986, 590}, {}, {980, 600}},
        {"right of another float", {805, 320}, {other}, {800, 320}},
        {"left of another float", {600 - 300 - 10, 270}, {other}, {300, 270}},
        {"below another float, left edges in line", {595, 455}, {other}, {600, 450}},
        {"another float far above does not pull sideways", {805, 600}, {other}, {805, 600}},
        {"the nearer of two targets wins",
         {795, 300},
         {other, QRectF(1103, 300, 100, 100)},
         {800, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatSnapOrigin(QRectF(c.proposed, size), {kScreen}, c.others), c.expected)
            << c.what;
    }
}

TEST(FloatSnapOrigin, aFloatLargerThanTheScreenSnapsItsNearerEdge) {
    const QRectF huge(QPointF(-5, -8), QSizeF(1400, 900));
    EXPECT_EQ(FloatSnapOrigin(huge, {kScreen}, {}), QPointF(0, 0));
    // The right edge is at 1275, 5 short of 1280, while the left edge is 125 outside, so x moves
    // to -120. On the vertical axis only the top, 10 away, is in reach.
    const QRectF pastRight(QPointF(-125, 10), QSizeF(1400, 900));
    EXPECT_EQ(FloatSnapOrigin(pastRight, {kScreen}, {}), QPointF(-120, 0))
        << "its right edge is the nearer one in reach";
}

TEST(FloatSnapOrigin, onTwoScreensTheSharedEdgeHoldsFromEitherSide) {
    const QSizeF size(200, 100);
    EXPECT_EQ(FloatSnapOrigin(QRectF(QPointF(1285, 300), size), {kScreen, kRightScreen}, {}),
              QPointF(1280, 300));
    // The far edge is at 1275, so it snaps to the shared edge from the left and x becomes 1280 -
    // 200 = 1080.
    EXPECT_EQ(FloatSnapOrigin(QRectF(QPointF(1075, 300), size), {kScreen, kRightScreen}, {}),
              QPointF(1080, 300));
    // The bottom is at 760, and the right screen ends at 768, so y becomes 668.
    EXPECT_EQ(FloatSnapOrigin(QRectF(QPointF(1400, 660), size), {kScreen, kRightScreen}, {}),
              QPointF(1400, 668))
        << "the right screen's bottom, not the left one's";
}

TEST(FloatQuickSizeFrame, keepsTheNearestCornerAndFitsTheScreen) {
    const QSizeF content(800, 600);
    const QSizeF minimum(80, 60);
    struct Case {
        const char* what;
        QRectF frame;
        double factor;
        QRectF expected;
    };
    // The corner held is the one nearest a screen corner. In the second row the bottom right,
    // (1200, 750), stays while the size becomes 400 x 300, giving (800, 450). In the last row the
    // top left would stay at x 500, but 500 + 800 passes 1280 by 20, so x drops to 480.
    const std::vector<Case> cases = {
        {"actual size, top left stays", {100, 50, 200, 150}, 1, {100, 50, 800, 600}},
        {"half size, bottom right stays", {1000, 600, 200, 150}, 0.5, {800, 450, 400, 300}},
        {"quarter size, top right stays", {1000, 40, 200, 150}, 0.25, {1000, 40, 200, 150}},
        {"bottom left stays", {20, 700, 80, 60}, 0.5, {20, 460, 400, 300}},
        {"pushed back inside", {500, 100, 100, 75}, 1, {480, 100, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatQuickSizeFrame(c.frame, content, c.factor, kScreen, minimum), c.expected)
            << c.what;
    }
    // A source larger than the screen: fitted at its aspect, within the screen.
    EXPECT_EQ(FloatQuickSizeFrame({10, 10, 200, 100}, QSizeF(3840, 1920), 1, kScreen, minimum),
              QRectF(0, 10, 1280, 640));
    // A tiny source never goes below the smallest float.
    EXPECT_EQ(FloatQuickSizeFrame({10, 10, 200, 150}, QSizeF(40, 30), 0.25, kScreen, minimum),
              QRectF(10, 10, 80, 60));
    EXPECT_EQ(FloatQuickSizeFrame({10, 10, 200, 150}, QSizeF(), 1, kScreen, minimum),
              QRectF(10, 10, 200, 150))
        << "no size of its own: unchanged";
}

}  // namespace
