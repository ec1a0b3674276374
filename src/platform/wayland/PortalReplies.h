#pragma once

#include "platform/wayland/PortalTypes.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <optional>

/// A value read from a portal message, or what was wrong with the message.
template <class T>
struct PortalParsed {
    std::optional<T> value;
    QString problem;  ///< empty when value holds
};

/// A Request's Response signal: its code (0 success, 1 refused by the user, 2 other) and results.
struct PortalResponse {
    unsigned code = 0;
    QVariantMap results;
};

/// Reads a Response signal, which must carry (u, a{sv}).
PortalParsed<PortalResponse> ParsePortalResponse(const QDBusMessage& signal);

/// Reads the request handle a portal method returns, which must be one object path.
PortalParsed<QString> ParseRequestHandle(const QDBusMessage& reply);

/// Reads the session handle of CreateSession's results; the portal sends it as an object path
/// or, in older versions, as a string holding one.
PortalParsed<QString> ParseSessionHandle(const QVariantMap& results);

/// Reads Start's results: the first of its streams and the restore token, if any.
PortalParsed<PortalStartResults> ParseStartResults(const QVariantMap& results);

/// Reads a Properties.GetAll reply of the ScreenCast interface.
PortalParsed<PortalCapabilities> ParseCapabilities(const QDBusMessage& reply);

/// Reads OpenPipeWireRemote's reply, which must be one valid file descriptor.
PortalParsed<QDBusUnixFileDescriptor> ParseRemote(const QDBusMessage& reply);
