/*
 * Composes the picture of one display from the pixmaps of its windows, driven by X events. Opening
 * selects the root's events, then reads the display's rectangle and the window list; later events
 * mostly just set stale flags, and the next compose does the pending reading before it draws.
 * _shown and _order are rebuilt together by refresh, one holding the windows drawn and the other
 * their stacking, while _owners keeps the client and process the filter is asked about. refresh
 * picks windows by _area, so that rectangle has to be current first.
 */
#include "platform/x11/X11DisplayContent.h"

#include "platform/x11/X11MonitorReader.h"
#include "platform/x11/X11ToolkitScales.h"
#include "platform/x11/X11WindowReader.h"

#include <xcb/randr.h>
#include <xcb/res.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Substructure events cover the root's direct children only, so a change deeper inside a window
// manager's frame does not make the tree stale.
constexpr uint32_t kRootEvents =
    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

bool Lists(const std::vector<ShareableWindow>& windows, WindowID id) {
    return std::any_of(windows.begin(), windows.end(),
                       [id](const ShareableWindow& w) { return w.windowID == id; });
}
}  // namespace

// The caller's list may name either the client or the frame around it, so both ids are looked up.
// A pid of 0 matches no application: a window of unknown process is hidden when applications are
// included and, unless something else hides it, shown when they are excluded.
bool X11FilterShows(const ContentFilter& filter, WindowID client, WindowID topLevel,
                    ProcessID pid) {
    const bool listed = Lists(filter.windows, client) || Lists(filter.windows, topLevel);
    const bool ofApps =
        pid > 0 && std::any_of(filter.applications.begin(), filter.applications.end(),
                               [pid](const RunningApplication& a) { return a.processID == pid; });
    switch (filter.kind) {
        case ContentFilter::Kind::DisplayExcludingWindows:
            return !listed;
        case ContentFilter::Kind::DisplayIncludingApplications:
            return ofApps && !listed;  // the listed windows are excepted from the apps
        case ContentFilter::Kind::DisplayExcludingApplications:
            return !ofApps || listed;  // the listed windows are shown despite their app
        case ContentFilter::Kind::DesktopIndependentWindow:
        case ContentFilter::Kind::SystemGrant:
            break;
    }
    return client == topLevel;
}

// With an area of 1920x1080 at the origin and a canvas of 1280x720, a window of 300x200 at (100,
// 50) has its edges at 66.7, 33.3, 266.7 and 166.7. Rounded outwards they become 66, 33, 267 and
// 167, a rectangle of 201x134, so pixels covered only in part are still drawn.
QRect X11CanvasRect(const QRect& outer, const QRect& area, QSize canvas) {
    if (area.isEmpty() || canvas.isEmpty()) {
        return {};
    }
    const double sx = double(canvas.width()) / area.width();
    const double sy = double(canvas.height()) / area.height();
    const int left = int(std::floor((outer.x() - area.x()) * sx));
    const int top = int(std::floor((outer.y() - area.y()) * sy));
    const int right = int(std::ceil((outer.x() + outer.width() - area.x()) * sx));
    const int bottom = int(std::ceil((outer.y() + outer.height() - area.y()) * sy));
    // QRect's two-point constructor includes the bottom right point, hence the -1. A window wholly
    // outside the area intersects to an empty rectangle, which compose skips.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect(QPoint(0, 0), canvas);
}

// `formats` is kept by reference and must outlive this object. No request is sent here; that waits
// for open().
X11DisplayContent::X11DisplayContent(std::shared_ptr<const X11Connection> connection,
                                     std::shared_ptr<X11Redirects> redirects,
                                     const X11RenderFormats& formats, ContentFilter filter)
    : _x(std::move(connection)),
      _redirects(std::move(redirects)),
      _formats(formats),
      _filter(std::move(filter)) {}

X11DisplayContent::~X11DisplayContent() {
    _wallpaper.reset();
    _shown.clear();  // gives up every redirect hold
}

// Has to succeed before the other calls: setFilter and readArea dereference the filter's display
// without checking it again.
MaybeError X11DisplayContent::open() {
    if (!_filter.display) {
        return MakeStreamError(kStreamErrorNoCaptureSource,
                               QStringLiteral("The filter names no display."));
    }
    // Events are selected before anything is read, so a change that falls between the reading and
    // the first frame still arrives as an event instead of being missed.
    xcb_change_window_attributes(_x->xcb(), _x->root(), XCB_CW_EVENT_MASK, &kRootEvents);
    if (_x->randrFirstEvent() != 0) {
        // Monitors are switched off, moved and resized while the application runs.
        xcb_randr_select_input(_x->xcb(), _x->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
    readArea();
    if (_area.isEmpty()) {
        return goneError();
    }
    refresh();
    return std::nullopt;
}

// Window and wallpaper changes are only noted here, so a burst of events, such as a window being
// dragged, costs one reading of the tree at the next compose. Monitor changes are read at once,
// because the answer depends on whether the display is still there.
X11StreamContent::Change X11DisplayContent::handle(const xcb_generic_event_t& event) {
    const uint8_t type = event.response_type & 0x7F;
    if (type == 0) {
        return Change::None;  // windows come and go between our requests; the tree catches up
    }
    if (_x->damageFirstEvent() != 0 && type == _x->damageFirstEvent() + XCB_DAMAGE_NOTIFY) {
        const auto& damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
        auto it = _shown.find(damage.drawable);
        // The damage object must match as well as the window: a notification left over from an
        // object the entry no longer holds is ignored.
        return it != _shown.end() && it->second.named->damage() == damage.damage ? Change::Dirty
                                                                                 : Change::None;
    }
    if (_x->randrFirstEvent() != 0 &&
        (type == _x->randrFirstEvent() + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
         type == _x->randrFirstEvent() + XCB_RANDR_NOTIFY)) {
        readArea();
        if (!_connected) {
            return Change::Gone;
        }
        // A moved or resized display may intersect other windows than before, so the selection is
        // made again even though no window changed.
        _treeStale = true;
        return Change::Dirty;
    }
    switch (type) {
        case XCB_CREATE_NOTIFY:
        case XCB_DESTROY_NOTIFY:
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_REPARENT_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            _treeStale = true;
            return Change::Dirty;
        case XCB_PROPERTY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (e.window == _x->root() && (e.atom == _x->atom(X11Atom::XRootPmapId) ||
                                           e.atom == _x->atom(X11Atom::EsetrootPmapId))) {
                // A setter may write both properties in a row; with a flag, the two events lead to
                // one reading.
                _wallpaperStale = true;
                return Change::Dirty;
            }
            return Change::None;
        }
        default:
            return Change::None;
    }
}

bool X11DisplayContent::compose(X11ComposeTarget& canvas) {
    if (_treeStale) {
        refresh();
    }
    if (_wallpaperStale) {
        readWallpaper();
    }
    const QSize size = canvas.size();
    // The part shown: every window is drawn scaled into it, clipped by the canvas's own edges.
    const QRect area = sourcePixels(_area.size()).translated(_area.topLeft());
    // Canvas to root, the inverse of the scale in X11CanvasRect. For an area 1920 wide at x 0 and
    // a canvas 1280 wide, sx is 1.5: a window at x 300 starts at canvas pixel 200, which samples
    // root x 300 and so column 0 of the window's pixmap.
    const double sx = double(area.width()) / size.width();
    const double sy = double(area.height()) / size.height();
    // Black remains wherever neither the wallpaper nor a window covers the canvas.
    canvas.fill(qRgb(0, 0, 0));
    if (_wallpaper) {
        _wallpaper->drawOver(canvas.picture(),
                             X11CanvasRect(QRect(QPoint(0, 0), _wallpaper->size()), area, size), sx,
                             sy, area.x(), area.y());
    }
    // Bottom first, so that higher windows paint over lower ones. The at() below relies on refresh
    // putting each window of _order into _shown.
    for (xcb_window_t window : _order) {
        Shown& shown = _shown.at(window);
        // Cleared before the window is drawn: what the client paints from here on counts as new
        // damage. Cleared afterwards, painting that came too late for this frame could be lost.
        // Windows skipped below are cleared too.
        shown.named->subtractDamage();
        const QRect target = X11CanvasRect(shown.outer, area, size);
        if (shown.named->picture() == 0 || target.isEmpty()) {
            continue;
        }
        // Destination pixel p samples the root at area origin + p * scale, which lies at that
        // minus the window's origin in its pixmap.
        shown.named->setTransform(sx, sy, area.x() - shown.outer.x(), area.y() - shown.outer.y());
        X11CompositeOver(*_x, shown.named->picture(), canvas.picture(), target);
    }
    return true;
}

// A refused filter leaves the current one in force, since the check comes before the assignment.
// An accepted one takes effect at the next compose, and windows that both filters show keep their
// pixmaps and holds.
MaybeError X11DisplayContent::setFilter(const ContentFilter& filter) {
    if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow || !filter.display) {
        return MakeStreamError(kStreamErrorNoCaptureSource,
                               QStringLiteral("A display stream needs a display filter."));
    }
    const bool otherDisplay = filter.display->displayID != _filter.display->displayID;
    _filter = filter;
    // For the same display the rectangle is already current, because handle() follows the monitor
    // events.
    if (otherDisplay) {
        readArea();
    }
    _treeStale = true;
    return std::nullopt;
}

PlatformError X11DisplayContent::goneError() const {
    return MakeStreamError(kStreamErrorNoCaptureSource,
                           QStringLiteral("The display is no longer connected."));
}

// Matches _shown to the server's present window list. Entries still wanted are moved across with
// their pixmap, hold and damage; the others are released at the end.
void X11DisplayContent::refresh() {
    _treeStale = false;
    std::vector<TopLevel> topLevels = readTopLevels();
    std::vector<xcb_window_t> unknown;
    for (const TopLevel& t : topLevels) {
        // Finding an owner takes several round trips, so it is done only for windows that could be
        // drawn and are not yet known.
        if (t.viewable && t.outer.intersects(_area) && !_owners.count(t.window)) {
            unknown.push_back(t.window);
        }
    }
    // Owners of windows that went away are forgotten: their ids may come back for others.
    std::map<xcb_window_t, Owner> owners = readOwners(unknown);
    // Known owners are carried over for each window still in the tree, including hidden ones, so a
    // window that is unmapped and shown again is not looked up twice.
    for (const TopLevel& t : topLevels) {
        if (auto it = _owners.find(t.window); it != _owners.end()) {
            owners.insert(*it);
        }
    }
    _owners = std::move(owners);

    std::map<xcb_window_t, Shown> shown;
    std::vector<xcb_window_t> order;
    for (const TopLevel& t : topLevels) {
        if (!t.viewable || !t.outer.intersects(_area)) {
            continue;
        }
        const Owner& owner = _owners[t.window];
        if (!X11FilterShows(_filter, owner.client ? owner.client : t.window, t.window, owner.pid)) {
            continue;
        }
        Shown entry;
        auto old = _shown.find(t.window);
        const bool known = old != _shown.end();
        if (known) {
            entry = std::move(old->second);
            // Taken out of _shown, so that what remains there after the loop is exactly what is no
            // longer drawn. If naming fails below, the entry goes out of scope and its hold with
            // it.
            _shown.erase(old);
        } else {
            entry.named = std::make_unique<X11NamedWindow>(_x, _redirects, _formats, t.window);
            if (entry.named->hold()) {
                continue;  // gone or refused; the next change reads the tree again
            }
        }
        // A new size, or a window mapped again, has a new pixmap.
        if (!known || entry.outer.size() != t.outer.size() || entry.named->picture() == 0) {
            if (entry.named->name() != X11NamedWindow::Naming::Named) {
                continue;
            }
        }
        // Stored only after the size comparison above, which needs the old rectangle. A window
        // that merely moved keeps its pixmap and just gets a new position.
        entry.outer = t.outer;
        order.push_back(t.window);
        shown.emplace(t.window, std::move(entry));
    }
    _shown.swap(shown);  // what is left in `shown` now is released here
    _order = std::move(order);
}

// The requests for all children go out before the first reply is awaited, so the time taken hardly
// grows with the number of windows. A failed tree request gives an empty list.
std::vector<X11DisplayContent::TopLevel> X11DisplayContent::readTopLevels() const {
    xcb_connection_t* c = _x->xcb();
    std::vector<TopLevel> result;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, _x->root()), nullptr);
    if (tree == nullptr) {
        return result;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> cookies;
    cookies.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        cookies.emplace_back(xcb_get_window_attributes(c, children[i]),
                             xcb_get_geometry(c, children[i]));
    }
    for (int i = 0; i < count; ++i) {
        auto* attributes = xcb_get_window_attributes_reply(c, cookies[i].first, nullptr);
        auto* geometry = xcb_get_geometry_reply(c, cookies[i].second, nullptr);
        // Either reply is null when the window was destroyed in the meantime. Input-only windows
        // have no pixels to show and are left out.
        if (attributes != nullptr && geometry != nullptr &&
            attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            // X reports the position of the border's outer corner but a size without the border: a
            // window 100 wide with a border of 2 covers 104 pixels.
            const int border = geometry->border_width;
            result.push_back({children[i],
                              QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                                    geometry->height + 2 * border),
                              attributes->map_state == XCB_MAP_STATE_VIEWABLE});
        }
        std::free(attributes);
        std::free(geometry);
    }
    std::free(tree);
    return result;  // bottom first, as the server stacks them
}

std::map<xcb_window_t, X11DisplayContent::Owner> X11DisplayContent::readOwners(
    const std::vector<xcb_window_t>& windows) const {
    std::map<xcb_window_t, Owner> owners;
    for (xcb_window_t window : windows) {
        owners[window].client = findClient(window);
    }
    struct Pending {
        xcb_window_t topLevel;
        std::optional<xcb_res_query_client_ids_cookie_t> ids;
        xcb_get_property_cookie_t pid;
    };
    std::vector<Pending> pending;
    // All process requests are sent in this loop and collected in the next, which shares the wait
    // among the windows.
    for (auto& [topLevel, owner] : owners) {
        Pending p{topLevel, std::nullopt,
                  RequestProperty(*_x, owner.client, _x->atom(X11Atom::NetWmPid), 1)};
        p.ids = RequestClientPid(*_x, owner.client);
        pending.push_back(p);
    }
    for (const Pending& p : pending) {
        ProcessID pid = p.ids ? CollectClientPid(*_x, *p.ids) : 0;
        // Collected even when the process is already known, as the reply would otherwise stay
        // queued on the connection.
        X11PropertyReply property = CollectProperty(*_x, p.pid);
        // The server's own answer comes first, since _NET_WM_PID is whatever the client chose to
        // write. With neither, the pid stays 0, meaning unknown.
        if (pid <= 0) {
            pid = ProcessID(property.firstCardinal().value_or(0));
        }
        owners[p.topLevel].pid = pid;
    }
    return owners;
}

xcb_window_t X11DisplayContent::findClient(xcb_window_t topLevel) const {
    // Breadth first, a few levels: window managers put the client directly or nearly directly
    // inside their frame.
    xcb_connection_t* c = _x->xcb();
    std::vector<xcb_window_t> level{topLevel};
    // Looks at the window itself, its children and its grandchildren, each level in one batch.
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> states;
        for (xcb_window_t w : level) {
            // A length of 0 asks for no data: the reply's type alone tells whether WM_STATE is
            // set.
            states.push_back(xcb_get_property(c, 0, w, _x->atom(X11Atom::WmState),
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, 0));
        }
        xcb_window_t found = 0;
        // The loop runs on after a match so that each reply is collected and freed; the first
        // match in the level's order wins.
        for (std::size_t i = 0; i < level.size(); ++i) {
            auto* reply = xcb_get_property_reply(c, states[i], nullptr);
            if (found == 0 && reply != nullptr && reply->type != XCB_ATOM_NONE) {
                found = level[i];
            }
            std::free(reply);
        }
        if (found != 0) {
            return found;
        }
        std::vector<xcb_query_tree_cookie_t> trees;
        for (xcb_window_t w : level) {
            trees.push_back(xcb_query_tree(c, w));
        }
        std::vector<xcb_window_t> next;
        for (xcb_query_tree_cookie_t cookie : trees) {
            if (auto* tree = xcb_query_tree_reply(c, cookie, nullptr)) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
                std::free(tree);
            }
        }
        level = std::move(next);
    }
    // Windows no manager has taken over, such as many menus and tooltips, usually carry no
    // WM_STATE and stand for themselves.
    return topLevel;
}

// Sets _area and _connected together; handle() reports the content gone by the latter. The
// rectangle worked out from the filter's frame stands only when no monitor has the display's
// number.
void X11DisplayContent::readArea() {
    const X11MonitorReader reader(_x);
    const std::vector<X11Monitor> monitors = reader.monitors();
    // A display that is gone keeps its last frame, which is in points.
    QRect area = X11PointMapping(monitors, X11ToolkitScales::screens(), reader.scale())
                     .pixelRectFromPoints(_filter.display->frame);
    _connected = false;
    for (const X11Monitor& m : monitors) {
        if (m.displayID == _filter.display->displayID) {
            area = m.rect;
            _connected = true;
        }
    }
    _area = area & QRect(0, 0, _x->screen()->width_in_pixels, _x->screen()->height_in_pixels);
}

void X11DisplayContent::readWallpaper() {
    _wallpaperStale = false;
    _wallpaper.reset();  // the old picture goes before the new one is made
    _wallpaper = std::make_unique<X11RootBackground>(_x, _formats);
}
