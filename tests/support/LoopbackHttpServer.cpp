/*
 * Accepts connections on a port chosen by the system, collects each request head and answers it
 * from the route table. Everything runs on signals, so the thread's event loop must be running for
 * a client to get an answer.
 */
#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

LoopbackHttpServer::LoopbackHttpServer() {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] { accept(); });
}

QString LoopbackHttpServer::base() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void LoopbackHttpServer::accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        // One buffer per connection, because a head may arrive in pieces: after "GET /a HT" the
        // handler waits for more. The blank line stays in the buffer and marks the request as
        // answered.
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            if (received->contains("\r\n\r\n")) {
                socket->readAll();  // answered already
                return;
            }
            received->append(socket->readAll());
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QByteArray head = received->left(end);
            // Recorded before answering, so held and unknown requests are listed too.
            _heads.append(head);
            const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
            // "GET /a?b=1 HTTP/1.1" gives "/a?b=1"; a query is part of the route's key.
            const QString path =
                requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
            _paths.append(path);
            answer(socket, path);
        });
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const QString& path) {
    const auto found = _routes.constFind(path);
    HttpRoute route;
    if (found == _routes.constEnd()) {
        route.status = 404;
    } else {
        route = *found;
    }
    if (route.hold) {
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Answer\r\n";
    for (const auto& [name, value] : route.headers) {
        head += name + ": " + value + "\r\n";
    }
    if (route.sendLength && route.status != 204 && route.status != 304) {
        // A declared length of 100 over a 10-byte body lets a test feign a cut-off download.
        const qint64 length = route.declaredLength >= 0 ? route.declaredLength : route.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head + route.body);
    if (!route.endless) {
        // Closes only after the queued bytes are written.
        socket->disconnectFromHost();
        return;
    }
    // Keeps the pipe full until the client gives up.
    const QByteArray piece(64 * 1024, 'x');
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, piece] {
        // Topping up only below 64 KiB keeps memory bounded when the client reads slowly.
        if (socket->state() == QAbstractSocket::ConnectedState &&
            socket->bytesToWrite() < piece.size()) {
            _endlessSent += socket->write(piece);
        }
    });
}
