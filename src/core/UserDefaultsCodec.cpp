/*
 * Turns QVariant settings into tagged JSON and back, so that the exact type survives a trip
 * through the file. A value goes through NormalizeDefaultValue first, which narrows the many Qt
 * types to a small canonical set or gives a reason for refusing; only its result is fit for
 * EncodeDefaultValue. The value functions recurse into arrays and dictionaries, and the file
 * functions wrap or unwrap the outer object around them. Failure is all or nothing: one bad nested
 * value fails everything that contains it. Nothing is kept between calls, and the encoding and
 * decoding sides share only the constants below.
 */
#include "core/UserDefaultsCodec.h"

#include <QByteArray>
#include <QCborValue>
#include <QDateTime>
#include <QJsonArray>
#include <QStringList>
#include <cmath>
#include <limits>

namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kFormatName = QStringLiteral("overpane-defaults");
const QString kVersionKey = QStringLiteral("version");
const QString kValuesKey = QStringLiteral("values");
// Must match exactly on reading: a file marked 0 or 2 is rejected just like one with no version,
// so raising this number makes existing files undecodable unless DecodeDefaultsFile learns to
// accept them.
constexpr int kVersion = 1;

// These tags are part of the file format, written by EncodeDefaultValue and compared by
// DecodeDefaultValue. Renaming one makes values already on disk unreadable.
const QString kBool = QStringLiteral("bool");
const QString kInteger = QStringLiteral("integer");
const QString kReal = QStringLiteral("real");
const QString kString = QStringLiteral("string");
const QString kDate = QStringLiteral("date");
const QString kData = QStringLiteral("data");
const QString kArray = QStringLiteral("array");
const QString kDictionary = QStringLiteral("dictionary");

// Callers recognise a refusal by its non-empty error, so the reason must have text.
NormalizedDefault Refuse(const QString& why) {
    return {QVariant(), why};
}

NormalizedDefault NormalizeDate(const QDateTime& date) {
    if (!date.isValid()) {
        return Refuse(QStringLiteral("an invalid date cannot be stored"));
    }
    // The year is checked after conversion because UTC can fall in another year: 9999-12-31 23:30
    // at UTC-01:00 is already in year 10000 and is refused.
    const QDateTime utc = date.toUTC();
    // ISO text is what the file keeps; years outside it would not come back.
    if (utc.date().year() < 1 || utc.date().year() > 9999) {
        return Refuse(QStringLiteral("a date outside the years 1 to 9999 cannot be stored"));
    }
    return {QDateTime::fromMSecsSinceEpoch(utc.toMSecsSinceEpoch(), Qt::UTC), {}};
}

}  // namespace

// Errors gain a prefix at each level on the way out, so the text gives the path to the culprit.
// For the list [1, {"a": NaN}] it reads: element 1: "a": a number that is not finite cannot be
// stored.
NormalizedDefault NormalizeDefaultValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return {value.toBool(), {}};
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return {QVariant::fromValue<qint64>(value.toLongLong()), {}};
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong number = value.toULongLong();
            // 9223372036854775807 still fits; one more would turn negative in the cast below, so
            // it is refused instead.
            if (number > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
                return Refuse(
                    QStringLiteral("the integer %1 is too large to be stored").arg(number));
            }
            return {QVariant::fromValue<qint64>(static_cast<qint64>(number)), {}};
        }
        case QMetaType::Float:
        case QMetaType::Double: {
            const double number = value.toDouble();
            // JSON has no notation for NaN or infinity, so such a number could not be read back as
            // a real.
            if (!std::isfinite(number)) {
                return Refuse(QStringLiteral("a number that is not finite cannot be stored"));
            }
            return {number, {}};
        }
        case QMetaType::QString:
            return {value.toString(), {}};
        case QMetaType::QByteArray:
            return {value.toByteArray(), {}};
        case QMetaType::QDateTime:
            return NormalizeDate(value.toDateTime());
        // A string list becomes a general list of strings, so after storing it the value's type is
        // QVariantList, not QStringList.
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            QVariantList out;
            const QVariantList in = value.toList();
            out.reserve(in.size());
            for (const QVariant& element : in) {
                NormalizedDefault normal = NormalizeDefaultValue(element);
                if (!normal.error.isEmpty()) {
                    // One element is appended for each one accepted, so the size of the output is
                    // the zero-based index of the element that failed.
                    return Refuse(
                        QStringLiteral("element %1: %2").arg(out.size()).arg(normal.error));
                }
                out.append(normal.value);
            }
            return {out, {}};
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            QVariantMap out;
            const QVariantMap in = value.toMap();
            for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
                NormalizedDefault normal = NormalizeDefaultValue(it.value());
                if (!normal.error.isEmpty()) {
                    return Refuse(QStringLiteral("\"%1\": %2").arg(it.key(), normal.error));
                }
                out.insert(it.key(), normal.value);
            }
            return {out, {}};
        }
        default:
            break;
    }
    // An invalid QVariant has no type name to report, so it gets its own message. This also
    // refuses an invalid element inside a list or map.
    if (!value.isValid()) {
        return Refuse(QStringLiteral("an empty value cannot be stored"));
    }
    return Refuse(QStringLiteral("values of type %1 cannot be stored")
                      .arg(QString::fromLatin1(value.typeName())));
}

// Expects canonical input. A plain int, for example, matches no case here because only qint64 is
// handled; it would become null, which DecodeDefaultValue rejects, and the whole file with it.
QJsonValue EncodeDefaultValue(const QVariant& canonical) {
    QJsonObject tagged;
    switch (canonical.typeId()) {
        case QMetaType::Bool:
            tagged.insert(kBool, canonical.toBool());
            break;
        case QMetaType::LongLong:
            // Passed as a 64-bit integer rather than a double, which would lose exactness above
            // 2^53.
            tagged.insert(kInteger, QJsonValue(canonical.toLongLong()));
            break;
        case QMetaType::Double:
            tagged.insert(kReal, canonical.toDouble());
            break;
        case QMetaType::QString:
            tagged.insert(kString, canonical.toString());
            break;
        case QMetaType::QDateTime:
            tagged.insert(kDate, canonical.toDateTime().toUTC().toString(Qt::ISODateWithMs));
            break;
        case QMetaType::QByteArray:
            tagged.insert(kData, QString::fromLatin1(canonical.toByteArray().toBase64()));
            break;
        case QMetaType::QVariantList: {
            QJsonArray array;
            for (const QVariant& element : canonical.toList()) {
                array.append(EncodeDefaultValue(element));
            }
            tagged.insert(kArray, array);
            break;
        }
        case QMetaType::QVariantMap: {
            QJsonObject dictionary;
            const QVariantMap map = canonical.toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                dictionary.insert(it.key(), EncodeDefaultValue(it.value()));
            }
            tagged.insert(kDictionary, dictionary);
            break;
        }
        default:
            return QJsonValue(QJsonValue::Null);  // never reached with a canonical value
    }
    return tagged;
}

std::optional<QVariant> DecodeDefaultValue(const QJsonValue& json) {
    // Exactly one member is required, which makes the first entry both present and unambiguous
    // when it is read below.
    if (!json.isObject() || json.toObject().size() != 1) {
        return std::nullopt;
    }
    const QJsonObject tagged = json.toObject();
    const QString tag = tagged.constBegin().key();
    const QJsonValue payload = tagged.constBegin().value();
    // Tag and payload type must agree. With {"bool": 1} this test fails, no later tag matches, and
    // the final return reports no value.
    if (tag == kBool && payload.isBool()) {
        return QVariant(payload.toBool());
    }
    if (tag == kInteger) {
        // The parser keeps whole numbers as integers, so a fractional or too large number is
        // not an integer this store wrote.
        const QCborValue number = QCborValue::fromJsonValue(payload);
        if (!number.isInteger()) {
            return std::nullopt;
        }
        return QVariant::fromValue<qint64>(number.toInteger());
    }
    // A whole number also counts as a double here, so a real written without a fraction still
    // comes back as a real; the tag decides, not the notation.
    if (tag == kReal && payload.isDouble()) {
        return QVariant(payload.toDouble());
    }
    if (tag == kString && payload.isString()) {
        return QVariant(payload.toString());
    }
    if (tag == kDate && payload.isString()) {
        const QDateTime date = QDateTime::fromString(payload.toString(), Qt::ISODateWithMs);
        if (!date.isValid()) {
            return std::nullopt;
        }
        // Text with another offset is accepted and brought to the canonical form: 12:00+02:00
        // becomes 10:00 UTC.
        return QVariant(date.toUTC());
    }
    if (tag == kData && payload.isString()) {
        // Without the abort option, invalid characters would be skipped and damaged text would
        // yield wrong bytes instead of a failure.
        const auto decoded = QByteArray::fromBase64Encoding(
            payload.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return std::nullopt;
        }
        return QVariant(*decoded);
    }
    if (tag == kArray && payload.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : payload.toArray()) {
            std::optional<QVariant> decoded = DecodeDefaultValue(element);
            if (!decoded) {
                // Dropping just the bad element would shift the indices of those after it, so the
                // whole array fails.
                return std::nullopt;
            }
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (tag == kDictionary && payload.isObject()) {
        std::optional<QVariantMap> map = [&]() -> std::optional<QVariantMap> {
            QVariantMap out;
            const QJsonObject object = payload.toObject();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                std::optional<QVariant> decoded = DecodeDefaultValue(it.value());
                if (!decoded) {
                    // Leaves only the lambda; the check after it passes the failure on to the
                    // caller.
                    return std::nullopt;
                }
                out.insert(it.key(), *decoded);
            }
            return out;
        }();
        if (!map) {
            return std::nullopt;
        }
        return QVariant(*map);
    }
    return std::nullopt;
}

QJsonObject EncodeDefaultsFile(const QVariantMap& values) {
    QJsonObject encoded;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        encoded.insert(it.key(), EncodeDefaultValue(it.value()));
    }
    QJsonObject file;
    file.insert(kFormatKey, kFormatName);
    file.insert(kVersionKey, kVersion);
    file.insert(kValuesKey, encoded);
    return file;
}

std::optional<QVariantMap> DecodeDefaultsFile(const QJsonObject& file) {
    // Missing or wrongly typed members fail here too: the format then reads as an empty string and
    // the version as -1, neither of which matches. Other top-level members are ignored.
    if (file.value(kFormatKey).toString() != kFormatName ||
        file.value(kVersionKey).toInteger(-1) != kVersion || !file.value(kValuesKey).isObject()) {
        return std::nullopt;
    }
    QVariantMap values;
    const QJsonObject encoded = file.value(kValuesKey).toObject();
    for (auto it = encoded.constBegin(); it != encoded.constEnd(); ++it) {
        std::optional<QVariant> decoded = DecodeDefaultValue(it.value());
        if (!decoded) {
            // The caller gets either every value or none, so a partly decoded map cannot be
            // mistaken for the full contents. An empty values object is different: it succeeds
            // with an empty map.
            return std::nullopt;
        }
        values.insert(it.key(), *decoded);
    }
    return values;
}
