#pragma once

#include "history/HistoryEntry.h"
#include "history/OVHistorySnapshot.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class OVHistoryView;
class OVSource;
class QWidget;
class UserDefaults;

/// The recently opened sources, newest first, kept in the user's defaults so that one can be
/// opened again later, also after a restart. Knows which open float came from which entry, so an
/// entry is never open twice. One per application; main thread only.
class OVHistory : public std::enable_shared_from_this<OVHistory> {
  public:
    /// Opens a float for a resolved source and records it with the entry it restores.
    using OpenSource = std::function<void(std::shared_ptr<OVSource>, const OVHistoryEntry&)>;

    /// A store on those defaults; loads the limit and the entries.
    explicit OVHistory(UserDefaults& defaults);
    ~OVHistory();
    OVHistory(const OVHistory&) = delete;
    OVHistory& operator=(const OVHistory&) = delete;

    /// A copy of the entries, newest first.
    QList<OVHistoryEntry> entries() const { return _records; }
    /// How many entries are kept: one of OVHistoryLimits().
    qint64 limit() const { return _limit; }
    /// Sets and stores the limit and drops entries beyond it; values outside OVHistoryLimits()
    /// and the current limit do nothing.
    void setLimit(qint64 limit);

    /// Records that a float was opened: from `restoringEntry` unchanged when given, else from the
    /// source. The entry goes to the front, taking over the "id" of an older entry with the same
    /// identity key, which it replaces. Nothing happens while the limit is 0.
    void recordSource(const std::shared_ptr<OVSource>& source,
                      const std::shared_ptr<void>& floating,
                      const std::optional<OVHistoryEntry>& restoringEntry);
    /// True when an open float was opened from an entry with the same identity key.
    bool isEntryOpen(const OVHistoryEntry& entry) const;
    /// Keeps whether an open float lets clicks through in the entry it came from, so that it
    /// comes back that way; stores only a change.
    void floatClickThrough(const std::shared_ptr<void>& floating, bool through);
    /// Forgets which entry a float came from (it closed).
    void floatClosed(const std::shared_ptr<void>& floating);
    /// Drops entries beyond the limit, stores the list, and tells whoever shows it.
    void persist();
    /// Matches a batch of entries to what exists now, from one read of the shareable content;
    /// `completion` runs exactly once, on the main thread (at once for an empty batch).
    void resolveEntries(const QList<OVHistoryEntry>& entries,
                        std::function<void(OVHistoryResolution)> completion);

    /// A new view of the entries, told to reload after every change of the list.
    OVHistoryView* makeView(QWidget* parent = nullptr);

    /// The closure that opens a restored source.
    const OpenSource& openSource() const { return _openSource; }
    /// Sets the closure that opens a restored source.
    void setOpenSource(OpenSource open) { _openSource = std::move(open); }
    /// The closure run after each change of the list (the main window refits its page).
    const std::function<void()>& layoutChanged() const { return _layoutChanged; }
    /// Sets the closure run after each change of the list.
    void setLayoutChanged(std::function<void()> changed) { _layoutChanged = std::move(changed); }

  private:
    /// Keeps the records of `key` up to date with the source's restore token while it is open.
    void observeRestoreToken(const std::shared_ptr<OVSource>& source,
                             const std::weak_ptr<void>& floating, const QVariant& key);
    /// Writes a new restore token into the records of `key` (removes it when empty).
    void restoreTokenGranted(const QVariant& key, const QString& token);
    void load();

    UserDefaults& _defaults;
    QList<OVHistoryEntry> _records;
    qint64 _limit = kDefaultHistoryLimit;
    /// Open floats (held weakly: a freed float leaves by itself) and the keys they came from.
    std::vector<std::pair<std::weak_ptr<void>, QVariant>> _openFloats;
    /// Per open float, its observation of its source's restore token.
    std::vector<std::pair<std::weak_ptr<void>, int>> _tokenObservers;
    std::vector<QPointer<OVHistoryView>> _views;  ///< a destroyed view leaves by itself
    OpenSource _openSource;
    std::function<void()> _layoutChanged;
};

/// The entry a source is recorded as: its kind, name, size, crop and login, the keys of its
/// group (window, application or display) with their tokens, the identity key and a new "id".
/// None for no source or a kind outside 0 to 4.
std::optional<OVHistoryEntry> HistoryEntryForSource(const OVSource* source);

/// The identity key of an entry made from those fields (see HistoryEntryForSource).
QVariantList HistoryIdentityKey(const OVHistoryEntry& entry);
