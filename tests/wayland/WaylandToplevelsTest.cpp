/*
 * Checks the book that turns a compositor's window events into a stable list, and the steps that
 * make shareable windows, table rows and platform abilities out of it. Events for a window are
 * collected under its ID and show in the list only after its done event, while naming or removing
 * an output takes effect at once. The calls that can alter the list return whether they did. Later
 * tests feed hand-built windows and outputs straight into the conversions, without the book.
 */
#include "platform/Platform.h"
#include "platform/wayland/WaylandToplevels.h"

#include <gtest/gtest.h>

namespace {

// Numbers under which the book knows the outputs; windows enter and leave by number, the list
// shows names.
constexpr quint32 kLeft = 7;
constexpr quint32 kRight = 9;

// A list whose two outputs are named, as the compositor names them on binding.
class WaylandToplevelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        book.setOutputName(kLeft, QStringLiteral("DP-1"));
        book.setOutputName(kRight, QStringLiteral("DP-2"));
    }
    // Plays the events of a new window up to its first done, so the window is listed when this
    // returns. Without that done the title, app ID and output would stay pending.
    WindowID open(const QString& title, const QString& appId, quint32 output = kLeft) {
        const WindowID id = book.add();
        book.setTitle(id, title);
        book.setAppId(id, appId);
        book.enterOutput(id, output);
        book.done(id);
        return id;
    }
    // Keeps the order of the list, so the tests can compare order as well as content.
    QStringList titles() const {
        QStringList listed;
        for (const WaylandToplevel& t : book.list()) {
            listed << t.title;
        }
        return listed;
    }

    WaylandToplevels book;
};

WaylandOutput Output(const QString& name, QRectF geometry) {
    WaylandOutput o;
    o.name = name;
    o.geometry = geometry;
    return o;
}

}  // namespace

TEST_F(WaylandToplevelsTest, aHandleIsListedFromItsFirstDoneAndChangesWaitForTheNext) {
    const WindowID id = book.add();
    book.setTitle(id, QStringLiteral("Draft"));
    book.setAppId(id, QStringLiteral("org.example.Editor"));
    EXPECT_TRUE(book.list().empty()) << "not listed before its first done";
    // True means that the list changed, here because the window appeared in it.
    EXPECT_TRUE(book.done(id));
    ASSERT_EQ(book.list().size(), 1u);
    EXPECT_EQ(book.list()[0].title, QStringLiteral("Draft"));
    EXPECT_EQ(book.list()[0].appId, QStringLiteral("org.example.Editor"));

    book.setTitle(id, QStringLiteral("Draft — saved"));
    book.setState(id, true, false);
    EXPECT_EQ(book.list()[0].title, QStringLiteral("Draft")) << "a change waits for its done";
    EXPECT_FALSE(book.list()[0].activated);
    EXPECT_TRUE(book.done(id));
    EXPECT_EQ(book.list()[0].title, QStringLiteral("Draft — saved"));
    EXPECT_TRUE(book.list()[0].activated);
    // Nothing was pending, so a caller going by the result has no reason to refresh.
    EXPECT_FALSE(book.done(id)) << "a done without changes changes nothing";
}

TEST_F(WaylandToplevelsTest, aClosedHandleIsRemovedAndIdsAreNeverReused) {
    const WindowID first = open(QStringLiteral("One"), QStringLiteral("one"));
    const WindowID second = open(QStringLiteral("Two"), QStringLiteral("two"));
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(book.close(first));
    EXPECT_EQ(titles(), QStringList{"Two"});
    EXPECT_FALSE(book.close(first)) << "closed once";
    book.setTitle(first, QStringLiteral("late"));  // events of a closed handle are ignored
    // The late title neither brings the closed window back nor counts as a change.
    EXPECT_FALSE(book.done(first));

    const WindowID third = open(QStringLiteral("Three"), QStringLiteral("three"));
    // A caller that still holds the ID of a closed window can therefore not reach a newer window
    // through it.
    EXPECT_GT(third, second) << "a new handle never takes a closed one's id";
    EXPECT_EQ(titles(), (QStringList{"Two", "Three"}));

    const WindowID unlisted = book.add();
    // The result tells whether the list changed, not whether the ID was known.
    EXPECT_FALSE(book.close(unlisted)) << "closed before its first done: never listed";
}

TEST_F(WaylandToplevelsTest, outputsFollowEnterLeaveNamesAndRemoval) {
    const WindowID id = open(QStringLiteral("Wide"), QStringLiteral("wide"), kLeft);
    book.enterOutput(id, kRight);
    book.done(id);
    EXPECT_EQ(book.list()[0].outputs, (QStringList{"DP-1", "DP-2"}));
    book.leaveOutput(id, kLeft);
    book.done(id);
    EXPECT_EQ(book.list()[0].outputs, QStringList{"DP-2"});

    // No done follows: losing an output changes the listed window directly. DP-2 was the only one
    // left, so its outputs become empty.
    EXPECT_TRUE(book.removeOutput(kRight));
    EXPECT_TRUE(book.list()[0].outputs.isEmpty());

    // An output named only after the window entered it.
    constexpr quint32 kLate = 11;
    // The number has no name yet, so the list shows nothing for it, but the book remembers that
    // the window is there.
    book.enterOutput(id, kLate);
    book.done(id);
    EXPECT_TRUE(book.list()[0].outputs.isEmpty());
    // Naming the output fills in the windows already on it, again without a done, and returns true
    // because the list changed.
    EXPECT_TRUE(book.setOutputName(kLate, QStringLiteral("HDMI-A-1")));
    EXPECT_EQ(book.list()[0].outputs, QStringList{"HDMI-A-1"});
}

TEST(WaylandShareableWindows, framesFromTheOutputActiveFirstAndOwnWindowsMarked) {
    // The IDs rise from 1 to 5 in the order the windows were opened, which the expected order
    // below relies on.
    WaylandToplevel old{1, "Old", "org.example.Old", false, false, {"DP-2"}};
    WaylandToplevel active{2, "Active", "org.gnome.Nautilus", true, false, {"DP-1", "DP-2"}};
    WaylandToplevel hidden{3, "Hidden", "", false, true, {"DP-1"}};
    // GONE-1 is not among the outputs passed in, so no frame can be found for this window.
    WaylandToplevel nowhere{4, "Nowhere", "nowhere", false, false, {"GONE-1"}};
    WaylandToplevel own{5, "Float", "local.ovpane.Overpane", false, false, {"DP-1"}};
    const std::vector<WaylandOutput> outputs{Output("DP-1", {0, 0, 1920, 1080}),
                                             Output("DP-2", {1920, 0, 1280, 1024})};
    // The app ID and 42 stand for the application itself: a window with that app ID gets 42 as its
    // process.
    const std::vector<ShareableWindow> windows = WaylandShareableWindows(
        {old, active, hidden, nowhere, own}, outputs, QStringLiteral("local.ovpane.Overpane"), 42);

    std::vector<WindowID> order;
    for (const ShareableWindow& w : windows) {
        order.push_back(w.windowID);
    }
    // Window 2 leads because it is active; the rest follow by falling ID, minimized and unplaced
    // ones included.
    EXPECT_EQ(order, (std::vector<WindowID>{2, 5, 4, 3, 1})) << "active first, then newest";
    const ShareableWindow& a = windows[0];
    EXPECT_EQ(a.title, QStringLiteral("Active"));
    EXPECT_TRUE(a.isActive);
    EXPECT_TRUE(a.isOnScreen);
    // A toplevel carries no geometry of its own, so the frame is the whole rectangle of an output.
    // This window is on both, and DP-1 comes first in its list.
    EXPECT_EQ(a.frame, QRectF(0, 0, 1920, 1080)) << "the first output it entered";
    ASSERT_TRUE(a.owningApplication);
    EXPECT_EQ(a.owningApplication->bundleIdentifier, QStringLiteral("org.gnome.Nautilus"));
    // The name shown is the last dotted part of the app ID.
    EXPECT_EQ(a.owningApplication->applicationName, QStringLiteral("Nautilus"));
    EXPECT_EQ(a.owningApplication->processID, 0) << "the compositor names no process";
    EXPECT_EQ(windows[1].owningApplication->processID, 42) << "our own window";
    EXPECT_TRUE(windows[2].frame.isEmpty()) << "on no known output: no frame";
    EXPECT_FALSE(windows[2].isOnScreen);
    EXPECT_FALSE(windows[3].isOnScreen) << "minimized";
    EXPECT_EQ(windows[4].frame, QRectF(1920, 0, 1280, 1024));

    // Rows keep the order of the windows, so the indexes below match those above.
    const std::vector<WindowRow> rows = WaylandWindowRows(windows);
    ASSERT_EQ(rows.size(), windows.size());
    EXPECT_EQ(rows[0].number, WindowID(2));
    EXPECT_EQ(rows[0].name, QStringLiteral("Active"));
    EXPECT_EQ(rows[0].bounds, QRectF(0, 0, 1920, 1080));
    // Process 0 means unknown and becomes an unset owner instead of a process numbered 0.
    EXPECT_FALSE(rows[0].ownerPID);
    EXPECT_EQ(rows[1].ownerPID, ProcessID(42));
    // In the same way an empty frame becomes unset bounds.
    EXPECT_FALSE(rows[2].bounds);
}

TEST(WaylandToplevelAbilities, windowCardsNeedAListAndAPortalThatSharesWindows) {
    struct Case {
        const char* listing;
        bool portalWindows;
        bool windows;
    };
    // Neither half is enough: a list without portal windows could not be shared from, and a portal
    // without a list gives nothing to show as cards.
    for (const Case& c :
         {Case{"", false, false}, Case{"", true, false}, Case{"foreign-toplevel", false, false},
          Case{"foreign-toplevel", true, true}}) {
        const PlatformAbilities a =
            PortalDesktopAbilities(QString::fromLatin1(c.listing), c.portalWindows);
        SCOPED_TRACE(std::string(c.listing) + (c.portalWindows ? " portal windows" : ""));
        EXPECT_EQ(a.windows, c.windows);
        EXPECT_EQ(a.windowsThroughSystemDialog, c.windows);
        // The name of the listing is reported even where windows stay off.
        EXPECT_EQ(a.windowList, QString::fromLatin1(c.listing));
        EXPECT_FALSE(a.applications);
        // Sharing displays does not depend on either input.
        EXPECT_EQ(a.displays, PortalMonitorAbilities().displays);
    }
}
