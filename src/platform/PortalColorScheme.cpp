/*
 * Asks the desktop portal for the colour scheme and listens for its changes, both over the session
 * bus. A change notice carries no value to the callback, so whoever receives it has to call read
 * again to learn the new scheme.
 */
#include "platform/PortalColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// A missing portal must not hold the appearance back for long.
constexpr int kReadTimeoutMs = 1500;

}  // namespace

std::optional<bool> PortalPrefersDark(const QVariant& value) {
    QVariant inner = value;
    // Peels off at most four wrappers: a 1 wrapped twice takes two turns. Anything nested deeper
    // is still a wrapper afterwards, fails the number conversion and gives none.
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return scheme == 1;
}

PortalColorScheme::PortalColorScheme(std::function<void()> changed)
    : _changed(std::move(changed)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The slot is looked up by this text at run time, so its argument types must match the
        // declaration; a mismatch still compiles.
        bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
}

void PortalColorScheme::read(std::function<void(std::optional<bool>)> answer) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued so that the answer comes after read has returned, as it does with a real reply.
        QMetaObject::invokeMethod(this, [answer] { answer(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("Read"));
    message << kGroup << kKey;
    // The watcher is a child of this object, so destroying the object before the reply arrives
    // means the answer is never called.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answer](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<QVariant> reply = *finished;
                // Deleted later because the watcher is still emitting this signal.
                finished->deleteLater();
                answer(reply.isError() ? std::nullopt : PortalPrefersDark(reply.value()));
            });
}

void PortalColorScheme::settingChanged(const QString& group, const QString& key,
                                       const QDBusVariant& /*value*/) {
    // The signal reports changes of other portal settings too, so both group and key are checked.
    if (group == kGroup && key == kKey && _changed) {
        _changed();
    }
}
