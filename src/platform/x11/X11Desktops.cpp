/*
 * Reads the desktop count, the current desktop and the names from properties of the root window,
 * and shapes them into dictionaries. Calls to state() get a copy kept under a lock, or go through
 * read(), which passes the raw values through X11DesktopCount and X11DesktopNames first.
 * X11ManagedDisplaySpaces works from such a state alone and needs no connection.
 */
#include "platform/x11/X11Desktops.h"

#include "platform/x11/X11ScreenLayout.h"

#include <QVariantMap>

#include <algorithm>

namespace {
constexpr std::chrono::seconds kLongestKept{1};
}  // namespace

X11Desktops::X11Desktops(std::shared_ptr<const X11Connection> connection,
                         std::shared_ptr<const std::atomic<unsigned long long>> changes)
    : _x(std::move(connection)), _changes(std::move(changes)) {}

std::optional<uint32_t> X11Desktops::count() const {
    return X11DesktopCount(
        ReadProperty(*_x, _x->root(), _x->atom(X11Atom::NetNumberOfDesktops), 1).firstCardinal());
}

X11DesktopState X11Desktops::state() const {
    // Without a counter nothing would tell that a kept state is out of date, so each call reads
    // and nothing is stored.
    if (!_changes) {
        return read();
    }
    // Held across the read as well, so callers that arrive meanwhile wait and then share its
    // result.
    std::lock_guard guard(_lock);
    // The counter is read before the properties: a change during the read grows it, and the
    // next call reads again.
    const unsigned long long changes = _changes->load();
    const auto now = std::chrono::steady_clock::now();
    // With a state kept at counter 5, a call 0.4 s later at counter 5 returns it; a call at
    // counter 6, or 1.2 s later, reads again.
    if (!_kept || _keptAt != changes || now - _readAt > kLongestKept) {
        _kept = read();
        _keptAt = changes;
        _readAt = now;
    }
    return *_kept;
}

X11DesktopState X11Desktops::read() const {
    auto count = RequestProperty(*_x, _x->root(), _x->atom(X11Atom::NetNumberOfDesktops), 1);
    auto current = RequestProperty(*_x, _x->root(), _x->atom(X11Atom::NetCurrentDesktop), 1);
    auto names = RequestProperty(*_x, _x->root(), _x->atom(X11Atom::NetDesktopNames),
                                 kX11DesktopNamesLongLength);
    X11DesktopState state;
    state.count = X11DesktopCount(CollectProperty(*_x, count).firstCardinal());
    state.current = CollectProperty(*_x, current).firstCardinal();
    X11PropertyReply nameReply = CollectProperty(*_x, names);
    state.names = X11DesktopNames(X11WholeUtf8(nameReply.bytes(), nameReply.truncated()));
    return state;
}

std::optional<uint32_t> X11DesktopCount(std::optional<uint32_t> published) {
    if (!published || *published == 0) {
        return std::nullopt;
    }
    // The cap also bounds the loop in X11ManagedDisplaySpaces, which builds a dictionary for each
    // desktop counted.
    return std::min(*published, kX11MaxDesktops);
}

QStringList X11DesktopNames(const QByteArray& value) {
    QStringList names;
    qsizetype start = 0;
    // Empty names are kept, so that a name's position stays its desktop's index: the four bytes
    // "a", 0, 0, "b" give "a", "" and "b".
    while (start < value.size() && names.size() < qsizetype(kX11MaxDesktops)) {
        qsizetype end = value.indexOf('\0', start);
        if (end < 0) {
            end = value.size();  // a last name without its terminator still counts
        }
        names.append(QString::fromUtf8(value.mid(start, end - start)));
        start = end + 1;
    }
    return names;
}

QVariantList X11ManagedDisplaySpaces(const QStringList& displayUuids,
                                     const X11DesktopState& state) {
    if (!state.count) {
        return {};
    }
    const uint32_t count = *state.count;
    const std::optional<uint32_t> current = state.current;
    auto space = [&state](uint32_t index) {
        QVariantMap d;
        d.insert(QStringLiteral("ManagedSpaceID"), qulonglong(index) + 1);
        d.insert(QStringLiteral("id64"), qulonglong(index) + 1);
        d.insert(QStringLiteral("type"), 0);
        d.insert(QStringLiteral("uuid"), X11SpaceUuid(index));
        if (index < uint32_t(state.names.size()) && !state.names[index].isEmpty()) {
            d.insert(QStringLiteral("name"), state.names[index]);
        }
        return d;
    };
    QVariantList spaces;
    for (uint32_t i = 0; i < count; ++i) {
        spaces.append(space(i));
    }
    QVariantList displays;
    for (const QString& uuid : displayUuids) {
        QVariantMap display;
        display.insert(QStringLiteral("Display Identifier"), uuid);
        // The count and the current desktop are separate properties and may disagree. With 4
        // desktops, a current index of 4 is out of range and the key is left out.
        if (current && *current < count) {
            display.insert(QStringLiteral("Current Space"), space(*current));
        }
        display.insert(QStringLiteral("Spaces"), spaces);
        displays.append(display);
    }
    return displays;
}
