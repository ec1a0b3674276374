// Workspace and session against a real X server.

#include "X11TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QThread>

namespace {

class X11WorkspaceTest : public ::testing::Test {
  protected:
    void SetUp() override { platform = ConnectOrDie(); }
    void TearDown() override { Xdotool({"set_desktop", "0"}); }

    std::unique_ptr<Platform> platform;
};

}  // namespace

TEST_F(X11WorkspaceTest, frontmostApplicationFollowsTheActiveWindow) {
    Workspace& ws = platform->workspace();
    TestWindow a({"--title", "Front", "--geometry", "100x100+20+20", "--class", "FrontApp"});
    TestWindow b({"--title", "Back", "--geometry", "100x100+200+20"});
    ASSERT_NE(a.id(), 0u);

    int activations = 0;
    int token = ws.observe(WorkspaceEvent::DidActivateApplication, [&] { ++activations; });
    ASSERT_TRUE(Xdotool({"windowactivate", "--sync", QString::number(a.id())}));
    ASSERT_TRUE(WaitUntil([&] { return ws.activeWindow() == a.id(); }));
    auto front = ws.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, a.pid());
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("FrontApp"));
    EXPECT_TRUE(front->active);
    EXPECT_FALSE(front->hidden);
    EXPECT_TRUE(WaitUntil([&] { return activations > 0; }));
    ws.removeObserver(token);

    EXPECT_FALSE(ws.isApplicationHidden(b.pid()));
    ASSERT_TRUE(Xdotool({"windowminimize", "--sync", QString::number(b.id())}));
    EXPECT_TRUE(WaitUntil([&] { return ws.isApplicationHidden(b.pid()); }));
    EXPECT_EQ(ws.currentProcessIdentifier(), ProcessID(getpid()));
}

TEST_F(X11WorkspaceTest, desktopChangesArriveOnTheMainThreadUntilRemoved) {
    Workspace& ws = platform->workspace();
    int changes = 0;
    bool onMainThread = true;
    int token = ws.observe(WorkspaceEvent::ActiveSpaceDidChange, [&] {
        ++changes;
        onMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(Xdotool({"set_desktop", "1"}));
    EXPECT_TRUE(WaitUntil([&] { return changes > 0; }));
    EXPECT_TRUE(onMainThread);

    ws.removeObserver(token);
    const int before = changes;
    int others = 0;
    int second = ws.observe(WorkspaceEvent::ActiveSpaceDidChange, [&] { ++others; });
    ASSERT_TRUE(Xdotool({"set_desktop", "2"}));
    ASSERT_TRUE(WaitUntil([&] { return others > 0; }));
    EXPECT_EQ(changes, before);
    ws.removeObserver(second);
}

TEST_F(X11WorkspaceTest, openLocationRefusesWhatIsNotALocation) {
    EXPECT_FALSE(platform->workspace().openLocation(QUrl()));
    EXPECT_FALSE(platform->workspace().openLocation(QUrl(QStringLiteral("no-scheme"))));
    EXPECT_FALSE(platform->workspace().desktopImageURL(1).has_value());
}

TEST_F(X11WorkspaceTest, sessionIsAvailableWhenNotLocked) {
    // Without logind (as under Xvfb in a container) the session counts as available; with logind
    // it reports the real state, which in a test run is an unlocked session.
    auto session = platform->session().copyCurrentSession();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->screenIsLocked, false);
}
