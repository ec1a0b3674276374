// The history on the main window's My floats page: "View history" brings it into view, and
// restoring from it opens a float through the application.

#include "app/AppFixture.h"
#include "history/OVHistory.h"
#include "history/OVHistoryRow.h"
#include "history/OVHistoryView.h"
#include "ui/AppMenus.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Both tests build their history by really opening floats through the fixture, then read the
// history view that sits inside the page's document. The view is fetched again through section()
// after the event loop has run, so a page rebuilt in between is not read through an old pointer.
// One test follows the menu action to the scroll position and focus; the other follows a click on
// a row to the registry and back to the row order.
class HistoryPageTest : public AppTest {
  protected:
    // Gives null both when the view is missing and when there are several, so
    // ASSERT_TRUE(section()) also checks that exactly one exists.
    OVHistoryView* section() {
        const auto views = app->mainWindow()->document()->findChildren<OVHistoryView*>();
        return views.size() == 1 ? views.front() : nullptr;
    }
};

TEST_F(HistoryPageTest, viewHistoryScrollsToTheSectionAndFocusesTheLimit) {
    // Enough floats for the section to start below the visible part of the page.
    for (ProcessID pid = 501; pid <= 512; ++pid) {
        const ShareableWindow window = addWindow(pid, QRectF(10, 10, 300, 200), Qt::red);
        ASSERT_TRUE(open(QStringLiteral("window:%1").arg(window.windowID)).value("ok").toBool());
    }
    app->showMain();
    QApplication::processEvents();
    MainWindow* window = app->mainWindow();
    ASSERT_TRUE(section());
    // Twelve floats were opened, pids 501 to 512, so two entries fall outside the limit.
    ASSERT_EQ(section()->rows().size(), 10u) << "ten kept by default";
    EXPECT_EQ(section()->width(), window->content()->width());
    EXPECT_FALSE(section()->isHistoryVisible());

    // Tells a missing menu entry apart from one whose action has no effect.
    bool listed = false;
    for (const MenuEntry& entry : app->menus()->statusEntries(app->registry())) {
        if (entry.title == QStringLiteral("View history")) {
            listed = true;
            entry.action();  // as the menu item does
        }
    }
    ASSERT_TRUE(listed);
    QApplication::processEvents();
    ASSERT_TRUE(section());
    // Mapped into the document, the position does not depend on how far the page is already
    // scrolled.
    const int top = section()->mapTo(window->document(), QPoint(0, 0)).y();
    const QScrollBar* bar = window->scroll()->verticalScrollBar();
    // The section should end up 8 below the top edge. If that lies past the end of the page, the
    // bar stops at its maximum: a top of 900 with a maximum of 700 gives 700, not 892.
    EXPECT_EQ(bar->value(), std::min(top - 8, bar->maximum())) << "as far as the page goes";
    EXPECT_TRUE(section()->limitButton()->hasFocus());
    EXPECT_TRUE(section()->isHistoryVisible());
    EXPECT_TRUE(section()->refreshing());
}

TEST_F(HistoryPageTest, restoringFromThePageOpensTheFloatAndMarksItsRow) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    ASSERT_TRUE(open(QStringLiteral("window:%1").arg(window.windowID)).value("ok").toBool());
    ASSERT_TRUE(open(QStringLiteral("display:%1").arg(display)).value("ok").toBool());
    app->closeAll();
    settle();
    app->showHistory();
    settle();
    ASSERT_TRUE(section());
    ASSERT_EQ(section()->rows().size(), 2u);
    // Newest entries come first. The window was opened before the display, so its row is the last
    // of the two.
    OVHistoryRow* windowRow = section()->rows().back();
    ASSERT_EQ(windowRow->statusText(), "Window · 800 × 600");
    // Copied out before the click, because the rows are read afresh afterwards and only the id
    // tells that the same entry moved to the front.
    const QString id = windowRow->entry().value(kHistoryID).toString();

    windowRow->restoreButton()->click();
    settle();
    ASSERT_EQ(app->registry().floats().size(), 1u);
    ASSERT_TRUE(section());
    EXPECT_EQ(section()->rows().front()->entry().value(kHistoryID).toString(), id)
        << "the restored entry comes first";
    EXPECT_EQ(section()->rows().front()->restoreButton()->text(), "Restored");
    EXPECT_FALSE(section()->rows().front()->restoreButton()->isEnabled());
}

}  // namespace
