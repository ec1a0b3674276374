#include "core/Localization.h"
#include "core/RunMain.h"
#include "update/AnonymousFile.h"
#include "update/OVServiceSession.h"
#include "update/Sha256.h"
#include "update/UpdateService.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>

namespace {

/// Pieces in which the file is digested and saved, so that a cancel is noticed within one.
constexpr qint64 kPiece = 8 * 1024 * 1024;

/// Qt keeps at most this much of the answer before we take it.
constexpr qint64 kReadBuffer = 1024 * 1024;

/// One download under way, shared by the reply's handlers and the worker that checks and saves.
struct DownloadRun {
    std::weak_ptr<UpdateService> service;
    ReleasePayload release;
    QString destination;
    std::unique_ptr<QFile> file;  ///< unnamed: gone with its last descriptor
    std::unique_ptr<DownloadProgress> progress;
    qint64 received = 0;
    bool refused = false;  ///< the answer broke what the payload signs
    QString writeError;    ///< writing the temporary file failed
    bool cancelled = false;
    bool finished = false;
    std::atomic<bool> stop{false};
};

/// How checking and saving ended.
struct SaveOutcome {
    bool saved = false;
    bool cancelled = false;
    QString error;  ///< the write error, or empty when the file did not match
};

/// The file's bytes, mapped when the system allows it, else read whole.
class FileBytes {
  public:
    explicit FileBytes(QFile& file) : _file(file) {
        _mapped = _file.map(0, _file.size());
        if (_mapped == nullptr && _file.seek(0)) {
            _copy = _file.readAll();
        }
    }
    ~FileBytes() {
        if (_mapped != nullptr) {
            _file.unmap(_mapped);
        }
    }
    const char* data() const {
        return _mapped != nullptr ? reinterpret_cast<const char*>(_mapped) : _copy.constData();
    }
    qint64 size() const { return _mapped != nullptr ? _file.size() : _copy.size(); }

  private:
    QFile& _file;
    uchar* _mapped = nullptr;
    QByteArray _copy;
};

/// Off the main thread: the saved file when the downloaded bytes have the signed length and
/// digest; nothing is written to the destination otherwise.
SaveOutcome CheckAndSave(DownloadRun& run, const std::atomic<bool>& closing) {
    auto stopped = [&] { return run.stop.load() || closing.load(); };
    if (run.file->size() != run.release.size) {
        return {};
    }
    const FileBytes bytes(*run.file);
    if (bytes.size() != run.release.size) {
        return {};
    }
    Sha256 digest;
    for (qint64 at = 0; at < bytes.size(); at += kPiece) {
        if (stopped()) {
            return {false, true, {}};
        }
        digest.add(bytes.data() + at, std::min(kPiece, bytes.size() - at));
    }
    if (digest.hex() != run.release.sha256) {
        return {};
    }
    QSaveFile out(run.destination);
    if (!out.open(QIODevice::WriteOnly)) {
        return {false, false, out.errorString()};
    }
    for (qint64 at = 0; at < bytes.size(); at += kPiece) {
        if (stopped()) {
            out.cancelWriting();
            return {false, true, {}};
        }
        const qint64 length = std::min(kPiece, bytes.size() - at);
        if (out.write(bytes.data() + at, length) != length) {
            return {false, false, out.errorString()};  // the unfinished copy is removed
        }
    }
    if (!out.commit()) {
        return {false, false, out.errorString()};
    }
    return {true, false, {}};
}

/// Ends the run on the main thread: the progress closes, the temporary file goes, and the user
/// sees the saved file or one notice (nothing after a cancel).
void Finish(const std::shared_ptr<DownloadRun>& run, const SaveOutcome& outcome) {
    if (run->finished) {
        return;
    }
    run->finished = true;
    run->progress.reset();
    run->file.reset();
    const std::shared_ptr<UpdateService> service = run->service.lock();
    if (!service || run->cancelled || outcome.cancelled) {
        return;
    }
    if (outcome.saved) {
        service->prompts().reveal(run->destination);
        return;
    }
    service->prompts().notice(
        T(QStringLiteral("Update")),
        outcome.error.isEmpty() ? T(QStringLiteral("Invalid server signature")) : outcome.error);
}

/// The reply has ended: refuse what broke the payload's facts, else check and save off the main
/// thread.
void ReplyFinished(const std::shared_ptr<DownloadRun>& run, QNetworkReply* reply) {
    reply->deleteLater();
    const std::shared_ptr<UpdateService> service = run->service.lock();
    if (!service || run->finished) {
        return;
    }
    if (run->cancelled) {
        Finish(run, {false, true, {}});
        return;
    }
    if (!run->refused && run->writeError.isEmpty() && IsTransportError(reply->error())) {
        Finish(run, {false, false, reply->errorString()});
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (run->refused || !run->writeError.isEmpty() || status != 200 ||
        run->received != run->release.size) {
        Finish(run, {false, false, run->writeError});
        return;
    }
    std::shared_ptr<std::atomic<bool>> closing = service->closing();
    service->workers().start([run, closing] {
        const SaveOutcome outcome = CheckAndSave(*run, *closing);
        RunMain([run, outcome] { Finish(run, outcome); });
    });
}

/// Takes what has arrived into the temporary file; refuses an answer that would pass the
/// signed size before reading it.
void ReadArrived(DownloadRun& run, QNetworkReply* reply) {
    while (!run.refused && run.writeError.isEmpty() && reply->bytesAvailable() > 0) {
        const qint64 available = reply->bytesAvailable();
        if (run.received + available > run.release.size) {
            run.refused = true;
            reply->abort();
            return;
        }
        const QByteArray piece = reply->read(std::min(available, kReadBuffer));
        if (run.file->write(piece) != piece.size()) {
            run.writeError = run.file->errorString();
            reply->abort();
            return;
        }
        run.received += piece.size();
    }
    if (run.progress) {
        run.progress->setReceived(run.received);
    }
}

/// The answer's head has arrived: anything but 200 with the signed length (when it says one)
/// ends the transfer before a byte of the body is read.
void HeadArrived(DownloadRun& run, QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if ((status.isValid() && status.toInt() != 200) ||
        (length.isValid() && length.toLongLong() != run.release.size)) {
        run.refused = true;
        reply->abort();
    }
}

}  // namespace

void Download(const std::shared_ptr<UpdateService>& service, const QUrl& endpoint,
              const ReleasePayload& payload) {
    if (!service) {
        return;
    }
    UpdatePrompts& prompts = service->prompts();
    const QString destination = prompts.chooseFile(ReleaseFileName(payload.version));
    if (destination.isEmpty()) {
        return;
    }
    auto run = std::make_shared<DownloadRun>();
    run->service = service;
    run->release = payload;
    run->destination = destination;
    QString error;
    run->file = OpenAnonymousFile(&error);
    if (!run->file) {
        prompts.notice(T(QStringLiteral("Update")), error);
        return;
    }
    QNetworkReply* reply = service->session().get(
        endpoint.resolved(QUrl(QStringLiteral("v1/releases/") + payload.sha256)),
        service->options().downloadIdleTimeoutMs);
    reply->setReadBufferSize(kReadBuffer);
    QPointer<QNetworkReply> guard(reply);
    // The progress belongs to the run, so its cancel holds the run weakly.
    std::weak_ptr<DownloadRun> weakRun = run;
    run->progress = prompts.showProgress(payload.version, payload.size, [weakRun, guard] {
        const std::shared_ptr<DownloadRun> run = weakRun.lock();
        if (!run || run->finished) {
            return;
        }
        run->cancelled = true;
        run->stop = true;
        // Aborting ends the run, which closes the progress: not while it is still calling us.
        if (guard) {
            QMetaObject::invokeMethod(
                guard.data(),
                [guard] {
                    if (guard && guard->isRunning()) {
                        guard->abort();
                    }
                },
                Qt::QueuedConnection);
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [run, reply] { HeadArrived(*run, reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [run, reply] { ReadArrived(*run, reply); });
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [run, reply] { ReplyFinished(run, reply); });
}
