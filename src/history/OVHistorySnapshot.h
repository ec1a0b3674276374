#pragma once

#include "history/HistoryEntry.h"
#include "platform/ShareableContent.h"
#include "platform/WindowRow.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class OVSource;

/// What resolution says of a batch of entries: for every entry's "id", either a fresh source or
/// the reason it cannot be opened (a localised text).
struct OVHistoryResolution {
    std::map<QString, std::shared_ptr<OVSource>> resolved;
    std::map<QString, QString> failures;
};

/// One picture of what exists now (windows, their descriptions, applications, displays), against
/// which entries are matched to live sources. Identity is strict: a window is only taken while
/// the same process instance owns it in the same login. Lives for one batch; main thread.
class OVHistorySnapshot {
  public:
    /// A snapshot of the content, with the descriptions of the windows the records name, asked
    /// of the window server in one call.
    OVHistorySnapshot(const ShareableContent& content, const QList<OVHistoryEntry>& records);

    /// A new source for the entry, or none with the reason set (when `reason` is given).
    std::shared_ptr<OVSource> resolve(const OVHistoryEntry& entry, QString* reason);
    /// The running application the entry names: the exact process instance, else the only one
    /// that matches its bundle and path; none when none or several match.
    std::optional<RunningApplication> applicationForRecord(const OVHistoryEntry& entry);

  private:
    std::shared_ptr<OVSource> resolveWindow(const OVHistoryEntry& entry,
                                            const std::shared_ptr<OVSource>& source,
                                            QString* reason);
    std::shared_ptr<OVSource> resolveGrant(const OVHistoryEntry& entry,
                                           const std::shared_ptr<OVSource>& source,
                                           QString* reason);
    std::shared_ptr<OVSource> resolveApplication(const OVHistoryEntry& entry,
                                                 const std::shared_ptr<OVSource>& source,
                                                 QString* reason);
    std::shared_ptr<OVSource> resolveDisplay(const OVHistoryEntry& entry,
                                             const std::shared_ptr<OVSource>& source,
                                             QString* reason);
    const std::set<SpaceID>& visibleSpaces();

    std::map<WindowID, ShareableWindow> _windows;
    std::map<WindowID, WindowRow> _geometry;
    std::map<ProcessID, RunningApplication> _apps;
    std::vector<ShareableDisplay> _displays;
    std::map<DisplayID, std::map<SpaceID, QString>> _spaces;
    std::optional<std::set<SpaceID>> _visibleSpaces;
};

/// True when the value is an array of exactly two numbers, each within 0.5 of width and height.
bool SameSize(const QVariant& size, double width, double height);

/// Sets the reason (when given) to the localised text; returns no source.
std::nullptr_t Unavailable(QString* reason, const char* text);

/// The answer a batch gets before any content is read: at once for an empty batch, every entry
/// failing without capture permission; none when the content is needed.
std::optional<OVHistoryResolution> HistoryBatchPrecheck(const QList<OVHistoryEntry>& entries);

/// Resolves every entry against the content, in order (none: every entry "Source unavailable").
OVHistoryResolution ResolveHistoryBatch(const QList<OVHistoryEntry>& entries,
                                        const std::optional<ShareableContent>& content);
