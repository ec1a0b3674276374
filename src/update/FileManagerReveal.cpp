/*
 * Shows a file in the desktop's file manager through a session bus call, and opens the containing
 * folder instead when there is no bus or the call fails. The function returns before the answer is
 * known; the fallback then runs from the event loop.
 */
#include "update/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

void OpenFolder(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace

void RevealInFileManager(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without waiting: a file manager that is started for the call may take a while.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    // The lambda holds its own copy of the path, since the caller's string may be gone when the
    // answer comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher* done) {
                         if (done->isError()) {
                             OpenFolder(path);
                         }
                         // The watcher has no parent, so it must remove itself, and only later
                         // because it is still emitting this signal.
                         done->deleteLater();
                     });
}
