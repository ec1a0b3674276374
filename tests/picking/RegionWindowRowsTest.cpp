// Which windows show under a dragged region: probing, splitting around windows in front, and the
// rows that may never become a source.
#include "picking/RegionWindowRows.h"

#include <gtest/gtest.h>

namespace {

constexpr ProcessID kOwn = 99;

WindowRow Row(WindowID number, QRectF bounds, ProcessID owner = 10) {
    WindowRow row;
    row.number = number;
    row.bounds = bounds;
    row.ownerPID = owner;
    row.layer = 0;
    row.alpha = 1;
    row.sharingState = 1;
    row.isOnscreen = true;
    return row;
}

std::vector<WindowID> Numbers(const std::vector<WindowRow>& rows) {
    std::vector<WindowID> numbers;
    for (const WindowRow& row : rows) {
        numbers.push_back(*row.number);
    }
    return numbers;
}

/// The search over `rows` (front to back), probing the same list.
std::vector<WindowID> Visible(const std::vector<WindowRow>& rows, const QRectF& rect,
                              RegionSearchLimits limits = {}) {
    return Numbers(RegionWindowRows(
        rows, rect, kOwn, [&](const QPointF& p) { return TopmostWindowAt(rows, p); }, limits));
}

TEST(RegionWindowRowsTest, findsWindowsThatShowThroughAndDropsCoveredOnes) {
    const WindowRow front = Row(1, QRectF(0, 0, 300, 200));
    const WindowRow partly = Row(2, QRectF(200, 100, 300, 200));
    const WindowRow hidden = Row(3, QRectF(20, 20, 100, 100));
    EXPECT_EQ(Visible({front, partly, hidden}, QRectF(0, 0, 600, 400)),
              (std::vector<WindowID>{1, 2}));
    EXPECT_TRUE(Visible({front, partly}, QRectF(700, 500, 50, 50)).empty()) << "background only";
}

TEST(RegionWindowRowsTest, splitsAroundTheLargestCoverToFindAThinGap) {
    // Window 3 shows only through a 10-point band that no probe of the whole region hits.
    const std::vector<WindowRow> rows{Row(1, QRectF(0, 0, 200, 28)), Row(2, QRectF(0, 38, 200, 62)),
                                      Row(3, QRectF(0, 0, 200, 100))};
    EXPECT_EQ(Visible(rows, QRectF(0, 0, 200, 100)), (std::vector<WindowID>{1, 2, 3}));
}

TEST(RegionWindowRowsTest, rowsThatCanNeverBeSources) {
    const QRectF region(0, 0, 400, 300);
    struct Case {
        const char* what;
        WindowRow row;
    };
    WindowRow refused = Row(1, QRectF(0, 0, 100, 100));
    refused.sharingState = 0;
    WindowRow high = Row(1, QRectF(0, 0, 100, 100));
    high.layer = 9;
    WindowRow desktop = Row(1, QRectF(0, 0, 100, 100));
    desktop.layer = -1;
    WindowRow clear = Row(1, QRectF(0, 0, 100, 100));
    clear.alpha = 0;
    const Case cases[] = {
        {"capture refused", refused},
        {"31 points wide", Row(1, QRectF(0, 0, 31, 100))},
        {"27 points high", Row(1, QRectF(0, 0, 100, 27))},
        {"layer 9", high},
        {"layer below 0", desktop},
        {"our own window", Row(1, QRectF(0, 0, 100, 100), kOwn)},
        {"no owner", Row(1, QRectF(0, 0, 100, 100), 0)},
        {"fully transparent", clear},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Visible({c.row}, region).empty()) << c.what;
    }
    // A refused window still hides the window behind it.
    EXPECT_TRUE(Visible({refused, Row(2, QRectF(10, 10, 50, 50))}, region).empty());
    EXPECT_EQ(Visible({refused, Row(2, QRectF(50, 50, 100, 100))}, region),
              (std::vector<WindowID>{2}));
}

TEST(RegionWindowRowsTest, theSearchStaysWithinItsProbeBudget) {
    // Many thin windows in front: every probe hits another one, so pieces keep splitting.
    std::vector<WindowRow> rows;
    for (WindowID i = 1; i <= 60; ++i) {
        rows.push_back(Row(i, QRectF(0, double(i - 1) * 5, 400, 5), kOwn));
    }
    rows.push_back(Row(100, QRectF(0, 0, 400, 300)));
    int asked = 0;
    const RegionSearchLimits limits{64, 50};
    const auto found = RegionWindowRows(
        rows, QRectF(0, 0, 400, 300), kOwn,
        [&](const QPointF& p) {
            ++asked;
            return TopmostWindowAt(rows, p);
        },
        limits);
    EXPECT_LE(asked, 50);
    EXPECT_TRUE(found.empty());
}

}  // namespace
