/*
 * Turns platform answers into the tokens that entries store; with no platform installed, each of
 * them is empty. Only the login token is cached.
 */
#include "history/HistoryTokens.h"

#include "platform/Platform.h"

#include <mutex>

QString LoginToken() {
    static std::mutex lock;
    static unsigned long long generation = 0;
    static QString token;
    std::lock_guard guard(lock);
    if (!HasCurrentPlatform()) {
        return {};
    }
    // Reads again only when the platform generation changed; a failed read stays an empty token
    // until then.
    if (generation != PlatformGeneration()) {
        generation = PlatformGeneration();
        const std::optional<LoginSessionIdentity> login =
            CurrentPlatform().session().loginSession();
        token =
            login ? QStringLiteral("%1/%2").arg(login->bootID).arg(login->sessionID) : QString();
    }
    return token;
}

QString ProcessToken(ProcessID pid) {
    if (pid <= 0 || !HasCurrentPlatform()) {
        return {};
    }
    const std::optional<ProcessStartTime> started =
        CurrentPlatform().workspace().processStartTime(pid);
    if (!started) {
        return {};
    }
    // The colon keeps 1 and 23 apart from 12 and 3.
    return QStringLiteral("%1:%2").arg(started->seconds).arg(started->microseconds);
}

QString ApplicationPath(ProcessID pid) {
    if (pid <= 0 || !HasCurrentPlatform()) {
        return {};
    }
    return CurrentPlatform().workspace().applicationPath(pid);
}

QString DisplayUUID(DisplayID display) {
    if (!HasCurrentPlatform()) {
        return {};
    }
    // A single letter case lets SameIdentity, which compares texts exactly, match the display
    // again.
    return CurrentPlatform().windowServer().displayUUID(display).value_or(QString()).toUpper();
}
