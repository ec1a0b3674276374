// The plain layout and decision functions of the main window, the home view, the status item and
// the appearance.

#include "core/TestDefaults.h"
#include "ui/Appearance.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowGeometry.h"
#include "ui/OVHome.h"
#include "ui/StatusItem.h"

#include <gtest/gtest.h>

namespace {

// Feeds fixed sizes and settings to functions that return plain values and compares the results
// with numbers worked out by hand, so a wrong constant or threshold shows up without a window. The
// cases sit on both sides of each limit, such as 679 and 680. The later tests turn from geometry
// to choices: page titles, the status item's text and the appearance mode.
TEST(FitDocument, marginIs26Below680And64From680) {
    struct Case {
        int width;
        int margin;
        int contentWidth;
    };
    // The content is the width less both margins: 679 - 52 = 627 and 680 - 128 = 552, so it gets
    // narrower as the margin steps up. At 150 the result would be 98, and the minimum of 160
    // applies instead.
    const std::vector<Case> cases = {
        {679, 26, 627}, {680, 64, 552}, {808, 64, 680}, {300, 26, 248}, {150, 26, 160}};
    for (const Case& c : cases) {
        const DocumentFit fit = FitDocument(QSize(c.width, 500), {100});
        EXPECT_EQ(fit.margin, c.margin) << c.width;
        EXPECT_EQ(fit.content, QRect(c.margin, 18, c.contentWidth, 100)) << c.width;
        // The document has its own minimum of 200, so the 150 wide case still gives 200, which
        // holds the 26 margin and the 160 content.
        EXPECT_EQ(fit.document.width(), std::max(c.width, 200)) << c.width;
    }
}

TEST(FitDocument, stacksHeightsWithSpacingAndGrowsPastTheVisibleHeight) {
    // 312 + 13 + 41 + 13 + (0 counts as 1) + 13 = 393; content drops the last spacing.
    const DocumentFit fit = FitDocument(QSize(700, 300), {312, 41, 0});
    EXPECT_EQ(fit.content.height(), 380);
    // 433 is more than the 300 visible, so the document takes the stacked height, while its width
    // stays at the visible 700.
    EXPECT_EQ(fit.document, QSize(700, 40 + 393));
}

TEST(FitDocument, emptyPageFillsTheVisibleAreaWithAContentHeightOf1) {
    const DocumentFit fit = FitDocument(QSize(808, 606), {});
    EXPECT_EQ(fit.document, QSize(808, 606));
    // With no heights to stack, the content keeps a height of 1 instead of 0.
    EXPECT_EQ(fit.content.height(), 1);
}

TEST(MainWindowGeometry, placesTheFrameAroundTheSidebar) {
    MainWindowParts parts;
    parts.heading = QSize(100, 20);
    parts.newButton = QSize(120, 30);
    parts.footer = QSize(200, 16);
    parts.resident = QSize(100, 14);
    parts.version = QSize(30, 10);
    const MainWindowFrames open = MainWindowGeometry(QSize(1020, 720), kSidebarWidth, parts);
    EXPECT_EQ(open.sidebar, QRect(0, 0, 212, 720));
    EXPECT_EQ(open.nav.topLeft(), QPoint(20, 76));
    // Starts at the sidebar's right edge and takes the remaining width, 1020 - 212 = 808. Of the
    // 720 height, 65 is left above and 49 below.
    EXPECT_EQ(open.scroll, QRect(212, 65, 808, 606));
    EXPECT_EQ(open.heading.topLeft(), QPoint(234, 18));
    // The heading's middle is 18 + 10 = 28 and the button's is 13 + 15 = 28. Its right edge, 890 +
    // 120 = 1010, stays 10 inside the window.
    EXPECT_EQ(open.newButton, QRect(890, 13, 120, 30));  // centred on the heading
    EXPECT_EQ(open.sidebarButton.left(), 174);
    // Centred under the page area and not the whole window: (808 - 200) / 2 = 304.
    EXPECT_EQ(open.footer, QRect(212 + 304, 685, 200, 16));
    EXPECT_EQ(open.resident, QRect(23, 679, 100, 14));
    // Ends at 192, 20 before the sidebar's edge, and shares its vertical middle, 686, with the
    // resident text.
    EXPECT_EQ(open.version, QRect(162, 681, 30, 10));

    const MainWindowFrames collapsed = MainWindowGeometry(QSize(1020, 720), 0, parts);
    EXPECT_EQ(collapsed.scroll, QRect(0, 65, 1020, 606));
    // The heading keeps its distance of 22 from the page area's left edge, which is now 0 instead
    // of 212.
    EXPECT_EQ(collapsed.heading.left(), 22);
}

TEST(Pages, indicesOutside0To5ShowAbout) {
    ScopedTestDefaults settings;
    const std::vector<std::pair<qint64, const char*>> cases = {
        {0, "My floats"}, {1, "Preferences"}, {2, "Shortcuts"}, {3, "Experimental"},
        {4, "About"},     {5, "User guide"},  {9, "About"},     {-1, "About"}};
    for (const auto& [page, title] : cases) {
        EXPECT_EQ(PageTitle(page), QString::fromUtf8(title)) << page;
    }
    // The order shown in the sidebar differs from the page indices, so a position in the sidebar
    // must not be used as a page index.
    EXPECT_EQ(SidebarPageOrder(), (std::vector<qint64>{0, 2, 5, 3, 1, 4}));
}

TEST(HomeView, headlineIs19Below640And23From640) {
    // 639.5 shows that a fractional width is compared as it is and not rounded up to 640 first.
    for (const auto& [width, size] :
         std::vector<std::pair<double, int>>{{639.5, 19}, {400, 19}, {640, 23}, {900, 23}}) {
        EXPECT_EQ(HomeHeadlineSize(width), size) << width;
    }
}

TEST(HomeView, illustrationsShrinkOnlyBelow680) {
    // The scale is the width over 680, here 340 / 680, and is capped at 1 for wider views.
    EXPECT_DOUBLE_EQ(HomeIllustrationScale(340), 0.5);
    EXPECT_DOUBLE_EQ(HomeIllustrationScale(680), 1.0);
    EXPECT_DOUBLE_EQ(HomeIllustrationScale(1000), 1.0);
}

TEST(HomeView, twoCardsFillTheWidthWithA12PointGap) {
    // Each card takes (700 - 12) / 2 = 344, and the second starts at 344 + 12 = 356.
    const std::vector<QRectF> frames = HomeCardFrames(700, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], QRectF(0, 199, 344, 96));
    EXPECT_EQ(frames[1], QRectF(356, 199, 344, 96));
}

TEST(StatusItemDecision, presentExactlyWhileTheIconIsNotHidden) {
    ScopedTestDefaults settings;
    // The first argument is the hide setting and the second is whether a tray host exists. Hiding
    // wins: even with a host there is no item and no sidebar text.
    const StatusItemDecision hidden = DecideStatusItem(true, true);
    EXPECT_FALSE(hidden.present);
    EXPECT_FALSE(hidden.resident.has_value());

    const StatusItemDecision shown = DecideStatusItem(false, true);
    EXPECT_TRUE(shown.present);
    EXPECT_EQ(shown.resident, QStringLiteral("●   Menu bar active"));

    // Without a tray host the item still exists (it shows when a host starts) but says so.
    const StatusItemDecision noTray = DecideStatusItem(false, false);
    EXPECT_TRUE(noTray.present);
    EXPECT_EQ(noTray.resident, QStringLiteral("No system tray"));
}

TEST(Appearance, settingValues) {
    EXPECT_EQ(AppearanceModeFor(QStringLiteral("auto")), AppearanceMode::Auto);
    EXPECT_EQ(AppearanceModeFor(QStringLiteral("light")), AppearanceMode::Light);
    // The match is exact, so "Light" with a capital is not the light setting. Values that are not
    // recognised fall back to dark.
    for (const char* other : {"dark", "Light", "", "sepia"}) {
        EXPECT_EQ(AppearanceModeFor(QString::fromLatin1(other)), AppearanceMode::Dark) << other;
    }
}

}  // namespace
