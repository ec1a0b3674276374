// The render helper against a simulated window server: what it switches, when it lets go, and
// how it reads its input.
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimScene.h"
#include "render/RenderHelper.h"

#include <gtest/gtest.h>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// A text that is not a JSON array gives the empty set, the same result as `[]`, while a bad
// element inside an array is dropped on its own and its neighbours still count. Window numbers are
// unsigned 32-bit: in the `-1,1.5,4294967296,4294967295` case only the last fits, because
// 4294967296 is one past the largest.
TEST(RenderTargetsTest, onlyJsonArraysOfWindowNumbersCount) {
    struct Case {
        std::string line;
        QSet<WindowID> wanted;
    };
    const Case cases[] = {
        {"[101,2045]", {101, 2045}},
        {"[]", {}},
        {"", {}},
        {"abc", {}},
        {"{\"ids\":[1]}", {}},
        {"7", {}},
        {"[1,\"2\",null,true,[3]]", {1}},
        {"[-1,1.5,4294967296,4294967295]", {4294967295u}},
        {"[5,5]", {5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseRenderTargets(c.line), c.wanted) << c.line;
    }
}

TEST(RenderLineTest, linesPastTheLimitAreSkippedToTheirEnd) {
    // Limit 6: each case is the whole input and the reads it gives.
    using R = RenderLineRead;
    struct Case {
        std::string input;
        std::vector<std::pair<R, std::string>> reads;
    };
    // A line of exactly the limit still counts: `123456` is returned, while `1234567` is one too
    // many. The overlong line is consumed through its newline, so the next read gives `[9]` and
    // not a leftover `7`. Input without a final newline still gives its last line, and reading on
    // after the end keeps giving End.
    const Case cases[] = {
        {"[1,2]\n[3]\n", {{R::Line, "[1,2]"}, {R::Line, "[3]"}, {R::End, ""}}},
        {"123456\n1234567\n[9]\n", {{R::Line, "123456"}, {R::TooLong, ""}, {R::Line, "[9]"}}},
        {"\n\n", {{R::Line, ""}, {R::Line, ""}, {R::End, ""}}},
        {"[1]", {{R::Line, "[1]"}, {R::End, ""}}},
        {"12345678", {{R::TooLong, ""}, {R::End, ""}}},
        {"", {{R::End, ""}, {R::End, ""}}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        for (const auto& [result, text] : c.reads) {
            // The old content shows that every outcome overwrites `line`; TooLong and End must
            // leave it empty, so that a caller cannot act on the previous list.
            std::string line = "stale";
            EXPECT_EQ(ReadRenderLine(in, line, 6), result) << c.input;
            EXPECT_EQ(line, text) << c.input;
        }
    }
    // Past one read chunk, with the limit inside the second chunk and the newline in the third.
    std::istringstream in(std::string(150 * 1024, '7') + "\n[5]\n");
    // The input is 153600 sevens against a limit of 102400. The first read must also throw away
    // the sevens after the limit, or the second would return them instead of `[5]`.
    std::string line;
    EXPECT_EQ(ReadRenderLine(in, line, 100 * 1024), RenderLineRead::TooLong);
    EXPECT_EQ(ReadRenderLine(in, line, 100 * 1024), RenderLineRead::Line);
    EXPECT_EQ(line, "[5]");
}

class RenderHelperTest : public ::testing::Test {
  protected:
    RenderHelperTest() {
        scene().addDisplay({0, QRectF(0, 0, 1440, 900), "Built-in", {}});
        scene().addDesktop();
    }
    SimScene& scene() { return _platform.scene(); }

    // The bounds lie inside the 1440 by 900 display, so a window made here is on screen, and layer
    // 0 makes it an ordinary one. Tests change one of these at a time to get a window that is
    // skipped.
    WindowID addWindow(ProcessID pid, long long layer = 0) {
        SimWindow w;
        w.pid = pid;
        w.title = "w";
        w.bounds = QRectF(10, 10, 200, 100);
        w.layer = layer;
        return scene().addWindow(w);
    }

    /// Runs the helper on the given input, reporting requests.
    int run(const std::string& input) {
        // The environment holds plain pointers to this stream and to fixture members. That is
        // enough because the helper works through the whole input before the call returns.
        std::istringstream in(input);
        RenderHelperEnvironment env;
        env.windowServer = &_platform.windowServer();
        env.input = &in;
        env.diagnostics = &_diagnostics;
        env.verify = true;
        // Counts the waits instead of taking them, so retries cost no real time.
        env.sleep = [this](double) { ++_sleeps; };
        return RunRenderingHelper(env);
    }

    SimPlatform _platform;
    std::ostringstream _diagnostics;
    int _sleeps = 0;
};

// Four calls but only two diagnostic lines: a line is printed for switching off, none for the
// restoring calls.
TEST_F(RenderHelperTest, switchesListedWindowsOffAndRestoresThemAtEndOfInput) {
    const WindowID a = addWindow(100);
    const WindowID b = addWindow(200);
    EXPECT_EQ(run("[" + std::to_string(a) + "," + std::to_string(b) + "]\n"),
              kRenderHelperRestoredAll);
    EXPECT_TRUE(scene().occlusionDisabledWindows().empty());
    EXPECT_EQ(scene().occlusionCallCount(), 4);  // two off, two on again
    EXPECT_EQ(_diagnostics.str(),
              "Occlusion request for test target: 0\nOcclusion request for test target: 0\n");
}

TEST_F(RenderHelperTest, emptyOrGarbageLineReleasesEveryWindowAndKeepsRunning) {
    const WindowID a = addWindow(100);
    const std::string list = "[" + std::to_string(a) + "]\n";
    for (const std::string release : {"[]\n", "abc\n", "{\"a\":1}\n"}) {
        // After the release line the window is requested again, so each release costs one call.
        EXPECT_EQ(run(list + release + list), kRenderHelperRestoredAll) << release;
    }
    // Each run makes four calls: request, release by the middle line, request again, release at
    // the end of input. The count goes on over the three runs because they share one scene.
    EXPECT_EQ(scene().occlusionCallCount(), 3 * 4);
    EXPECT_TRUE(scene().occlusionDisabledWindows().empty());
}

TEST_F(RenderHelperTest, overlongLineReleasesEveryWindowAndKeepsRunning) {
    // Fault: a line was stored whole however long, so one without a newline took gigabytes.
    const WindowID a = addWindow(100);
    const std::string list = "[" + std::to_string(a) + "]\n";
    std::string overlong = "[" + std::to_string(a);
    // Every number names the same open window, so the line would be a valid request for it if it
    // were read whole. The window would then stay requested and the run would make 2 calls instead
    // of 4.
    while (overlong.size() <= kRenderLineLimit) {
        overlong += "," + std::to_string(a);
    }
    overlong += "]\n";
    EXPECT_EQ(run(list + overlong + list), kRenderHelperRestoredAll);
    EXPECT_EQ(scene().occlusionCallCount(), 4);  // requested, released, requested, released
}

// One window for each reason: minimised, on the Dock's level, and a number no window has. The
// empty diagnostics show that they are passed over before a request is made, not refused by one.
TEST_F(RenderHelperTest, skipsWindowsThatAreOffScreenUnknownOrNotOrdinary) {
    const WindowID minimised = addWindow(100);
    scene().setWindowMinimised(minimised, true);
    const WindowID panel = addWindow(100, kDockWindowLevel);
    EXPECT_EQ(run("[" + std::to_string(minimised) + "," + std::to_string(panel) + ",999999]\n"),
              kRenderHelperRestoredAll);
    EXPECT_EQ(scene().occlusionCallCount(), 0);
    EXPECT_EQ(_diagnostics.str(), "");
}

/// One line of input whose end is read only after `beforeEnd` ran: the moment between the
/// request pass of the last line and the helper's final release.
struct LineThenHook : std::stringbuf {
    LineThenHook(WindowID window, std::function<void()> beforeEnd)
        : std::stringbuf("[" + std::to_string(window) + "]\n"), _beforeEnd(std::move(beforeEnd)) {}
    // The stream buffer calls this only when its stored text is used up, thus after the line has
    // been read. The hook is swapped out before it runs, so further reads at the end of input do
    // not run it again.
    int underflow() override {
        if (_beforeEnd) {
            std::exchange(_beforeEnd, nullptr)();
        }
        return std::stringbuf::underflow();
    }
    std::function<void()> _beforeEnd;
};

// The window number alone does not identify a window. In the second case the number stays and the
// owner goes from 100 to 555, and the helper must not touch what is now another program's window.
TEST_F(RenderHelperTest, windowThatClosedOrChangedOwnerIsDroppedWithoutACall) {
    const std::pair<const char*, std::function<void(SimScene&, WindowID)>> changes[] = {
        {"closed", [](SimScene& s, WindowID w) { s.closeWindow(w); }},
        {"new owner",
         [](SimScene& s, WindowID w) { s.editWindow(w, [](SimWindow& x) { x.pid = 555; }); }},
    };
    for (const auto& [name, change] : changes) {
        const WindowID a = addWindow(100);
        const int callsBefore = scene().occlusionCallCount();
        // The check inside the hook proves that the request was made before the change; without
        // it, a helper that never requested the window would be harder to tell from one that
        // dropped it.
        LineThenHook buffer(a, [&] {
            ASSERT_TRUE(scene().occlusionDisabled(a));
            change(scene(), a);
        });
        std::istream input(&buffer);
        RenderHelperEnvironment env;
        env.windowServer = &_platform.windowServer();
        env.input = &input;
        EXPECT_EQ(RunRenderingHelper(env), kRenderHelperRestoredAll) << name;
        EXPECT_EQ(scene().occlusionCallCount() - callsBefore, 1) << name << ": only the request";
    }
}

TEST_F(RenderHelperTest, failingReleaseIsRetriedThreeTimesThenReported) {
    const WindowID a = addWindow(100);
    // The failing result is set only after the request went through, so the window is already
    // switched off and each later attempt to restore it fails.
    LineThenHook buffer(a, [&] { scene().setOcclusionResult(a, 1); });
    std::istream failing(&buffer);
    RenderHelperEnvironment env;
    env.windowServer = &_platform.windowServer();
    env.input = &failing;
    env.sleep = [this](double seconds) {
        EXPECT_DOUBLE_EQ(seconds, 0.1);
        ++_sleeps;
    };
    EXPECT_EQ(RunRenderingHelper(env), kRenderHelperSomeNotRestored);
    // One request, the end-of-input pass and three final rounds.
    EXPECT_EQ(scene().occlusionCallCount(), 1 + 1 + 3);
    EXPECT_EQ(_sleeps, 3);
}

// The interface can be missing in two ways: the window server lacks the function, or the
// environment has no window server at all. Both end with the same status, before any input
// matters.
TEST_F(RenderHelperTest, missingWindowServerInterfaceExitsWithTwo) {
    scene().setFunctionPresent(WindowServerFunction::EnableWindowOcclusionNotifications, false);
    EXPECT_EQ(run("[1]\n"), kRenderHelperInterfaceMissing);
    RenderHelperEnvironment none;
    EXPECT_EQ(RunRenderingHelper(none), kRenderHelperInterfaceMissing);
}

}  // namespace
