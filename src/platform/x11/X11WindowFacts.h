#pragma once

#include "platform/PointMapping.h"
#include "platform/WindowRow.h"

#include <QRect>

/// Kind of a client window, decoded from its _NET_WM_WINDOW_TYPE.
enum class X11WindowType { Normal, Desktop, Dock, Menu, Tooltip, Notification, DragAndDrop };

/// _NET_WM_DESKTOP value meaning "on every desktop".
constexpr uint32_t kX11AllDesktops = 0xFFFFFFFF;

/// What the server says about one client window, read in one pipelined batch.
struct X11WindowFacts {
    WindowID window = 0;
    QRect bounds;       ///< the client area in root coordinates
    ProcessID pid = 0;  ///< 0 when neither XRes nor _NET_WM_PID names one
    QString title;
    QString wmClass;     ///< the class part of WM_CLASS
    QString executable;  ///< /proc/<pid>/comm, when readable
    X11WindowType type = X11WindowType::Normal;
    bool stateAbove = false;
    bool stateHidden = false;
    bool overrideRedirect = false;
    bool viewable = false;
    std::optional<uint32_t> desktop;  ///< _NET_WM_DESKTOP index, kX11AllDesktops for sticky
    double alpha = 1.0;
    bool named = true;  ///< false when title, class and executable were not read
};

/// The window level synthesised from the window's type and state.
long long X11WindowLevel(const X11WindowFacts& facts);
/// True when the window shows on screen now: viewable and not minimised.
bool X11WindowOnscreen(const X11WindowFacts& facts);
/// The owner's display name: the WM_CLASS class, else the executable name.
QString X11OwnerName(const X11WindowFacts& facts);
/// The window-list row describing the window; without names when the facts hold none.
WindowRow X11WindowRowFromFacts(const X11WindowFacts& facts, const PointMapping& mapping);
/// Applies the window-list options to rows ordered front first.
std::vector<WindowRow> X11SelectWindowRows(std::vector<WindowRow> rows, unsigned options,
                                           WindowID relativeTo);
/// True when the window belongs to the desktop at `index` (sticky windows belong to all).
bool X11OnDesktop(const X11WindowFacts& facts, uint32_t index);
/// The desktop identifiers of a _NET_WM_DESKTOP value among `count` desktops (index + 1).
std::vector<SpaceID> X11SpacesOfDesktop(std::optional<uint32_t> desktop, uint32_t count);
