// How the running instance is found, who may stand in for it, and what its socket accepts.
#include "app/SingleInstance.h"
#include "support/UnixSocketAddress.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstring>
#include <future>
#include <vector>

namespace {

// Exercises both ends of the instance socket with real files, sockets, locks and processes. The
// folder tests cover where the socket may live, the lock tests who counts as running, and the
// client and server tests what is exchanged over a connection. The server works through this
// thread's event loop, so tests that wait for it call PumpUntil(), and a blocking client needs a
// thread of its own. The checks that involve another user need root.
constexpr uid_t kNobody = 65534;

/// Sets or removes an environment variable for one test and puts it back afterwards.
class ScopedVariable {
  public:
    // A null value removes the variable. The old state is read in the initializers, before the
    // body changes anything, and _had is kept apart because qgetenv() gives an empty result both
    // for an unset variable and for an empty one.
    ScopedVariable(const char* name, const QByteArray* value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }

  private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

// Tests the condition before the deadline, so it is tried at least once. Running events between
// tries is what lets a server on this thread accept, answer and close.
bool PumpUntil(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

int ConnectTo(const QString& path) {
    const sockaddr_un address = UnixSocketAddress(path);
    // Non-blocking, so a full queue gives -1 at once and does not stall the thread that has to
    // empty it. A local connection succeeds once it is queued, before the server accepts it. The
    // caller closes the descriptor.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/// True once the other end has closed the connection.
bool ClosedByPeer(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char byte;
    // Peeking leaves any byte in place, so the question can be asked again without changing the
    // answer. A result of 0 is the end of the stream.
    return recv(fd, &byte, 1, MSG_PEEK) == 0 || (entry.revents & POLLHUP) != 0;
}

TEST(InstanceRequestTest, readsOneBoundedLineHoldingAnObject) {
    using Status = InstanceRequestRead::Status;
    // One byte over the bound. It is too long with or without a newline, so the reader need not
    // wait for the end of such a line.
    const QByteArray longLine(kMaxInstanceRequestBytes + 1, ' ');
    struct Case {
        QByteArray bytes;
        Status expected;
    };
    // The first newline ends the request and what follows it is ignored. The row with a zero byte
    // gives its length of 9 because a plain C string would end after 7 bytes, lose its newline and
    // be merely incomplete.
    const Case cases[] = {
        {"", Status::Incomplete},
        {"{\"command\":\"reopen\"", Status::Incomplete},
        {"{\"command\":\"reopen\"}\n", Status::Request},
        {"{\"command\":\"reopen\"}\n{garbage after the line", Status::Request},
        {"[1,2]\n", Status::NotAnObject},
        {"not json\n", Status::NotAnObject},
        {"\n", Status::NotAnObject},
        {QByteArray("{\"a\":1}\0\n", 9), Status::NotAnObject},
        {longLine, Status::TooLong},
        {longLine + "\n", Status::TooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadInstanceRequest(c.bytes).status, c.expected) << c.bytes.left(40).data();
    }
    EXPECT_EQ(ReadInstanceRequest("{\"command\":\"open\",\"source\":\"window:5\"}\n")
                  .request.value("source")
                  .toString(),
              "window:5");
}

// Fault: without XDG_RUNTIME_DIR the socket went to the shared temporary folder, where any user
// could listen first.
TEST(InstanceFolderTest, fallbackFolderIsUsedOnlyWhenItIsOursAndClosed) {
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    // Gives the folder the mode of a usual shared temporary folder: open to everyone, with the
    // sticky bit.
    chmod(QFile::encodeName(shared.path()).constData(), 01777);
    const QByteArray tmp = QFile::encodeName(shared.path());
    ScopedVariable tmpdir("TMPDIR", &tmp);
    ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    const QString fallback = QStringLiteral("%1/overpane-%2").arg(shared.path()).arg(getuid());
    const QByteArray path = QFile::encodeName(fallback);

    // Made when missing, mode 700.
    InstanceFolder folder = ResolveInstanceFolder();
    ASSERT_EQ(folder.path, fallback) << folder.error.toStdString();
    struct stat info {};
    // lstat() looks at the path itself, so a link would not pass for the folder it points to.
    ASSERT_EQ(lstat(path.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder with the wrong mode is refused and not repaired. It is removed afterwards so that
    // the next step can put a link at the same path.
    chmod(path.constData(), 0755);
    folder = ResolveInstanceFolder();
    EXPECT_TRUE(folder.path.isEmpty());
    EXPECT_TRUE(folder.error.contains("mode 755")) << folder.error.toStdString();
    rmdir(path.constData());

    // A link to a folder of ours is still refused: its target could change under us.
    QTemporaryDir target;
    ASSERT_EQ(symlink(QFile::encodeName(target.path()).constData(), path.constData()), 0);
    folder = ResolveInstanceFolder();
    EXPECT_TRUE(folder.error.contains("symbolic link")) << folder.error.toStdString();
    unlink(path.constData());

    // Giving a folder to another user needs root, so other runs leave this step out.
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(path.constData(), 0700), 0);
        ASSERT_EQ(chown(path.constData(), kNobody, kNobody), 0);
        folder = ResolveInstanceFolder();
        EXPECT_TRUE(folder.path.isEmpty());
        EXPECT_TRUE(folder.error.contains("another user")) << folder.error.toStdString();
        rmdir(path.constData());
    }

    // A runtime folder open to others is passed over for the checked fallback.
    QTemporaryDir open;
    chmod(QFile::encodeName(open.path()).constData(), 0755);
    const QByteArray openPath = QFile::encodeName(open.path());
    // Destroyed before the earlier variable of the same name, so it first puts back the unset
    // state and the earlier one then puts back the original value.
    ScopedVariable openRuntime("XDG_RUNTIME_DIR", &openPath);
    // The fallback was removed by the step before, so this call also has to make it again.
    EXPECT_EQ(ResolveInstanceFolder().path, fallback);
    chmod(openPath.constData(), 0700);
    EXPECT_EQ(ResolveInstanceFolder().path, open.path());
}

TEST(InstanceLockTest, onlyOneHolderUntilItLetsGo) {
    QTemporaryDir folder;
    const QString path = folder.path() + "/overpane.lock";
    EXPECT_FALSE(InstanceLock::isHeld(path));
    auto first = std::make_unique<InstanceLock>();
    QString error;
    ASSERT_EQ(first->take(path, &error), InstanceLock::Result::Taken) << error.toStdString();
    EXPECT_TRUE(InstanceLock::isHeld(path));
    InstanceLock second;
    // Both holders are in one process, so the lock has to conflict within a process too. Classic
    // POSIX record locks would not.
    EXPECT_EQ(second.take(path, &error), InstanceLock::Result::HeldByAnother);
    first.reset();
    EXPECT_FALSE(InstanceLock::isHeld(path));
    // A refused attempt leaves the object usable, and the same one succeeds once the first holder
    // is gone.
    EXPECT_EQ(second.take(path, &error), InstanceLock::Result::Taken);

    const QString linked = folder.path() + "/linked.lock";
    ASSERT_EQ(symlink("overpane.lock", QFile::encodeName(linked).constData()), 0);
    InstanceLock third;
    // The link leads to a lock that is held at this point, yet the result is Failed and not
    // HeldByAnother: the link itself is refused.
    EXPECT_EQ(third.take(linked, &error), InstanceLock::Result::Failed);
}

// Fault: the client sent every request to whoever listened and believed every answer.
TEST(InstanceClientTest, requestIsNotSentToAListenerOfAnotherUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to listen as another user";
    }
    QTemporaryDir folder;
    const QString socketPath = folder.path() + "/overpane-test.socket";
    const sockaddr_un address = UnixSocketAddress(socketPath);
    // The child reports through this pipe once it listens, so the client does not connect too
    // early.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t fake = fork();
    ASSERT_GE(fake, 0);
    if (fake == 0) {
        // Bound as root, listening as nobody: the client sees nobody's credentials.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        // The order matters. The temporary folder belongs to root, so the socket is bound before
        // the identity changes, and the group goes before the user because a changed user may no
        // longer set it.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            setgid(kNobody) != 0 || setuid(kNobody) != 0 || listen(fd, 4) != 0) {
            _exit(2);
        }
        write(report[1], "L", 1);
        const int peer = accept(fd, nullptr, nullptr);
        const char reply[] = "{\"ok\":true,\"index\":7}\n";
        // Answers before reading anything, so a client that believed whatever arrived would take
        // this reply. The terminating zero is left out.
        send(peer, reply, sizeof reply - 1, MSG_NOSIGNAL);
        char buffer[256];
        const ssize_t got = recv(peer, buffer, sizeof buffer, 0);
        // The child ends with 0 if the client closed without sending and with 1 if any byte came.
        // _exit() keeps it from running the parent's test clean-up.
        _exit(got > 0 ? 1 : 0);
    }
    // With the parent's write end closed, a child that fails before listening makes the read below
    // return 0, and the test fails instead of hanging.
    close(report[1]);
    char listening = 0;
    ASSERT_EQ(read(report[0], &listening, 1), 1);
    close(report[0]);

    const InstanceAnswer answer = AskInstanceAt(socketPath, {{"command", "list-floats"}}, 5000);
    EXPECT_EQ(answer.outcome, InstanceAnswer::Outcome::Refused);
    EXPECT_TRUE(answer.error.contains("another user")) << answer.error.toStdString();
    EXPECT_FALSE(SingleInstance::sendTo(socketPath, {{"command", "list-floats"}}, 2000));

    int status = 0;
    ASSERT_EQ(waitpid(fake, &status, 0), fake);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the request reached the other user's listener";
}

// Fault: connections were unbounded; idle ones stayed open for good.
TEST(InstanceServerTest, capsOpenConnectionsClosesIdleOnesAndStillAnswers) {
    QTemporaryDir folder;
    const QString socketPath = folder.path() + "/overpane-test.socket";
    SingleInstance server;
    QString error;
    ASSERT_TRUE(server.listen(
        socketPath,
        [](const QJsonObject& request) {
            return QJsonObject{{"ok", true}, {"echo", request.value("command")}};
        },
        &error))
        << error.toStdString();

    std::vector<int> silent;
    // The connections are made while no events run, so they wait in the queue until PumpUntil()
    // lets the server take them.
    for (int i = 0; i < kMaxInstanceConnections + 20; ++i) {
        const int fd = ConnectTo(socketPath);
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
    }
    const auto closedCount = [&] {
        int closed = 0;
        for (int fd : silent) {
            closed += ClosedByPeer(fd) ? 1 : 0;
        }
        return closed;
    };
    ASSERT_TRUE(PumpUntil([&] { return closedCount() >= 20; }));
    EXPECT_EQ(server.openConnections(), kMaxInstanceConnections);
    EXPECT_EQ(closedCount(), 20) << "only those over the cap are closed at once";

    // The ones kept are closed once idle, and the server then answers again.
    ASSERT_TRUE(PumpUntil([&] { return server.openConnections() == 0; }));
    EXPECT_TRUE(PumpUntil([&] { return closedCount() == int(silent.size()); }));
    for (int fd : silent) {
        close(fd);
    }

    // The client blocks until it has an answer, and the answer comes from this thread's event
    // loop. Asking from here would use up the 20 seconds without a reply.
    auto asked = std::async(std::launch::async, [&] {
        return AskInstanceAt(socketPath, {{"command", "list-floats"}}, 20000);
    });
    ASSERT_TRUE(PumpUntil(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const InstanceAnswer answer = asked.get();
    ASSERT_EQ(answer.outcome, InstanceAnswer::Outcome::Answered);
    EXPECT_EQ(answer.reply.value("echo").toString(), "list-floats");

    // A line over the bound ends the connection without an answer.
    const int flooding = ConnectTo(socketPath);
    const QByteArray endless(kMaxInstanceRequestBytes + 4096, 'x');
    qsizetype sent = 0;
    // A send may take part of the data or none, so sent moves on by what was accepted and the next
    // round offers the rest. The close shows either on the connection or as EPIPE from a later
    // send.
    EXPECT_TRUE(PumpUntil([&] {
        const ssize_t n =
            send(flooding, endless.constData() + sent, size_t(endless.size() - sent), MSG_NOSIGNAL);
        sent += n > 0 ? n : 0;
        return ClosedByPeer(flooding) || (n < 0 && errno == EPIPE);
    }));
    close(flooding);
    EXPECT_TRUE(PumpUntil([&] { return server.openConnections() == 0; }));
}

TEST(InstanceClientTest, nobodyListeningIsNotRunningUnlessTheLockIsHeld) {
    QTemporaryDir folder;
    const QString socketPath = folder.path() + "/overpane-test.socket";
    EXPECT_EQ(AskInstanceAt(socketPath, {{"command", "reopen"}}, 2000).outcome,
              InstanceAnswer::Outcome::NotRunning);

    // A holder that has not bound its socket yet, or is stopped, is running all the same.
    InstanceLock lock;
    QString error;
    // The lock path is derived from the socket path, so a client that knows the socket can find
    // the lock. With the lock held, the same missing socket gives NotAnswering and not NotRunning.
    ASSERT_EQ(lock.take(InstanceLockPath(socketPath), &error), InstanceLock::Result::Taken);
    EXPECT_EQ(AskInstanceAt(socketPath, {{"command", "reopen"}}, 300).outcome,
              InstanceAnswer::Outcome::NotAnswering);
}

}  // namespace
