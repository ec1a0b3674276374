#pragma once

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

/// The network session of the release service: no proxy of any kind (the environment's proxy
/// variables included), redirections never followed (the redirection itself is the answer), no
/// cookies, no credentials, no cache. One lives for the process.
class OVServiceSession {
  public:
    OVServiceSession();
    ~OVServiceSession();
    OVServiceSession(const OVServiceSession&) = delete;
    OVServiceSession& operator=(const OVServiceSession&) = delete;

    /// Starts a GET that bypasses every cache and ends when nothing arrives for `idleTimeoutMs`;
    /// the reply belongs to the session (deleted with it) until the caller takes it.
    QNetworkReply* get(const QUrl& url, int idleTimeoutMs);

    /// The proxy every request of the session takes: none.
    QNetworkProxy proxy() const;

  private:
    std::unique_ptr<QNetworkAccessManager> _manager;
};

/// True when a request failed below HTTP (no connection, a time-out, a broken or malformed
/// answer); an HTTP status, whatever it is, is an answer and not such a failure.
bool IsTransportError(QNetworkReply::NetworkError error);
