/*
 * Answers questions about desktops from the window server's managed display list: which one is
 * current, which exist, and whether a display is in transition. LoadSpaces caches which server
 * functions the backend provides, ManagedDisplayIndex finds a display's entry, and ManagedSpaceID
 * and OrdinarySpaceID read numbers from a desktop's dictionary. The list itself is not cached, so
 * two queries in a row can see different states. Where a function or entry is missing, the answer
 * is empty, 0 or false.
 */
#include "catalogue/Spaces.h"

#include "platform/Platform.h"

#include <cmath>
#include <mutex>

namespace {

// The loader loader: filled once per installed backend (the process installs one; tests
// install several), then only read.
struct LoadedSlots {
    // Held while the slots are filled and while they are copied out, so a caller does not see them
    // half filled.
    std::mutex lock;
    unsigned long long generation = 0;  // 0: not loaded yet (generations start at 1)
    SpaceSlots loader;
};

LoadedSlots& Loaded() {
    static LoadedSlots loaded;
    return loaded;
}

const QString kDisplayIdentifier = QStringLiteral("Display Identifier");
const QString kCurrentSpace = QStringLiteral("Current Space");
const QString kSpaces = QStringLiteral("Spaces");

// The unsigned 64-bit reading of a number value, as the server's numbers are read.
quint64 UnsignedValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            // Goes through the signed type because converting a negative double straight to an
            // unsigned integer is undefined; -1.0 becomes -1 and then 18446744073709551615.
            return quint64(qint64(value.toDouble()));
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return value.toULongLong();
        default:
            // Signed integers wrap in the same way, so an Int of -1 gives the same value as a
            // Double of -1.0.
            return quint64(value.toLongLong());
    }
}

// The display's managed dictionary from a fresh display list.
std::optional<QVariantMap> DisplayDictionary(DisplayID display) {
    return ManagedDisplay(display, ManagedDisplaySpaces());
}

std::optional<QString> DisplayIdentifierOf(const std::optional<QVariantMap>& dictionary) {
    if (!dictionary) {
        return std::nullopt;
    }
    QVariant identifier = dictionary->value(kDisplayIdentifier);
    if (identifier.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return identifier.toString();
}

bool Animating(const SpaceSlots& loader, const QString& identifier) {
    // Callers must have checked `displayAnimating`, which is filled in only together with
    // `server`; without that check the pointer may be null.
    return loader.server->managedDisplayIsAnimating(loader.server->mainConnectionID(), identifier);
}

}  // namespace

bool IsNumberValue(const QVariant& value) {
    // Booleans and numeric strings are not in the list, so they are refused even though QVariant
    // could convert them.
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

SpaceSlots LoadSpaces() {
    LoadedSlots& loaded = Loaded();
    std::lock_guard guard(loaded.lock);
    const unsigned long long generation = PlatformGeneration();
    if (loaded.generation != generation) {
        // Recorded before the platform is looked for, so the absence of a backend is remembered
        // too until the generation changes. Old slots are cleared first, because their `server`
        // belongs to the former backend.
        loaded.generation = generation;
        loaded.loader = SpaceSlots{};
        if (HasCurrentPlatform()) {
            WindowServer& server = CurrentPlatform().windowServer();
            loaded.loader.server = &server;
            loaded.loader.connection = server.provides(WindowServerFunction::MainConnectionID);
            loaded.loader.displays =
                server.provides(WindowServerFunction::CopyManagedDisplaySpaces);
            loaded.loader.spacesForWindows =
                server.provides(WindowServerFunction::CopySpacesForWindows);
            loaded.loader.windowsInSpaces =
                server.provides(WindowServerFunction::CopyWindowsWithOptionsAndTags);
            loaded.loader.displayAnimating =
                server.provides(WindowServerFunction::ManagedDisplayIsAnimating);
        }
    }
    // Returned as a copy, which callers read without the lock.
    return loaded.loader;
}

QVariantList ManagedDisplaySpaces() {
    SpaceSlots loader = LoadSpaces();
    if (!loader.connection || !loader.displays) {
        return {};
    }
    return loader.server->copyManagedDisplaySpaces(loader.server->mainConnectionID());
}

std::optional<qsizetype> ManagedDisplayIndex(DisplayID display, const QVariantList& list) {
    SpaceSlots loader = LoadSpaces();
    if (loader.server == nullptr) {
        return std::nullopt;
    }
    const std::optional<QString> uuid = loader.server->displayUUID(display);
    std::optional<qsizetype> mainEntry;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariant identifier = list[i].toMap().value(kDisplayIdentifier);
        if (identifier.typeId() != QMetaType::QString) {
            continue;
        }
        const QString text = identifier.toString();
        // A match by identifier wins at once, wherever it stands in the list; "Main" is only
        // remembered, since the display's own entry may still follow.
        if (uuid && text.compare(*uuid, Qt::CaseInsensitive) == 0) {
            return i;
        }
        if (text == QLatin1String("Main")) {
            mainEntry = i;  // a later "Main" replaces an earlier one
        }
    }
    // With separate desktops per display, a secondary display that has no entry of its own must
    // not borrow another's. The main display, or any display when desktops are shared, may go on
    // to the fallbacks.
    if (display != loader.server->mainDisplayID() && loader.server->screensHaveSeparateSpaces()) {
        return std::nullopt;
    }
    if (mainEntry) {
        return mainEntry;
    }
    // Given a single entry that is neither "Main" nor a match, the main display gets index 0; with
    // two such entries there is no telling which is meant, so the answer is none.
    if (list.size() == 1) {
        return 0;
    }
    return std::nullopt;
}

std::optional<QVariantMap> ManagedDisplay(DisplayID display, const QVariantList& list) {
    std::optional<qsizetype> index = ManagedDisplayIndex(display, list);
    if (!index) {
        return std::nullopt;
    }
    return list[*index].toMap();
}

std::optional<SpaceID> ManagedSpaceID(const QVariantMap& desktop) {
    auto found = desktop.find(QStringLiteral("ManagedSpaceID"));
    // The second key is tried only when the first is absent; a first key whose value is not a
    // number gives no result.
    if (found == desktop.end()) {
        found = desktop.find(QStringLiteral("id64"));
    }
    if (found == desktop.end() || !IsNumberValue(*found)) {
        return std::nullopt;
    }
    const quint64 value = UnsignedValue(*found);
    // 0 is kept free to mean no desktop, which CurrentSpace and its callers depend on.
    return value == 0 ? std::nullopt : std::optional<SpaceID>(value);
}

std::optional<SpaceID> OrdinarySpaceID(const QVariantMap& desktop) {
    const QVariant type = desktop.value(QStringLiteral("type"));
    // A missing type reads as an invalid QVariant, which is not a number, so a desktop without a
    // type is not taken for an ordinary one.
    if (!IsNumberValue(type) || type.toDouble() != 0) {
        return std::nullopt;
    }
    return ManagedSpaceID(desktop);
}

SpaceID CurrentSpace(DisplayID display) {
    std::optional<QVariantMap> dictionary = DisplayDictionary(display);
    if (!dictionary) {
        return 0;
    }
    return ManagedSpaceID(dictionary->value(kCurrentSpace).toMap()).value_or(0);
}

bool OVDesktopExists(DisplayID display, SpaceID space) {
    if (space == 0) {
        return false;
    }
    SpaceSlots loader = LoadSpaces();
    if (loader.server == nullptr) {
        return false;
    }
    const QRectF bounds = loader.server->displayBounds(display);
    // NaN makes both comparisons below false and would slip through the size check, so it is
    // refused here.
    if (!std::isfinite(bounds.width()) || !std::isfinite(bounds.height()) ||
        !std::isfinite(bounds.x()) || !std::isfinite(bounds.y())) {
        return false;
    }
    // The same minimum as in OVDesktopSources, so a display too small to be listed there does not
    // count here either.
    if (bounds.width() < 80 || bounds.height() < 60) {
        return false;
    }
    std::optional<QVariantMap> dictionary = DisplayDictionary(display);
    if (!dictionary) {
        return false;
    }
    for (const QVariant& desktop : dictionary->value(kSpaces).toList()) {
        if (OrdinarySpaceID(desktop.toMap()) == space) {
            return true;
        }
    }
    return false;
}

std::map<SpaceID, QString> OVSpaceIdentifiers(DisplayID display) {
    std::map<SpaceID, QString> identifiers;
    std::optional<QVariantMap> dictionary = DisplayDictionary(display);
    if (!dictionary) {
        return identifiers;
    }
    for (const QVariant& element : dictionary->value(kSpaces).toList()) {
        const QVariantMap desktop = element.toMap();
        const std::optional<SpaceID> id = ManagedSpaceID(desktop);
        const QVariant type = desktop.value(QStringLiteral("type"));
        // Accepts type 4 besides 0, so the map can hold desktops that OrdinarySpaceID refuses.
        if (!id || !IsNumberValue(type) || (type.toDouble() != 0 && type.toDouble() != 4)) {
            continue;
        }
        QVariant uuid = desktop.value(QStringLiteral("uuid"));
        if (!uuid.isValid()) {
            uuid = desktop.value(QStringLiteral("UUID"));
        }
        // A desktop without a textual identifier stays in the map with an empty string, so its
        // number is still known. Lower case lets identifiers be compared directly.
        identifiers[*id] =
            uuid.typeId() == QMetaType::QString ? uuid.toString().toLower() : QString();
    }
    return identifiers;
}

std::set<SpaceID> OVVisibleSpaces() {
    std::set<SpaceID> visible;
    SpaceSlots loader = LoadSpaces();
    if (loader.server == nullptr) {
        return visible;
    }
    for (const ScreenInfo& screen : loader.server->screens()) {
        // Each screen costs a fresh list query. Screens that share a desktop add it once, and
        // those whose desktop cannot be read add nothing.
        if (SpaceID space = CurrentSpace(screen.displayID); space != 0) {
            visible.insert(space);
        }
    }
    return visible;
}

bool OVCanObserveDisplayTransitions() {
    SpaceSlots loader = LoadSpaces();
    return loader.connection && loader.displayAnimating;
}

bool OVDisplayIsAnimating(DisplayID display) {
    SpaceSlots loader = LoadSpaces();
    std::optional<QString> identifier = DisplayIdentifierOf(DisplayDictionary(display));
    // False also covers the case where the question cannot be asked, so callers that need
    // certainty must check for the function and the identifier themselves, as OVDesktopSeed does
    // for the identifier.
    if (!identifier || !loader.displayAnimating) {
        return false;
    }
    return Animating(loader, *identifier);
}

bool OVStableForegroundSpace(DisplayID display, SpaceID space) {
    SpaceSlots loader = LoadSpaces();
    // Here an unknown state counts as not stable, the opposite leaning to OVDisplayIsAnimating,
    // which reports no animation in that case.
    if (space == 0 || !loader.displayAnimating) {
        return false;
    }
    // The identifier and the current desktop come from one reading of the list, so they describe
    // the same moment.
    std::optional<QVariantMap> dictionary = DisplayDictionary(display);
    std::optional<QString> identifier = DisplayIdentifierOf(dictionary);
    if (!identifier) {
        return false;
    }
    // A current desktop that cannot be read is an empty optional, which differs from any number
    // and so ends here.
    if (ManagedSpaceID(dictionary->value(kCurrentSpace).toMap()) != space) {
        return false;
    }
    return !Animating(loader, *identifier);
}
