#pragma once

#include <QString>
#include <memory>
#include <optional>

/// An error reported by a platform service: a domain, a code, a readable text and an optional
/// cause.
struct PlatformError {
    QString domain;
    long long code = 0;
    QString localizedDescription;
    std::shared_ptr<const PlatformError> underlying;
};

/// Domain of capture-stream errors; its codes follow the capture service's numbering.
inline const QString kStreamErrorDomain = QStringLiteral("StreamErrorDomain");

/// Stream error codes that callers distinguish.
enum StreamErrorCode : long long {
    kStreamErrorUserDeclined = -3801,
    kStreamErrorFailedToStart = -3802,
    kStreamErrorMissingEntitlements = -3803,
    kStreamErrorAttemptToStopStreamState = -3808,
    kStreamErrorNoWindowList = -3810,
    kStreamErrorNoDisplayList = -3811,
    kStreamErrorNoCaptureSource = -3815,
    kStreamErrorUserStopped = -3817,
};

/// Optional error passed to completions: none means success.
using MaybeError = std::optional<PlatformError>;

/// Makes a stream-domain error with a code and text.
inline PlatformError MakeStreamError(long long code, const QString& text) {
    return PlatformError{kStreamErrorDomain, code, text, nullptr};
}

/// True when the error, or any error under it, means the user refused or stopped capture.
inline bool IsRefusedOrStoppedByUser(const PlatformError& error) {
    for (const PlatformError* e = &error; e != nullptr; e = e->underlying.get()) {
        if (e->domain == kStreamErrorDomain &&
            (e->code == kStreamErrorUserDeclined || e->code == kStreamErrorMissingEntitlements ||
             e->code == kStreamErrorUserStopped)) {
            return true;
        }
    }
    return false;
}
