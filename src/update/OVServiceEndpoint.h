#pragma once

#include <QUrl>
#include <QVariant>
#include <optional>

/// The release service's base address from the configured value, or none when the value is not
/// an address the application may call: https anywhere, or plain http to 127.0.0.1 only; no user,
/// password, query or fragment; an empty or "/" path; a port, when given, from 1 to 65535.
std::optional<QUrl> OVServiceEndpoint(const QVariant& value);
