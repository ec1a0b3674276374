#include "app/SingleInstance.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QDir>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

/// True when the peer of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

// Requests are one short line; anything longer is not from a start of ours.
constexpr qint64 kMaxRequestBytes = 64 * 1024;

}  // namespace

QString SingleInstance::socketPath() {
    return socketPathIn(qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

QString SingleInstance::socketPathIn(const QString& runtimeFolder) {
    QString display = qEnvironmentVariable("DISPLAY", QStringLiteral("none"));
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]")), QStringLiteral("_"));
    QString folder = runtimeFolder;
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::tempPath();
    }
    return QStringLiteral("%1/overpane-%2-%3.socket").arg(folder).arg(getuid()).arg(display);
}

std::optional<QJsonObject> SingleInstance::send(const QJsonObject& request, int timeoutMs) {
    return sendTo(socketPath(), request, timeoutMs);
}

std::optional<QJsonObject> SingleInstance::sendTo(const QString& path, const QJsonObject& request,
                                                  int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        return std::nullopt;
    }
    socket.write(Line(request));
    socket.flush();
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            // A listener that never answers is not a usable instance.
            return std::nullopt;
        }
        reply += socket.readAll();
    }
    return QJsonDocument::fromJson(reply.left(reply.indexOf('\n'))).object();
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    _server.close();
}

bool SingleInstance::listen(Handler handler, QString* error) {
    _handler = std::move(handler);
    const QString path = socketPath();
    if (_server.listen(path)) {
        return true;
    }
    // A socket file is left behind by an instance that died; take it over only if nobody answers.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) {
        if (error) {
            *error = QStringLiteral("Another instance of Overpane is running.");
        }
        return false;
    }
    QLocalServer::removeServer(path);
    if (_server.listen(path)) {
        return true;
    }
    if (error) {
        *error = QStringLiteral("Cannot listen on %1: %2").arg(path, _server.errorString());
    }
    return false;
}

std::optional<QJsonObject> ParseInstanceRequest(const QByteArray& line) {
    if (line.size() > kMaxRequestBytes) {
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument request = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !request.isObject()) {
        return std::nullopt;
    }
    return request.object();
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guarded(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
            if (!guarded) {
                return;
            }
            QByteArray buffered = guarded->property("buffer").toByteArray() + guarded->readAll();
            if (buffered.size() > kMaxRequestBytes) {
                guarded->abort();
                return;
            }
            const qsizetype end = buffered.indexOf('\n');
            if (end < 0) {
                guarded->setProperty("buffer", buffered);
                return;
            }
            const std::optional<QJsonObject> request = ParseInstanceRequest(buffered.left(end));
            QJsonObject reply;
            if (!request) {
                reply = {{"ok", false},
                         {"error", QStringLiteral("The request is not a JSON object.")}};
            } else {
                reply = _handler ? _handler(*request) : QJsonObject{{"ok", false}};
            }
            guarded->write(Line(reply));
            guarded->flush();
            guarded->disconnectFromServer();
        });
    }
}
