/*
 * Runs a message bus, a media daemon and its session manager as child processes in one temporary
 * folder, and opens raw client sockets to the daemon. start() has to come first: it builds the
 * environment that launch() gives each child, then starts the programs in the order they depend on
 * each other, polling for readiness in between. Launched processes are kept in start order, which
 * the destructor walks backwards. Failures come back as text, and children started before a
 * failure run on until destruction.
 */
#include "support/PrivatePipeWire.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstring>

PrivatePipeWire::~PrivatePipeWire() {
    for (auto it = _processes.rbegin(); it != _processes.rend(); ++it) {
        (*it)->terminate();
        // A child gets 3 s to end by itself, then is killed, so one that hangs costs about 4 s at
        // most.
        if (!(*it)->waitForFinished(3000)) {
            (*it)->kill();
            (*it)->waitForFinished(1000);
        }
    }
}

// Success means only that the program was started, not that it is ready, so start() polls
// afterwards. A process that fails to start is not kept.
std::optional<QString> PrivatePipeWire::launch(const QString& program,
                                               const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(_environment);
    process->setStandardOutputFile(_dir.filePath(program + QStringLiteral(".log")));
    // Both streams share one log; appending keeps this second opening from emptying it.
    process->setStandardErrorFile(_dir.filePath(program + QStringLiteral(".log")),
                                  QIODevice::Append);
    process->start(program, arguments);
    if (!process->waitForStarted(5000)) {
        return QStringLiteral("%1 does not start: %2").arg(program, process->errorString());
    }
    _processes.push_back(std::move(process));
    return std::nullopt;
}

std::optional<QString> PrivatePipeWire::start() {
    if (!_dir.isValid()) {
        return QStringLiteral("No temporary folder.");
    }
    chmod(QFile::encodeName(_dir.path()).constData(), 0700);
    const QString bus = _dir.filePath(QStringLiteral("bus"));
    _environment = QProcessEnvironment::systemEnvironment();
    _environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.path());
    _environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), _dir.path());
    // WirePlumber keeps state and reads configuration there: never the user's own.
    _environment.insert(QStringLiteral("XDG_STATE_HOME"), _dir.filePath(QStringLiteral("state")));
    _environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    _environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                        QStringLiteral("unix:path=") + bus);
    // Inherited values would lead the children to the user's own daemon or display.
    _environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    _environment.remove(QStringLiteral("DISPLAY"));
    _environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // WirePlumber does not start without a session bus.
    if (auto error =
            launch(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--address=unix:path=") + bus})) {
        return error;
    }
    if (auto error = launch(QStringLiteral("pipewire"), {})) {
        return error;
    }
    const QString socket = _dir.filePath(QStringLiteral("pipewire-0"));
    // One deadline serves both waits: if the sockets take 4 s, the session manager has 6 s left.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(socket) || !QFileInfo::exists(bus)) {
        if (deadline.hasExpired()) {
            return QStringLiteral("pipewire made no socket in %1 (see its log there).")
                .arg(_dir.path());
        }
        QThread::msleep(20);
    }
    if (auto error = launch(QStringLiteral("wireplumber"), {})) {
        return error;
    }
    // The session manager is there once it is one of the daemon's clients.
    for (;;) {
        // Each round asks with a new pw-cli; a failed or empty answer just leads to another round.
        QProcess list;
        list.setProcessEnvironment(_environment);
        list.start(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Client")});
        list.waitForFinished(5000);
        if (list.readAllStandardOutput().contains("WirePlumber")) {
            break;
        }
        if (deadline.hasExpired()) {
            return QStringLiteral("wireplumber did not come up (see its log in %1).")
                .arg(_dir.path());
        }
        QThread::msleep(50);
    }
    // Set only once everything is up, so that PipeWire clients inside this process find this
    // daemon too.
    qputenv("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(_dir.path()));
    return std::nullopt;
}

// The caller owns the returned descriptor and has to close it.
int PrivatePipeWire::connectSocket() const {
    const QByteArray path = QFile::encodeName(_dir.filePath(QStringLiteral("pipewire-0")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, which leaves room for the terminating zero that the zeroed
    // structure already holds.
    if (std::size_t(path.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
