#pragma once

#include "update/UpdatePrompts.h"

/// The prompts as the user sees them: notices, the offer alert, the save dialog, a progress
/// window with a cancel button, and the file manager.
class WidgetUpdatePrompts : public UpdatePrompts {
  public:
    void notice(const QString& title, const QString& text) override;
    bool offerUpdate(const QString& version) override;
    QString chooseFile(const QString& suggestedName) override;
    std::unique_ptr<DownloadProgress> showProgress(const QString& version, qint64 total,
                                                   std::function<void()> cancel) override;
    void reveal(const QString& path) override;
};
