#include "app/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace {

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

/// The uid of the process at the other end of a connected local socket; none when unknown.
std::optional<uid_t> PeerUid(int descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool FillAddress(const QString& path, sockaddr_un* address) {
    const QByteArray encoded = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof address->sun_path)) {
        return false;
    }
    std::memcpy(address->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// A reply lists at most every float; far below this even on a crowded desktop.
constexpr qsizetype kMaxReplyBytes = 16 * 1024 * 1024;

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

/// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

/// Waits until the descriptor is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, const QElapsedTimer& clock, int timeoutMs) {
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(left));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

/// One attempt at a request: a reply, none when the connection ended without one (try again),
/// or an outcome that ends the request.
struct Attempt {
    std::optional<InstanceAnswer> done;
    bool connected = false;
};

Attempt TryOnce(const QString& socketPath, const QByteArray& line, const QElapsedTimer& clock,
                int timeoutMs) {
    Attempt attempt;
    sockaddr_un address{};
    if (!FillAddress(socketPath, &address)) {
        attempt.done =
            InstanceAnswer{InstanceAnswer::Outcome::Refused,
                           {},
                           QStringLiteral("The socket path %1 is too long.").arg(socketPath)};
        return attempt;
    }
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket.fd < 0 ||
        ::connect(socket.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return attempt;  // nobody listens, or its queue is full
    }
    attempt.connected = true;
    // Whoever listens here gets the request and is believed: it must be this user's process.
    const std::optional<uid_t> peer = PeerUid(socket.fd);
    if (!peer || *peer != getuid()) {
        attempt.done = InstanceAnswer{
            InstanceAnswer::Outcome::Refused,
            {},
            QStringLiteral("The socket %1 belongs to another user; nothing was sent to it.")
                .arg(socketPath)};
        return attempt;
    }
    qsizetype sent = 0;
    while (sent < line.size()) {
        if (!WaitFor(socket.fd, POLLOUT, clock, timeoutMs)) {
            return attempt;
        }
        const ssize_t n =
            ::send(socket.fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return attempt;
        }
        sent += n > 0 ? n : 0;
    }
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!WaitFor(socket.fd, POLLIN, clock, timeoutMs)) {
            return attempt;
        }
        char buffer[4096];
        const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            return attempt;  // closed without a reply: busy, or ending
        }
        if (n > 0) {
            reply.append(buffer, n);
        }
        if (reply.size() > kMaxReplyBytes) {
            return attempt;
        }
    }
    attempt.done = InstanceAnswer{InstanceAnswer::Outcome::Answered,
                                  QJsonDocument::fromJson(reply.left(reply.indexOf('\n'))).object(),
                                  {}};
    return attempt;
}

}  // namespace

InstanceRequestRead ReadInstanceRequest(QByteArrayView bytes) {
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
        return {bytes.size() > kMaxInstanceRequestBytes ? InstanceRequestRead::Status::TooLong
                                                        : InstanceRequestRead::Status::Incomplete,
                {}};
    }
    if (end > kMaxInstanceRequestBytes) {
        return {InstanceRequestRead::Status::TooLong, {}};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.first(end).toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {InstanceRequestRead::Status::NotAnObject, {}};
    }
    return {InstanceRequestRead::Status::Request, document.object()};
}

QString CheckPrivateFolder(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return QStringLiteral("%1: %2").arg(path, ErrnoText());
    }
    if (S_ISLNK(info.st_mode)) {
        return QStringLiteral("%1 is a symbolic link").arg(path);
    }
    if (!S_ISDIR(info.st_mode)) {
        return QStringLiteral("%1 is not a folder").arg(path);
    }
    if (info.st_uid != getuid()) {
        return QStringLiteral("%1 belongs to another user").arg(path);
    }
    if ((info.st_mode & 0077) != 0 || (info.st_mode & 0700) != 0700) {
        return QStringLiteral("%1 has mode %2, not 700").arg(path).arg(info.st_mode & 0777, 0, 8);
    }
    return {};
}

InstanceFolder ResolveInstanceFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) &&
        CheckPrivateFolder(runtime).isEmpty()) {
        return {runtime, {}};
    }
    // The temporary folder is shared: anyone could make our folder first, so it is only used
    // once it proves to be ours and closed to others.
    const QString fallback = QStringLiteral("%1/overpane-%2").arg(QDir::tempPath()).arg(getuid());
    const QByteArray encoded = QFile::encodeName(fallback);
    if (::mkdir(encoded.constData(), 0700) == 0) {
        ::chmod(encoded.constData(), 0700);  // whatever the umask took away
    }
    const QString error = CheckPrivateFolder(fallback);
    if (!error.isEmpty()) {
        return {{},
                QStringLiteral("No safe folder for the instance socket: %1. Remove it, or set "
                               "XDG_RUNTIME_DIR to a folder of yours with mode 700.")
                    .arg(error)};
    }
    return {fallback, {}};
}

QString InstanceLockPath(const QString& socketPath) {
    QString path = socketPath;
    if (path.endsWith(QLatin1String(".socket"))) {
        path.chop(7);
    }
    return path + QStringLiteral(".lock");
}

InstanceAnswer AskInstanceAt(const QString& socketPath, const QJsonObject& request, int timeoutMs) {
    const QByteArray line = Line(request);
    const QString lockPath = InstanceLockPath(socketPath);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const Attempt attempt = TryOnce(socketPath, line, clock, timeoutMs);
        if (attempt.done) {
            return *attempt.done;
        }
        // No reply. Only the lock tells whether an instance runs: one that is starting has
        // not bound its socket yet, and one that is stopped or swamped leaves the request
        // unanswered. Neither means that another may start.
        if (!attempt.connected && !InstanceLock::isHeld(lockPath)) {
            return {InstanceAnswer::Outcome::NotRunning, {}, {}};
        }
        if (clock.elapsed() >= timeoutMs) {
            return {InstanceAnswer::Outcome::NotAnswering, {}, {}};
        }
        QThread::msleep(50);
    }
}

InstanceLock::~InstanceLock() {
    if (_fd >= 0) {
        ::close(_fd);
    }
}

InstanceLock::Result InstanceLock::take(const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) {
            *error = QStringLiteral("Cannot open the lock file %1: %2").arg(path, ErrnoText());
        }
        return Result::Failed;
    }
    // An open-file-description lock: released when the process ends, and another process can
    // test it (isHeld) without taking it, so a test never makes a starting instance give up.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        const int cause = errno;
        ::close(fd);
        if (cause == EAGAIN || cause == EACCES) {
            return Result::HeldByAnother;
        }
        errno = cause;
        if (error) {
            *error = QStringLiteral("Cannot lock %1: %2").arg(path, ErrnoText());
        }
        return Result::Failed;
    }
    if (_fd >= 0) {
        ::close(_fd);
    }
    _fd = fd;
    return Result::Taken;
}

bool InstanceLock::isHeld(const QString& path) {
    Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) {
        return false;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(file.fd, F_OFD_GETLK, &whole) != 0) {
        return false;
    }
    return whole.l_type != F_UNLCK;
}

QString SingleInstance::socketPathIn(const QString& folder) {
    QString display = qEnvironmentVariable("DISPLAY", QStringLiteral("none"));
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]")), QStringLiteral("_"));
    return QStringLiteral("%1/overpane-%2-%3.socket").arg(folder).arg(getuid()).arg(display);
}

std::optional<QJsonObject> SingleInstance::sendTo(const QString& path, const QJsonObject& request,
                                                  int timeoutMs) {
    InstanceAnswer answer = AskInstanceAt(path, request, timeoutMs);
    if (answer.outcome != InstanceAnswer::Outcome::Answered) {
        return std::nullopt;
    }
    return answer.reply;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
    delete _notifier;
    if (_listener >= 0) {
        ::close(_listener);
        // Still under the lock: nobody else can have bound this path meanwhile.
        ::unlink(QFile::encodeName(_path).constData());
    }
}

bool SingleInstance::listen(const QString& socketPath, Handler handler, QString* error) {
    _handler = std::move(handler);
    sockaddr_un address{};
    if (!FillAddress(socketPath, &address)) {
        if (error) {
            *error = QStringLiteral("The socket path %1 is too long.").arg(socketPath);
        }
        return false;
    }
    // Whatever is at the path was left by an instance that ended: the lock is ours.
    ::unlink(address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, 0600) != 0 || ::listen(fd, 64) != 0) {
        if (error) {
            *error = QStringLiteral("Cannot listen on %1: %2").arg(socketPath, ErrnoText());
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    _listener = fd;
    _path = socketPath;
    _notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    return true;
}

void SingleInstance::acceptPending() {
    for (;;) {
        const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;  // EAGAIN: the queue is empty
        }
        // Over the cap the connection is closed before anything is allocated for it, so a
        // flood costs neither memory nor descriptors.
        const std::optional<uid_t> peer = PeerUid(fd);
        if (_open >= kMaxInstanceConnections || !peer || *peer != getuid()) {
            ::close(fd);
            continue;
        }
        serve(fd);
    }
}

void SingleInstance::serve(int descriptor) {
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    ++_open;
    connect(socket, &QObject::destroyed, this, [this] { --_open; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A connection that sends nothing, or never reads its reply, is dropped.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    idle->start(kInstanceIdleMs);
    QPointer<QLocalSocket> guarded(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
        if (!guarded || guarded->property("answered").toBool()) {
            if (guarded) {
                guarded->readAll();
            }
            return;
        }
        const QByteArray buffered = guarded->property("buffer").toByteArray() + guarded->readAll();
        const InstanceRequestRead read = ReadInstanceRequest(buffered);
        QJsonObject reply;
        switch (read.status) {
            case InstanceRequestRead::Status::Incomplete:
                guarded->setProperty("buffer", buffered);
                return;
            case InstanceRequestRead::Status::TooLong:
                guarded->abort();
                guarded->deleteLater();
                return;
            case InstanceRequestRead::Status::NotAnObject:
                reply = {{"ok", false},
                         {"error", QStringLiteral("The request is not a JSON object.")}};
                break;
            case InstanceRequestRead::Status::Request:
                reply = _handler ? _handler(read.request) : QJsonObject{{"ok", false}};
                break;
        }
        if (!guarded) {
            return;  // the handler ran the event loop and the peer went away
        }
        guarded->setProperty("buffer", QByteArray());
        guarded->setProperty("answered", true);
        guarded->write(Line(reply));
        guarded->disconnectFromServer();
    });
}
