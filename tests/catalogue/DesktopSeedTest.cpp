// The desktop seed: which windows of a desktop are drawn, back to front, and when no seed can
// be trusted.

#include "CatalogueFixture.h"

#include "catalogue/DesktopSeed.h"
#include "catalogue/Spaces.h"

#include <QUrl>

namespace {

// The parts of a seed entry that the tests compare as a whole; frame and pid are checked
// separately.
struct Item {
    WindowID id;
    int still;
    long long level;
    // Lets EXPECT_EQ compare whole vectors, so a wrong order fails as well as a wrong entry.
    bool operator==(const Item&) const = default;
};

// Reads the entries in the seed's own order. A missing key does not fail here: it reads as an
// empty list or as 0.
std::vector<Item> Items(const QVariantMap& seed) {
    std::vector<Item> items;
    for (const QVariant& v : seed.value(QStringLiteral("items")).toList()) {
        const QVariantMap item = v.toMap();
        items.push_back({WindowID(item.value(QStringLiteral("id")).toULongLong()),
                         item.value(QStringLiteral("still")).toInt(),
                         item.value(QStringLiteral("level")).toLongLong()});
    }
    return items;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Item; without it a mismatch would print raw bytes.
void PrintTo(const Item& i, std::ostream* os) {
    *os << "{" << i.id << ", still " << i.still << ", level " << i.level << "}";
}

// Every test starts with `front` showing on a 1440 x 900 display at the origin, `back` behind it,
// and a wallpaper set.
class DesktopSeedTest : public CatalogueTest {
  protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        addDisplayWithTwoDesktops();
        scene().setDesktopPicture(display, QUrl::fromLocalFile(QStringLiteral("/tmp/sea.png")));
    }
    // Marks the window as on all desktops instead of listing any, which is the property that makes
    // it a still picture in a front seed.
    WindowID addSticky(ProcessID pid, const QRectF& bounds) {
        SimWindow w;
        w.pid = pid;
        w.bounds = bounds;
        w.onAllDesktops = true;
        return scene().addWindow(w);
    }
};

TEST_F(DesktopSeedTest, frontDesktopListsItsWindowsBackToFrontWithWallpaper) {
    const WindowID below = addWindow(100, QRectF(0, 0, 1440, 900), {front}, -1);
    const WindowID editor = addWindow(101, QRectF(100, 100, 600, 400), {front});
    const WindowID sticky = addSticky(102, QRectF(1000, 50, 300, 200));
    // Only a 40 x 100 corner lies on the display, yet that is enough for the window to be listed.
    const WindowID grazing = addWindow(103, QRectF(1400, 800, 300, 300), {front});
    addWindow(104, QRectF(200, 200, 300, 300), {back});  // not on screen
    // Belongs to the process running the test, so it is left out although it is ordinary and
    // visible.
    addWindow(scene().currentProcessID(), QRectF(300, 300, 300, 200), {front});
    const WindowID invisible = addWindow(105, QRectF(300, 300, 300, 200), {front});
    scene().editWindow(invisible, [](SimWindow& w) { w.alpha = 0; });
    const WindowID refusing = addWindow(106, QRectF(300, 300, 300, 200), {front});
    scene().editWindow(refusing, [](SimWindow& w) { w.sharingState = 0; });
    // One level above the limit is left out, while the next window, exactly at the limit, is kept.
    addWindow(107, QRectF(300, 300, 300, 200), {front}, kStatusWindowLevel + 1);
    const WindowID atStatus = addWindow(108, QRectF(0, 0, 1440, 24), {front}, kStatusWindowLevel);

    const std::optional<QVariantMap> seed = OVDesktopSeed(display, front);
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(seed->value("display").toUInt(), display);
    EXPECT_EQ(seed->value("space").toULongLong(), front);
    EXPECT_EQ(seed->value("background").toInt(), 0);
    EXPECT_EQ(seed->value("wallpaper").toUrl(), QUrl::fromLocalFile("/tmp/sea.png"));
    // `still` is 1 for the window at level -1 and for the all-desktop one, and 0 for the rest,
    // including the one at status level.
    EXPECT_EQ(Items(*seed), (std::vector<Item>{{below, 1, -1},
                                               {editor, 0, 0},
                                               {sticky, 1, 0},
                                               {grazing, 0, 0},
                                               {atStatus, 0, kStatusWindowLevel}}))
        << "back-most first; below-normal and all-desktop windows are still pictures; "
           "invisible, refusing, above-status and own windows are left out";
    const QVariantMap first = seed->value("items").toList().front().toMap();
    EXPECT_EQ(first.value("frame").toRectF(), QRectF(0, 0, 1440, 900));
    EXPECT_EQ(first.value("pid").toLongLong(), 100);
}

TEST_F(DesktopSeedTest, backgroundDesktopKeepsOnlyItsOwnWindowsAndNoWallpaper) {
    const WindowID mine = addWindow(200, QRectF(100, 100, 600, 400), {back});
    const WindowID wallpaperLike = addWindow(201, QRectF(0, 0, 1440, 900), {back}, -1);
    addSticky(202, QRectF(1000, 50, 300, 200));
    addWindow(203, QRectF(100, 100, 600, 400), {front});
    // Starts at x = 2000, beyond the display's right edge at 1440, though it is on the requested
    // desktop.
    const WindowID elsewhere = addWindow(204, QRectF(2000, 100, 300, 200), {back});

    const std::optional<QVariantMap> seed = OVDesktopSeed(display, back);
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(seed->value("background").toInt(), 1);
    EXPECT_FALSE(seed->contains("wallpaper"));
    // The level -1 window was added second but comes first, because a lower level lies further
    // back.
    EXPECT_EQ(Items(*seed), (std::vector<Item>{{wallpaperLike, 1, -1}, {mine, 0, 0}}))
        << "the all-desktop window and the window off this display are left out";
    (void)elsewhere;

    // The same desktop gave a seed just above, so the refusal comes from the animation alone.
    scene().setDisplayAnimating(display, true);
    EXPECT_FALSE(OVDesktopSeed(display, back).has_value()) << "a sliding display";
}

TEST_F(DesktopSeedTest, gatesRefuseAtOnce) {
    addWindow(300, QRectF(100, 100, 600, 400), {front});
    // Proves that this setup yields a seed, so each refusal below is due to the one thing changed.
    ASSERT_TRUE(OVDesktopSeed(display, front).has_value());
    EXPECT_FALSE(OVDesktopSeed(display, 0).has_value());
    EXPECT_FALSE(OVDesktopSeed(display, 0x999).has_value()) << "no such background desktop";

    for (SimSessionState state :
         {SimSessionState::Locked, SimSessionState::NotOnConsole, SimSessionState::None}) {
        scene().setSessionState(state);
        EXPECT_FALSE(OVDesktopSeed(display, front).has_value()) << int(state);
    }
    // The session is made available again first, so that the last refusal can only come from the
    // capture permission.
    scene().setSessionState(SimSessionState::Available);
    scene().setCaptureAllowed(false);
    EXPECT_FALSE(OVDesktopSeed(display, front).has_value()) << "capture not granted";
}

TEST_F(DesktopSeedTest, midSwitchListsAreNotTrusted) {
    // The server already names `back` as in front while the list still shows `front`'s windows.
    const WindowID old = addWindow(400, QRectF(100, 100, 600, 400), {front});
    QVariantMap current{{"ManagedSpaceID", qulonglong(back)}, {"type", 0}};
    QVariantMap display_{
        {"Display Identifier", "Main"},
        {"Current Space", current},
        {"Spaces",
         QVariantList{QVariantMap{{"ManagedSpaceID", qulonglong(front)}, {"type", 0}}, current}}};
    // Only the reported desktop list changes; the window itself stays on `front`, which produces
    // the contradiction.
    scene().setManagedDisplaySpacesOverride(QVariantList{display_});
    EXPECT_FALSE(OVDesktopSeed(display, back).has_value())
        << "the only ordinary window centred here belongs to another desktop";

    // A window that only grazes the display does not take part in that check.
    scene().setWindowBounds(old, QRectF(1300, 100, 600, 400));
    std::optional<QVariantMap> seed = OVDesktopSeed(display, back);
    ASSERT_TRUE(seed.has_value());
    // The seed exists but is empty, since the remaining window is not on `back`.
    EXPECT_TRUE(Items(*seed).empty());
}

TEST_F(DesktopSeedTest, aSwitchDuringTheScanVoidsTheSeed) {
    addWindow(500, QRectF(100, 100, 600, 400), {front});
    addWindow(501, QRectF(100, 100, 600, 400), {back});
    // The hook runs inside the desktop query, so the switch lands after the scan has begun and
    // before it ends.
    server().beforeSpacesForWindows = [this] { scene().switchToDesktop(back); };
    EXPECT_FALSE(OVDesktopSeed(display, front).has_value());
    EXPECT_EQ(server().spacesQueries, 1) << "one desktop query for all windows of the scan";

    // The first call left `back` in front. This scan therefore starts with `front` behind and ends
    // with it in front, so a check made only at the end would miss the change.
    server().beforeSpacesForWindows = [this] { scene().switchToDesktop(front); };
    EXPECT_FALSE(OVDesktopSeed(display, front).has_value()) << "in front again only at the end";
}

}  // namespace
