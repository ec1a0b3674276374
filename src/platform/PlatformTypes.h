#pragma once

#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// Window number; the identity of a window everywhere in the system (an X11 client window XID).
using WindowID = std::uint32_t;
/// Desktop (Space) identifier; 0 means none or unknown.
using SpaceID = std::uint64_t;
/// Display identifier (an X11 RandR output id).
using DisplayID = std::uint32_t;
/// Process identifier as the window server reports it.
using ProcessID = std::int32_t;

/// When a process started: seconds and microseconds since the machine booted. A later process
/// that reuses the same process identifier has another start time.
struct ProcessStartTime {
    std::uint64_t seconds = 0;
    std::uint64_t microseconds = 0;

    bool operator==(const ProcessStartTime&) const = default;
};

/// The login this process runs in: the machine's boot and the kernel's login session.
struct LoginSessionIdentity {
    QString bootID;               ///< changes with every boot
    std::uint32_t sessionID = 0;  ///< changes with every login

    bool operator==(const LoginSessionIdentity&) const = default;
};
