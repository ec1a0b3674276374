/*
 * Unwraps a signed envelope: both texts and the key are decoded from Base64, the signature is
 * checked, and only then is the payload parsed. Each failure gives the same empty result, so a
 * caller can't tell a malformed envelope from a bad signature.
 */
#include "update/OVVerifiedObject.h"

#include "update/EcdsaSignature.h"

#include <QJsonDocument>
#include <QJsonParseError>

std::optional<QByteArray> DecodeBase64(const QString& text) {
    // Without the abort flag Qt would skip invalid characters and return bytes for a damaged text.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns characters outside Latin-1 into '?', which the decoder refuses.
    if (!decoded) {
        return std::nullopt;
    }
    return decoded.decoded;
}

std::optional<QJsonObject> OVVerifiedObject(const QJsonValue& envelope, const QString& publicKey) {
    if (!envelope.isObject() || publicKey.isEmpty()) {
        return std::nullopt;
    }
    const QJsonObject object = envelope.toObject();
    const QJsonValue payloadText = object.value(QLatin1String("payload"));
    const QJsonValue signatureText = object.value(QLatin1String("signature"));
    if (!payloadText.isString() || !signatureText.isString()) {
        return std::nullopt;
    }
    const std::optional<QByteArray> key = DecodeBase64(publicKey);
    const std::optional<QByteArray> payload = DecodeBase64(payloadText.toString());
    const std::optional<QByteArray> signature = DecodeBase64(signatureText.toString());
    if (!key || !payload || !signature) {
        return std::nullopt;
    }
    // The signature covers the decoded bytes exactly as sent, so they are checked before parsing;
    // JSON written out again could differ in spacing or key order.
    if (!VerifyEcdsaSha256(*key, *payload, *signature)) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}
