/*
 * Keeps the list of recently floated sources, newest first, and writes it to the user's defaults
 * on each change. A source becomes an entry with an identity key; recording an entry whose key is
 * already listed replaces the old one and moves it to the front. Open floats are held weakly
 * beside their keys, so later news about a float, such as click-through or a new restore token,
 * finds its record by key. Changes to the records end in persist, which trims, stores and
 * refreshes the views. A float must be recorded before floatClickThrough has an effect, and
 * floatClosed ends its tracking.
 */
#include "history/OVHistory.h"

#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/NotificationCenter.h"
#include "core/OVSource.h"
#include "core/RegisteredDefaults.h"
#include "core/SharedHelpers.h"
#include "core/UserDefaults.h"
#include "history/HistoryTokens.h"
#include "history/OVHistoryView.h"

#include <QUuid>
#include <algorithm>

namespace {

// Fixes the type to a signed 64-bit integer, whatever the width of the source's number, so
// SameIdentity compares these fields exactly.
QVariant Integer(qint64 value) {
    return QVariant::fromValue<qint64>(value);
}

// Compares ownership rather than addresses, which still works after the float is destroyed, when
// lock() would give null for both.
bool SameFloat(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// Fields are filled according to what identifies the source, and the identity key is built last
// from them. No entry is made for a null source or for a kind that IsValidHistoryEntry would
// reject on the next load.
std::optional<OVHistoryEntry> HistoryEntryForSource(const OVSource* source) {
    if (source == nullptr) {
        return std::nullopt;
    }
    const qint64 kind = static_cast<qint64>(source->kind());
    if (kind < 0 || kind > 4) {
        return std::nullopt;
    }
    OVHistoryEntry entry;
    entry.insert(kHistoryKind, Integer(kind));
    const QString name = source->name();
    entry.insert(kHistoryName, name.isEmpty() ? KindTitle(kind) : name);
    const QSizeF size = source->size();
    entry.insert(kHistorySize, QVariantList{size.width(), size.height()});
    entry.insert(kHistoryCrop, HistoryRectText(source->crop()));
    entry.insert(kHistoryLogin, LoginToken());

    const std::optional<ShareableWindow> window = source->window();
    const std::optional<RunningApplication> application = source->application();
    const std::optional<ShareableDisplay> display = source->display();
    // Tested before the window and display branches, so a granted window is stored by its grant
    // alone, without numbers that would lead HistoryIdentityKey to another branch.
    if (OVIsGrantedWindow(*source)) {
        entry.insert(kHistoryGrant, source->grantIdentifier());
        if (const QString token = source->restoreToken(); !token.isEmpty()) {
            entry.insert(kHistoryRestoreToken, token);
        }
    } else if (window) {
        // A window without a known owner gets process id 0, for which ProcessToken answers "".
        const ProcessID pid = window->owningApplication ? window->owningApplication->processID : 0;
        entry.insert(kHistoryWindow, Integer(window->windowID));
        entry.insert(kHistoryPID, Integer(pid));
        entry.insert(kHistoryProcess, ProcessToken(pid));
        entry.insert(kHistoryBundle, window->owningApplication
                                         ? window->owningApplication->bundleIdentifier
                                         : QString());
    } else if (kind == 4 && application) {
        entry.insert(kHistoryPID, Integer(application->processID));
        entry.insert(kHistoryProcess, ProcessToken(application->processID));
        entry.insert(kHistoryBundle, application->bundleIdentifier);
        entry.insert(kHistoryPath, ApplicationPath(application->processID));
    } else if (display) {
        entry.insert(kHistoryDisplayID, Integer(display->displayID));
        entry.insert(kHistoryDisplay, DisplayUUID(display->displayID));
        if (const QString token = source->restoreToken(); !token.isEmpty()) {
            entry.insert(kHistoryRestoreToken, token);
        }
        // Space 0 means no desktop is recorded. A desktop missing from the display's list keeps
        // its number with an empty UUID, and the key then falls back to login and number.
        if (const SpaceID space = source->space(); space != 0) {
            const std::map<SpaceID, QString> spaces = OVSpaceIdentifiers(display->displayID);
            const auto listed = spaces.find(space);
            entry.insert(kHistorySpace, Integer(qint64(space)));
            entry.insert(kHistorySpaceUUID, listed != spaces.end() ? listed->second : QString());
        }
    }
    // Must follow the inserts above, because the key is read from the entry's own fields. The
    // random id comes after and takes no part in identity.
    entry.insert(kHistoryKey, HistoryIdentityKey(entry));
    entry.insert(kHistoryID, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return entry;
}

// The key starts with the kind, then prefers names that outlast a session. Numbers the system
// reuses are added together with the login token, so they match only within one login. For
// instance, kind 2 on a display with UUID "A" and no desktop gives [2, "A", crop, size]; without
// the UUID it gives [2, login, display number, crop, size].
QVariantList HistoryIdentityKey(const OVHistoryEntry& entry) {
    const qint64 kind = HistoryInteger(entry, kHistoryKind);
    QVariantList key{Integer(kind)};
    auto add = [&](const QString& field) { key.append(entry.value(field)); };
    auto text = [&](const QString& field) { return entry.value(field).toString(); };
    if (entry.contains(kHistoryGrant)) {
        add(kHistoryGrant);
    } else if (entry.contains(kHistoryWindow)) {
        // Window numbers are tied to login and process. Crop and size count too, so two different
        // crops of one window are separate entries.
        for (const QString& field : {kHistoryLogin, kHistoryWindow, kHistoryPID, kHistoryProcess,
                                     kHistoryCrop, kHistorySize}) {
            add(field);
        }
    } else if (kind == 4 && entry.contains(kHistoryPath)) {
        // One of the two is enough. Both are added even if one is empty, which keeps their
        // positions in the key fixed.
        if (!text(kHistoryBundle).isEmpty() || !text(kHistoryPath).isEmpty()) {
            add(kHistoryBundle);
            add(kHistoryPath);
        } else {
            add(kHistoryLogin);
            add(kHistoryPID);
            add(kHistoryProcess);
        }
    } else if (entry.contains(kHistoryDisplayID)) {
        if (!text(kHistoryDisplay).isEmpty()) {
            add(kHistoryDisplay);
        } else {
            add(kHistoryLogin);
            add(kHistoryDisplayID);
        }
        if (entry.contains(kHistorySpace)) {
            if (!text(kHistorySpaceUUID).isEmpty()) {
                add(kHistorySpaceUUID);
            } else {
                add(kHistoryLogin);
                add(kHistorySpace);
            }
        }
        // For the other kinds that reach this branch the crop is left out, so a changed crop
        // doesn't make a second entry for the same display or desktop.
        if (kind == 2) {
            add(kHistoryCrop);
            add(kHistorySize);
        }
    } else {
        // Such entries of one kind all share this key, so a later one replaces the earlier.
        key.append(QStringLiteral("unidentified"));
    }
    return key;
}

OVHistory::OVHistory(UserDefaults& defaults) : _defaults(defaults) {
    load();
}

// The observers' callbacks hold a plain pointer to this object, so they must be gone before it is.
OVHistory::~OVHistory() {
    for (const auto& observer : _tokenObservers) {
        NotificationCenter::defaultCenter().removeObserver(observer.second);
    }
}

// The limit is read first because it bounds the loop; with 0 nothing is loaded. Malformed elements
// are skipped without counting towards the limit, and the store itself stays unchanged until the
// next persist.
void OVHistory::load() {
    _limit = SettingInteger(_defaults, kFloatHistoryLimitKey);
    const QVariant stored = _defaults.objectForKey(kFloatHistoryKey);
    if (stored.typeId() != QMetaType::QVariantList) {
        return;
    }
    for (const QVariant& element : stored.toList()) {
        if (_records.size() >= _limit) {
            break;
        }
        if (IsValidHistoryEntry(element)) {
            _records.append(element.toMap());
        }
    }
}

void OVHistory::setLimit(qint64 limit) {
    if (limit == _limit || !OVHistoryLimits().contains(limit)) {
        return;
    }
    // Set before persist, which trims to it: going from 20 to 5 with 12 records keeps the first
    // five, and 0 empties the list. Raising the limit later doesn't bring dropped records back.
    _limit = limit;
    _defaults.setInteger(kFloatHistoryLimitKey, limit);
    persist();
}

void OVHistory::recordSource(const std::shared_ptr<OVSource>& source,
                             const std::shared_ptr<void>& floating,
                             const std::optional<OVHistoryEntry>& restoringEntry) {
    // With the history off, the float isn't tracked as open either.
    if (_limit == 0) {
        return;
    }
    // A restored entry is used as given, so it keeps its stored key and replaces its own record
    // even if the source would now yield a different key.
    std::optional<OVHistoryEntry> made =
        restoringEntry ? restoringEntry : HistoryEntryForSource(source.get());
    if (!made) {
        return;
    }
    OVHistoryEntry entry = std::move(*made);
    const QVariant key = entry.value(kHistoryKey);
    if (floating) {
        const std::weak_ptr<void> weak = floating;
        // Leaves one key per float when the same float is recorded again, and clears out floats
        // that are gone.
        std::erase_if(_openFloats, [&](const auto& open) {
            return open.first.expired() || SameFloat(open.first, weak);
        });
        _openFloats.emplace_back(weak, key);
        observeRestoreToken(source, weak, key);
    }
    // The loop walks a copy because it removes from _records on the way.
    const QList<OVHistoryEntry> before = _records;
    for (const OVHistoryEntry& old : before) {
        if (SameIdentity(old.value(kHistoryKey), key)) {
            // The id is carried over, so a reference to the entry by id still holds after the
            // source is floated again.
            entry.insert(kHistoryID, old.value(kHistoryID));
            _records.removeOne(old);
        }
    }
    _records.prepend(entry);
    persist();
}

// Expired floats may linger in the list until the next recording or closing, so they are checked
// for here.
bool OVHistory::isEntryOpen(const OVHistoryEntry& entry) const {
    const QVariant key = entry.value(kHistoryKey);
    return std::any_of(_openFloats.begin(), _openFloats.end(), [&](const auto& open) {
        return !open.first.expired() && SameIdentity(open.second, key);
    });
}

// Finds the record through the key noted when the float was recorded. An unknown float is ignored,
// and so is one whose record was trimmed away.
void OVHistory::floatClickThrough(const std::shared_ptr<void>& floating, bool through) {
    const std::weak_ptr<void> weak = floating;
    const auto open = std::find_if(_openFloats.begin(), _openFloats.end(),
                                   [&](const auto& o) { return SameFloat(o.first, weak); });
    if (open == _openFloats.end()) {
        return;
    }
    bool changed = false;
    for (OVHistoryEntry& record : _records) {
        // A missing flag reads as false, so switching off what was never on changes nothing and
        // avoids a needless write.
        if (SameIdentity(record.value(kHistoryKey), open->second) &&
            record.value(kHistoryClickThrough).toBool() != through) {
            if (through) {
                record.insert(kHistoryClickThrough, true);
            } else {
                record.remove(kHistoryClickThrough);
            }
            changed = true;
        }
    }
    if (changed) {
        persist();
    }
}

void OVHistory::observeRestoreToken(const std::shared_ptr<OVSource>& source,
                                    const std::weak_ptr<void>& floating, const QVariant& key) {
    if (!source) {
        return;
    }
    // Held weakly so that the observer doesn't keep the source alive. The key is copied, since the
    // callback may run long after the recording.
    std::weak_ptr<OVSource> weakSource = source;
    const int token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("OVSourceRestoreToken"), source.get(), [this, weakSource, key](const void*) {
            if (auto strong = weakSource.lock()) {
                restoreTokenGranted(key, strong->restoreToken());
            }
        });
    _tokenObservers.emplace_back(floating, token);
}

// The token isn't part of the identity key, so replacing it leaves the entry's identity as it was.
// An empty token removes the field, and an unchanged one causes no write.
void OVHistory::restoreTokenGranted(const QVariant& key, const QString& token) {
    bool changed = false;
    for (OVHistoryEntry& record : _records) {
        if (SameIdentity(record.value(kHistoryKey), key) &&
            record.value(kHistoryRestoreToken).toString() != token) {
            if (token.isEmpty()) {
                record.remove(kHistoryRestoreToken);
            } else {
                record.insert(kHistoryRestoreToken, token);
            }
            changed = true;
        }
    }
    if (changed) {
        persist();
    }
}

void OVHistory::floatClosed(const std::shared_ptr<void>& floating) {
    const std::weak_ptr<void> weak = floating;
    // The observer is removed before its number is erased, as that number is needed to remove it.
    // Floats that expired without being reported closed are handled in the same pass.
    std::erase_if(_tokenObservers, [&](const auto& observer) {
        if (observer.first.expired() || SameFloat(observer.first, weak)) {
            NotificationCenter::defaultCenter().removeObserver(observer.second);
            return true;
        }
        return false;
    });
    std::erase_if(_openFloats, [&](const auto& open) {
        return open.first.expired() || SameFloat(open.first, weak);
    });
}

// Trims from the end, where the oldest records are, then stores, and only then tells the views and
// the layout callback, so they find the final list.
void OVHistory::persist() {
    while (_records.size() > _limit) {
        _records.removeLast();
    }
    QVariantList stored;
    stored.reserve(_records.size());
    for (const OVHistoryEntry& entry : _records) {
        stored.append(entry);
    }
    _defaults.setObject(kFloatHistoryKey, stored);
    std::erase_if(_views, [](const QPointer<OVHistoryView>& view) { return view.isNull(); });
    // Iterating a copy keeps the loop valid if a reload adds a view. The pointers turn null when a
    // view is deleted, so one destroyed by an earlier reload is skipped.
    const auto views = _views;
    for (const QPointer<OVHistoryView>& view : views) {
        if (view) {
            view->reloadEntries();
        }
    }
    if (_layoutChanged) {
        _layoutChanged();
    }
}

OVHistoryView* OVHistory::makeView(QWidget* parent) {
    // weak_from_this gives a usable pointer only when this object is owned by a shared_ptr. The
    // view list holds QPointers and owns nothing.
    auto* view = new OVHistoryView(weak_from_this(), parent);
    _views.emplace_back(view);
    return view;
}

void OVHistory::resolveEntries(const QList<OVHistoryEntry>& entries,
                               std::function<void(OVHistoryResolution)> completion) {
    // When the precheck already has an answer, completion runs before this method returns, without
    // asking for the shareable content; callers must cope with both timings.
    if (std::optional<OVHistoryResolution> early = HistoryBatchPrecheck(entries)) {
        completion(std::move(*early));
        return;
    }
    // The entries are copied into the callback and this object isn't captured, so the answer
    // doesn't depend on the history still existing. The error is not passed on;
    // ResolveHistoryBatch receives the optional content as it came.
    Shareable([entries, completion = std::move(completion)](std::optional<ShareableContent> content,
                                                            MaybeError) {
        completion(ResolveHistoryBatch(entries, content));
    });
}
