// The application records every opened float in the history and opens restored entries through
// the float registry, once each.

#include "app/AppFixture.h"
#include "floats/OVFloat.h"
#include "history/OVHistory.h"

namespace {

class HistoryWiringTest : public AppTest {
  protected:
    void openSource(const QString& source) {
        const QJsonObject reply = open(source);
        ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    }
};

TEST_F(HistoryWiringTest, openedFloatsAreRecordedAndRestoredEntriesOpenOnce) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    openSource(QStringLiteral("window:%1").arg(window.windowID));
    openSource(QStringLiteral("display:%1").arg(display));
    OVHistory& history = *app->history();
    ASSERT_EQ(history.entries().size(), 2);
    const OVHistoryEntry windowEntry = history.entries().back();
    EXPECT_EQ(windowEntry.value(kHistoryWindow).toLongLong(), window.windowID);
    EXPECT_TRUE(history.isEntryOpen(windowEntry));

    // Closed from its own button: the entry is no longer open, and may be restored once.
    std::dynamic_pointer_cast<OVFloat>(app->registry().floats().front())->close();
    settle();
    EXPECT_FALSE(history.isEntryOpen(windowEntry));
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Window);
    source->setWindow(window);
    source->setSize(window.frame.size());
    history.openSource()(source, windowEntry);
    settle();
    EXPECT_EQ(app->registry().floats().size(), 2u);
    EXPECT_EQ(history.entries().front(), windowEntry) << "restored entries move to the front";
    history.openSource()(source, windowEntry);
    EXPECT_EQ(app->registry().floats().size(), 2u) << "an open entry is not opened twice";

    app->closeAll();
    settle();
    EXPECT_FALSE(history.isEntryOpen(windowEntry));
}

}  // namespace
