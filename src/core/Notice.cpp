#include "core/Notice.h"

#include "core/Localization.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <mutex>

namespace {

// Where notices go: the one replaceable sink of the process.
struct SinkSlot {
    std::mutex lock;
    NoticeSink sink;
};

SinkSlot& Sink() {
    static SinkSlot slot;
    return slot;
}

}  // namespace

void ShowNoticeAlert(const QString& title, const QString& text) {
    QCoreApplication* application = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(application) == nullptr) {
        return;  // no widgets can be shown in this process
    }
    if (QThread::currentThread() != application->thread()) {
        // Widgets live on the main thread; the caller still waits for the dismissal.
        QMetaObject::invokeMethod(
            application, [title, text] { ShowNoticeAlert(title, text); },
            Qt::BlockingQueuedConnection);
        return;
    }
    QMessageBox alert;
    alert.setWindowFlag(Qt::WindowStaysOnTopHint);  // floats stay above every other window
    alert.setIcon(QMessageBox::Information);
    alert.setTextFormat(Qt::PlainText);
    alert.setText(title);
    alert.setInformativeText(text);
    // The alert's text format does not reach its informative label; texts quote window titles
    // and file names, which must be shown as written, never as markup.
    if (auto* informative =
            alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    alert.addButton(T("OK"), QMessageBox::AcceptRole);
    alert.exec();
}

NoticeSink SetNoticeSink(NoticeSink sink) {
    SinkSlot& slot = Sink();
    std::lock_guard guard(slot.lock);
    NoticeSink previous = std::move(slot.sink);
    slot.sink = std::move(sink);
    return previous;
}

void Notice(const QString& title, const QString& text) {
    NoticeSink sink;
    {
        SinkSlot& slot = Sink();
        std::lock_guard guard(slot.lock);
        sink = slot.sink;
    }
    if (sink) {
        sink(title, text);
    } else {
        ShowNoticeAlert(title, text);
    }
}
