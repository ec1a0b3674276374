#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

/// The payload of a signed envelope of the release service, or none unless: the envelope is an
/// object whose "payload" and "signature" are strings; the key text, the payload and the
/// signature decode from Base64; the key imports as an elliptic-curve public key; the signature
/// (ECDSA with SHA-256, DER) verifies over the decoded payload bytes; and those bytes are a JSON
/// object.
std::optional<QJsonObject> OVVerifiedObject(const QJsonValue& envelope, const QString& publicKey);

/// Strict Base64: the bytes, or none when the text holds anything but Base64 with its padding.
std::optional<QByteArray> DecodeBase64(const QString& text);
