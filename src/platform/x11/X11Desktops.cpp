#include "platform/x11/X11Desktops.h"

#include "platform/x11/X11ScreenLayout.h"

#include <QVariantMap>

X11Desktops::X11Desktops(std::shared_ptr<const X11Connection> connection)
    : _x(std::move(connection)) {}

std::optional<uint32_t> X11Desktops::count() const {
    auto n = ReadProperty(*_x, _x->root(), _x->atom(X11Atom::NetNumberOfDesktops)).firstCardinal();
    if (n && *n == 0) {
        return std::nullopt;
    }
    return n;
}

std::optional<uint32_t> X11Desktops::current() const {
    return ReadProperty(*_x, _x->root(), _x->atom(X11Atom::NetCurrentDesktop)).firstCardinal();
}

QVariantList X11ManagedDisplaySpaces(const QStringList& displayUuids, uint32_t count,
                                     std::optional<uint32_t> current) {
    auto space = [](uint32_t index) {
        QVariantMap d;
        d.insert(QStringLiteral("ManagedSpaceID"), qulonglong(index) + 1);
        d.insert(QStringLiteral("id64"), qulonglong(index) + 1);
        d.insert(QStringLiteral("type"), 0);
        d.insert(QStringLiteral("uuid"), X11SpaceUuid(index));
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
        if (current && *current < count) {
            display.insert(QStringLiteral("Current Space"), space(*current));
        }
        display.insert(QStringLiteral("Spaces"), spaces);
        displays.append(display);
    }
    return displays;
}
