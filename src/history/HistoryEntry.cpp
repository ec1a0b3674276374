/*
 * Checks, compares and converts the flat dictionaries that stand for remembered sources. Stored
 * values pass through IsValidHistoryEntry before their fields are relied on, and SameIdentity then
 * decides whether two identity keys name one source. HistoryInteger and HistoryRectFromText read
 * fields leniently, answering zeros where the content is unusable, while HistoryRectText writes
 * the form that the latter reads back. The functions keep no state between calls apart from
 * constants built on first use.
 */
#include "history/HistoryEntry.h"

#include "catalogue/Spaces.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

bool IsInteger(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

bool IsText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

// A list of texts may be held as either type; toList gives the same elements for both, so callers
// need not tell them apart.
bool IsArray(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A number's text in its shortest form that reads back as the same value.
QString ShortestNumber(double value) {
    // Negative zero compares equal to zero, so both give one text and equal rectangles don't
    // differ by a sign.
    if (value == 0) {
        return QStringLiteral("0");  // also for -0
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

const QList<qint64>& OVHistoryLimits() {
    static const QList<qint64> limits = {0, 5, 10, 20, 50};
    return limits;
}

// The families are tried in turn: text, number, array, then anything else. Each test asks whether
// either side belongs, so a mixed pair such as "5" and 5 fails at once instead of being converted
// by QVariant.
bool SameIdentity(const QVariant& a, const QVariant& b) {
    if (IsText(a) || IsText(b)) {
        return IsText(a) && IsText(b) && a.toString() == b.toString();
    }
    if (IsNumberValue(a) || IsNumberValue(b)) {
        if (!IsNumberValue(a) || !IsNumberValue(b)) {
            return false;
        }
        // Integers are compared as integers because a double can't hold all 64-bit values:
        // 9007199254740993 and 9007199254740992 would become equal. When one side is a fraction
        // type, the double comparison below applies, so 3 equals 3.0.
        if (IsInteger(a) && IsInteger(b)) {
            const bool aUnsigned = a.typeId() == QMetaType::ULongLong;
            const bool bUnsigned = b.typeId() == QMetaType::ULongLong;
            if (aUnsigned || bUnsigned) {
                // Only a non-negative signed number can equal an unsigned one.
                const bool aNegative = !aUnsigned && a.toLongLong() < 0;
                const bool bNegative = !bUnsigned && b.toLongLong() < 0;
                return !aNegative && !bNegative && a.toULongLong() == b.toULongLong();
            }
            return a.toLongLong() == b.toLongLong();
        }
        return a.toDouble() == b.toDouble();
    }
    if (IsArray(a) || IsArray(b)) {
        if (!IsArray(a) || !IsArray(b)) {
            return false;
        }
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size()) {
            return false;
        }
        for (qsizetype i = 0; i < left.size(); ++i) {
            // Elements follow the same rules, nested arrays included, and their order matters.
            if (!SameIdentity(left[i], right[i])) {
                return false;
            }
        }
        return true;
    }
    return a.typeId() == b.typeId() && a == b;
}

bool IsValidHistoryEntry(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) {
        return false;
    }
    const QVariantMap entry = value.toMap();
    for (const QString& key : {kHistoryID, kHistoryName, kHistoryCrop, kHistoryLogin}) {
        // A missing key yields an invalid QVariant, which isn't a text, so this also rejects
        // absent required fields. The optional fields below need contains() first for that reason.
        if (!IsText(entry.value(key))) {
            return false;
        }
    }
    for (const QString& key : {kHistoryProcess, kHistoryBundle, kHistoryPath, kHistoryDisplay,
                               kHistorySpaceUUID, kHistoryRestoreToken, kHistoryGrant}) {
        if (entry.contains(key) && !IsText(entry.value(key))) {
            return false;
        }
    }
    for (const QString& key : {kHistoryWindow, kHistoryPID, kHistoryDisplayID, kHistorySpace}) {
        if (entry.contains(key) && !IsNumberValue(entry.value(key))) {
            return false;
        }
    }
    if (entry.contains(kHistoryClickThrough) &&
        entry.value(kHistoryClickThrough).typeId() != QMetaType::Bool) {
        return false;
    }
    if (!IsArray(entry.value(kHistoryKey))) {
        return false;
    }
    const QVariant size = entry.value(kHistorySize);
    if (!IsArray(size)) {
        return false;
    }
    const QVariantList pair = size.toList();
    if (pair.size() != 2 || !IsNumberValue(pair[0]) || !IsNumberValue(pair[1])) {
        return false;
    }
    const QVariant kind = entry.value(kHistoryKind);
    if (!IsNumberValue(kind)) {
        return false;
    }
    // Truncated as HistoryInteger does it, so the kind accepted here is the kind read later: 4.9
    // counts as 4, 5.0 is refused. NaN fails both comparisons.
    const double whole = std::trunc(kind.toDouble());
    return whole >= 0 && whole <= 4;
}

qint64 HistoryInteger(const OVHistoryEntry& entry, const QString& key) {
    const QVariant value = entry.value(key);
    // Integers skip the double path, which would round large ones.
    if (IsInteger(value)) {
        return value.toLongLong();
    }
    if (IsNumberValue(value)) {
        const double number = std::trunc(value.toDouble());
        // Out of range would be undefined as an integer; such a number names nothing.
        return std::isfinite(number) && std::abs(number) < 9.0e18 ? qint64(number) : 0;
    }
    return 0;
}

QString HistoryRectText(const QRectF& rect) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(ShortestNumber(rect.x()), ShortestNumber(rect.y()), ShortestNumber(rect.width()),
             ShortestNumber(rect.height()));
}

QRectF HistoryRectFromText(const QString& text) {
    // Accepts signs, bare fractions and exponents, since ShortestNumber may write an exponent.
    // Braces and commas are merely skipped: "{{-1.5, 0}, {1e3, 40}}" gives -1.5, 0, 1000 and 40.
    static const QRegularExpression kNumber(
        QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[4] = {0, 0, 0, 0};
    int found = 0;
    for (auto it = kNumber.globalMatch(text); it.hasNext() && found < 4;) {
        const double number = it.next().captured(0).toDouble();
        // Too large to be a place on any screen: read as nothing rather than as infinity.
        values[found++] = std::isfinite(number) ? number : 0;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

QVariantMap HistoryEntryForListing(const QVariantMap& entry) {
    QVariantMap shown = entry;
    // Changes the copy alone; an entry without a token gets no such key, so its absence still
    // tells that there is no grant.
    if (shown.contains(kHistoryRestoreToken)) {
        shown.insert(kHistoryRestoreToken, true);
    }
    return shown;
}
