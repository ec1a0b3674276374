#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

/// The largest release file the service may announce: 512 MiB.
inline constexpr qint64 kMaximumReleaseSize = 536870912;

/// What a verified answer of the release service says of the newest release.
struct ReleasePayload {
    QString version;  ///< three numbers of one to four digits, "1.10.0"
    QString sha256;   ///< lower-case hexadecimal SHA-256 of the release file
    qint64 size = 0;  ///< the release file's length in bytes, 1 to kMaximumReleaseSize
};

/// The release the payload describes, or none when it breaks a rule: "product" exactly
/// "local.ovpane.release", "version" three dot-separated numbers of one to four digits, "sha256"
/// 64 lower-case hexadecimal digits, "size" a whole number above 0 and at most 512 MiB.
std::optional<ReleasePayload> ReadReleasePayload(const QJsonObject& payload);

/// Compares two versions part by part as numbers, a missing part counting 0 ("1.0" equals
/// "1.0.0", "1.10.0" is above "1.9.9"): below 0 when `a` is older, 0 when equal, above 0 when
/// newer. A part's value is its leading digits (0 when it has none).
int CompareVersions(const QString& a, const QString& b);

/// The file name the save dialog suggests for a release: the Debian package's own name,
/// "overpane_<version>_<architecture>.deb".
QString ReleaseFileName(const QString& version);
