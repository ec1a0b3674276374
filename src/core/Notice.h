#pragma once

#include <QString>
#include <functional>

/// Shows a notice to the user and returns when it is dismissed.
using NoticeSink = std::function<void(const QString& title, const QString& text)>;

/// Shows a modal notice with the title as its message, the text below it and one "OK" button;
/// returns when the user dismisses it.
void Notice(const QString& title, const QString& text = QString());

/// Replaces where notices go (tests record them); an empty sink restores the modal alert.
/// Returns the sink that was installed before.
NoticeSink SetNoticeSink(NoticeSink sink);

/// The modal alert notices go to unless a sink is installed.
void ShowNoticeAlert(const QString& title, const QString& text);
