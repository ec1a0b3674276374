/*
 * Shows the update prompts with Qt widgets: message boxes, the save dialog and a progress window.
 * The offer and the save dialog block until the user answers, while the progress window is shown
 * and left to run, updated through setReceived() and removed when the returned object is
 * destroyed.
 */
#include "update/WidgetUpdatePrompts.h"

#include "core/Localization.h"
#include "core/Notice.h"
#include "update/FileManagerReveal.h"

#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>

namespace {

/// A progress window of one download; closing it cancels the download.
class ProgressWindow : public DownloadProgress {
  public:
    ProgressWindow(const QString& version, qint64 total, std::function<void()> cancel)
        : _version(version), _total(total) {
        // Has no parent, so the destructor must dispose of it; the QPointer turns null if the
        // dialog is deleted earlier.
        _dialog = new QProgressDialog;
        _dialog->setWindowTitle(T(QStringLiteral("Update")));
        _dialog->setCancelButtonText(T(QStringLiteral("Cancel")));
        _dialog->setObjectName(QStringLiteral("update-progress"));
        // With the automatic close and reset left on, reaching the maximum would hide the window;
        // it has to stay until this object goes.
        _dialog->setAutoClose(false);
        _dialog->setAutoReset(false);
        // Without this the dialog waits and estimates whether the work is long enough to be shown
        // at all.
        _dialog->setMinimumDuration(0);
        _dialog->setMinimumWidth(360);
        // The signed size is at most 512 MiB, which the dialog's int range holds.
        _dialog->setRange(0, static_cast<int>(std::min<qint64>(total, INT_MAX)));
        // The dialog is also the context object, so the callback cannot run once the dialog is
        // gone.
        QObject::connect(_dialog, &QProgressDialog::canceled, _dialog, std::move(cancel));
        setReceived(0);
        _dialog->show();
    }
    ~ProgressWindow() override {
        if (_dialog) {
            // Hidden, not closed: closing a progress dialog emits canceled, which would run the
            // cancel callback for a download that has already ended.
            _dialog->hide();
            _dialog->deleteLater();  // its cancel signal may be what ended the download
        }
    }
    void setReceived(qint64 received) override {
        if (!_dialog) {
            return;
        }
        const QLocale locale;
        _dialog->setLabelText(
            Format(T(QStringLiteral("Downloading %@ %@…")),
                   {T(QStringLiteral("Overpane")), _version}) +
            QLatin1Char('\n') +
            Format(T(QStringLiteral("%@ of %@")),
                   {locale.formattedDataSize(received), locale.formattedDataSize(_total)}));
        _dialog->setValue(static_cast<int>(std::min<qint64>(received, INT_MAX)));
    }

  private:
    QPointer<QProgressDialog> _dialog;
    QString _version;
    qint64 _total;
};

}  // namespace

void WidgetUpdatePrompts::notice(const QString& title, const QString& text) {
    Notice(title, text);
}

bool WidgetUpdatePrompts::offerUpdate(const QString& version) {
    QMessageBox alert;
    alert.setIcon(QMessageBox::Information);
    // Keeps the text from being read as rich text, so markup characters in it appear as they are.
    alert.setTextFormat(Qt::PlainText);
    alert.setText(Format(T(QStringLiteral("%@ %@")), {T(QStringLiteral("Overpane")), version}));
    QPushButton* download =
        alert.addButton(T(QStringLiteral("Download update…")), QMessageBox::AcceptRole);
    alert.addButton(T(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    alert.setDefaultButton(download);
    alert.exec();
    // Escape or closing the box counts as declining, because only the download button compares
    // equal.
    return alert.clickedButton() == download;
}

QString WidgetUpdatePrompts::chooseFile(const QString& suggestedName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The platform may name a download folder that does not exist; the dialog then starts in the
    // home folder.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = QDir::homePath();
    }
    return QFileDialog::getSaveFileName(nullptr, QString(), QDir(folder).filePath(suggestedName));
}

std::unique_ptr<DownloadProgress> WidgetUpdatePrompts::showProgress(const QString& version,
                                                                    qint64 total,
                                                                    std::function<void()> cancel) {
    return std::make_unique<ProgressWindow>(version, total, std::move(cancel));
}

void WidgetUpdatePrompts::reveal(const QString& path) {
    RevealInFileManager(path);
}
