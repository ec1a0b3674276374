// What the kernel tells of processes and logins: the start time read from /proc/PID/stat, the
// executable, and the boot and login session.

#include "platform/ProcFacts.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

TEST(ProcFacts, theStartTimeIsField22AlsoBehindANameWithBlanksAndParentheses) {
    // Fields 3 to 21, then the start time 123456 ticks; at 100 ticks a second 1234.56 s.
    const QByteArray tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 123456 999 0";
    EXPECT_EQ(ParseProcStatStartTime("42 (xterm)" + tail, 100), (ProcessStartTime{1234, 560000}));
    EXPECT_EQ(ParseProcStatStartTime("42 (a) (b) c)" + tail, 100),
              (ProcessStartTime{1234, 560000}));
    EXPECT_EQ(ParseProcStatStartTime("42 (short) S 1 2 3", 100), std::nullopt);
    EXPECT_EQ(ParseProcStatStartTime("no parenthesis" + tail, 100), std::nullopt);
    EXPECT_EQ(ParseProcStatStartTime("42 (x)" + tail, 0), std::nullopt);
}

TEST(ProcFacts, thisProcessHasAStartAnExecutableAndABoot) {
    const auto started = ReadProcessStartTime(ProcessID(getpid()));
    ASSERT_TRUE(started);
    EXPECT_EQ(ReadProcessStartTime(ProcessID(getpid())), started) << "the same every time";
    EXPECT_EQ(ReadProcessStartTime(0), std::nullopt);
    EXPECT_EQ(ReadExecutablePath(ProcessID(getpid())),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(ReadExecutablePath(-1), "");

    const auto login = ReadLoginSession();
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!boot.open(QIODevice::ReadOnly) || !QFile::exists(QStringLiteral("/proc/self/sessionid"))) {
        GTEST_SKIP() << "this kernel does not tell the boot or the login session";
    }
    ASSERT_TRUE(login);
    EXPECT_EQ(login->bootID, QString::fromLatin1(boot.readAll().trimmed()));
}

}  // namespace
