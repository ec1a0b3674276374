#include "platform/wayland/PortalObjectPaths.h"

#include <QRandomGenerator>

namespace {

// The sender element of a portal object path: the unique name without its ':', '.' as '_'.
QString SenderElement(const QString& uniqueName) {
    QString sender = uniqueName.startsWith(QLatin1Char(':')) ? uniqueName.mid(1) : uniqueName;
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

bool IsPathElementCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

}  // namespace

QString PortalRequestPath(const QString& uniqueName, const QString& token) {
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(SenderElement(uniqueName), token);
}

QString PortalSessionPath(const QString& uniqueName, const QString& token) {
    return QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
        .arg(SenderElement(uniqueName), token);
}

QString NewPortalHandleToken() {
    // The portal asks for tokens others cannot guess, prefixed against clashes with libraries.
    const quint64 random = QRandomGenerator::system()->generate64();
    return QStringLiteral("overpane_%1").arg(random, 16, 16, QLatin1Char('0'));
}

bool IsValidObjectPath(const QString& path) {
    if (path == QLatin1String("/")) {
        return true;
    }
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/'))) {
        return false;
    }
    bool elementEmpty = true;
    for (qsizetype i = 1; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('/')) {
            if (elementEmpty) {
                return false;
            }
            elementEmpty = true;
        } else if (IsPathElementCharacter(c)) {
            elementEmpty = false;
        } else {
            return false;
        }
    }
    return !elementEmpty;
}
