#pragma once

#include "update/ReleasePayload.h"
#include "update/ServiceConfiguration.h"
#include "update/UpdatePrompts.h"

#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class OVServiceSession;

/// What the update check and download share for the life of the process: the configuration
/// reader, the application's version, the prompts, the network session (made on first use) and
/// the worker threads that verify and digest.
class UpdateService {
  public:
    /// What the service is given.
    struct Options {
        /// Reads the service configuration; called on every check.
        std::function<ServiceConfiguration()> configuration;
        /// The application's own version ("0.1.0").
        QString version;
        /// A check ends when nothing arrives for this long.
        int checkTimeoutMs = 7000;
        /// A download ends when nothing arrives for this long.
        int downloadIdleTimeoutMs = 60000;
        /// The longest answer to a check that is read; a longer one is refused.
        qint64 maximumAnswerSize = 1024 * 1024;
    };

    /// A service that shows everything through `prompts`.
    static std::shared_ptr<UpdateService> make(Options options,
                                               std::unique_ptr<UpdatePrompts> prompts);
    /// Stops the verification and saving under way and waits for them.
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    /// The one network session, made on first use.
    OVServiceSession& session();
    /// Where notices, offers and dialogs go.
    UpdatePrompts& prompts() { return *_prompts; }
    /// The options the service was made with.
    const Options& options() const { return _options; }
    /// The threads that parse, verify, digest and save.
    QThreadPool& workers() { return _workers; }
    /// Checks sent and not yet answered to the user (or silently ended).
    int checksUnderWay() const { return _checksUnderWay; }
    /// Set once the service is going away; work under way stops at its next check of it.
    const std::shared_ptr<std::atomic<bool>>& closing() const { return _closing; }

  private:
    friend void OVCheckUpdates(const std::shared_ptr<UpdateService>&, bool);
    UpdateService(Options options, std::unique_ptr<UpdatePrompts> prompts);

    Options _options;
    std::unique_ptr<UpdatePrompts> _prompts;
    std::shared_ptr<std::atomic<bool>> _closing = std::make_shared<std::atomic<bool>>(false);
    QThreadPool _workers;
    std::unique_ptr<OVServiceSession> _session;
    int _checksUnderWay = 0;
};

/// Runs a check of the release service. A check the user asked for reports every outcome; a
/// silent one speaks only when a newer version is found, which is always offered.
void OVCheckUpdates(const std::shared_ptr<UpdateService>& service, bool userRequested);

/// Asks where to save the release, downloads it from the endpoint with progress and a way to
/// cancel, and saves it there only when its length and SHA-256 match the signed payload; then
/// shows it in the file manager. A failure is one notice; nothing is left behind.
void Download(const std::shared_ptr<UpdateService>& service, const QUrl& endpoint,
              const ReleasePayload& payload);
