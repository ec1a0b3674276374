// A small HTTP/1.1 server on 127.0.0.1 for tests: one answer per path, every connection closed
// after its answer, every request head kept.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

/// How the server answers one path.
struct HttpRoute {
    HttpRoute() = default;
    /// An answer with that status, body and extra head lines.
    HttpRoute(int status, QByteArray body = {}, QList<QPair<QByteArray, QByteArray>> headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}

    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool sendLength = true;      ///< says Content-Length; without, the end of the body is the close
    qint64 declaredLength = -1;  ///< a Content-Length other than the body's, when not -1
    bool endless = false;        ///< after the body, keeps sending until the client goes away
    bool hold = false;           ///< answers nothing at all; the client has to give up
};

/// The server; it listens from construction until destruction.
class LoopbackHttpServer : public QObject {
  public:
    LoopbackHttpServer();
    /// "http://127.0.0.1:PORT/".
    QString base() const;
    /// The port the system gave.
    quint16 port() const { return _server.serverPort(); }
    /// Answers requests for that path (from "/") so from now on; unknown paths get 404.
    void route(const QString& path, HttpRoute answer) { _routes.insert(path, std::move(answer)); }
    /// The paths requested so far, in order.
    QStringList paths() const { return _paths; }
    /// The request heads received so far, in order.
    QList<QByteArray> heads() const { return _heads; }
    /// The bytes sent by endless answers so far.
    qint64 endlessBytesSent() const { return _endlessSent; }

  private:
    void accept();
    void answer(class QTcpSocket* socket, const QString& path);

    QTcpServer _server;
    QHash<QString, HttpRoute> _routes;
    QStringList _paths;
    QList<QByteArray> _heads;
    qint64 _endlessSent = 0;
};
