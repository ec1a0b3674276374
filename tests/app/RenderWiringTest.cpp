// Keeping sources rendering through the whole application on the simulated desktop: what floats
// announce reaches the helper as one list, pausing or turning the option off withdraws it, and
// no helper starts while no float asks for one.
#include "AppFixture.h"

#include "floats/OVFloat.h"
#include "platform/SerialQueue.h"
#include "render/OVRenderSession.h"
#include "render/OVRendering.h"

#include <mutex>

namespace {

/// Helpers that only record the lines they are sent.
class RecordingLauncher : public RenderHelperLauncher {
  public:
    // Children write into their owner's lists, so the record of a helper outlives it. The
    // reference requires the launcher to outlive its children.
    class Child : public RenderHelperChild {
      public:
        explicit Child(RecordingLauncher& owner) : _owner(owner) {}
        void write(QByteArray line, std::function<void(bool)> done) override {
            {
                std::lock_guard guard(_owner.lock);
                _owner.lines.push_back(line);
            }
            // Called after the lock is released: the callback may lead to code that takes the same
            // mutex, which is not recursive.
            done(true);
        }
        void closeInput() override {
            std::lock_guard guard(_owner.lock);
            // Counts a child once however often its input is closed: the first call adds 1 and
            // later ones add 0.
            _owner.inputsClosed += _closed ? 0 : 1;
            _closed = true;
        }
        long long pid() const override { return 1; }

      private:
        RecordingLauncher& _owner;
        bool _closed = false;
    };

    std::shared_ptr<RenderHelperChild> launch(std::function<void(int)> exited, QString*) override {
        std::lock_guard guard(lock);
        ++launches;
        // Keeps the exit callback so that a test can decide when a helper ends, since no process
        // is behind it.
        exits.push_back(std::move(exited));
        return std::make_shared<Child>(*this);
    }

    std::mutex lock;
    int launches = 0;
    int inputsClosed = 0;  ///< helpers whose input was closed
    std::vector<QByteArray> lines;
    std::vector<std::function<void(int)>> exits;
};

// The application is built by launch() and not in SetUp(), because the option has to be in the
// defaults before it starts.
class RenderWiringTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        settings.defaults().setString(kAppearanceKey, QStringLiteral("light"));
    }
    void launch(bool keepRendering) {
        settings.defaults().setBool(kKeepRenderingKey, keepRendering);
        app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
        app->setShowsMainAtLaunch(false);
        // Has to come before the launch finishes, so that the session starts recording helpers in
        // place of real processes.
        app->setRenderLauncher(launcher);
        app->applicationDidFinishLaunching();
    }
    void TearDown() override {
        // The application goes first and settle() runs what it left in the event loop while the
        // simulated desktop still exists.
        app.reset();
        settle();
        CaptureTest::TearDown();
    }
    /// Lets the floats, the clock and the session's queue move on.
    void run(double seconds) {
        advance(seconds);
        for (int i = 0; i < 6; ++i) {  // each completed write queues the next step behind it
            app->rendering()->session()->queue()->drain();
        }
    }
    std::shared_ptr<OVFloat> openWindow(WindowID window) {
        app->handleInstanceRequest(
            {{"command", "open"}, {"source", QStringLiteral("window:%1").arg(window)}});
        // Gives the new float time to start and announce its window, so the caller can look at
        // lastLine() at once.
        run(0.3);
        return std::dynamic_pointer_cast<OVFloat>(app->registry().floats().back());
    }
    QByteArray lastLine() {
        std::lock_guard guard(launcher->lock);
        return launcher->lines.empty() ? QByteArray("<none>") : launcher->lines.back();
    }

    ScopedTestDefaults settings;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    // Declared last and so destroyed first, before the launcher and the defaults that it uses.
    std::unique_ptr<OVApp> app;
};

TEST_F(RenderWiringTest, withTheOptionOffNoHelperEverStarts) {
    launch(false);
    const ShareableWindow w = addWindow(501, QRectF(10, 10, 400, 300), Qt::red);
    auto first = openWindow(w.windowID);
    auto second = openWindow(w.windowID);
    run(2);
    EXPECT_FALSE(first->capture()->keepsRendering());
    EXPECT_EQ(launcher->launches, 0);
}

TEST_F(RenderWiringTest, floatsShareOneListThatPausingAndTheOptionWithdrawFrom) {
    launch(true);
    const ShareableWindow a = addWindow(501, QRectF(10, 10, 400, 300), Qt::red);
    const ShareableWindow b = addWindow(502, QRectF(500, 10, 400, 300), Qt::blue);
    auto first = openWindow(a.windowID);
    ASSERT_EQ(launcher->launches, 1);
    const QByteArray justA = EncodeRenderTargets({a.windowID});
    const QByteArray both = EncodeRenderTargets({a.windowID, b.windowID});
    EXPECT_EQ(lastLine(), justA);
    auto second = openWindow(a.windowID);
    EXPECT_EQ(lastLine(), justA) << "the same window once";
    auto third = openWindow(b.windowID);
    EXPECT_EQ(lastLine(), both);

    // Two floats show the first window, so pausing one leaves the list as it was. The window
    // leaves the list when the second float opts out through toggleKeep().
    first->togglePause();
    run(0.1);
    EXPECT_EQ(lastLine(), both) << "the second float still shows the window";
    second->toggleKeep();
    run(0.1);
    EXPECT_EQ(lastLine(), EncodeRenderTargets({b.windowID}));
    third->togglePause();
    run(0.1);
    EXPECT_EQ(lastLine(), "[]\n");
    // The empty list has been sent by now. The extra 0.5 s covers the wait before the session
    // closes the helper's input.
    run(0.5);
    EXPECT_EQ(launcher->inputsClosed, 1) << "let go once the list stayed empty";

    first->togglePause();  // resumed: announced again; a new helper once the old one ended
    run(0.3);
    // Ends the first helper by hand with exit code 0. The second launch follows from this and gets
    // the list as it now stands.
    launcher->exits.front()(0);
    run(0.1);
    EXPECT_EQ(launcher->launches, 2);
    EXPECT_EQ(lastLine(), justA);

    app->applicationWillTerminate();
    run(0.1);
    EXPECT_TRUE(app->rendering()->session()->stateNow().finished);
    // One close came from the empty list and one from quitting, for two helpers in all.
    EXPECT_EQ(launcher->inputsClosed, 2);
}

TEST_F(RenderWiringTest, anApplicationFloatAnnouncesTheWindowsOfItsTiles) {
    launch(true);
    const ShareableWindow a = addWindow(601, QRectF(10, 10, 400, 300), Qt::red);
    SimWindow other;
    // The same process as the first window, which makes both windows tiles of one application
    // float.
    other.pid = 601;
    other.title = QStringLiteral("Second");
    other.bounds = QRectF(500, 10, 400, 300);
    const WindowID b = scene().addWindow(other);
    auto source = std::make_shared<OVSource>();
    source->setKind(OVSourceKind::Application);
    source->setApplication(*a.owningApplication);
    source->setDisplay(shareableDisplay());
    source->setSize(shareableDisplay().frame.size());
    app->openSource(source, std::nullopt);
    run(0.5);
    // The list is in ascending order of window number, and min and max give that order whichever
    // number the scene handed out first.
    EXPECT_EQ(lastLine(), EncodeRenderTargets({std::min(a.windowID, b), std::max(a.windowID, b)}));
    app->closeAll();
    run(0.1);
    EXPECT_EQ(lastLine(), "[]\n");
}

}  // namespace
