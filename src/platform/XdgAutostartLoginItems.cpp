/*
 * Keeps a program starting at login through one desktop file in the autostart folder. That file is
 * the only record: status is read back from disk on each call, registering writes the file whole,
 * and unregistering deletes it. The three share one path function, so they agree on which entry
 * they mean. The program path goes through the Exec escaping on its way into the file, and the
 * Hidden key is honoured on the way back.
 */
#include "platform/XdgAutostartLoginItems.h"

#include "platform/BuildInfo.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace {
const QString kLoginItemErrorDomain = QStringLiteral("LoginItemErrorDomain");

PlatformError LoginItemError(const QString& text) {
    return PlatformError{kLoginItemErrorDomain, 1, text, nullptr};
}
}  // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(QString autostartFolder, QString executable)
    : _folder(std::move(autostartFolder)), _executable(std::move(executable)) {}

QString XdgAutostartLoginItems::defaultFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one, as the XDG base directory rules ask;
    // otherwise the folder would depend on the working directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItems::entryPath() const {
    return _folder + QLatin1Char('/') + QStringLiteral(OVPANE_APP_ID ".desktop");
}

// Escapes in two layers whose order matters: argument quoting comes first, and the string pass
// then doubles the backslashes that quoting added. For example, /opt/a $b becomes "/opt/a \$b" and
// is written as "/opt/a \\$b".
QString DesktopEntryExecArgument(const QString& program) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty program still gets a pair of quotes, or the argument would vanish from the line.
    bool quote = program.isEmpty();
    for (QChar ch : program) {
        quote |= reserved.contains(ch);
    }
    QString argument;
    if (quote) {
        argument += QLatin1Char('"');
        for (QChar ch : program) {
            if (ch == QLatin1Char('"') || ch == QLatin1Char('`') || ch == QLatin1Char('$') ||
                ch == QLatin1Char('\\')) {
                argument += QLatin1Char('\\');
            }
            argument += ch;
        }
        argument += QLatin1Char('"');
    } else {
        argument = program;
    }
    // A lone percent sign would start a field code such as %f, so 50% is written as 50%%.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The Exec value is itself a string value, whose own escapes come last.
    QString value;
    for (QChar ch : argument) {
        if (ch == QLatin1Char('\\')) {
            value += QStringLiteral("\\\\");
        } else if (ch == QLatin1Char('\n')) {
            value += QStringLiteral("\\n");
        } else if (ch == QLatin1Char('\t')) {
            value += QStringLiteral("\\t");
        } else if (ch == QLatin1Char('\r')) {
            value += QStringLiteral("\\r");
        } else {
            value += ch;
        }
    }
    return value;
}

bool DesktopEntryIsHidden(const QByteArray& text) {
    bool inMainGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        int equals = line.indexOf('=');
        // Comment lines need no test of their own: #Hidden=true gives the key #Hidden, which does
        // not match. The first Hidden key in the group decides.
        if (inMainGroup && equals > 0 && line.left(equals).trimmed() == "Hidden") {
            return line.mid(equals + 1).trimmed() == "true";
        }
    }
    return false;
}

LoginItemStatus XdgAutostartLoginItems::status() {
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly)) {
        return LoginItemStatus::NotRegistered;
    }
    return DesktopEntryIsHidden(entry.readAll()) ? LoginItemStatus::NotRegistered
                                                 : LoginItemStatus::Enabled;
}

MaybeError XdgAutostartLoginItems::registerItem() {
    QString executable =
        _executable.isEmpty() ? QCoreApplication::applicationFilePath() : _executable;
    if (executable.isEmpty()) {
        return LoginItemError(QStringLiteral("The program's own path is unknown."));
    }
    if (!QDir().mkpath(_folder)) {
        return LoginItemError(
            QStringLiteral("Cannot create the autostart folder \"%1\".").arg(_folder));
    }
    // QSaveFile replaces the entry only on commit, so a failed write leaves the earlier entry in
    // place. A successful one also drops any Hidden=true line, which enables the item again.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly)) {
        return LoginItemError(QStringLiteral("Cannot write the login item \"%1\": %2")
                                  .arg(entryPath(), file.errorString()));
    }
    QByteArray text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Overpane\n"
        "Exec=" +
        DesktopEntryExecArgument(executable).toUtf8() +
        "\n"
        "Icon=" OVPANE_APP_ID
        "\n"
        "X-GNOME-Autostart-enabled=true\n";
    file.write(text);
    // commit also fails when the write before it failed, so this check covers both.
    if (!file.commit()) {
        return LoginItemError(QStringLiteral("Cannot write the login item \"%1\": %2")
                                  .arg(entryPath(), file.errorString()));
    }
    return std::nullopt;
}

MaybeError XdgAutostartLoginItems::unregisterItem() {
    QFile entry(entryPath());
    // An entry that is already gone counts as success, so unregistering can be repeated.
    if (!entry.exists()) {
        return std::nullopt;
    }
    if (!entry.remove()) {
        return LoginItemError(QStringLiteral("Cannot remove the login item \"%1\": %2")
                                  .arg(entryPath(), entry.errorString()));
    }
    return std::nullopt;
}

bool XdgAutostartLoginItems::openSettings() {
    return QDir().mkpath(_folder) && QDesktopServices::openUrl(QUrl::fromLocalFile(_folder));
}
