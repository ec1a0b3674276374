/*
 * Validates the fields of a release description, orders version texts and builds the package's
 * file name. Reading is all or nothing: one missing or malformed field gives no payload. Comparing
 * is lenient instead and accepts texts that reading would refuse.
 */
#include "update/ReleasePayload.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

bool Matches(const QString& pattern, const QString& text) {
    // Anchored on the whole text: "$" alone would also accept a trailing line break.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(text).hasMatch();
}

/// The value of a version part: its leading digits, capped far above any real version.
quint64 PartValue(const QString& part) {
    quint64 value = 0;
    for (const QChar c : part) {
        // QChar::isDigit also accepts digits of other scripts, for which subtracting '0' would
        // give a wrong value. "7b3" counts as 7 and "beta" as 0.
        if (!c.isDigit() || c.unicode() > 0x7f) {
            break;
        }
        // The cap also prevents overflow: the largest intermediate value is ten times the cap plus
        // 9, which fits in 64 bits.
        value = std::min<quint64>(value * 10 + (c.unicode() - '0'), 1'000'000'000'000ULL);
    }
    return value;
}

/// The Debian architecture this program was built for.
QString DebianArchitecture() {
#if defined(__x86_64__)
    return QStringLiteral("amd64");
#elif defined(__aarch64__)
    return QStringLiteral("arm64");
#elif defined(__i386__)
    return QStringLiteral("i386");
#elif defined(__arm__)
    return QStringLiteral("armhf");
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    return QStringLiteral("ppc64el");
#elif defined(__riscv) && __riscv_xlen == 64
    return QStringLiteral("riscv64");
#elif defined(__s390x__)
    return QStringLiteral("s390x");
#else
    return QStringLiteral("all");
#endif
}

}  // namespace

std::optional<ReleasePayload> ReadReleasePayload(const QJsonObject& payload) {
    // A missing or non-string product reads as an empty text and is refused here too.
    if (payload.value(QLatin1String("product")).toString() !=
        QLatin1String("local.ovpane.release")) {
        return std::nullopt;
    }
    const QJsonValue version = payload.value(QLatin1String("version"));
    const QJsonValue sha256 = payload.value(QLatin1String("sha256"));
    const QJsonValue size = payload.value(QLatin1String("size"));
    if (!version.isString() ||
        !Matches(QStringLiteral("[0-9]{1,4}\\.[0-9]{1,4}\\.[0-9]{1,4}"), version.toString())) {
        return std::nullopt;
    }
    if (!sha256.isString() || !Matches(QStringLiteral("[0-9a-f]{64}"), sha256.toString())) {
        return std::nullopt;
    }
    // A length in bytes is a whole number; JSON gives every number as a double.
    const double length = size.toDouble(-1);
    // A missing or non-numeric size has become -1 and fails here, as do 0 and 1024.5. The upper
    // bound must be tested before the cast to an integer below.
    if (!size.isDouble() || length <= 0 || length > double(kMaximumReleaseSize) ||
        std::floor(length) != length) {
        return std::nullopt;
    }
    return ReleasePayload{version.toString(), sha256.toString(), static_cast<qint64>(length)};
}

int CompareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Parts compare as numbers and missing ones count as 0: "1.10" is above "1.9", and "1.2"
        // equals "1.2.0".
        const quint64 x = i < left.size() ? PartValue(left[i]) : 0;
        const quint64 y = i < right.size() ? PartValue(right[i]) : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

QString ReleaseFileName(const QString& version) {
    // Version 1.2.3 on x86-64 gives "overpane_1.2.3_amd64.deb".
    return QStringLiteral("overpane_%1_%2.deb").arg(version, DebianArchitecture());
}
