#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QSocketNotifier;

/// The longest request line an instance reads; anything longer is not from a start of ours.
inline constexpr qsizetype kMaxInstanceRequestBytes = 64 * 1024;
/// Connections an instance keeps open at once; further ones are closed at once.
inline constexpr int kMaxInstanceConnections = 32;
/// How long a connection may stay open before the instance closes it.
inline constexpr int kInstanceIdleMs = 5000;

/// What the bytes a connection has sent so far amount to.
struct InstanceRequestRead {
    enum class Status {
        Incomplete,   ///< no full line yet, and still within the size bound
        Request,      ///< a full line holding a JSON object
        NotAnObject,  ///< a full line that is not a JSON object
        TooLong,      ///< more than kMaxInstanceRequestBytes without a full line
    };
    Status status = Status::Incomplete;
    QJsonObject request;  ///< the request, when Request
};

/// Reads the first request line of a connection: the instance's only parser of untrusted bytes.
InstanceRequestRead ReadInstanceRequest(QByteArrayView bytes);

/// Where the instance's socket and lock live, or why there is no safe place for them.
struct InstanceFolder {
    QString path;   ///< empty when there is no safe folder
    QString error;  ///< why, when path is empty
};

/// An error text when `path` is not a directory of this user that only it can enter (a link,
/// another owner, group or other access); empty when it is.
QString CheckPrivateFolder(const QString& path);

/// The folder for this user: $XDG_RUNTIME_DIR when it passes CheckPrivateFolder, else
/// overpane-UID in the temporary folder, made mode 0700 and checked the same way.
InstanceFolder ResolveInstanceFolder();

/// The lock file that decides the running instance, beside its socket.
QString InstanceLockPath(const QString& socketPath);

/// How a request to the running instance went.
struct InstanceAnswer {
    enum class Outcome {
        Answered,      ///< `reply` holds the instance's reply
        NotRunning,    ///< nobody holds the instance lock
        NotAnswering,  ///< an instance holds the lock but gave no reply in time
        Refused,       ///< the socket is not this user's instance; `error` says why
    };
    Outcome outcome = Outcome::NotRunning;
    QJsonObject reply;
    QString error;
};

/// Sends one request to the instance listening at `socketPath` and waits up to `timeoutMs` for
/// its reply. The peer must run as this user.
InstanceAnswer AskInstanceAt(const QString& socketPath, const QJsonObject& request, int timeoutMs);

/// The lock held by the running instance for its whole life; the kernel drops it when the
/// process ends, however it ends.
class InstanceLock {
  public:
    /// What taking the lock gave.
    enum class Result { Taken, HeldByAnother, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    /// Tries to take the lock at `path` without waiting; `error` says why when Failed.
    Result take(const QString& path, QString* error);
    /// True while this process holds the lock at `path` or another process does.
    static bool isHeld(const QString& path);

  private:
    int _fd = -1;
};

/// The listening side of the running instance: takes one request (JSON, one line) per
/// connection from a later start and answers with one line.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    /// Handles a request of another start and returns the reply.
    using Handler = std::function<QJsonObject(const QJsonObject& request)>;

    /// The socket path for this user and display in the folder given.
    static QString socketPathIn(const QString& folder);

    /// Sends a request to the instance listening at that socket path; none when no instance
    /// answers.
    static std::optional<QJsonObject> sendTo(const QString& path, const QJsonObject& request,
                                             int timeoutMs = 5000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Listens at `socketPath`, replacing whatever file is there: only the holder of the
    /// instance lock may call it. False (with `error`) when the socket cannot be made.
    bool listen(const QString& socketPath, Handler handler, QString* error);

    /// The connections open now.
    int openConnections() const { return _open; }

  private:
    void acceptPending();
    void serve(int descriptor);

    int _listener = -1;
    QString _path;
    QSocketNotifier* _notifier = nullptr;
    Handler _handler;
    int _open = 0;
};
