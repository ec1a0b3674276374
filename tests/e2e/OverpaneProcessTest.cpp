// The overpane executable as a user and the render session start it, under a real X server.
#include "E2ESupport.h"
#include "support/UnixSocketAddress.h"

#include "app/SingleInstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

// Each test gets its own AppEnvironment, and with it its own runtime and configuration folders.
// The tests start and end their processes themselves.
class OverpaneProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
    }
    AppEnvironment app;
};

// Returns an empty object when the id is not listed. Its values then read as empty or 0, so a poll
// can compare fields without first asking whether the window is there. The ids are compared as
// 64-bit numbers, so large unsigned ids keep their value.
QJsonObject WindowWithId(const QJsonObject& listing, std::uint32_t id) {
    for (const QJsonValue& w : listing.value("windows").toArray()) {
        if (w.toObject().value("id").toInteger() == qint64(id)) {
            return w.toObject();
        }
    }
    return {};
}

/// The Overpane instances (not their render helpers) that run with this runtime folder.
QList<qint64> InstancesUsing(const QString& runtime) {
    // /proc/PID/exe names the resolved file, so a path that goes through a symbolic link has to be
    // resolved before the two can be compared.
    const QString binary = QFileInfo(BinaryFromEnvironment("OVPANE_BINARY")).canonicalFilePath();
    // Entries in /proc/PID/environ end with a NUL byte. Including it makes the whole value match:
    // the folder /tmp/a is not found in a process that uses /tmp/ab.
    const QByteArray marker = "XDG_RUNTIME_DIR=" + QFile::encodeName(runtime) + '\0';
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // /proc also holds folders that are no processes. An exe link that cannot be read gives an
        // empty target, which differs from the binary too, so such processes are passed over.
        if (!number || QFileInfo("/proc/" + entry + "/exe").symLinkTarget() != binary) {
            continue;
        }
        // The render helper is the same program, but no instance: it holds no socket.
        QFile command("/proc/" + entry + "/cmdline");
        if (command.open(QIODevice::ReadOnly) &&
            command.readAll().contains(QByteArray("--render-session\0"))) {
            continue;
        }
        QFile environ("/proc/" + entry + "/environ");
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(marker)) {
            found << pid;
        }
    }
    return found;
}

/// A field of /proc/PID/status in kB (VmRSS), or -1.
qint64 StatusKb(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // The extra 1 skips the character after the field name, so the name works with or
            // without its colon. For "VmRSS:" a line "VmRSS:\t   54321 kB" leaves "54321 kB" after
            // trimming and gives 54321.
            return line.mid(int(std::strlen(field)) + 1).trimmed().split(' ').front().toLongLong();
        }
    }
    return -1;
}

// Sockets appear in this folder as links to names such as socket:[123], which lead to no file.
// QDir leaves such entries out unless the System filter is given. The folder of a process that has
// ended gives 0.
qint64 OpenDescriptors(qint64 pid) {
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::System).size();
}

// A failed run is recorded but does not stop the caller, and output that is not JSON gives an
// empty object. Inside a poll a single bad exit code therefore fails the test even if a later try
// succeeds.
QJsonObject ListSources(const QProcessEnvironment& env) {
    const RunResult run = RunOverpane({"--list-sources"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

TEST_F(OverpaneProcessTest, listSourcesReportsTestWindowsWithTitlePidBoundsAndDesktop) {
    TestWindow first(
        {"--title", "First sample", "--geometry", "320x200+40+60", "--color", "ff0000"});
    // The listing counts desktops one higher than this argument: desktop 1 here is expected as [2]
    // below, and the first window is expected on [1].
    TestWindow second({"--title", "Second sample", "--geometry", "200x150+500+300", "--color",
                       "0000ff", "--desktop", "1"});
    ASSERT_NE(first.id(), 0u);
    ASSERT_NE(second.id(), 0u);

    // Filled by the poll and used by the checks after it, so they all look at the same listing,
    // the one in which the second window had reached its desktop.
    QJsonObject listing;
    // The window manager moves the second window to its desktop shortly after mapping.
    ASSERT_TRUE(WaitUntil([&] {
        listing = ListSources(app.environment());
        return WindowWithId(listing, second.id()).value("desktops").toArray() == QJsonArray{2};
    })) << QJsonDocument(listing).toJson().toStdString();

    const QJsonObject a = WindowWithId(listing, first.id());
    EXPECT_EQ(a.value("title").toString(), "First sample");
    EXPECT_EQ(a.value("pid").toInteger(), first.pid());
    // The order is x, y, width, height, so 320x200+40+60 becomes 40, 60, 320, 200.
    EXPECT_EQ(a.value("bounds").toArray(), (QJsonArray{40, 60, 320, 200}));
    EXPECT_EQ(a.value("desktops").toArray(), QJsonArray{1});
    EXPECT_EQ(a.value("layer").toInt(), 0);
    EXPECT_TRUE(a.value("onScreen").toBool());

    const QJsonObject b = WindowWithId(listing, second.id());
    EXPECT_EQ(b.value("title").toString(), "Second sample");
    EXPECT_EQ(b.value("pid").toInteger(), second.pid());
    EXPECT_EQ(b.value("bounds").toArray().at(2).toInt(), 200);
    EXPECT_FALSE(b.value("onScreen").toBool()) << "its desktop is not in front";

    EXPECT_FALSE(listing.value("displays").toArray().isEmpty());
    bool appListed = false;
    for (const QJsonValue& entry : listing.value("applications").toArray()) {
        appListed |= entry.toObject().value("pid").toInteger() == first.pid();
    }
    EXPECT_TRUE(appListed);
}

TEST_F(OverpaneProcessTest, renderHelperRedirectsListedWindowAndReleasesAtEndOfInput) {
    TestWindow window(
        {"--title", "Kept rendering", "--geometry", "200x120+10+10", "--color", "00ff00"});
    ASSERT_NE(window.id(), 0u);
    // The starting state is checked so that a redirection seen later can be put down to the
    // helper.
    ASSERT_FALSE(IsRedirected(window.id()));

    QProcess helper;
    QProcessEnvironment env = app.environment();
    env.insert("OVPANE_VERIFY_RENDER", "1");
    helper.setProcessEnvironment(env);
    helper.start(BinaryFromEnvironment("OVPANE_BINARY"), {"--render-session"});
    ASSERT_TRUE(helper.waitForStarted());

    // Each line of input is a complete JSON list of the windows to keep rendering, for example
    // "[123]\n". A new line replaces the list before it, as the steps below rely on.
    helper.write(QByteArray("[") + QByteArray::number(window.id()) + "]\n");
    QByteArray err;
    // Standard error can arrive in pieces, so it is gathered until a whole line is there and can
    // be compared.
    ASSERT_TRUE(WaitUntil([&] {
        helper.waitForReadyRead(50);
        err += helper.readAllStandardError();
        return err.contains('\n');
    }));
    EXPECT_EQ(err.trimmed(), "Occlusion request for test target: 0");
    // The redirection is made by another process, at a moment the test cannot know, so it is
    // polled for.
    EXPECT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));

    // A garbage line counts as the empty list: the window is released, the helper keeps running.
    helper.write("abc\n");
    EXPECT_TRUE(WaitUntil([&] { return !IsRedirected(window.id()); }));
    EXPECT_EQ(helper.state(), QProcess::Running);

    // The same list is sent again to show that the garbage line did no lasting harm, and to have a
    // redirected window when the input ends.
    helper.write(QByteArray("[") + QByteArray::number(window.id()) + "]\n");
    EXPECT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));
    // Closing the channel is the end of input. No empty list is sent first, so the helper has to
    // release the window on its own.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitCode(), 0);
    // This is asked once, without a wait: the window must be released by the time the helper has
    // exited.
    EXPECT_FALSE(IsRedirected(window.id()));
}

/// A process's peak resident memory in KiB, from /proc; 0 when it cannot be read.
qint64 PeakResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

TEST_F(OverpaneProcessTest, renderHelperSkipsA200MegabyteLineWithoutStoringIt) {
    // Fault: the helper stored a line whole, so 200 MB without a newline took gigabytes.
    TestWindow window({"--title", "Long line", "--geometry", "160x100+10+10"});
    ASSERT_NE(window.id(), 0u);
    QProcess helper;
    helper.setProcessEnvironment(app.environment());
    // The helper's messages go straight to the output of the test, so nothing has to be read from
    // a pipe during the long write.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(BinaryFromEnvironment("OVPANE_BINARY"), {"--render-session"});
    ASSERT_TRUE(helper.waitForStarted());
    const QByteArray list = QByteArray("[") + QByteArray::number(window.id()) + "]\n";
    helper.write(list);
    ASSERT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));
    // VmHWM is a peak and does not fall when memory is given back, so the difference of two
    // readings also shows memory that was taken and freed in between. Reading it after a first
    // ordinary list leaves the cost of starting up out of the difference.
    const qint64 before = PeakResidentKiB(helper.processId());
    ASSERT_GT(before, 0);

    // Numbers that would be a valid list if read whole; written as the helper takes them.
    const QByteArray chunk =
        QByteArray(",").append(QByteArray::number(window.id())).repeated((1 << 20) / 11);
    // Cutting off the last two characters, "]\n", leaves an open list such as "[123", which the
    // chunks continue with ",123,123".
    helper.write(list.left(list.size() - 2));
    // 200ll << 20 is 200 MiB. A chunk repeats a comma and the id (1 << 20) / 11 = 95325 times; a
    // 32-bit id has at most ten digits, so a chunk stays below 1 MiB.
    for (qint64 written = 0; written < 200ll << 20; written += chunk.size()) {
        helper.write(chunk);
        // QProcess buffers what the helper has not taken yet. Holding that to about four chunks
        // keeps the 200 MiB from piling up in the test process itself.
        while (helper.bytesToWrite() > 4 * chunk.size()) {
            ASSERT_TRUE(helper.waitForBytesWritten(60000));
        }
    }
    helper.write("]\n");
    EXPECT_TRUE(WaitUntil([&] { return !IsRedirected(window.id()); }, 120))
        << "an over-long line releases every window";
    // The limit is 64 MiB, less than a third of what was sent, so a helper that kept the whole
    // line would exceed it.
    EXPECT_LT(PeakResidentKiB(helper.processId()) - before, 64 * 1024);

    // An ordinary list must work again, which shows that the helper found the end of the long line
    // and reads the next one afresh.
    helper.write(list);
    EXPECT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(20000));
    EXPECT_EQ(helper.exitCode(), 0);
}

TEST_F(OverpaneProcessTest, secondStartReopensTheRunningInstance) {
    QProcess first;
    first.setProcessEnvironment(app.environment());
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(BinaryFromEnvironment("OVPANE_BINARY"), {});
    ASSERT_TRUE(first.waitForStarted());

    // The main window: the viewable window of the first instance (--list-sources leaves the
    // instance's own windows out).
    auto shownWindow = [&]() -> qint64 {
        QByteArray out;
        RunXdotool({"search", "--onlyvisible", "--pid", QString::number(first.processId()),
                    "--name", "Overpane"},
                   &out);
        // value(0) is the first line of the output. When no window matches, the text is empty and
        // converts to 0, which mainWindowShown takes as not shown.
        return out.split('\n').value(0).trimmed().toLongLong();
    };
    auto mainWindowShown = [&] { return shownWindow() != 0; };
    ASSERT_TRUE(WaitUntil(mainWindowShown));

    // Put the main window away as a user does; the application keeps running.
    RunXdotool({"windowminimize", "--sync", QString::number(shownWindow())});
    // The window must be seen to be gone before the second start; otherwise the later wait for it
    // could succeed without any reopening.
    ASSERT_TRUE(WaitUntil([&] { return !mainWindowShown(); }));

    // RunOverpane returns when the second process has ended, so exit code 0 means that this start
    // did not stay on as another instance.
    const RunResult second = RunOverpane({}, app.environment());
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(WaitUntil(mainWindowShown)) << "the first instance showed its window again";
    EXPECT_EQ(first.state(), QProcess::Running);

    // terminate() sends SIGTERM, which has to lead to an orderly end with exit code 0.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(OverpaneProcessTest, damagedSettingsFileIsKeptAsideAndReported) {
    const QString folder = app.config.path() + "/overpane";
    // The program has not run in this environment yet, so the test makes the folder itself.
    QDir().mkpath(folder);
    QFile damaged(folder + "/defaults.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ \"fps\": 30, broken");
    // Closing writes out what QFile has buffered. Without it the program could find the file still
    // empty.
    damaged.close();

    QProcess process;
    process.setProcessEnvironment(app.environment());
    process.start(BinaryFromEnvironment("OVPANE_BINARY"), {});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    // The folder is looked at only after the report has arrived. Right after the start the program
    // may not have come to the settings file yet.
    EXPECT_TRUE(WaitUntil([&] {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        return err.contains("damaged");
    })) << err.toStdString();

    const QStringList kept = QDir(folder).entryList({"defaults.json.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile aside(folder + "/" + kept.front());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The copy set aside must hold the same bytes, so that the user's settings can still be
    // recovered by hand.
    EXPECT_EQ(aside.readAll(), "{ \"fps\": 30, broken");
    process.terminate();
    process.waitForFinished(10000);
}

// Fault: a stopped instance lost its socket to a second one, started after a send timed out.
TEST_F(OverpaneProcessTest, stoppedInstanceIsReportedAndNeverReplaced) {
    TestWindow window({"--title", "Kept", "--geometry", "200x120+10+10", "--color", "00ff00"});
    ASSERT_NE(window.id(), 0u);
    QProcess first;
    ASSERT_TRUE(StartInstance(first, app, {"--background"}));
    // An answer before the stop shows that the later silence comes from SIGSTOP and not from an
    // instance that never listened.
    ASSERT_TRUE(AskInstance(app, {{"command", "list-floats"}}));
    const qint64 pid = first.processId();
    // A stopped process keeps its listening socket. The kernel can still accept connections into
    // the queue, but no reply comes, which is the case a new start must tell apart from a dead
    // instance.
    ASSERT_EQ(kill(pid_t(pid), SIGSTOP), 0);

    const RunResult open =
        RunOverpane({"--open", "window:" + Number(window.id())}, app.environment(), 90);
    EXPECT_EQ(open.exitCode, 1) << open.out.toStdString();
    EXPECT_TRUE(open.err.contains("Overpane is running but not answering"))
        << open.err.toStdString();
    const RunResult plain = RunOverpane({}, app.environment(), 60);
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(plain.err.contains("Overpane is running but not answering"))
        << plain.err.toStdString();
    // Neither start may have left an instance behind: the stopped process is still the only one
    // with this runtime folder.
    EXPECT_EQ(InstancesUsing(app.runtime.path()), QList<qint64>{pid});

    ASSERT_EQ(kill(pid_t(pid), SIGCONT), 0);
    EXPECT_TRUE(AskInstance(app, {{"command", "list-floats"}})) << "it still owns its socket";
    EXPECT_EQ(InstancesUsing(app.runtime.path()), QList<qint64>{pid});

    // Once it is gone, however it ended, the next start takes over its stale socket.
    ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
    // Waiting here makes sure the first process is gone before the second one looks for a running
    // instance.
    first.waitForFinished(10000);
    QProcess second;
    ASSERT_TRUE(StartInstance(second, app, {"--background"}));
    EXPECT_TRUE(WaitUntil([&] {
        return AskInstance(app, {{"command", "list-floats"}}).has_value();
    }));
    StopInstanceCleanly(second);
}

// Fault: without XDG_RUNTIME_DIR another user could listen first in the shared temporary folder
// and be taken for the instance.
TEST_F(OverpaneProcessTest, socketPlantedByAnotherUserGetsNoRequest) {
    // Only with root rights can the child process below change to another user id.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant a socket as another user";
    }
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // 01777 is the usual mode of a shared temporary folder: everyone may create entries, but the
    // sticky bit keeps ordinary users from removing those of others.
    chmod(QFile::encodeName(shared.path()).constData(), 01777);
    QProcessEnvironment env = app.environment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", shared.path());
    const QString folder = QStringLiteral("%1/overpane-%2").arg(shared.path()).arg(getuid());
    // Only the file name is taken from SingleInstance, so the test follows its naming while it
    // sets the folders itself.
    const QString name = QFileInfo(SingleInstance::socketPathIn(folder)).fileName();
    // Where the socket went before, and where it goes now.
    const sockaddr_un planted[] = {UnixSocketAddress(shared.path() + "/" + name),
                                   UnixSocketAddress(folder + "/" + name)};
    // Paths and addresses are built before fork(), which leaves plain system calls for the child
    // to make.
    const QByteArray folderPath = QFile::encodeName(folder);

    int report[2];
    // The child reports through this pipe: one "L" when both sockets are listening, then an "R"
    // for each request it receives.
    ASSERT_EQ(pipe(report), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        close(report[0]);
        // The group has to change first. Once setuid() has given up root, the process may no
        // longer change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        mkdir(folderPath.constData(), 0777);
        // The mode given to mkdir() is reduced by the umask, so chmod() sets it in full.
        chmod(folderPath.constData(), 0777);
        pollfd listeners[2];
        for (int i = 0; i < 2; ++i) {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (bind(fd, reinterpret_cast<const sockaddr*>(&planted[i]), sizeof planted[i]) != 0 ||
                listen(fd, 4) != 0) {
                // _exit() ends the child without running the exit handlers and flushing the
                // buffers it inherited from the test process. The same holds for the other exits
                // of the child.
                _exit(3);
            }
            chmod(planted[i].sun_path, 0777);
            listeners[i] = {fd, POLLIN, 0};
        }
        write(report[1], "L", 1);
        // Answers like an instance; every request that reaches it is reported.
        while (poll(listeners, 2, 60000) > 0) {
            for (pollfd& l : listeners) {
                if (l.revents & POLLIN) {
                    const int peer = accept(l.fd, nullptr, nullptr);
                    char buffer[512];
                    // A peer that connects and closes without sending gives 0 here. It counts as a
                    // probe, not as a request, and is not reported.
                    const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
                    if (got > 0) {
                        write(report[1], "R", 1);
                    }
                    // The 7 serves as a marker: if the program believed this answer, the digit
                    // would turn up in its output, which is checked below.
                    const char reply[] = "{\"ok\":true,\"index\":7}\n";
                    // The size less 1 leaves out the terminating NUL. MSG_NOSIGNAL keeps a peer
                    // that has already closed from ending the child with SIGPIPE.
                    send(peer, reply, sizeof reply - 1, MSG_NOSIGNAL);
                    close(peer);
                }
            }
        }
        _exit(0);
    }
    // With the parent's own write end closed, the read below returns 0 if the child exits early.
    // Left open, it would keep that read waiting for good.
    close(report[1]);
    char byte = 0;
    ASSERT_EQ(read(report[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L') << "the other user could not plant its socket";

    const RunResult open = RunOverpane({"--open", "window:1"}, env);
    EXPECT_EQ(open.exitCode, 1) << open.out.toStdString();
    EXPECT_FALSE(open.out.contains('7'));
    EXPECT_TRUE(open.err.contains("No safe folder")) << open.err.toStdString();
    const RunResult plain = RunOverpane({}, env);
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(plain.err.contains("No safe folder")) << plain.err.toStdString();

    kill(other, SIGKILL);
    // After this the child can write nothing more, so any "R" it sent is already in the pipe.
    waitpid(other, nullptr, 0);
    // The "L" was read earlier, so a byte that can be read now stands for a request. Without
    // blocking, an empty pipe gives a result other than 1 at once.
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    EXPECT_NE(read(report[0], &byte, 1), 1) << "a request reached the other user's socket";
    close(report[0]);
}

// Fault: 20,000 connections took the instance from 54 MB to 707 MB for good.
TEST_F(OverpaneProcessTest, connectionFloodIsBoundedAndLeavesMemoryFlat) {
    QProcess instance;
    // Freed memory is handed back at once rather than held in the sanitizer's quarantine, so
    // what the instance keeps is what it measures.
    QProcessEnvironment env = app.environment();
    // Options in ASAN_OPTIONS are separated by colons. Appending keeps those already set by the
    // environment.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=0");
    instance.setProcessEnvironment(env);
    instance.setProcessChannelMode(QProcess::ForwardedChannels);
    instance.start(BinaryFromEnvironment("OVPANE_BINARY"), {"--background"});
    ASSERT_TRUE(instance.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] {
        return AskInstance(app, {{"command", "list-floats"}}).has_value();
    }));
    const qint64 pid = instance.processId();
    const sockaddr_un address = UnixSocketAddress(SingleInstance::socketPathIn(app.runtime.path()));

    // Rounds of silent connections, each held open together, then dropped.
    const auto flood = [&](int rounds, qint64* mostDescriptors) {
        for (int round = 0; round < rounds; ++round) {
            std::vector<int> held;
            for (int i = 0; i < 100; ++i) {
                // SOCK_CLOEXEC keeps these descriptors out of any program the test starts, which
                // would otherwise hold the connections open after the test has closed them.
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                    held.push_back(fd);
                } else {
                    close(fd);
                }
            }
            // The count is taken while the connections of this round are still held; after the
            // closes below it would miss the peak.
            if (mostDescriptors) {
                *mostDescriptors = std::max(*mostDescriptors, OpenDescriptors(pid));
            }
            for (int fd : held) {
                close(fd);
            }
        }
    };
    flood(2, nullptr);  // the first connections allocate what every later one reuses
    ASSERT_TRUE(AskInstance(app, {{"command", "list-floats"}}));
    // Both starting values are read after the warm-up of 2 x 100 connections, so memory that is
    // allocated once is not taken for growth.
    const qint64 descriptorsBefore = OpenDescriptors(pid);
    const qint64 rssBefore = StatusKb(pid, "VmRSS:");
    ASSERT_GT(rssBefore, 0);

    QElapsedTimer took;
    took.start();
    qint64 mostDescriptors = 0;
    flood(50, &mostDescriptors);
    // Each round tries 100 connections at once, but the instance may hold at most its own limit of
    // them, with room for 4 other descriptors.
    EXPECT_LE(mostDescriptors, descriptorsBefore + kMaxInstanceConnections + 4);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return AskInstance(app, {{"command", "list-floats"}}).has_value();
        },
        60))
        << "the instance answers after the flood";
    // The instance notices the closed connections in its own time, so the count is polled until it
    // is back at the starting value.
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors(pid) <= descriptorsBefore; }, 30));
    const qint64 rssAfter = StatusKb(pid, "VmRSS:");
    // Memory is read after the descriptors are gone, so open connections do not count. 4 * 1024 kB
    // over 50 x 100 connections is about 0.8 kB each, so even a small amount kept per connection
    // would show.
    EXPECT_LE(rssAfter - rssBefore, 4 * 1024)
        << rssBefore << " kB before, " << rssAfter << " kB after 5,000 connections in "
        << took.elapsed() << " ms";
    StopInstanceCleanly(instance);
}

// Fault: with DISPLAY naming no server a plain start aborted inside Qt, and --open waited 20 s
// for the instance it had started, which had died at once.
TEST_F(OverpaneProcessTest, startWithoutAnXServerSaysSoAndEndsAtOnce) {
    QProcessEnvironment env = app.environment();
    env.insert("DISPLAY", ":32767");  // no server: with-x.sh hands out the lowest free ones
    const RunResult plain = RunOverpane({}, env);
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(plain.err.contains("Cannot open the X display")) << plain.err.toStdString();

    // Unlike the plain start, --open depends on an instance that it starts itself. It must pass on
    // the cause and also say that the start failed, so both messages are looked for.
    const RunResult open = RunOverpane({"--open", "window:1"}, env, 60);
    EXPECT_EQ(open.exitCode, 1);
    EXPECT_TRUE(open.err.contains("Cannot open the X display")) << open.err.toStdString();
    EXPECT_TRUE(open.err.contains("could not be started")) << open.err.toStdString();
}

}  // namespace
