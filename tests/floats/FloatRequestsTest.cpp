// What a second start asks of the running application about floats: open one, list them, close
// them all.

#include "app/OVApp.h"
#include "capture/CaptureFixture.h"
#include "core/TestDefaults.h"
#include "floats/OVFloat.h"

#include <QJsonArray>

namespace {

// Sends JSON requests straight to an OVApp, as a second start would, and checks both the replies
// and the capture streams behind them. The app runs on the capture fixture's platform with scoped
// test settings and its main window kept away. Because it uses both, it is built after the fixture
// and torn down before it.
class FloatRequestsTest : public CaptureTest {
  protected:
    QJsonObject ask(const QJsonObject& request) { return app->handleInstanceRequest(request); }
    QJsonArray floats() {
        return ask({{"command", "list-floats"}}).value(QStringLiteral("floats")).toArray();
    }
    void SetUp() override {
        CaptureTest::SetUp();
        app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
        app->setShowsMainAtLaunch(false);
    }
    void TearDown() override {
        app.reset();
        settle();
        CaptureTest::TearDown();
    }

    // Declared before app, so these settings outlive it even if TearDown does not run.
    ScopedTestDefaults settings;
    std::unique_ptr<OVApp> app;
};

TEST_F(FloatRequestsTest, opensListsAndClosesFloats) {
    const ShareableWindow first = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const ShareableWindow second = addWindow(502, QRectF(900, 10, 400, 300), Qt::blue);
    // A source is text: a kind and an id for a window, with a rectangle after them for a region,
    // as in the second request.
    const QJsonObject opened =
        ask({{"command", "open"}, {"source", QStringLiteral("window:%1").arg(first.windowID)}});
    EXPECT_TRUE(opened.value("ok").toBool());
    EXPECT_EQ(opened.value("index").toInteger(), 0);
    EXPECT_EQ(ask({{"command", "open"},
                   {"source", QStringLiteral("region:window:%1:0,0,200,100").arg(second.windowID)}})
                  .value("index")
                  .toInteger(),
              1);

    const QJsonArray list = floats();
    ASSERT_EQ(list.size(), 2);
    const QJsonObject one = list.at(0).toObject();
    EXPECT_EQ(one.value("index").toInteger(), 0);
    EXPECT_FALSE(one.value("hidden").toBool()) << "an opened float is shown";
    EXPECT_TRUE(one.value("pinned").toBool());
    EXPECT_EQ(one.value("fps").toInteger(), 30);
    EXPECT_EQ(one.value("zoom").toDouble(), 1.0);
    const QJsonArray frame = one.value("frame").toArray();
    ASSERT_EQ(frame.size(), 4);
    // The height binds: 800 x 290 / 600 = 386.67. QJsonValue::toInt gives 0 for a number that is
    // not whole, so the reported frame must already be rounded.
    EXPECT_EQ(frame.at(2).toInt(), 387);  // 800 x 600 fitted into 420 x 290
    // The second float cascades 24 points in from the first.
    const QJsonArray next = list.at(1).toObject().value("frame").toArray();
    EXPECT_EQ(next.at(1).toInt(), frame.at(1).toInt() + 24);
    EXPECT_EQ(list.at(1).toObject().value("kind").toInteger(), qint64(OVSourceKind::Region));

    // Waits for both streams; without it the final loop could pass simply by finding none to
    // check.
    ASSERT_TRUE(settleUntil([&] { return service().streams().size() == 2; }));
    const QJsonObject closed = ask({{"command", "close-all"}});
    EXPECT_EQ(closed.value("closed").toInteger(), 2);
    EXPECT_TRUE(floats().isEmpty());
    settle();
    for (const auto& stream : service().streams()) {
        EXPECT_FALSE(stream->isRunning());
    }
}

TEST_F(FloatRequestsTest, sourcesThatNameNothingOpenNothing) {
    // One id that is not a number and two well-formed ids that match nothing must all fail the
    // same way, with badSource set and a message to show.
    for (const char* text : {"window:abc", "window:777", "display:99"}) {
        const QJsonObject reply = ask({{"command", "open"}, {"source", text}});
        EXPECT_FALSE(reply.value("ok").toBool()) << text;
        EXPECT_TRUE(reply.value("badSource").toBool()) << text;
        EXPECT_FALSE(reply.value("error").toString().isEmpty()) << text;
    }
    EXPECT_TRUE(floats().isEmpty());
}

}  // namespace
