#pragma once

#include <QString>

/// The portal's request object path for a caller's unique bus name and handle token, where the
/// Response of a call made with that token will come from.
QString PortalRequestPath(const QString& uniqueName, const QString& token);

/// The portal's session object path for a caller's unique bus name and session handle token.
QString PortalSessionPath(const QString& uniqueName, const QString& token);

/// A fresh handle token: unguessable, prefixed with ours, valid as an object path element.
QString NewPortalHandleToken();

/// True for a string that is a valid D-Bus object path.
bool IsValidObjectPath(const QString& path);
