#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The typed JSON form of the defaults store. Every value is an object with one member whose name
// is its type ("bool", "integer", "real", "string", "date", "data", "array", "dictionary"), so a
// reload gives back exactly the type that was stored: 1.0 stays real, a date stays a date.

/// A value brought to the store's canonical form, or the reason it cannot be stored.
struct NormalizedDefault {
    QVariant value;  ///< bool, qint64, double, QString, QDateTime (UTC, ms), QByteArray,
                     ///< QVariantList or QVariantMap of such values; invalid on error
    QString error;   ///< empty on success
};

/// Brings a value to the store's canonical type, refusing types and values it cannot keep.
NormalizedDefault NormalizeDefaultValue(const QVariant& value);

/// Encodes a canonical value (from NormalizeDefaultValue) as a typed JSON value.
QJsonValue EncodeDefaultValue(const QVariant& canonical);

/// Decodes a typed JSON value; none when it does not have the typed shape.
std::optional<QVariant> DecodeDefaultValue(const QJsonValue& json);

/// Encodes the whole store as the file's top-level object.
QJsonObject EncodeDefaultsFile(const QVariantMap& values);

/// Decodes the file's top-level object; none when its shape is wrong.
std::optional<QVariantMap> DecodeDefaultsFile(const QJsonObject& file);
