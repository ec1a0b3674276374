// The history section: its texts and rows, the periodic check that runs only while the section
// is really on screen, and restoring, with stale answers dropped by generation.

#include "HistoryFixture.h"
#include "core/ElidedLabel.h"
#include "history/OVHistoryRow.h"
#include "history/OVHistoryView.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Shows the history section in a real scrollable window and drives it as a user would. Two windows
// exist from the start; a test calls show() with the sources it wants, changes the scene or the
// page, and uses settle() to let the checks answer. Rows are then read back through statuses() and
// row(). Opening a source is imitated by recording it with a shared float, which is what turns a
// row into a restored one.
class HistoryViewTest : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        a = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
        b = addWindow(502, QRectF(40, 40, 400, 300), Qt::blue);
    }
    void TearDown() override {
        // The page owns the document and the view in it. It goes first, and settle() then runs
        // what is still queued before the base class clears up. Deleting null does nothing if a
        // test never showed a page.
        delete page;
        settle();
        HistoryTest::TearDown();
    }
    /// The store with these sources recorded (the last one first), and a page that shows its
    /// view in a scroll area, 300 points below the page's top.
    void show(const std::vector<std::shared_ptr<OVSource>>& sources) {
        history = reopen();
        history->setOpenSource(
            [this](std::shared_ptr<OVSource> source, const OVHistoryEntry& entry) {
                opened.push_back(entry);
                history->recordSource(source, floating, entry);  // as the registry does
            });
        for (const auto& source : sources) {
            // No float is passed, so these entries start out closed and can be restored.
            history->recordSource(source, nullptr, std::nullopt);
        }
        page = new QScrollArea;
        page->resize(700, 500);
        auto* document = new QWidget;
        // The document is 1600 high in a page of 500, so it can be scrolled far enough to take the
        // view, which begins at 300, completely out of sight.
        document->resize(680, 1600);
        view = history->makeView(document);
        view->setGeometry(0, 300, 680, view->sizeHint().height());
        page->setWidget(document);
        page->show();
        settle();
    }
    QStringList statuses() {
        QStringList texts;
        for (OVHistoryRow* row : view->rows()) {
            texts << row->statusText();
        }
        return texts;
    }
    OVHistoryRow* row(std::size_t i) { return view->rows().at(i); }

    ShareableWindow a, b;
    std::shared_ptr<OVHistory> history;
    // Stays alive for the whole test; an entry counts as open as long as this object exists.
    std::shared_ptr<int> floating = std::make_shared<int>(1);
    std::vector<OVHistoryEntry> opened;
    QScrollArea* page = nullptr;
    OVHistoryView* view = nullptr;
};

TEST_F(HistoryViewTest, anEmptySectionSaysWhetherTheHistoryIsOff) {
    show({});
    EXPECT_TRUE(view->rows().empty());
    EXPECT_EQ(view->emptyLabel()->fullText(), "No float history yet");
    EXPECT_FALSE(view->emptyLabel()->isHidden());
    // The heading takes 42 points, and an empty list still reserves one row of 52 for its text.
    EXPECT_EQ(view->sizeHint().height(), 42 + 52);
    QStringList items;
    for (int i = 0; i < view->limitButton()->count(); ++i) {
        items << view->limitButton()->itemText(i);
    }
    // The limit 0 appears as "Off"; the other items are the plain numbers.
    EXPECT_EQ(items, (QStringList{"Off", "5", "10", "20", "50"}));
    EXPECT_EQ(view->limitButton()->currentText(), "10");

    view->changeLimit(0);
    EXPECT_EQ(history->limit(), 0);
    EXPECT_EQ(view->emptyLabel()->fullText(), "History is turned off");
    EXPECT_EQ(view->limitButton()->currentText(), "Off");
}

TEST_F(HistoryViewTest, rowsShowWhatTheCheckFoundWithTheStoredSizeOrCrop) {
    show({windowSource(b), windowSource(a, QRectF(10, 20, 300, 200)), windowSource(a)});
    // The window closes after the first check has accepted it. Recording the display next reloads
    // the rows, and the check that follows has to find out anew.
    scene().closeWindow(b.windowID);
    history->recordSource(displaySource(OVSourceKind::Display), floating, std::nullopt);
    ASSERT_EQ(view->rows().size(), 4u);
    EXPECT_EQ(view->sizeHint().height(), 42 + 4 * 52);
    EXPECT_TRUE(view->emptyLabel()->isHidden());
    // The display has an open float and shows its text straight away. The other three have lost
    // their earlier result with the reload.
    EXPECT_EQ(statuses(),
              (QStringList{"Display", "Checking source…", "Checking source…", "Checking source…"}))
        << "before the check answers";
    settle();
    EXPECT_EQ(statuses(), (QStringList{"Display", "Window · 800 × 600",
                                       "Region · 10, 20 · 300 × 200", "Source window closed"}));
    EXPECT_EQ(row(0)->restoreButton()->text(), "Restored") << "its float is open";
    EXPECT_FALSE(row(0)->restoreButton()->isEnabled());
    EXPECT_TRUE(row(1)->restoreButton()->isEnabled());
    EXPECT_FALSE(row(3)->restoreButton()->isEnabled());
    EXPECT_EQ(row(1)->nameLabel()->fullText(), a.title);
}

TEST_F(HistoryViewTest, checksRunEvery1_5SecondsOnlyWhileTheSectionIsOnScreen) {
    show({windowSource(a)});
    ASSERT_TRUE(view->refreshing());
    int asked = service().contentRequestCount();
    // 1.6 seconds is just past one interval of 1.5 and short of the second at 3.0, so exactly one
    // request is due.
    advance(1.6);
    EXPECT_EQ(service().contentRequestCount(), asked + 1);

    page->hide();
    settle();
    EXPECT_FALSE(view->refreshing());
    asked = service().contentRequestCount();
    // Three intervals would fit into 4.5 seconds, so a timer still running could not go unnoticed.
    advance(4.5);
    EXPECT_EQ(service().contentRequestCount(), asked) << "a hidden window checks nothing";
    page->show();
    settle();
    EXPECT_EQ(service().contentRequestCount(), asked + 1) << "checked at once when back";

    page->showMinimized();
    settle();
    // The count is taken after minimising has settled, so requests made while the page was still
    // shown do not disturb the comparison.
    asked = service().contentRequestCount();
    advance(3);
    EXPECT_EQ(service().contentRequestCount(), asked) << "nor does a minimised one";
    page->showNormal();
    settle();
    EXPECT_TRUE(view->refreshing());

    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    settle();
    EXPECT_FALSE(view->isHistoryVisible()) << "scrolled out of view";
    asked = service().contentRequestCount();
    advance(3);
    EXPECT_EQ(service().contentRequestCount(), asked);
    // Scrolling back brings one check without waiting for the interval, just as showing the page
    // does.
    page->verticalScrollBar()->setValue(0);
    settle();
    EXPECT_EQ(service().contentRequestCount(), asked + 1);
}

TEST_F(HistoryViewTest, aReloadDuringACheckDiscardsItsAnswer) {
    SimDisplay side;
    side.frame = QRectF(1600, 0, 1024, 768);
    const DisplayID sideID = scene().addDisplay(side);
    auto source = displaySource(OVSourceKind::Display);
    source->setDisplay(ShareableDisplay{sideID, side.frame, 1024, 768});
    scene().removeDisplay(sideID);
    // Answers are held before the page is shown, so even the very first check stays open.
    service().holdContentAnswers(true);
    show({source});
    service().drain();
    ASSERT_EQ(service().heldContentAnswers(), 1u);  // read while the display is away
    // The display returns under its old number. The second read will therefore find it, while the
    // first, already held, did not.
    side.id = sideID;
    scene().addDisplay(side);
    history->persist();  // another change of the list reloads the rows
    service().drain();
    ASSERT_EQ(service().heldContentAnswers(), 2u);
    // The newer answer is let go first, which leaves the older one at index 0. If that one were
    // accepted afterwards, it would replace "Display" with a failure although the display is
    // there.
    service().releaseContentAnswer(1);
    settle();
    EXPECT_EQ(statuses(), QStringList{"Display"});
    service().releaseContentAnswer(0);
    settle();
    EXPECT_EQ(statuses(), QStringList{"Display"}) << "the older answer is dropped";
}

TEST_F(HistoryViewTest, restoringOpensAResolvedEntryAndNothingForAGoneOne) {
    show({windowSource(b), windowSource(a)});
    settle();
    scene().closeWindow(b.windowID);
    // The button is still enabled, because no check has run since the window closed. Restoring
    // therefore asks again before it opens anything.
    row(1)->restoreButton()->click();  // its check said yes a moment ago
    EXPECT_EQ(row(1)->statusText(), "Checking source…");
    settle();
    EXPECT_EQ(row(1)->statusText(), "Source window closed");
    EXPECT_TRUE(opened.empty());

    // Copied before the click, because opening records the entry again and can rebuild the rows.
    const OVHistoryEntry entry = row(0)->entry();
    row(0)->restoreButton()->click();
    settle();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), entry);
    // The handler recorded the entry with a live float, and that is what marks the row as
    // restored.
    EXPECT_EQ(row(0)->restoreButton()->text(), "Restored");
    row(0)->restoreButton()->click();  // disabled: nothing
    settle();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(HistoryViewTest, hidingTheWindowDuringARestoreCheckUpdatesTheRowAndOpensNothing) {
    show({windowSource(a)});
    settle();
    // Holding starts after the first check has finished, so the one answer held below belongs to
    // the restore.
    service().holdContentAnswers(true);
    row(0)->restoreButton()->click();
    service().drain();
    ASSERT_EQ(service().heldContentAnswers(), 1u);
    page->hide();
    settle();
    // The answer arrives with the page already hidden. It still has to bring the row up to date,
    // while the opening that would have followed is given up.
    service().releaseContentAnswer(0);
    settle();
    EXPECT_EQ(row(0)->statusText(), "Window · 800 × 600") << "not left at \"Checking source…\"";
    EXPECT_TRUE(opened.empty()) << "the window is away";
}

TEST(HistoryViewLayout, theCountLabelGivesWayFirstAndTheHeadingTakesTheRest) {
    // The limit sits at the right edge, 600 - 60 = 540. The count ends 8 points before it and
    // starts at 402, and the heading stops 10 points before the count, at 392.
    const HistoryViewFrames wide = HistoryViewLayout(600, 120, 130, 60);
    EXPECT_EQ(wide.limit, QRect(540, 3, 60, 26));
    ASSERT_TRUE(wide.count);
    EXPECT_EQ(*wide.count, QRect(600 - 60 - 130 - 8, 8, 130, 18));
    EXPECT_EQ(wide.heading, QRect(0, 4, 402 - 10, 26));
    EXPECT_EQ(wide.empty, QRect(0, 47, 600, 22));
    EXPECT_EQ(wide.firstRow, QRect(0, 39, 600, 52));

    // The wanted 90 is cut to 76. Texts and pop-up then leave 27 points for the gaps, one too few,
    // so the count is dropped and the heading widens to 353 - 76 - 10 = 267.
    const HistoryViewFrames narrow = HistoryViewLayout(120 + 130 + 76 + 27, 120, 130, 90);
    EXPECT_FALSE(narrow.count) << "one point short";
    EXPECT_EQ(narrow.limit.width(), 76) << "the pop-up is 55 to 76 wide";
    EXPECT_EQ(narrow.heading.width(), 353 - 76 - 10);
    // The pop-up keeps its least width of 55 even in 30 points and starts at 0, not at -25. The
    // heading ends at width 0 instead of going negative.
    EXPECT_EQ(HistoryViewLayout(30, 120, 130, 10).limit, QRect(0, 3, 55, 26));
    EXPECT_EQ(HistoryViewLayout(30, 120, 130, 10).heading.width(), 0);

    // A row: the button at least 78 wide but at most a third of the row (50 at the least).
    EXPECT_EQ(HistoryRowLayout(600, 70).button, QRect(522, 11, 78, 28));
    // A third of 600 is 200, which caps the wanted 400. In a row of 90 the third is 30, below the
    // floor of 50, so the floor wins over both the third and the usual 78.
    EXPECT_EQ(HistoryRowLayout(600, 400).button.width(), 200);
    EXPECT_EQ(HistoryRowLayout(90, 70).button.width(), 50);
    EXPECT_EQ(HistoryRowLayout(600, 70).name, QRect(30, 7, 600 - 40 - 78, 20));
    EXPECT_EQ(HistoryRowLayout(600, 70).status, QRect(30, 27, 600 - 40 - 78, 17));
    // 60 - 40 - 50 would be -30; the name keeps a width of 1, so its rectangle stays valid.
    EXPECT_EQ(HistoryRowLayout(60, 70).name.width(), 1);
}

}  // namespace
