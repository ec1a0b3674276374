#pragma once

#include "platform/PlatformTypes.h"

#include <QByteArray>

// What the Linux kernel tells of processes and logins under /proc.

/// The start time of a process from the text of /proc/PID/stat (field 22, clock ticks since
/// boot) at `ticksPerSecond`; none when the text is not such a line.
std::optional<ProcessStartTime> ParseProcStatStartTime(const QByteArray& stat, long ticksPerSecond);

/// The start time of a running process; none when it cannot be read.
std::optional<ProcessStartTime> ReadProcessStartTime(ProcessID pid);

/// The executable of a running process (/proc/PID/exe) with links resolved; a file replaced
/// since it started keeps the path it had. Empty when it cannot be read (another user's process).
QString ReadExecutablePath(ProcessID pid);

/// The kernel keeps a process's name (/proc/PID/comm) to this many characters.
inline constexpr int kProcCommLength = 15;
/// The whole name of a process from its kernel name `comm`, which is cut to 15 characters, and
/// the file names its command line (the first argument) and its executable give: the one of
/// those that `comm` begins, else `comm` itself.
QString WholeProcessName(const QString& comm, const QString& argument0, const QString& executable);
/// The whole name of a running process ("gnome-control-center"); empty when it cannot be read.
QString ReadProcessName(ProcessID pid);

/// The boot id (/proc/sys/kernel/random/boot_id) and this process's login session: the kernel's
/// audit session (/proc/self/sessionid), set at login and kept by every process started from it.
/// A process started outside a login reads the kernel's "no session" number, which is kept as it
/// is. None when either file cannot be read.
std::optional<LoginSessionIdentity> ReadLoginSession();
