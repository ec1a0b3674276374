#include "app/HistoryListing.h"

#include "app/SourceListing.h"
#include "history/OVHistory.h"

#include "core/UserDefaultsCodec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

OVHistoryResolution ResolveHistoryNow(const QList<OVHistoryEntry>& entries) {
    // When the precheck already settles the batch, the shareable content is not fetched at all.
    if (std::optional<OVHistoryResolution> early = HistoryBatchPrecheck(entries)) {
        return *early;
    }
    QString error;
    return ResolveHistoryBatch(entries, FetchShareableContent(&error));
}

QJsonObject HistoryListingJson(qint64 limit, const QList<OVHistoryEntry>& entries,
                               const OVHistoryResolution& resolution,
                               const std::function<bool(const OVHistoryEntry&)>& isOpen) {
    QJsonArray listed;
    for (const OVHistoryEntry& entry : entries) {
        QJsonObject object = QJsonObject::fromVariantMap(HistoryEntryForListing(entry));
        const QString id = entry.value(kHistoryID).toString();
        const auto failure = resolution.failures.find(id);
        object[QStringLiteral("open")] = isOpen && isOpen(entry);
        object[QStringLiteral("restorable")] = resolution.resolved.count(id) > 0;
        object[QStringLiteral("reason")] =
            failure != resolution.failures.end() ? failure->second : QString();
        listed.append(object);
    }
    return {{"limit", limit}, {"entries", listed}};
}

QJsonObject ListHistory(const OVHistory& history) {
    // Fetched once, so the resolution and the listing cover the same entries.
    const QList<OVHistoryEntry> entries = history.entries();
    return HistoryListingJson(
        history.limit(), entries, ResolveHistoryNow(entries),
        [&history](const OVHistoryEntry& entry) { return history.isEntryOpen(entry); });
}

// A missing file counts as success with an empty map; only an unreadable or damaged one gives
// none. `error` must not be null.
std::optional<QVariantMap> ReadSettingsQuietly(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists()) {
        return QVariantMap();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("The settings file %1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    std::optional<QVariantMap> values =
        document.isObject() ? DecodeDefaultsFile(document.object()) : std::nullopt;
    if (!values) {
        *error = QStringLiteral("The settings file %1 is damaged.").arg(path);
    }
    return values;
}
