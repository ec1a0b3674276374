/*
 * Reads a process's start time, executable and name, and the login session, from /proc. The
 * readers fetch the text or link, while ParseProcStatStartTime and WholeProcessName work on values
 * passed in and need no live process. Failures come back as an empty optional or string. Nothing
 * is cached, so each call describes whichever process holds the identifier at that moment.
 */
#include "platform/ProcFacts.h"

#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

std::optional<QByteArray> ReadSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.read(4096);  // these files are one short line; a /proc file has no size
}

}  // namespace

std::optional<ProcessStartTime> ParseProcStatStartTime(const QByteArray& stat,
                                                       long ticksPerSecond) {
    // The command name (field 2) is in parentheses and may hold blanks and ')': the fields
    // after it start behind the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || ticksPerSecond <= 0) {
        return std::nullopt;
    }
    // Simplifying drops the blank after the name and the final newline, so index 0 is field 3 and
    // index 19 is field 22.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr qsizetype kStartTimeAfterName = 22 - 3;  // field 3 is the first after the name
    if (fields.size() <= kStartTimeAfterName) {
        return std::nullopt;
    }
    bool ok = false;
    const qulonglong ticks = fields[kStartTimeAfterName].toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    const auto hz = static_cast<qulonglong>(ticksPerSecond);
    // Taking the remainder before multiplying keeps the product small. At 100 ticks per second,
    // 12345 ticks give 123 seconds and 45 * 1000000 / 100 = 450000 microseconds.
    return ProcessStartTime{ticks / hz, (ticks % hz) * 1000000 / hz};
}

std::optional<ProcessStartTime> ReadProcessStartTime(ProcessID pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::optional<QByteArray> stat = ReadSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat) {
        return std::nullopt;
    }
    return ParseProcStatStartTime(*stat, sysconf(_SC_CLK_TCK));
}

QString ReadExecutablePath(ProcessID pid) {
    if (pid <= 0) {
        return {};
    }
    QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (target.isEmpty()) {
        return {};
    }
    // The kernel names a file replaced since the start (an update) "PATH (deleted)".
    const QString deleted = QStringLiteral(" (deleted)");
    // A file's real name may end in this text too, so the suffix is cut only when no file exists
    // under the full name.
    if (target.endsWith(deleted) && !QFileInfo::exists(target)) {
        target.chop(deleted.size());
    }
    // The canonical path is empty for a file that no longer exists; the link's own text is then
    // the answer.
    const QString canonical = QFileInfo(target).canonicalFilePath();
    return canonical.isEmpty() ? target : canonical;
}

QString WholeProcessName(const QString& comm, const QString& argument0, const QString& executable) {
    if (comm.size() < kProcCommLength) {
        return comm;  // not cut
    }
    // The first argument is tried before the executable. A candidate must be longer than the cut
    // name and begin with it: "gnome-control-c" accepts "gnome-control-center" but not an
    // unrelated interpreter's name.
    for (const QString& path : {argument0, executable}) {
        const QString name = QFileInfo(path).fileName();
        if (name.size() > comm.size() && name.startsWith(comm)) {
            return name;
        }
    }
    return comm;
}

QString ReadProcessName(ProcessID pid) {
    if (pid <= 0) {
        return {};
    }
    const std::optional<QByteArray> comm = ReadSmallFile(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm) {
        return {};
    }
    const std::optional<QByteArray> command =
        ReadSmallFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Arguments in this file are separated by NUL bytes. An unreadable or empty command line gives
    // an empty argument, which matches nothing, so the executable decides.
    const QByteArray argument0 = command ? command->left(command->indexOf('\0')) : QByteArray();
    return WholeProcessName(QString::fromUtf8(comm->trimmed()), QString::fromLocal8Bit(argument0),
                            ReadExecutablePath(pid));
}

std::optional<LoginSessionIdentity> ReadLoginSession() {
    const std::optional<QByteArray> boot =
        ReadSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    const std::optional<QByteArray> session = ReadSmallFile(QStringLiteral("/proc/self/sessionid"));
    if (!boot || !session) {
        return std::nullopt;
    }
    const QByteArray bootID = boot->trimmed();
    bool ok = false;
    // The flag tells text that is not a number from a real session number 0.
    const uint sessionID = session->trimmed().toUInt(&ok);
    if (bootID.isEmpty() || !ok) {
        return std::nullopt;
    }
    return LoginSessionIdentity{QString::fromLatin1(bootID), sessionID};
}
