#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <functional>
#include <optional>

/// The request of one line another start sent: a JSON object of bounded size; none otherwise.
std::optional<QJsonObject> ParseInstanceRequest(const QByteArray& line);

/// Keeps one running instance per user and X display. The first instance listens on a private
/// local socket; a later start hands its request (JSON, one line) to it and gets a JSON reply.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    /// Handles a request of another start and returns the reply.
    using Handler = std::function<QJsonObject(const QJsonObject& request)>;

    /// The socket path for this user and display.
    static QString socketPath();
    /// The socket path for this user and display with the runtime folder given.
    static QString socketPathIn(const QString& runtimeFolder);

    /// Sends a request to a running instance. Returns its reply, or none when no instance runs.
    static std::optional<QJsonObject> send(const QJsonObject& request, int timeoutMs = 5000);
    /// Sends a request to the instance listening at that socket path.
    static std::optional<QJsonObject> sendTo(const QString& path, const QJsonObject& request,
                                             int timeoutMs = 5000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Starts listening; false (with `error`) when another instance listens or the socket fails.
    bool listen(Handler handler, QString* error);

  private:
    void accept();

    QLocalServer _server;
    Handler _handler;
};
