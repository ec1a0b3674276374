// Window rows, the desktops of windows, and which windows may be offered and captured.

#include "CatalogueFixture.h"

#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// A row without a number becomes 0 and keeps its place, so it shows up in a comparison instead of
// shortening the list.
std::vector<WindowID> Numbers(const std::vector<WindowRow>& rows) {
    std::vector<WindowID> ids;
    for (const WindowRow& row : rows) {
        ids.push_back(row.number.value_or(0));
    }
    return ids;
}

// Makes a window that passes the other tests of selectability, so a row of the table fails for the
// one value it varies. Within this namespace the name hides the catalogue's global function, which
// has to be called as ::Shareable.
ShareableWindow Shareable(ProcessID pid, long long layer, QSizeF size) {
    ShareableWindow w;
    w.windowID = 77;
    w.frame = QRectF(QPointF(10, 10), size);
    w.windowLayer = layer;
    w.owningApplication = RunningApplication{pid, "app", "App"};
    return w;
}

class WindowCatalogueTest : public CatalogueTest {
  protected:
    // The base comes first because it installs the platform to which the display and its two
    // desktops, front and back, are added.
    void SetUp() override {
        CatalogueTest::SetUp();
        addDisplayWithTwoDesktops();
    }
};

TEST_F(WindowCatalogueTest, selectableWindowsTable) {
    const ProcessID own = scene().currentProcessID();
    struct Case {
        const char* what;
        ShareableWindow window;
        bool selectable;
    };
    // Only the width is infinite; position and height stay ordinary, so one bad component must be
    // enough to refuse the window.
    ShareableWindow infinite = Shareable(500, 0, QSizeF(300, 200));
    infinite.frame.setWidth(std::numeric_limits<double>::infinity());
    ShareableWindow ownerless = Shareable(500, 0, QSizeF(300, 200));
    // No owner at all, as distinct from the row whose owner has pid 0.
    ownerless.owningApplication.reset();
    // The limits are tested from both sides: levels 0 to 8 pass while -1 and 9 fail, and 32 x 28
    // passes while one point less in either direction fails.
    const Case cases[] = {
        {"ordinary", Shareable(500, 0, QSizeF(300, 200)), true},
        {"level 8", Shareable(500, 8, QSizeF(300, 200)), true},
        {"level 9", Shareable(500, 9, QSizeF(300, 200)), false},
        {"level -1", Shareable(500, -1, QSizeF(300, 200)), false},
        {"32 x 28", Shareable(500, 0, QSizeF(32, 28)), true},
        {"31 x 28", Shareable(500, 0, QSizeF(31, 28)), false},
        {"32 x 27", Shareable(500, 0, QSizeF(32, 27)), false},
        {"this process's own, however large", Shareable(own, 0, QSizeF(900, 700)), false},
        {"no owner", ownerless, false},
        {"pid 0", Shareable(0, 0, QSizeF(300, 200)), false},
        {"infinite frame", infinite, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OVSelectableWindow(c.window), c.selectable) << c.what;
    }
    EXPECT_FALSE(OVSelectableWindow(std::nullopt)) << "an absent window";
}

TEST_F(WindowCatalogueTest, availabilityOfOffScreenWindows) {
    scene().addApplication({600, "hidden.app", "Hidden", false});
    const WindowID onFront = addWindow(600, QRectF(10, 10, 300, 200), {front});
    const WindowID onBack = addWindow(601, QRectF(10, 10, 300, 200), {back});
    // Read once and handed to each call. The ASSERT guards the table, whose rows count front as
    // visible and back as not.
    const std::set<SpaceID> visible = OVVisibleSpaces();
    ASSERT_EQ(visible, std::set<SpaceID>{front});

    // Frame, level and owner keep their defaults, so the answers have to come from the identifier,
    // the on-screen flag and the two other arguments.
    auto shareable = [&](WindowID id, bool onScreen) {
        ShareableWindow w;
        w.windowID = id;
        w.isOnScreen = onScreen;
        return w;
    };
    struct Case {
        const char* what;
        ShareableWindow window;
        bool hidden;
        bool available;
    };
    // An on-screen window is available outright. One off screen needs a known desktop first, which
    // is why 0x7777, a number no window has, fails even for a hidden application. With a desktop
    // known, either a hidden application or a desktop that is not in front makes it available.
    const Case cases[] = {
        {"on screen", shareable(onFront, true), false, true},
        {"off screen on a desktop in front: minimised, not capturable now",
         shareable(onFront, false), false, false},
        {"off screen of a hidden application, even on the desktop in front",
         shareable(onFront, false), true, true},
        {"off screen on a background desktop", shareable(onBack, false), false, true},
        {"off screen on no desktop", shareable(0x7777, false), false, false},
        {"off screen on no desktop, hidden application", shareable(0x7777, false), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OVWindowIsAvailable(c.window, visible, c.hidden), c.available) << c.what;
    }
}

TEST_F(WindowCatalogueTest, desktopsOfWindowsAndRowsOfABackgroundDesktop) {
    const WindowID a = addWindow(700, QRectF(10, 10, 300, 200), {back});
    const WindowID b = addWindow(701, QRectF(50, 50, 300, 200), {back});
    // Belongs to both desktops, so it must also appear among the rows of the background one,
    // unlike window 703, which is on front alone.
    SimWindow sticky;
    sticky.pid = 702;
    sticky.bounds = QRectF(400, 400, 100, 100);
    sticky.onAllDesktops = true;
    const WindowID c = scene().addWindow(sticky);
    addWindow(703, QRectF(10, 10, 300, 200), {front});

    EXPECT_EQ(WindowSpaces(a), std::vector<SpaceID>{back});
    EXPECT_EQ(WindowSpaces(c), (std::vector<SpaceID>{front, back}));
    EXPECT_TRUE(WindowSpaces(0x7777).empty());
    // The answer keeps the order of the question, with an empty entry for the unknown window.
    // Callers can match by index; dropping the empty entry would give a the wrong desktops.
    EXPECT_EQ(WindowSpacesOfEach({c, 0x7777, a}),
              (std::vector<std::vector<SpaceID>>{{front, back}, {}, {back}}))
        << "one batched query answers as the single ones do";

    auto rows = OVRaisedWindowRows(back);
    ASSERT_TRUE(rows.has_value());
    // The latest window added comes first: c, then b, then a.
    EXPECT_EQ(Numbers(*rows), (std::vector<WindowID>{c, b, a})) << "the server's order";
    auto layout = OVRaisedWindowRows(back, true);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(Numbers(*layout), Numbers(*rows));
    EXPECT_EQ(layout->back().bounds, rows->back().bounds);
    EXPECT_FALSE(layout->back().name.has_value()) << "a layout read leaves the names out";
    EXPECT_TRUE(rows->back().name.has_value());
    // The server still places b on the desktop but gives no description of it. The rows around it
    // keep their order.
    server().undescribed = {b};
    EXPECT_EQ(Numbers(*OVRaisedWindowRows(back)), (std::vector<WindowID>{c, a}))
        << "a window the list no longer describes is dropped";

    // Counts a, b, c and the window on the front desktop.
    EXPECT_EQ(WindowGeometry().size(), 4u) << "on and off screen";
}

// Without these functions the desktops of a window are unknown, and unknown counts as not
// available, even for a hidden application. The rows are then absent rather than an empty list, so
// a caller can tell failure from an empty desktop.
TEST_F(WindowCatalogueTest, withoutDesktopFunctionsNothingOffScreenIsAvailable) {
    scene().setFunctionPresent(WindowServerFunction::CopySpacesForWindows, false);
    scene().setFunctionPresent(WindowServerFunction::CopyWindowsWithOptionsAndTags, false);
    const WindowID onBack = addWindow(601, QRectF(10, 10, 300, 200), {back});
    ShareableWindow w;
    w.windowID = onBack;
    EXPECT_TRUE(WindowSpaces(onBack).empty());
    EXPECT_FALSE(OVWindowIsAvailable(w, {front}, true));
    EXPECT_FALSE(OVRaisedWindowRows(back).has_value());
    // One entry for each window asked about, repeats included, even when nothing can be looked up.
    EXPECT_EQ(WindowSpacesOfEach({onBack, onBack}).size(), 2u);
}

TEST_F(WindowCatalogueTest, shareableAnswersOnTheMainThread) {
    addWindow(800, QRectF(10, 10, 300, 200), {front});
    struct Answer {
        bool called = false;
        bool onMain = false;
        std::optional<ShareableContent> content;
        MaybeError error;
    };
    auto ask = [] {
        // Shared with the callback, which may still arrive after ask() has stopped waiting; a
        // local variable would be gone by then.
        auto answer = std::make_shared<Answer>();
        // Asked from another thread, as the picker's work may be.
        QThread* asker = QThread::create([answer] {
            ::Shareable([answer](std::optional<ShareableContent> content, MaybeError error) {
                answer->called = true;
                answer->onMain = QThread::currentThread() == qApp->thread();
                answer->content = std::move(content);
                answer->error = std::move(error);
            });
        });
        asker->start();
        asker->wait();
        delete asker;
        // The answer comes through the main thread's event loop, which stood still during wait(),
        // so it has to be run here. The sleeps alone allow at least a second (500 x 2 ms) before
        // giving up, and the ASSERT after ask() reports a missing answer.
        for (int i = 0; i < 500 && !answer->called; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return answer;
    };

    auto answer = ask();
    ASSERT_TRUE(answer->called);
    EXPECT_TRUE(answer->onMain);
    ASSERT_TRUE(answer->content.has_value());
    EXPECT_EQ(answer->content->windows.size(), 1u);
    EXPECT_FALSE(answer->error.has_value());

    // The second ask() makes a new Answer, so nothing of the first can pass for a result. On
    // failure the content is absent and the error set, the reverse of the success above.
    scene().setShareableContentError(MakeStreamError(-3801, "The user declined."));
    answer = ask();
    ASSERT_TRUE(answer->called);
    EXPECT_TRUE(answer->onMain);
    EXPECT_FALSE(answer->content.has_value());
    ASSERT_TRUE(answer->error.has_value());
    EXPECT_EQ(answer->error->code, -3801);
}

}  // namespace
