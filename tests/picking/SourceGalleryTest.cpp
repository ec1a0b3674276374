// The source gallery: window order, cards and chips, choosing and cancelling, its layout, and the
// preview captures it runs against the simulated capture service.

#include "capture/CaptureFixture.h"
#include "core/ElidedLabel.h"
#include "core/OVSource.h"
#include "picking/GalleryArrangement.h"
#include "picking/GalleryPreviewScheduler.h"
#include "picking/GalleryWindowOrder.h"
#include "picking/OVGalleryFilter.h"
#include "picking/OVGalleryGrid.h"
#include "picking/OVSourceGallery.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Checks the source gallery in two layers: first the ordering, layout and preview scheduling as
// plain functions and objects, then the whole gallery over a simulated scene. Gallery tests fill
// the scene, call makeGallery to hand over its content, and usually showWindow, which starts the
// preview captures. Results are read from cards, labels and the recorded `chosen` and `cancels`.
// Scene captures answer later, so images are checked only after settling, and retry times are
// reached by advancing the fixture's clock. The plain windows built here use their window ID as
// process ID too.
ShareableWindow Window(WindowID id, const QString& app, const QString& title) {
    ShareableWindow window;
    window.windowID = id;
    window.title = title;
    window.owningApplication = RunningApplication{ProcessID(id), QString(), app};
    return window;
}

TEST(GalleryWindowOrder, ListedByStackingThenUnlistedByTitle) {
    const std::vector<ShareableWindow> windows = {
        Window(1, "Zed", "doc 10"), Window(2, "Zed", "doc 9"), Window(3, "Alpha", "b"),
        Window(4, "Alpha", "a"),    Window(5, "alpha", "c"),   Window(6, "Mid", "x"),
    };
    // 6 and 3 are listed (6 in front); the rest follow by "App · Title", case ignored and
    // digits by value.
    std::vector<WindowID> order;
    // 99 matches no window and is passed over. The unlisted ones compare as "Alpha · a", "alpha ·
    // c", "Zed · doc 9" and "Zed · doc 10", which gives 4, 5, 2, 1.
    for (const ShareableWindow& w : GalleryWindowOrder(windows, {6, 99, 3})) {
        order.push_back(w.windowID);
    }
    EXPECT_EQ(order, (std::vector<WindowID>{6, 3, 4, 5, 2, 1}));
    EXPECT_LT(CompareGalleryNames("Doc 9", "doc 10"), 0);
    // Leading zeros do not count: 007 is 7, which comes before 8, and the "b" is never reached.
    EXPECT_LT(CompareGalleryNames("file 007", "File 8b"), 0);
    EXPECT_GT(CompareGalleryNames("beta", "Alpha 2"), 0);
    // A name that is the beginning of another comes first.
    EXPECT_LT(CompareGalleryNames("App", "App 2"), 0);
}

// One content size with the values that cannot be written as a simple offset; the remaining
// expectations are computed from D, F and the size.
struct LayoutCase {
    QSizeF content;
    double desktopStrip;  // D
    double filterStrip;   // F
    QRectF windowScroll;
    // Left edges of the bottom row, placed from the right. At width 940, select is 920 - 85 = 835,
    // cancel 835 - 6 - 71 = 758 and region 758 - 8 - 138 = 612.
    double selectX, cancelX, regionX;
};

TEST(GalleryLayout, FollowsTheContentSizeWithClampedStrips) {
    // Heading 120.3 wide, count text 7.2, buttons fitted at 130 / 60 / 70.
    const std::vector<LayoutCase> cases = {
        {{940, 664}, 141, 65, QRectF(20, 331, 900, 276), 835, 758, 612},
        {{550, 450}, 95, 53, QRectF(20, 273, 510, 120), 445, 368, 222},   // F 44 -> 53
        {{980, 712}, 147, 65, QRectF(20, 337, 940, 318), 875, 798, 652},  // D 151, F 70 clamp
    };
    for (const LayoutCase& c : cases) {
        // The cases share the same expectations, so a failure needs the width to tell which one it
        // was.
        SCOPED_TRACE(c.content.width());
        const double W = c.content.width(), H = c.content.height(), D = c.desktopStrip,
                     F = c.filterStrip;
        const GalleryArrangement a = LayOutGallery(c.content, 3, 120.3, 7.2, {130, 60, 70});
        EXPECT_EQ(a.targetHeading, QRectF(20, 12, W - 40, 21));
        EXPECT_EQ(a.targetScroll, QRectF(20, 39, W - 40, D));
        // The target strip ends at 39 + D, and the divider leaves 8 points below it. Everything
        // further down moves with D, and from the second divider to the window list with F as
        // well.
        EXPECT_EQ(a.divider1, QRectF(20, 47 + D, W - 40, 1));
        EXPECT_EQ(a.appHeading, QRectF(20, 56 + D, W - 40, 21));
        EXPECT_EQ(a.filterScroll, QRectF(20, 80 + D, W - 40, F));
        EXPECT_EQ(a.divider2, QRectF(20, 88 + D + F, W - 40, 1));
        EXPECT_EQ(a.windowHeading, QRectF(20, 98 + D + F, 130, 21));
        // The heading ends at 150 and a gap of 8 follows. The count ends at 182, so the scope
        // starts at 190 and runs to the right margin at W - 20.
        EXPECT_EQ(a.count, QRectF(158, 100 + D + F, 24, 17));
        EXPECT_EQ(a.scope, QRectF(190, 98 + D + F, W - 210, 21));
        // The list starts 27 below the window heading's top, as in 98 + 141 + 65 + 27 = 331, and
        // ends 57 above the bottom: 664 - 57 - 331 = 276.
        EXPECT_EQ(a.windowScroll, c.windowScroll);
        EXPECT_EQ(a.divider3, QRectF(0, H - 52, W, 1));
        EXPECT_EQ(a.selectButton, QRectF(c.selectX, H - 41, 85, 31));
        EXPECT_EQ(a.cancelButton, QRectF(c.cancelX, H - 41, 71, 31));
        EXPECT_EQ(a.regionButton, QRectF(c.regionX, H - 41, 138, 31));
        // Takes what is left of the region button, from the margin at 20 to 8 points before the
        // button.
        EXPECT_EQ(a.summary, QRectF(20, H - 35, c.regionX - 28, 19));
    }
    // Wide texts widen the count and the buttons.
    const GalleryArrangement wide = LayOutGallery({940, 664}, 1, 100, 30.5, {100, 80, 90});
    // A text of 7.2 stayed at 24 above, so 24 acts as a minimum and only a longer text widens the
    // count.
    EXPECT_EQ(wide.count.width(), 39);
    EXPECT_EQ(wide.selectButton, QRectF(820, 623, 100, 31));
    EXPECT_EQ(wide.cancelButton.x(), 820 - 6 - 86);

    const FilterStripLayout few = LayOutFilterStrip(3, {900, 65});
    // Three chips need just 261 points, but the strip never gets narrower than the view that holds
    // it.
    EXPECT_EQ(few.size, QSizeF(900, 65));
    // Chips are 83 wide with gaps of 6, so the third starts at 2 × 89 = 178.
    EXPECT_EQ(few.chips[2], QRectF(178, 0, 83, 65));
    // 12 × 83 + 11 × 6 = 1062, wider than the 900 visible, so this strip has to scroll.
    EXPECT_EQ(LayOutFilterStrip(12, {900, 60}).size, QSizeF(1062, 60));
}

TEST(GalleryLayout, ScreenAndContentSize) {
    const GalleryScreen roomyMain{QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
    const GalleryScreen small{QRectF(0, 0, 500, 400), QRectF(0, 0, 500, 400)};
    const GalleryScreen roomyRight{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040)};
    EXPECT_EQ(ChooseGalleryScreen({roomyMain, roomyRight}, {2000, 500}), 1u);
    // No screen contains this point, so the first roomy one is taken.
    EXPECT_EQ(ChooseGalleryScreen({roomyMain, roomyRight}, {-50, -50}), 0u);
    EXPECT_EQ(ChooseGalleryScreen({small, roomyRight}, {10, 10}), 1u);  // too small to count
    // With no roomy screen at all, a small one is still better than none.
    EXPECT_EQ(ChooseGalleryScreen({small}, {10, 10}), 0u);
    EXPECT_FALSE(ChooseGalleryScreen({}, {0, 0}));

    // The minimum size wins even though it is larger than the screen.
    EXPECT_EQ(GalleryContentSize(QRectF(0, 0, 500, 400)), QSizeF(550, 450));
    // Between the limits the size follows the screen: 800 - 24 by 600 - 52.
    EXPECT_EQ(GalleryContentSize(QRectF(0, 0, 800, 600)), QSizeF(776, 548));
    EXPECT_EQ(GalleryContentSize(QRectF(0, 0, 2560, 1440)), QSizeF(980, 712));
    // Without a screen the largest size is used.
    EXPECT_EQ(GalleryContentSize(std::nullopt), QSizeF(980, 712));
    // x is 100 + (801 - 550) / 2 = 225.5, rounded to a whole 226; y is 25 + (600 - 450) / 2 = 100.
    EXPECT_EQ(CentredGalleryOrigin(QRectF(100, 25, 801, 600), {550, 450}), QPointF(226, 100));
}

TEST(GalleryPreviewScheduler, AtMostTwoInFlightOldestFirst) {
    GalleryPreviewScheduler s;
    const QStringList keys = {"w1", "w2", "w3"};
    // choose only names an index and changes nothing; the caller must report `started` for the
    // request to take a slot.
    ASSERT_EQ(s.choose(keys, 100), 0);  // never asked: all tie, the first wins
    s.started("w1", 100);
    ASSERT_EQ(s.choose(keys, 100), 1);
    s.started("w2", 100);
    EXPECT_FALSE(s.canStart());
    EXPECT_FALSE(s.choose(keys, 100));
    s.finished("w1");
    // One slot is free again. w1 was asked just now and w2 is still pending, which leaves w3,
    // never asked.
    EXPECT_EQ(s.choose(keys, 100), 2);
    s.started("w3", 101);
    s.finished("w2");
    s.finished("w3");
    // No key more than 2 seconds old at 102; at 102.5 w1 and w2 qualify and tie, at 103.5 too.
    EXPECT_FALSE(s.choose(keys, 102));
    // w3 is only 1.5 seconds old. The tie between w2 and w1 goes to the earlier place in the list,
    // not to the order in which they were asked.
    EXPECT_EQ(s.choose({"w3", "w2", "w1"}, 102.5), 1);
    EXPECT_EQ(s.choose({"w3", "w2"}, 103.5), 1);  // w2 asked earlier than w3
}

TEST(GalleryPreviewScheduler, FailureIsRetriedOnlyAfterTwoSeconds) {
    GalleryPreviewScheduler s;
    s.started("d1", 50);
    s.failed("d1", 50.5);
    EXPECT_FALSE(s.isPending("d1"));
    // 2.4 seconds after the start but only 1.9 after the failure: a failure restarts the wait.
    EXPECT_FALSE(s.choose({"d1"}, 52.4));
    EXPECT_EQ(s.choose({"d1"}, 52.6), 0);
}

TEST(GalleryPreviewScheduler, CacheIsBoundedByCountAndCost) {
    GalleryPreviewScheduler s;
    const QImage image(4, 4, QImage::Format_ARGB32);
    for (int i = 0; i < 50; ++i) {
        s.store(QStringLiteral("w%1").arg(i), image, 64);
        // At this point 48 images are stored, the limit. Reading w0 makes w1 the least recently
        // used, so storing w48 and w49 pushes out w1 and w2.
        if (i == 47) {
            s.image("w0");  // used again: survives the evictions that follow
        }
    }
    EXPECT_EQ(s.imageCount(), 48);
    EXPECT_FALSE(s.image("w0").isNull());
    EXPECT_TRUE(s.image("w1").isNull());
    EXPECT_TRUE(s.image("w2").isNull());
    EXPECT_FALSE(s.image("w3").isNull());

    // Now the cost limit decides instead of the count. Four of these fill the budget, so the fifth
    // must push out d0, after the older and cheaper w images have gone.
    const std::int64_t quarter = GalleryPreviewScheduler::kMaxCost / 4;
    for (int i = 0; i < 5; ++i) {
        // The cost is whatever the caller states; it is not measured from the 4 × 4 image.
        s.store(QStringLiteral("d%1").arg(i), image, quarter);
    }
    EXPECT_LE(s.totalCost(), GalleryPreviewScheduler::kMaxCost);
    EXPECT_TRUE(s.image("d0").isNull());
    EXPECT_FALSE(s.image("d4").isNull());
    s.store("huge", image, GalleryPreviewScheduler::kMaxCost + 1);
    EXPECT_TRUE(s.image("huge").isNull());
    EXPECT_FALSE(s.image("d4").isNull()) << "a rejected image evicts nothing";
    s.clear();
    EXPECT_EQ(s.imageCount(), 0);
    EXPECT_EQ(s.totalCost(), 0);
}

// Runs a real gallery over the simulated scene. The callbacks only record, except that cancelling
// also closes the gallery.
class SourceGalleryTest : public CaptureTest {
  protected:
    void TearDown() override {
        // The gallery goes first, so captures still under way answer with no gallery left, and
        // settling lets them finish before the base fixture ends.
        gallery.reset();
        settle();
        CaptureTest::TearDown();
    }
    void addApp(ProcessID pid) {
        SimApplication app;
        app.pid = pid;
        app.bundleIdentifier = QStringLiteral("app.%1").arg(pid);
        app.name = QStringLiteral("App %1").arg(pid);
        scene().addApplication(app);
    }
    // Later windows are stacked in front of earlier ones. Calling this again with the same pid
    // still leaves one application with several windows.
    WindowID addTitled(ProcessID pid, const QString& title, const QRectF& bounds) {
        addApp(pid);
        SimWindow w;
        w.pid = pid;
        w.title = title;
        w.bounds = bounds;
        return scene().addWindow(w);
    }
    // The gallery gets the scene's content as it is at this call, so applications and windows must
    // be added before it.
    void makeGallery(std::vector<std::shared_ptr<OVSource>> desktops = {}) {
        gallery = std::make_unique<OVSourceGallery>(
            CurrentPlatform(), scene().shareableContent(false, false), std::move(desktops));
        gallery->selected = [this](const SourceCardItem& item) { chosen.push_back(item); };
        gallery->cancelled = [this] {
            ++cancels;
            // This closes the gallery from inside its own callback, so close must cope with being
            // entered again and must not cancel a second time.
            gallery->close();  // as the picker does
        };
    }
    // Null when no chip has that name.
    OVGalleryFilter* chip(const QString& name) {
        return gallery->window()->findChild<OVGalleryFilter*>(name);
    }
    QStringList resultTitles() {
        QStringList titles;
        for (OVSourceCardButton* card : gallery->results()->cards()) {
            titles << card->text();
        }
        return titles;
    }
    // Goes straight to the target, which needs no focus. Qt passes a key that the widget ignores
    // on to its parents, and so up to the gallery's window.
    void press(QWidget* target, int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<OVSourceGallery> gallery;
    std::vector<SourceCardItem> chosen;
    int cancels = 0;
};

TEST_F(SourceGalleryTest, CardsAndChipsFollowApplications) {
    addTitled(502, QString(), QRectF(700, 40, 300, 200));  // untitled: takes the app's name
    addTitled(501, "Notes", QRectF(20, 40, 300, 200));
    addTitled(501, "Mail", QRectF(40, 300, 300, 200));  // front of all
    addApp(503);                                        // no windows
    makeGallery();

    // Display first, then windows in stacking order (front first), then application cards.
    QStringList titles;
    for (OVSourceCardButton* card : gallery->cards()) {
        titles << card->text();
    }
    // "App 502" appears twice: first as the card of its untitled window, then as the application's
    // own card. App 503 has no window and gets neither a card nor a chip.
    EXPECT_EQ(titles, QStringList({"Built-in", "Mail", "Notes", "App 502", "App 501", "App 502"}));
    EXPECT_EQ(gallery->cards().front()->subtitle(), QStringLiteral("Display · 1600 × 1000"));
    EXPECT_EQ(gallery->cards()[3]->subtitle(), QStringLiteral("App 502"));

    QStringList chips;
    for (OVGalleryFilter* filter : gallery->filters()) {
        chips << filter->objectName();
    }
    EXPECT_EQ(chips, QStringList({"filter-all", "filter-app-501", "filter-app-502"}));

    // "All applications": the window cards only.
    EXPECT_TRUE(gallery->filters().front()->active());
    EXPECT_EQ(resultTitles(), QStringList({"Mail", "Notes", "App 502"}));
    EXPECT_EQ(gallery->countLabel()->fullText(), QStringLiteral("3"));
    EXPECT_EQ(gallery->scopeLabel()->fullText(), QStringLiteral("All applications"));

    chip("filter-app-501")->click();
    EXPECT_TRUE(chip("filter-app-501")->active());
    EXPECT_FALSE(gallery->filters().front()->active());
    // Read again after the click, because the filter changes which cards the grid holds.
    const QList<OVSourceCardButton*> shown = gallery->results()->cards();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->subtitle(), QStringLiteral("Entire application"));
    ASSERT_TRUE(std::holds_alternative<RunningApplication>(shown[0]->item));
    EXPECT_EQ(std::get<RunningApplication>(shown[0]->item).processID, 501);
    EXPECT_EQ(shown[0]->previewKey, shown[1]->previewKey) << "shares its first window's preview";
    EXPECT_EQ(resultTitles().mid(1), QStringList({"Mail", "Notes"}));
    // Three cards are shown, but the count covers windows only, so the application card is left
    // out.
    EXPECT_EQ(gallery->countLabel()->fullText(), QStringLiteral("2"));
    EXPECT_EQ(gallery->scopeLabel()->fullText(), QStringLiteral("App 501"));
}

TEST_F(SourceGalleryTest, SelectConfirmsOnlyAfterAChoiceAndEscapeCancels) {
    const WindowID id = addTitled(501, "Notes", QRectF(20, 40, 300, 200));
    makeGallery();
    gallery->showWindow();
    QPushButton* select = gallery->window()->findChild<QPushButton*>("confirm-source");
    ASSERT_EQ(select, gallery->selectButton());
    EXPECT_FALSE(select->isEnabled());
    press(gallery->window(), Qt::Key_Return);
    EXPECT_TRUE(chosen.empty()) << "Return does nothing before a card is chosen";

    OVSourceCardButton* card = gallery->results()->cards().front();
    card->click();
    EXPECT_TRUE(select->isEnabled());
    EXPECT_TRUE(card->chosen());
    EXPECT_EQ(gallery->summaryLabel()->fullText(), QStringLiteral("Selected: App 501 · Notes"));
    // Return confirms without closing, so the same gallery can be used for the rest of the test.
    press(card, Qt::Key_Return);  // not taken by the card: reaches the window
    ASSERT_EQ(chosen.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ShareableWindow>(chosen[0]));
    EXPECT_EQ(std::get<ShareableWindow>(chosen[0]).windowID, id);

    // Choosing another card moves the choice.
    OVSourceCardButton* display = gallery->cards().front();
    display->click();
    EXPECT_FALSE(card->chosen());
    EXPECT_TRUE(display->chosen());

    press(card, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(gallery->presented());
    press(gallery->window(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1) << "a closed gallery calls back no more";
}

// Tab showed no focus, arrows only scrolled and Space did nothing.
TEST_F(SourceGalleryTest, KeyboardMovesFocusAndChoiceAndSpacePicks) {
    // Nine windows, each of its own application, fill several rows of the grid.
    for (int i = 0; i < 9; ++i) {
        addTitled(501 + i, QStringLiteral("W%1").arg(i), QRectF(20 + i, 40, 400, 300));
    }
    makeGallery();
    gallery->showWindow();
    QWidget* panel = gallery->window();
    // Asks the window for its focus widget rather than the application, so the test does not
    // depend on the window being active.
    auto focused = [&] { return panel->focusWidget(); };
    // Looks up the focused widget on each call, so a run of keys follows the focus as it moves.
    auto key = [&](int k) { press(focused(), k); };
    OVSourceCardButton* display = gallery->cards().front();
    const QList<OVSourceCardButton*> grid = gallery->results()->cards();
    ASSERT_EQ(grid.size(), 9);
    EXPECT_EQ(focused(), display) << "the keyboard starts at the first card";
    EXPECT_EQ(gallery->choice(), nullptr) << "focus alone chooses nothing";

    // Tab: one stop per part, in reading order; the disabled "Select" is skipped.
    const QList<QWidget*> expected{gallery->filters().front(), grid.front(),
                                   gallery->regionButton(), gallery->cancelButton(), display};
    QList<QWidget*> stops;
    // The fifth Tab wraps round to the display card where the focus began.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        key(Qt::Key_Tab);
        stops << focused();
    }
    EXPECT_EQ(stops, expected);

    // Arrows choose, and the focus follows the choice into the grid and back up.
    const int columns = gallery->results()->columns();
    // With a single column, Right could not reach grid[1].
    ASSERT_GE(columns, 2);
    key(Qt::Key_Down);
    EXPECT_EQ(gallery->choice(), grid[0]);
    key(Qt::Key_Right);
    EXPECT_EQ(gallery->choice(), grid[1]);
    EXPECT_EQ(focused(), grid[1]);
    EXPECT_TRUE(gallery->selectButton()->isEnabled());
    key(Qt::Key_Up);
    EXPECT_EQ(gallery->choice(), display);
    // Going up from the second column and down again lands in the first: the column is not
    // remembered.
    key(Qt::Key_Down);
    EXPECT_EQ(gallery->choice(), grid[0]);

    // Down to the last row scrolls the chosen card into view.
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Down);
    }
    OVSourceCardButton* last = gallery->choice();
    // The first card of the last row: with 4 columns 8 / 4 × 4 = 8, with 3 columns 8 / 3 × 3 = 6,
    // in whole-number division.
    ASSERT_EQ(last, grid[(grid.size() - 1) / columns * columns]);
    QWidget* viewport = gallery->windowScroll()->viewport();
    // Mapped to the viewport, so the scroll offset is included; the card's position in the grid
    // would not show whether it is visible.
    const QRect shown(last->mapTo(viewport, QPoint(0, 0)), last->size());
    EXPECT_TRUE(viewport->rect().contains(shown))
        << "card at " << shown.y() << " of " << viewport->height();

    // Left and right on the chips change the filter instead.
    gallery->filters().front()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    EXPECT_TRUE(gallery->filters()[1]->active());
    EXPECT_EQ(focused(), gallery->filters()[1]);
    key(Qt::Key_Left);
    EXPECT_TRUE(gallery->filters().front()->active());

    // Space on a card picks that card; Space elsewhere confirms the choice like Return.
    ASSERT_TRUE(chosen.empty());
    // Focus set this way chooses nothing; the choice is still the card reached with the arrows, so
    // Space has to take the focused card instead.
    grid[2]->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_EQ(chosen.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<ShareableWindow>(chosen[0]));
    EXPECT_EQ(std::get<ShareableWindow>(chosen[0]).windowID, grid[2]->previewWindow->windowID);
    // Sent to the window itself, where no card is meant, so it confirms the existing choice.
    press(panel, Qt::Key_Space);
    EXPECT_EQ(chosen.size(), 2u);
}

TEST_F(SourceGalleryTest, CloseBoxCancelsExactlyOnce) {
    addTitled(501, "Notes", QRectF(20, 40, 300, 200));
    makeGallery();
    gallery->showWindow();
    ASSERT_TRUE(gallery->window()->isVisible());
    // This calls `cancelled`, which calls close on a gallery that is already closing; it must
    // still count once.
    gallery->window()->close();  // the close box's path
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(gallery->window()->isVisible());
    gallery->close();
    EXPECT_EQ(cancels, 1);
}

TEST_F(SourceGalleryTest, VisibleCardsGetPreviewsFromTheCapture) {
    const WindowID id = addTitled(501, "Notes", QRectF(20, 40, 800, 600));
    makeGallery();
    gallery->showWindow();
    OVSourceCardButton* card = gallery->results()->cards().front();
    OVSourceCardButton* display = gallery->cards().front();
    // Waits for both images, since the two captures may finish in either order.
    ASSERT_TRUE(
        settleUntil([&] { return !card->preview().isNull() && !display->preview().isNull(); }));
    EXPECT_EQ(card->preview().size(), QSize(320, 240));  // 800 x 600 scaled by 0.4
    // 1600 × 1000 scaled by 0.24, so the height is 240 here too.
    EXPECT_EQ(display->preview().size(), QSize(384, 240));
    // Equal cache keys mean that the card and the cache share the same image data, not just the
    // same picture.
    EXPECT_EQ(gallery->previewImage(QStringLiteral("w%1").arg(id)).cacheKey(),
              card->preview().cacheKey());
    EXPECT_EQ(gallery->previews().pendingCount(), 0);

    // A card filtered out of view drops its image; close drops them all.
    gallery->filterWindows(chip("filter-app-501"));  // the app card comes first, same key
    gallery->refreshPreviews();
    EXPECT_EQ(gallery->results()->cards().front()->preview().cacheKey(),
              card->preview().cacheKey());
    gallery->close();
    EXPECT_TRUE(card->preview().isNull());
    EXPECT_TRUE(gallery->previewImage(QStringLiteral("w%1").arg(id)).isNull());
}

TEST_F(SourceGalleryTest, OnlyCardsInViewAreCapturedTwoAtATime) {
    for (int i = 0; i < 9; ++i) {
        addTitled(501 + i, QStringLiteral("W%1").arg(i), QRectF(20 + i, 40, 400, 300));
    }
    makeGallery();
    gallery->showWindow();
    // Checked before anything settles: showing the window starts the first two requests at once.
    EXPECT_EQ(gallery->previews().pendingCount(), 2);
    const QList<OVSourceCardButton*> shown = gallery->results()->cards();
    ASSERT_EQ(shown.size(), 9);
    ASSERT_TRUE(settleUntil([&] { return !shown.front()->preview().isNull(); }));
    settle();
    OVSourceCardButton* last = shown.back();
    // Without this, a taller viewport would show the last card and the checks below would prove
    // nothing.
    ASSERT_LT(gallery->windowScroll()->viewport()->height(), last->y()) << "fixture: out of view";
    // No request time at all means that the card was never asked for, not just that its capture is
    // unfinished.
    EXPECT_FALSE(gallery->previews().lastRequest(last->previewKey));

    QScrollBar* bar = gallery->windowScroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    gallery->refreshPreviews();
    EXPECT_TRUE(shown.front()->preview().isNull()) << "scrolled away: image dropped";
    ASSERT_TRUE(settleUntil([&] { return !last->preview().isNull(); }));
}

TEST_F(SourceGalleryTest, FailedCaptureRetriesAfterTwoSecondsAndStaleAnswersAreIgnored) {
    addTitled(501, "Notes", QRectF(20, 40, 800, 600));
    // Set before the window is shown, so the very first request fails.
    scene().setStillCaptureAvailable(false);
    makeGallery();
    gallery->showWindow();
    OVSourceCardButton* card = gallery->results()->cards().front();
    const QString key = card->previewKey;
    ASSERT_TRUE(settleUntil([&] {
        // A request time with nothing pending means that the failure has been dealt with.
        return gallery->previews().lastRequest(key) && !gallery->previews().isPending(key);
    }));
    // The wait is counted from this value, so it is read once the failure is in.
    const double failedAt = *gallery->previews().lastRequest(key);

    scene().setStillCaptureAvailable(true);
    clock().advance(1.9);
    gallery->refreshPreviews();
    settle();
    EXPECT_EQ(*gallery->previews().lastRequest(key), failedAt) << "asked again too soon";
    EXPECT_TRUE(card->preview().isNull());

    // 2.1 seconds in total since the failure, just past the limit.
    clock().advance(0.2);
    gallery->refreshPreviews();
    EXPECT_TRUE(gallery->previews().isPending(key));
    ASSERT_TRUE(settleUntil([&] { return !card->preview().isNull(); }));

    // An answer that arrives after closing touches nothing.
    clock().advance(3);
    gallery->refreshPreviews();
    ASSERT_TRUE(gallery->previews().isPending(key));
    gallery->close();
    settle();
    EXPECT_TRUE(card->preview().isNull());
    EXPECT_TRUE(gallery->previewImage(key).isNull());
}

TEST_F(SourceGalleryTest, DesktopPreviewsRunOneAtATimeThroughThePluggedMaker) {
    std::vector<std::shared_ptr<OVSource>> desktops;
    for (int i = 1; i <= 2; ++i) {
        auto source = std::make_shared<OVSource>();
        source->setKind(OVSourceKind::Desktop);
        source->setName(QStringLiteral("Desktop %1").arg(i));
        source->setDisplay(shareableDisplay());
        source->setSpace(SpaceID(i));
        desktops.push_back(source);
    }
    makeGallery(desktops);
    OVSourceCardButton* first = gallery->cards()[0];
    // The key holds both display and space, so two desktops of the same display keep separate
    // previews.
    EXPECT_EQ(first->previewKey, QStringLiteral("s%1-1").arg(display));
    scene().setStillCaptureAvailable(false);  // the display card's capture stays out of the way

    // Keeps each job's completion function, so the test decides when a preview finishes.
    std::vector<std::pair<QSizeF, std::function<void(QImage)>>> jobs;
    int stops = 0;
    gallery->setDesktopPreviewMaker([&](const std::shared_ptr<OVSource>&, const QSizeF& size,
                                        std::function<void(QImage)> done) {
        jobs.emplace_back(size, std::move(done));
        // What the maker returns is the function that stops this job.
        return std::function<void()>([&] { ++stops; });
    });
    gallery->showWindow();
    ASSERT_EQ(jobs.size(), 1u) << "one desktop preview at a time";
    EXPECT_EQ(jobs[0].first, QSizeF(440, 248));

    QImage image(440, 248, QImage::Format_ARGB32);
    image.fill(Qt::green);
    jobs[0].second(image);
    // The card shows the very image handed over, with no scaling or conversion.
    EXPECT_EQ(first->preview().cacheKey(), image.cacheKey());
    ASSERT_EQ(jobs.size(), 2u) << "the next desktop starts once the first is done";
    gallery->close();
    // The first preview had already finished, so only the second one is stopped.
    EXPECT_EQ(stops, 1) << "closing stops the running preview";
    // An answer after closing is ignored even though the job was told to stop.
    jobs[1].second(image);
    EXPECT_TRUE(gallery->cards()[1]->preview().isNull());
}

}  // namespace
