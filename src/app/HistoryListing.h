#pragma once

#include "history/HistoryEntry.h"
#include "history/OVHistorySnapshot.h"

#include <QJsonObject>
#include <functional>

class OVHistory;

/// Resolves a batch of history entries now, waiting for the shareable content of the installed
/// platform (for a script's request; the history view resolves without waiting).
OVHistoryResolution ResolveHistoryNow(const QList<OVHistoryEntry>& entries);

/// The listing printed by --list-history: the limit and, newest first, every entry's stored
/// fields with "open" (a float of it is open), "restorable" and "reason" (why it cannot be
/// restored now; "" when it can).
QJsonObject HistoryListingJson(qint64 limit, const QList<OVHistoryEntry>& entries,
                               const OVHistoryResolution& resolution,
                               const std::function<bool(const OVHistoryEntry&)>& isOpen);

/// The listing of a store, resolved now.
QJsonObject ListHistory(const OVHistory& history);

/// The values of a settings file, read without changing anything (a damaged file stays where it
/// is); empty for a missing file, none with `error` set when it cannot be read or is damaged.
std::optional<QVariantMap> ReadSettingsQuietly(const QString& path, QString* error);
