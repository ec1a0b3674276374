// The render session's state machine on a manual clock with a scripted launcher, the merging of
// announcements, and the real launcher with a stand-in helper program.
#include "core/NotificationCenter.h"
#include "platform/ManualClock.h"
#include "platform/SerialQueue.h"
#include "render/OVRenderSession.h"
#include "render/OVRendering.h"
#include "render/RenderHelperLauncher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <mutex>

namespace {

/// A helper that records what it is told and ends when the test says.
class FakeChild : public RenderHelperChild {
  public:
    explicit FakeChild(std::function<void(int)> exited) : _exited(std::move(exited)) {}
    // A closed input fails at once and records nothing. Otherwise the line is recorded and its
    // callback is either kept for the test or called with the chosen result. The callback runs
    // with `lock` held, so it must not call back into this child directly; the mutex is not
    // recursive.
    void write(QByteArray line, std::function<void(bool)> done) override {
        std::lock_guard guard(lock);
        if (inputClosed) {
            done(false);
            return;
        }
        // A held line is recorded straight away, so `lines` counts writes that were begun, not
        // those that completed.
        if (holdWrites) {
            held.push_back(std::move(done));
            lines.push_back(line);
            return;
        }
        lines.push_back(line);
        done(!failWrites);
    }
    void closeInput() override {
        std::lock_guard guard(lock);
        inputClosed = true;
    }
    long long pid() const override { return 4242; }
    // Reports the end on the caller's thread and changes nothing else in the child. Tests settle
    // afterwards so that the session can react on its own queue.
    void exit(int status) { _exited(status); }

    std::mutex lock;
    std::vector<QByteArray> lines;
    std::vector<std::function<void(bool)>> held;
    bool inputClosed = false;
    bool holdWrites = false;
    bool failWrites = false;

  private:
    std::function<void(int)> _exited;
};

// Each try is noted with its time before its outcome is decided, so failed tries count too. The
// lists have no lock: the session's queue fills them, and tests read them after draining that
// queue.
class FakeLauncher : public RenderHelperLauncher {
  public:
    std::shared_ptr<RenderHelperChild> launch(std::function<void(int)> exited,
                                              QString* error) override {
        attempts.push_back(clock->uptime());
        if (fails) {
            *error = QStringLiteral("no such program");
            return nullptr;
        }
        auto child = std::make_shared<FakeChild>(std::move(exited));
        children.push_back(child);
        return child;
    }
    ManualClock* clock = nullptr;
    bool fails = false;
    std::vector<double> attempts;
    std::vector<std::shared_ptr<FakeChild>> children;
};

class RenderSessionTest : public ::testing::Test {
  protected:
    // The launcher needs its clock before the session can start anything, since `launch` reads it.
    // The permission is a callback over an atomic because the session may ask from its queue while
    // the test changes it.
    void SetUp() override {
        launcher = std::make_shared<FakeLauncher>();
        launcher->clock = &clock;
        session = OVRenderSession::make(launcher, clock, [this] { return permitted.load(); });
    }
    // Queued steps can still reach the clock, the launcher and `permitted`, so they are run out
    // before those members are destroyed.
    void TearDown() override { settle(); }

    /// Lets the queue run out; each completed write queues the next step behind it.
    void settle() {
        for (int i = 0; i < 6; ++i) {
            session->queue()->drain();
        }
    }
    // Target lists are applied on the session's own queue, as its state is used there. The lambda
    // holds a shared pointer, and settling makes the call act as if it were synchronous.
    void apply(std::vector<WindowID> ids) {
        session->queue()->async([s = session, ids] { s->applyTargets(ids); });
        settle();
    }
    // Time moves in small steps with the queue drained after each, so a timer set by one step can
    // fire in a later one. The last step is cut to fit: 0.12 s becomes 0.05, 0.05 and 0.02. The
    // 1e-9 keeps rounding in the sum from adding a tiny extra step.
    void advance(double seconds, double step = 0.05) {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            clock.advance(std::min(step, seconds - done));
            settle();
        }
    }
    // Returns a copy made under the child's lock, because the session's queue may be appending to
    // the original.
    std::vector<QByteArray> lines(std::size_t child) {
        std::lock_guard guard(launcher->children.at(child)->lock);
        return launcher->children.at(child)->lines;
    }
    OVRenderSession::State state() { return session->stateNow(); }

    // Members are destroyed from the last to the first, so the session goes before the launcher,
    // and both before the clock they refer to.
    ManualClock clock;
    std::atomic<bool> permitted{true};
    std::shared_ptr<FakeLauncher> launcher;
    std::shared_ptr<OVRenderSession> session;
};

// The newline is part of the message, since the helper reads line by line. The largest window
// number must come out unsigned and in full, not as -1 or in exponent form.
TEST(RenderTargetsLineTest, writesCompactAscendingArrays) {
    EXPECT_EQ(EncodeRenderTargets({101, 2045}), "[101,2045]\n");
    EXPECT_EQ(EncodeRenderTargets({}), "[]\n");
    EXPECT_EQ(EncodeRenderTargets({4294967295u}), "[4294967295]\n");
}

TEST_F(RenderSessionTest, anEmptyListClosesThePipeAfterAPauseUnlessItFillsAgain) {
    apply({});
    EXPECT_TRUE(launcher->attempts.empty()) << "no helper for an empty list";
    apply({5});
    ASSERT_EQ(launcher->children.size(), 1u);
    EXPECT_EQ(lines(0), (std::vector<QByteArray>{"[5]\n"}));

    // Empty and full again within 0.35 s: the pipe stays open.
    apply({});
    // The refill comes 0.3 s after the list emptied, and the next 0.2 s carries the clock past the
    // 0.35 s mark. A close that was only postponed, or not cancelled, would show here.
    advance(0.3);
    apply({5, 9});
    advance(0.2);
    EXPECT_TRUE(state().inputOpen);
    EXPECT_EQ(lines(0), (std::vector<QByteArray>{"[5]\n", "[]\n", "[5,9]\n"}));

    apply({});
    advance(0.3);
    EXPECT_TRUE(state().inputOpen);
    advance(0.1);
    EXPECT_FALSE(state().inputOpen);
    EXPECT_TRUE(launcher->children[0]->inputClosed);
    EXPECT_TRUE(state().idleClose);

    // A list that comes before the idle helper has gone waits for its exit, then starts one.
    apply({7});
    // The input of the first helper is already closed, so it cannot take the new list, and a
    // second helper must not run beside it. After the exit the next one starts without any clock
    // advance: an idle close is not a failure and costs no restart delay.
    EXPECT_EQ(launcher->children.size(), 1u);
    launcher->children[0]->exit(0);
    settle();
    ASSERT_EQ(launcher->children.size(), 2u);
    EXPECT_EQ(lines(1), (std::vector<QByteArray>{"[7]\n"}));
    EXPECT_EQ(state().lastExitStatus, 0);
}

TEST_F(RenderSessionTest, aHelperThatCannotStartIsRetriedWithDoublingDelays) {
    launcher->fails = true;
    apply({5});
    // The eight delays below add up to 31.75 s, so 40 s leaves room for the ninth try even when
    // each comes a little late.
    advance(40, 0.05);
    // The clock moves in 0.05 s steps and a try reads it on the session's queue, which may run
    // after the step has ended: a try never comes early, and comes within a few steps of its
    // time (still well apart from the next delay, so the doubling shows).
    const std::vector<double> wanted{0.25, 0.5, 1, 2, 4, 8, 8, 8};
    // Eight delays need nine tries, hence strictly greater. It also keeps `i + 1` inside the list
    // in the loop.
    ASSERT_GT(launcher->attempts.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const double delay = launcher->attempts[i + 1] - launcher->attempts[i];
        EXPECT_GE(delay, wanted[i] - 1e-9) << "try " << i + 1;
        EXPECT_LT(delay, wanted[i] + 0.2) << "try " << i + 1;
    }

    // The list empties: no more tries.
    apply({});
    const std::size_t tries = launcher->attempts.size();
    // 20 s is well over the longest delay of 8 s, so a retry still pending would have shown by
    // then.
    advance(20, 0.5);
    EXPECT_EQ(launcher->attempts.size(), tries);
}

TEST_F(RenderSessionTest, aHelperThatDiesIsRestartedAndOneThatRanLongStartsTheDelaysAfresh) {
    apply({5});
    ASSERT_EQ(launcher->children.size(), 1u);
    // This exit was not asked for, as the input was still open, so the session treats it as a
    // failure. It waits 0.25 s: nothing after 0.2 s, a new helper after 0.3 s.
    launcher->children[0]->exit(2);
    settle();
    EXPECT_EQ(launcher->children.size(), 1u);
    advance(0.2);
    EXPECT_EQ(launcher->children.size(), 1u);
    advance(0.1);
    ASSERT_EQ(launcher->children.size(), 2u) << "restarted 0.25 s later";
    EXPECT_EQ(lines(1), (std::vector<QByteArray>{"[5]\n"}));

    // The second helper ended without running for 5 s, so the delay doubles. Nothing has started
    // at 0.3 s, and at 0.55 s the 0.5 s are over.
    launcher->children[1]->exit(2);
    settle();
    advance(0.3);
    EXPECT_EQ(launcher->children.size(), 2u) << "the second delay is 0.5 s";
    advance(0.25);
    ASSERT_EQ(launcher->children.size(), 3u);

    // After two short runs the next delay would be 1 s. The third helper has run for 6 s, which
    // puts the delay back, so 0.3 s is enough to see the restart.
    advance(6);
    launcher->children[2]->exit(1);
    settle();
    advance(0.3);
    EXPECT_EQ(launcher->children.size(), 4u) << "ran more than 5 s: back to 0.25 s";
    EXPECT_EQ(state().lastExitStatus, 1);
}

TEST_F(RenderSessionTest, changesDuringAWriteGoNextAndAFailedWriteClosesThePipe) {
    apply({1});
    auto child = launcher->children.at(0);
    {
        std::lock_guard guard(child->lock);
        child->holdWrites = true;
    }
    // The first of these three lists is held in the child as an unfinished write. The other two
    // find the pipe busy, and the later one replaces the earlier, which is why `[1,2,3]` is never
    // written.
    apply({1, 2});
    apply({1, 2, 3});
    apply({1, 2, 3, 4});
    EXPECT_EQ(lines(0).size(), 2u) << "one write at a time";
    std::function<void(bool)> done;
    {
        std::lock_guard guard(child->lock);
        child->holdWrites = false;
        // Holding is switched off first, so that the write which follows completes by itself. The
        // callback is copied under the lock but called after its release, since what it sets off
        // needs the same lock.
        done = child->held.front();
    }
    done(true);
    settle();
    EXPECT_EQ(lines(0), (std::vector<QByteArray>{"[1]\n", "[1,2]\n", "[1,2,3,4]\n"}))
        << "only the newest list follows";

    {
        std::lock_guard guard(child->lock);
        child->failWrites = true;
    }
    // The line reaches the child but is reported as failed, and the session gives up the pipe.
    // Unlike an idle close, the list is not empty, so once the helper exits the usual 0.25 s delay
    // leads to a restart.
    apply({1});
    EXPECT_FALSE(state().inputOpen);
    child->exit(141);
    settle();
    advance(0.3);
    EXPECT_EQ(launcher->children.size(), 2u);
}

// Permission is asked again when a new list comes, so granting it needs no new session. Finishing
// is final: the later list and the helper's exit must not start another, even after 2 s, far
// beyond the first restart delay.
TEST_F(RenderSessionTest, withoutPermissionOrAfterFinishNoHelperStarts) {
    permitted = false;
    apply({5});
    advance(2);
    EXPECT_TRUE(launcher->attempts.empty());
    permitted = true;
    apply({5, 6});
    ASSERT_EQ(launcher->children.size(), 1u);

    session->queue()->async([s = session] { s->finish(); });
    settle();
    EXPECT_TRUE(launcher->children[0]->inputClosed);
    apply({8});
    launcher->children[0]->exit(0);
    advance(2);
    EXPECT_EQ(launcher->children.size(), 1u);
    EXPECT_FALSE(state().helperRunning);
}

TEST_F(RenderSessionTest, announcementsMergeAcrossCapturesAndAWithdrawalKeepsTheOthers) {
    OVRendering rendering(session);
    // Only the addresses of these two matter: they tell the captures apart as senders, and their
    // values are never read.
    int first = 0, second = 0;
    auto announce = [](const void* capture, std::vector<qulonglong> ids) {
        QVariantList list;
        for (qulonglong id : ids) {
            list.append(id);
        }
        NotificationCenter::defaultCenter().post(QStringLiteral("OVRenderTargets"), capture,
                                                 {{QStringLiteral("ids"), list}});
    };
    // The second announcement adds nothing to the union of 10 and 30, yet it is written again, so
    // the same line is expected twice.
    announce(&first, {30, 10});
    announce(&second, {10});
    settle();
    announce(&second, {20, 10});
    settle();
    // An empty list withdraws one capture's windows. 30 goes because only the first had it; 10
    // stays because the second still asks for it.
    announce(&first, {});
    settle();
    announce(&second, {});
    settle();
    ASSERT_EQ(launcher->children.size(), 1u);
    EXPECT_EQ(lines(0), (std::vector<QByteArray>{"[10,30]\n", "[10,30]\n", "[10,20,30]\n",
                                                 "[10,20]\n", "[]\n"}));
    rendering.finish();
    settle();
    EXPECT_TRUE(launcher->children[0]->inputClosed);
    announce(&first, {40});
    settle();
    EXPECT_EQ(lines(0).size(), 5u) << "finished: ignored";
}

// The real launcher, with a shell script standing in for the helper.
TEST(SpawnRenderHelperLauncherTest, passesWholeLinesKeepsOtherDescriptorsOutAndReapsTheHelper) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("helper.sh"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script exits with 9 unless it is given the expected argument, saves the list of its own
    // open descriptors, then copies its input until that ends. Status 3 therefore proves both that
    // the argument was right and that the end of input arrived.
    file.write(QStringLiteral("#!/bin/sh\n"
                              "[ \"$1\" = --render-session ] || exit 9\n"
                              "ls /proc/$$/fd > '%1/fds'\n"
                              "cat > '%1/input'\n"
                              "exit 3\n")
                   .arg(dir.path())
                   .toUtf8());
    // Closing writes out the buffered text and must come before the launch, as a file still open
    // for writing may be refused for execution.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A plain `dup` gives a descriptor that would survive into a started program. It has to be
    // open during the launch for the check to mean anything; its number is kept to look for later.
    const int leaky = dup(STDERR_FILENO);  // without close-on-exec
    ASSERT_GE(leaky, 0);
    SpawnRenderHelperLauncher launcher(QFile::encodeName(script));
    std::atomic<int> status{-1};
    QString error;
    std::shared_ptr<RenderHelperChild> child = launcher.launch([&](int s) { status = s; }, &error);
    close(leaky);
    ASSERT_TRUE(child) << error.toStdString();

    // Longer than a pipe holds at once: it must arrive whole, after the short line.
    QByteArray longLine = "[";
    // Each entry takes 7 bytes, so the line is 280004 bytes long, and the final `1` closes the
    // list after the last comma.
    for (int i = 0; i < 40000; ++i) {
        longLine += QByteArray::number(100000 + i) + ",";
    }
    longLine += "1]\n";
    // A success adds 1 and a failure 100, so exactly 2 means that both writes succeeded. One
    // failure gives at least 100, which ends the wait early and fails the comparison.
    std::atomic<int> written{0};
    child->write("[1,2]\n", [&](bool ok) { written += ok ? 1 : 100; });
    child->write(longLine, [&](bool ok) { written += ok ? 1 : 100; });
    QElapsedTimer waited;
    // Both waits below share this timer, so together they take at most about 20 s before the
    // checks fail.
    waited.start();
    while (written < 2 && waited.elapsed() < 20000) {
        QThread::msleep(5);
    }
    EXPECT_EQ(written.load(), 2);
    child->closeInput();
    while (status < 0 && waited.elapsed() < 20000) {
        QThread::msleep(5);
    }
    EXPECT_EQ(status.load(), 3) << "the end of its input reached it, and its status came back";
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not waited for still exists, so the call would succeed for it.
    EXPECT_NE(kill(pid_t(child->pid()), 0), 0) << "reaped, not a zombie";

    QFile input(dir.filePath(QStringLiteral("input")));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(input.readAll(), "[1,2]\n" + longLine);
    QFile fds(dir.filePath(QStringLiteral("fds")));
    ASSERT_TRUE(fds.open(QIODevice::ReadOnly));
    // Splitting into lines compares whole numbers; a text search for 7 would also find 17.
    const QList<QByteArray> open = fds.readAll().split('\n');
    EXPECT_FALSE(open.contains(QByteArray::number(leaky))) << "no descriptor of ours leaks in";

    // After the input closed, writes fail at once instead of waiting.
    std::atomic<int> late{-1};
    // The result is checked without waiting, so the callback must have run before `write`
    // returned.
    child->write("[5]\n", [&](bool ok) { late = ok ? 1 : 0; });
    EXPECT_EQ(late.load(), 0);
}

TEST(SpawnRenderHelperLauncherTest, aProgramThatCannotStartLeavesNoDescriptorBehind) {
    // The System filter is needed because descriptors of pipes and sockets appear as links that
    // lead to no ordinary file. The listing opens a descriptor of its own, but both counts include
    // it, so it cancels out.
    auto count = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
            .size();
    };
    const auto before = count();
    SpawnRenderHelperLauncher launcher("/nonexistent/overpane");
    QString error;
    // Repeated so that even one descriptor lost per try would add up to a difference of 20.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(launcher.launch([](int) {}, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(count(), before);
}

}  // namespace
