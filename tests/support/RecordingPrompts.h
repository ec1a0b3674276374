// Update prompts that record what the user would see and answer as the test says.
#pragma once

#include "update/UpdatePrompts.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

/// What the prompts saw, and how the "user" answers; shared with the test.
struct PromptLog {
    QList<QPair<QString, QString>> notices;  ///< title and text, in order
    QStringList offers;                      ///< versions offered
    QStringList suggestedNames;              ///< names the save dialog suggested
    QStringList revealed;                    ///< files shown in the file manager
    QList<qint64> progress;                  ///< every received count shown
    int progressOpen = 0;                    ///< progress windows now open
    qint64 progressTotal = 0;
    bool acceptOffer = true;       ///< the answer to an offer
    QString destination;           ///< the save dialog's answer (empty: cancelled)
    std::function<void()> cancel;  ///< cancels the download whose progress shows last
};

/// Prompts writing into a log.
class RecordingPrompts : public UpdatePrompts {
  public:
    explicit RecordingPrompts(std::shared_ptr<PromptLog> log) : _log(std::move(log)) {}
    void notice(const QString& title, const QString& text) override {
        _log->notices.append({title, text});
    }
    bool offerUpdate(const QString& version) override {
        _log->offers.append(version);
        return _log->acceptOffer;
    }
    QString chooseFile(const QString& suggestedName) override {
        _log->suggestedNames.append(suggestedName);
        return _log->destination;
    }
    std::unique_ptr<DownloadProgress> showProgress(const QString&, qint64 total,
                                                   std::function<void()> cancel) override {
        _log->progressTotal = total;
        _log->cancel = std::move(cancel);
        return std::make_unique<Progress>(_log);
    }
    void reveal(const QString& path) override { _log->revealed.append(path); }

  private:
    struct Progress : DownloadProgress {
        explicit Progress(std::shared_ptr<PromptLog> log) : log(std::move(log)) {
            ++this->log->progressOpen;
        }
        ~Progress() override { --log->progressOpen; }
        void setReceived(qint64 received) override { log->progress.append(received); }
        std::shared_ptr<PromptLog> log;
    };
    std::shared_ptr<PromptLog> _log;
};
