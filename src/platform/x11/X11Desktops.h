#pragma once

#include "platform/x11/X11Connection.h"

#include <QStringList>
#include <QVariantList>

/// The window manager's desktops (EWMH): how many, which is current.
class X11Desktops {
  public:
    /// Reads through `connection`.
    explicit X11Desktops(std::shared_ptr<const X11Connection> connection);

    /// Number of desktops; none when the window manager publishes no desktops.
    std::optional<uint32_t> count() const;
    /// Index of the desktop in front; none when unknown.
    std::optional<uint32_t> current() const;

  private:
    std::shared_ptr<const X11Connection> _x;
};

/// The managed-display dictionaries: one per display UUID, each listing every desktop, since X11
/// desktops span all displays. Desktop ids are index + 1.
QVariantList X11ManagedDisplaySpaces(const QStringList& displayUuids, uint32_t count,
                                     std::optional<uint32_t> current);
