#pragma once

#include "platform/x11/X11Connection.h"

#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <mutex>

/// What the window manager says of its desktops at one moment.
struct X11DesktopState {
    std::optional<uint32_t> count;    ///< none when the window manager publishes no desktops
    std::optional<uint32_t> current;  ///< index of the desktop in front; none when unknown
    QStringList names;                ///< _NET_DESKTOP_NAMES, possibly fewer than `count`
};

/// The window manager's desktops (EWMH): how many, which is current, their names.
class X11Desktops {
  public:
    /// Reads through `connection`. With `changes`, a counter that grows whenever the current
    /// desktop may have changed, `state` is kept until it grows, and at most a second (which
    /// bounds how late a new desktop count or name shows): frames ask for it many times each.
    explicit X11Desktops(std::shared_ptr<const X11Connection> connection,
                         std::shared_ptr<const std::atomic<unsigned long long>> changes = {});

    /// Number of desktops; none when the window manager publishes no desktops.
    std::optional<uint32_t> count() const;
    /// Count, current desktop and names, requested together (one round trip when not kept).
    X11DesktopState state() const;

  private:
    X11DesktopState read() const;

    std::shared_ptr<const X11Connection> _x;
    std::shared_ptr<const std::atomic<unsigned long long>> _changes;
    mutable std::mutex _lock;
    mutable std::optional<X11DesktopState> _kept;
    mutable unsigned long long _keptAt = 0;
    mutable std::chrono::steady_clock::time_point _readAt;
};

/// The managed-display dictionaries: one per display UUID, each listing every desktop, since X11
/// desktops span all displays. Desktop ids are index + 1.
/// Each desktop dictionary also carries the window manager's "name" for it, when it has one.
QVariantList X11ManagedDisplaySpaces(const QStringList& displayUuids, const X11DesktopState& state);

/// The names of a _NET_DESKTOP_NAMES value (UTF-8 texts, each ending in a zero byte), at most
/// kX11MaxDesktops of them.
QStringList X11DesktopNames(const QByteArray& value);

/// The desktop count to believe of a published _NET_NUMBER_OF_DESKTOPS: none for none or zero,
/// at most kX11MaxDesktops.
std::optional<uint32_t> X11DesktopCount(std::optional<uint32_t> published);
