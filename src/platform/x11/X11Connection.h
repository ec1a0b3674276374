#pragma once

#include <xcb/xcb.h>
#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

/// Atoms the backend reads; interned once when the connection opens.
enum class X11Atom : int {
    NetClientList,
    NetClientListStacking,
    NetActiveWindow,
    NetSupported,
    NetSupportingWmCheck,
    NetNumberOfDesktops,
    NetCurrentDesktop,
    NetDesktopNames,
    NetWorkarea,
    NetWmName,
    NetWmPid,
    NetWmDesktop,
    NetWmState,
    NetWmStateHidden,
    NetWmStateAbove,
    NetWmStateBelow,
    NetWmWindowType,
    NetWmWindowTypeDesktop,
    NetWmWindowTypeDock,
    NetWmWindowTypeMenu,
    NetWmWindowTypeDropdownMenu,
    NetWmWindowTypePopupMenu,
    NetWmWindowTypeCombo,
    NetWmWindowTypeTooltip,
    NetWmWindowTypeNotification,
    NetWmWindowTypeDnd,
    NetWmWindowOpacity,
    Utf8String,
    WmName,
    WmClass,
    Edid,
    ResourceManager,
    XRootPmapId,
    EsetrootPmapId,
    WmState,
    Count
};

/// One open connection to the X server: the root, the interned atoms and which extensions exist.
/// xcb connections are thread-safe, so one object serves every thread; it is immutable after open.
class X11Connection {
  public:
    /// Opens the named display (empty: $DISPLAY); none when it cannot be opened.
    static std::shared_ptr<X11Connection> open(const QString& displayName);
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    /// The raw connection for requests.
    xcb_connection_t* xcb() const { return _c; }
    /// The default screen.
    xcb_screen_t* screen() const { return _screen; }
    /// The default screen's number on the display (the N of "_NET_WM_CM_SN" and the like).
    int screenNumber() const { return _screenNumber; }
    /// The default screen's root window.
    xcb_window_t root() const { return _screen->root; }
    /// An interned atom.
    xcb_atom_t atom(X11Atom which) const { return _atoms[int(which)]; }
    /// Interns a name not in the fixed table (one round trip); XCB_ATOM_NONE on failure.
    xcb_atom_t internAtom(const char* name) const;

    /// True when the Composite extension (0.2 or later) is present.
    bool hasComposite() const { return _composite; }
    /// True when MIT-SHM is present and this is a local connection.
    bool hasShm() const { return _shm; }
    /// True when RandR 1.5 (monitors) is present.
    bool hasRandrMonitors() const { return _randrMonitors; }
    /// True when the X-Resource extension can report client process ids.
    bool hasResClientIds() const { return _resClientIds; }
    /// True when the Damage extension (1.1 or later) is present and negotiated on this connection.
    bool hasDamage() const { return _damage; }
    /// First event number of Damage, for stream event loops; 0 when absent.
    uint8_t damageFirstEvent() const { return _damageFirstEvent; }
    /// True when the Render extension (0.10 or later: transforms, filters, pad repeat) is present.
    bool hasRender() const { return _render; }
    /// True when the XFixes extension (2.0 or later) is present and negotiated on this connection.
    bool hasXFixes() const { return _xfixes; }
    /// First event number of RandR, for the event watcher; 0 when absent.
    uint8_t randrFirstEvent() const { return _randrFirstEvent; }
    /// The X client index of this connection, a stable non-zero token while connected.
    int clientToken() const { return _clientToken; }

    /// Discards events and errors of unchecked requests queued on this connection.
    void drainEvents() const;

  private:
    X11Connection() = default;

    xcb_connection_t* _c = nullptr;
    xcb_screen_t* _screen = nullptr;
    int _screenNumber = 0;
    std::array<xcb_atom_t, int(X11Atom::Count)> _atoms{};
    bool _composite = false;
    bool _shm = false;
    bool _randrMonitors = false;
    bool _resClientIds = false;
    bool _damage = false;
    bool _render = false;
    bool _xfixes = false;
    uint8_t _damageFirstEvent = 0;
    uint8_t _randrFirstEvent = 0;
    int _clientToken = 0;
};

/// The raw reply of a property request, freed on destruction.
class X11PropertyReply {
  public:
    X11PropertyReply() = default;
    explicit X11PropertyReply(xcb_get_property_reply_t* reply) : _reply(reply, &std::free) {}

    /// True when the server answered (the window existed), whether or not the property is set.
    bool exists() const { return _reply != nullptr; }
    /// True when the property exists with the given format.
    bool has(int format) const { return _reply && _reply->format == format && length() > 0; }
    /// The property's type atom.
    xcb_atom_t type() const { return _reply ? _reply->type : xcb_atom_t(XCB_ATOM_NONE); }
    /// Number of items of the property's format.
    int length() const;
    /// The 32-bit items (CARDINAL, ATOM, WINDOW lists).
    std::vector<uint32_t> cardinals() const;
    /// The first 32-bit item, if any.
    std::optional<uint32_t> firstCardinal() const;
    /// The 8-bit data as bytes.
    QByteArray bytes() const;
    /// True when the value went on past the length that was asked for.
    bool truncated() const { return _reply && _reply->bytes_after > 0; }

  private:
    std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> _reply{nullptr, &std::free};
};

// Bounds on what other clients publish: any client may set these properties to anything, and a
// value past its bound reads as the nearest sane value rather than stalling us.
/// Most 32-bit items read of a property by default (256 KiB).
inline constexpr uint32_t kX11PropertyLongLength = 1 << 16;
/// Most desktops believed; a larger _NET_NUMBER_OF_DESKTOPS reads as this.
inline constexpr uint32_t kX11MaxDesktops = 64;
/// Most distinct client windows taken from the window manager's lists, frontmost first.
inline constexpr std::size_t kX11MaxClientWindows = 4096;
/// Length read of a title or WM_CLASS, in 32-bit units (4 KiB).
inline constexpr uint32_t kX11TextLongLength = 1024;
/// Length read of a window's type and state atom lists, in 32-bit units.
inline constexpr uint32_t kX11AtomListLongLength = 64;
/// Length read of _NET_DESKTOP_NAMES, in 32-bit units (16 KiB).
inline constexpr uint32_t kX11DesktopNamesLongLength = 4096;

/// Sends a property request for up to `longLength` 32-bit units (a cookie to collect later).
xcb_get_property_cookie_t RequestProperty(const X11Connection& x, xcb_window_t window,
                                          xcb_atom_t property,
                                          uint32_t longLength = kX11PropertyLongLength);
/// Collects a property reply; an empty reply when the window or property is gone.
X11PropertyReply CollectProperty(const X11Connection& x, xcb_get_property_cookie_t cookie);
/// Reads one property now (one round trip), up to `longLength` 32-bit units.
X11PropertyReply ReadProperty(const X11Connection& x, xcb_window_t window, xcb_atom_t property,
                              uint32_t longLength = kX11PropertyLongLength);

/// UTF-8 text cut short by a length bound, without the partial character at its end; `truncated`
/// false leaves the text as it is.
QByteArray X11WholeUtf8(QByteArray text, bool truncated);

/// The pixmap a wallpaper setter left on the root window (_XROOTPMAP_ID, else ESETROOT_PMAP_ID);
/// none when no setter left one. One round trip.
std::optional<xcb_pixmap_t> ReadRootPixmap(const X11Connection& x);
