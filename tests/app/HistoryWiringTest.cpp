// The application records every opened float in the history and opens restored entries through
// the float registry, once each.

#include "app/AppFixture.h"
#include "floats/OVFloat.h"
#include "history/OVHistory.h"

#include <QJsonArray>

namespace {

// Checks the wiring between floats, the history and the registry in a running application. Sources
// are opened through the same request path as scripts use, which records an entry and adds a
// float. The entry then counts as open until its float closes, and that state decides whether a
// restore opens anything. Closing is completed by the event loop, so the tests call settle()
// before they ask about an entry again.
class HistoryWiringTest : public AppTest {
  protected:
    // A failed ASSERT leaves this helper and not the test that called it, so the error text is
    // printed here, where the cause is known.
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
    // New entries go to the front, so the window, opened before the display, is at the back. The
    // entry is copied because restoring reorders the list.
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
    // Calls the callback that the application gave the history, with a source built by hand in
    // place of one looked up from the entry.
    history.openSource()(source, windowEntry);
    settle();
    // The display's float and the restored window make two. The second call below must leave the
    // count there.
    EXPECT_EQ(app->registry().floats().size(), 2u);
    EXPECT_EQ(history.entries().front(), windowEntry) << "restored entries move to the front";
    history.openSource()(source, windowEntry);
    EXPECT_EQ(app->registry().floats().size(), 2u) << "an open entry is not opened twice";

    app->closeAll();
    settle();
    EXPECT_FALSE(history.isEntryOpen(windowEntry));
}

}  // namespace

namespace {

TEST_F(HistoryWiringTest, scriptsListTheHistoryAndRestoreByIdOrHearWhyNot) {
    const ShareableWindow kept = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const ShareableWindow gone = addWindow(502, QRectF(40, 40, 400, 300), Qt::blue);
    openSource(QStringLiteral("window:%1").arg(kept.windowID));
    openSource(QStringLiteral("window:%1").arg(gone.windowID));
    app->closeAll();
    // The window goes away after its float was closed, so its entry stays in the history and only
    // its source is missing.
    scene().closeWindow(gone.windowID);
    settle();

    const QJsonObject listed = app->handleInstanceRequest({{"command", "list-history"}});
    ASSERT_TRUE(listed.value("ok").toBool());
    const QJsonObject history = listed.value("history").toObject();
    EXPECT_EQ(history.value("limit").toInteger(), 10);
    const QJsonArray entries = history.value("entries").toArray();
    ASSERT_EQ(entries.size(), 2);
    // The newest entry comes first: the window that is now gone was opened second, so it is at
    // index 0.
    const QJsonObject goneEntry = entries.at(0).toObject();
    const QJsonObject keptEntry = entries.at(1).toObject();
    EXPECT_EQ(goneEntry.value("wid").toInteger(), gone.windowID);
    EXPECT_FALSE(goneEntry.value("restorable").toBool());
    EXPECT_EQ(goneEntry.value("reason").toString(), "Source window closed");
    EXPECT_TRUE(keptEntry.value("restorable").toBool());
    EXPECT_EQ(keptEntry.value("reason").toString(), "");
    EXPECT_FALSE(keptEntry.value("open").toBool());
    EXPECT_EQ(keptEntry.value("size").toArray(), (QJsonArray{800, 600}));

    auto restore = [&](const QString& id) {
        return app->handleInstanceRequest({{"command", "restore"}, {"id", id}});
    };
    QJsonObject reply = restore(goneEntry.value("id").toString());
    EXPECT_TRUE(reply.value("refused").toBool());
    EXPECT_EQ(reply.value("error").toString(), "Source window closed");
    EXPECT_TRUE(restore(QStringLiteral("no-such-entry")).value("refused").toBool());

    reply = restore(keptEntry.value("id").toString());
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    // closeAll() emptied the registry, so the restored float takes the first place.
    EXPECT_EQ(reply.value("index").toInteger(), 0);
    ASSERT_EQ(app->registry().floats().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<OVFloat>(app->registry().floats().front())
                  ->source()
                  ->window()
                  ->windowID,
              kept.windowID);
    reply = restore(keptEntry.value("id").toString());
    EXPECT_TRUE(reply.value("refused").toBool()) << "open already";
    EXPECT_EQ(app->registry().floats().size(), 1u);
}

}  // namespace
