#pragma once

#include <QString>

#include <functional>
#include <memory>

/// What the user sees of a download while it runs; closing it is destroying it.
class DownloadProgress {
  public:
    virtual ~DownloadProgress() = default;
    /// The bytes received so far, of the signed size.
    virtual void setReceived(qint64 received) = 0;
};

/// Everything the update check and download show or ask, on the main thread.
class UpdatePrompts {
  public:
    virtual ~UpdatePrompts() = default;
    /// A notice with a title and a text, returning when dismissed.
    virtual void notice(const QString& title, const QString& text) = 0;
    /// Offers the newer version; true when the user chose to download it.
    virtual bool offerUpdate(const QString& version) = 0;
    /// Asks where to save the release, suggesting that file name; empty when cancelled.
    virtual QString chooseFile(const QString& suggestedName) = 0;
    /// Shows the progress of a download of `total` bytes of that version; `cancel` runs when the
    /// user cancels it.
    virtual std::unique_ptr<DownloadProgress> showProgress(const QString& version, qint64 total,
                                                           std::function<void()> cancel) = 0;
    /// Shows the saved file in the file manager.
    virtual void reveal(const QString& path) = 0;
};
