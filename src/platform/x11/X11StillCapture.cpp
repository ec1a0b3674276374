/*
 * Captures still pictures of windows, displays and composed desktops, keeping window pixmaps and
 * finished images between calls. A window capture reads the window's state, lets locate() find or
 * name a pixmap, then either returns the kept image or has the server scale the pixmap and reads
 * the result. Desktop composition uses the same locate() for its layers but draws them into one
 * canvas on the server. Both paths share the kept entries under one lock and bound them by last
 * use. Windows that have no pixmap to show get a drawn placeholder.
 */
#include "platform/x11/X11StillCapture.h"

#include "platform/x11/X11RootBackground.h"
#include "platform/x11/X11ToolkitScales.h"
#include "platform/x11/X11WindowPlaceholder.h"
#include "platform/x11/X11Workspace.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// A freshly redirected window's picture starts as what the screen showed there; its client
// repaints on the Expose that follows, which takes it this long in practice.
constexpr std::chrono::milliseconds kRepaintAfterRedirect(60);
// How often kept windows are checked for having been destroyed.
constexpr std::chrono::seconds kSweepInterval(1);

// Negative sides count as 0 and the product is formed in size_t, so a large size does not overflow
// int. A 1920x1080 pixmap counts as 8294400 bytes.
std::size_t PixmapBytes(QSize size) {
    // Depth 24 and 32 pixmaps both take 32 bits a pixel.
    return std::size_t(std::max(0, size.width())) * std::size_t(std::max(0, size.height())) * 4;
}

X11ImageResult NoWindowError() {
    return {{}, QStringLiteral("The window no longer exists.")};
}

}  // namespace

/// A window's attributes and geometry, and whether it was drawn into since the last capture,
/// all read in one round trip.
struct X11StillCapture::WindowState {
    bool exists = false;
    bool viewable = false;
    QSize client;      ///< without the border
    QSize withBorder;  ///< the size of its pixmap
    uint8_t depth = 0;
    bool damaged = true;  ///< unknown reads as damaged
};

// The connection is copied into each member rather than moved, because later initialisers still
// read it.
X11StillCapture::X11StillCapture(std::shared_ptr<const X11Connection> connection,
                                 std::shared_ptr<X11Redirects> redirects, X11StillBounds bounds)
    : _x(connection),
      _redirects(std::move(redirects)),
      _bounds(bounds),
      _reader(connection),
      _monitors(connection),
      _windows(connection),
      _netWmIcon(connection->internAtom("_NET_WM_ICON")) {}

X11StillCapture::~X11StillCapture() {
    std::lock_guard guard(_lock);
    _kept.clear();  // frees pixmaps and pictures and gives up the redirect holds
    if (_damageRegion != 0) {
        xcb_xfixes_destroy_region(_x->xcb(), _damageRegion);
    }
    // The frees above are only queued in the connection until this flush sends them.
    xcb_flush(_x->xcb());
    _x->drainEvents();
}

// Window captures use the cache and get the configured size directly; display captures read the
// root and are scaled in this process afterwards. A null image becomes a stream error in both
// cases.
std::pair<QImage, MaybeError> X11StillCapture::capture(const ContentFilter& filter,
                                                       const StreamConfiguration& configuration) {
    if (filter.kind == ContentFilter::Kind::DesktopIndependentWindow) {
        if (!filter.window) {
            return {{},
                    MakeStreamError(kStreamErrorNoCaptureSource,
                                    QStringLiteral("The filter names no window."))};
        }
        X11ImageResult result;
        {
            // Held for the whole window capture, since the helpers below change the kept entries
            // without locking themselves.
            std::lock_guard guard(_lock);
            sweepGone();
            result = captureWindow(filter.window->windowID,
                                   QSize(configuration.width, configuration.height));
        }
        _x->drainEvents();  // damage notices and errors of unchecked requests must not pile up
        if (result.image.isNull()) {
            return {{}, MakeStreamError(kStreamErrorNoCaptureSource, result.error)};
        }
        return {result.image, std::nullopt};
    }
    if (!filter.display) {
        return {{},
                MakeStreamError(kStreamErrorNoCaptureSource,
                                QStringLiteral("The filter names no display."))};
    }
    // The display's area of the root as it is; excluded windows are not removed yet.
    X11ImageResult result = captureDisplay(*filter.display);
    if (result.image.isNull()) {
        return {{}, MakeStreamError(kStreamErrorNoCaptureSource, result.error)};
    }
    return {X11ScaleToConfiguration(result.image, configuration), std::nullopt};
}

X11StillStatistics X11StillCapture::statistics() const {
    X11StillStatistics s;
    s.reads = _reader.readCount();
    s.bytesRead = _reader.bytesRead();
    // An entry may count twice, once for its pixmap on the server and once for its image in this
    // process. The reader's counters are read before the lock is taken.
    std::lock_guard guard(_lock);
    for (const auto& [window, kept] : _kept) {
        if (kept.named && kept.named->pixmap() != 0) {
            ++s.keptWindows;
            s.serverBytes += PixmapBytes(kept.named->pixmapSize());
        }
        if (!kept.image.isNull()) {
            ++s.keptImages;
            s.imageBytes += std::size_t(kept.image.sizeInBytes());
        }
    }
    return s;
}

xcb_pixmap_t X11StillCapture::keptPixmap(WindowID window) const {
    std::lock_guard guard(_lock);
    auto it = _kept.find(window);
    return it == _kept.end() || !it->second.named ? 0 : it->second.named->pixmap();
}

// Asks once and remembers the answer, including a failure, so a server without Render is not
// queried on every capture. The damage region is made only when Damage and XFixes are both
// present; without it readWindow reports a window as damaged each time and its picture is read
// again.
bool X11StillCapture::renderReady() {
    if (!_formatsQueried) {
        _formatsQueried = true;
        if (_x->hasComposite()) {
            _formats = X11RenderFormats::query(*_x);
        }
        if (_formats && _x->hasDamage() && _x->hasXFixes()) {
            _damageRegion = xcb_generate_id(_x->xcb());
            xcb_xfixes_create_region(_x->xcb(), _damageRegion, 0, nullptr);
        }
    }
    return _formats.has_value();
}

// Sends its requests first and collects the replies afterwards, which is what keeps it to one
// round trip. Passing a null `kept` leaves the window's damage untouched and reports it as
// damaged.
X11StillCapture::WindowState X11StillCapture::readWindow(WindowID window, const Kept* kept) const {
    xcb_connection_t* c = _x->xcb();
    auto attributesCookie = xcb_get_window_attributes(c, window);
    auto geometryCookie = xcb_get_geometry(c, window);
    // The damage so far moves into the region, leaving the window's empty for the next capture.
    const xcb_damage_damage_t damage = kept && kept->named ? kept->named->damage() : 0;
    std::optional<xcb_xfixes_fetch_region_cookie_t> regionCookie;
    if (damage != 0 && _damageRegion != 0) {
        // The server handles requests in order, so the fetch sees the region this subtraction has
        // just filled. Each subtraction replaces the region's contents, so one region serves all
        // windows in turn.
        xcb_damage_subtract(c, damage, XCB_NONE, _damageRegion);
        regionCookie = xcb_xfixes_fetch_region(c, _damageRegion);
    }
    xcb_generic_error_t* error = nullptr;
    auto* attributes = xcb_get_window_attributes_reply(c, attributesCookie, &error);
    std::free(error);
    error = nullptr;
    auto* geometry = xcb_get_geometry_reply(c, geometryCookie, &error);
    std::free(error);
    WindowState w;
    // Both replies are needed: the window may be destroyed between the two requests.
    w.exists = attributes != nullptr && geometry != nullptr;
    if (w.exists) {
        w.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        w.client = QSize(geometry->width, geometry->height);
        // The border lies on both sides, so a 100x50 window with a border of 2 has a 104x54
        // pixmap.
        w.withBorder = w.client + QSize(2 * geometry->border_width, 2 * geometry->border_width);
        w.depth = geometry->depth;
    }
    std::free(attributes);
    std::free(geometry);
    if (regionCookie) {
        error = nullptr;
        auto* region = xcb_xfixes_fetch_region_reply(c, *regionCookie, &error);
        std::free(error);
        if (region != nullptr) {
            // Empty extents mean nothing was drawn since the last subtraction. If the fetch fails,
            // the flag keeps its initial true and the window is read again.
            w.damaged = region->extents.width > 0 && region->extents.height > 0;
            std::free(region);
        }
    }
    return w;
}

// Answers with the kept image when nothing has changed, else reads anew. The caller must hold the
// lock, as this may add, change or erase kept entries.
X11ImageResult X11StillCapture::captureWindow(WindowID window, QSize configured) {
    auto found = _kept.find(window);
    Kept* kept = found == _kept.end() ? nullptr : &found->second;
    const WindowState w = readWindow(window, kept);
    if (!w.exists) {
        forget(window);
        return NoWindowError();
    }
    // An empty configured size means the window's own size without its border.
    const QSize target = configured.isEmpty() ? w.client : configured;
    if (!renderReady()) {
        // An unmapped window has nothing on screen to read.
        if (!w.viewable) {
            return placeholder(window, target);
        }
        // Without Composite and Render the window is read as it shows on screen.
        X11ImageResult result = _reader.read(window, QRect(QPoint(0, 0), w.client), w.depth);
        StreamConfiguration size;
        size.width = target.width();
        size.height = target.height();
        result.image = X11ScaleToConfiguration(result.image, size);
        return result;
    }
    Source source = locate(window, w, target);
    if (source.named == nullptr) {
        return source.drawn;
    }
    // Looked up afresh because locate() may have created the entry; the pointer found at the start
    // can be null.
    Kept& entry = _kept.at(window);
    // The kept image is reused only if the pixmap is the same, nothing was drawn, the image is a
    // real picture and its size matches. A new target size alone therefore forces a read, even of
    // an idle window.
    if (!source.renamed && !w.damaged && !entry.placeholder && entry.image.size() == target) {
        entry.lastUse = ++_uses;
        return {entry.image, {}};
    }
    return answer(entry, scaledRead(*source.named, target));
}

// Finds what to show for a window: a pixmap, or in `drawn` a placeholder or an error when `named`
// is null. `renamed` tells the caller that images read from the earlier pixmap no longer count.
// The target size matters only for a placeholder.
X11StillCapture::Source X11StillCapture::locate(WindowID window, const WindowState& w,
                                                QSize target) {
    auto found = _kept.find(window);
    Kept* kept = found == _kept.end() ? nullptr : &found->second;
    if (w.viewable) {
        if (kept == nullptr) {
            kept = &_kept[window];
        }
        if (!kept->named) {
            kept->named =
                std::make_unique<X11NamedWindow>(_x, _redirects, *_formats, xcb_window_t(window));
        }
        // Has to be asked before hold(), or a redirect made just now could not be told from an
        // existing one.
        const bool fresh = !_redirects->holds(window);
        if (auto error = kept->named->hold()) {
            // An entry that still has a pixmap from an earlier capture is kept despite the error;
            // one without is dropped.
            if (kept->named->pixmap() == 0) {
                forget(window);
            }
            return {nullptr, false, {{}, *error}};
        }
        if (fresh) {
            // Waits with the lock held, so other captures wait as well; a window that is already
            // redirected skips this.
            std::this_thread::sleep_for(kRepaintAfterRedirect);
        }
        // A new redirect, a map or a resize each give the window a new pixmap.
        const bool stale = kept->named->pixmap() == 0 || fresh || !kept->viewable ||
                           kept->named->pixmapSize() != w.withBorder;
        // The pixmap size is compared with the border included, as the pixmap covers it. A window
        // resized from 800x600 to 801x600 is thus named again.
        if (!stale) {
            return {kept->named.get(), false, {}};
        }
        switch (kept->named->name()) {
            case X11NamedWindow::Naming::Named:
                kept->viewable = true;
                kept->named->subtractDamage();  // what is drawn from here on is news
                return {kept->named.get(), true, {}};
            case X11NamedWindow::Naming::Gone:
                forget(window);
                return {nullptr, false, NoWindowError()};
            // Leaves the switch, not the function, so the code for hidden windows below takes
            // over.
            case X11NamedWindow::Naming::Hidden:
                break;  // unmapped just now: as if it had been at the start
        }
    }
    if (kept != nullptr && kept->named && kept->named->pixmap() != 0) {
        // Hidden: its last named pixmap holds the last look. Drawing before the unmap counts.
        kept->viewable = false;
        return {kept->named.get(), false, {}};
    }
    if (kept != nullptr) {
        kept->named.reset();  // nothing named: hold no redirect for it
    }
    return {nullptr, false, placeholder(window, target)};
}

// Draws the window into a temporary pixmap of the target size and reads that. An alpha window uses
// depth 32 to keep its transparency; others use 24.
X11ImageResult X11StillCapture::scaledRead(X11NamedWindow& named, QSize target) const {
    xcb_connection_t* c = _x->xcb();
    const uint8_t depth = named.hasAlpha() ? 32 : 24;
    const xcb_render_pictformat_t format = _formats->forDepth(depth);
    if (format == 0 || target.isEmpty()) {
        return {{}, QStringLiteral("The X server has no picture format to scale the window into.")};
    }
    // Scaled on the server, so that only the configured size crosses to this process.
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, depth, pixmap, _x->root(), uint16_t(target.width()),
                      uint16_t(target.height()));
    xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, format, 0, nullptr);
    const QSize source = named.pixmapSize() - QSize(2 * named.border(), 2 * named.border());
    // The transform scales the client area and skips the border. For an 800x600 client with a
    // border of 1 and a 400x300 target the scale is 2 and the offset 1, so target pixel 10 samples
    // source pixel 21.
    named.setTransform(double(source.width()) / target.width(),
                       double(source.height()) / target.height(), named.border(), named.border());
    // SRC overwrites the target, alpha included. OVER would blend with the undefined contents of a
    // new pixmap.
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, named.picture(), XCB_NONE, picture, 0, 0, 0, 0,
                         0, 0, uint16_t(target.width()), uint16_t(target.height()));
    X11ImageResult result = _reader.read(pixmap, QRect(QPoint(0, 0), target), depth);
    // Reached whether or not the read succeeded, so the temporary picture and pixmap do not pile
    // up on the server.
    xcb_render_free_picture(c, picture);
    xcb_free_pixmap(c, pixmap);
    xcb_flush(c);
    return result;
}

// Records a fresh picture in the entry. A failed read returns early and leaves the earlier image
// and its last use as they were.
X11ImageResult X11StillCapture::answer(Kept& kept, X11ImageResult result) {
    if (result.image.isNull()) {
        return result;
    }
    kept.image = result.image;
    kept.placeholder = false;
    kept.lastUse = ++_uses;
    // May erase the entry behind `kept`, which must not be touched after this call; the returned
    // result holds its own image.
    enforceBounds();
    return result;
}

// Keeps the drawing and reuses it while the title and size stay the same. A changed icon alone
// does not cause a redraw.
X11ImageResult X11StillCapture::placeholder(WindowID window, QSize size) {
    if (size.isEmpty()) {
        return {{}, QStringLiteral("The window has no size to draw.")};
    }
    const std::vector<X11WindowFacts> facts = _windows.read({window});
    const QString title = facts.empty() ? QString() : facts.front().title;
    Kept& kept = _kept[window];
    if (!kept.placeholder || kept.title != title || kept.image.size() != size) {
        QImage icon;
        if (_netWmIcon != XCB_ATOM_NONE) {
            X11PropertyReply reply = ReadProperty(*_x, window, _netWmIcon, kX11IconLongLength);
            // Asks for an icon near half the shorter side: 150 pixels for a 400x300 placeholder.
            icon = X11IconNearest(reply.cardinals(), std::min(size.width(), size.height()) / 2);
        }
        kept.image = X11DrawWindowPlaceholder(size, title, icon);
        kept.placeholder = true;
        kept.title = title;
    }
    kept.lastUse = ++_uses;
    // Taken before the bounds are applied, as that step may erase the entry `kept` refers to.
    QImage image = kept.image;
    enforceBounds();
    return {image, {}};
}

void X11StillCapture::forget(WindowID window) {
    _kept.erase(window);  // the named window frees its pixmap and gives up its redirect hold
}

// Applies the two limits separately: pixmaps count against the server's bounds, images against
// this process's. Victims are collected first and erased afterwards, so the map is not changed
// while it is walked.
void X11StillCapture::enforceBounds() {
    std::vector<X11KeptUse> pixmaps;
    std::vector<X11KeptUse> images;
    for (const auto& [window, kept] : _kept) {
        if (kept.named && kept.named->pixmap() != 0) {
            pixmaps.push_back({window, kept.lastUse, PixmapBytes(kept.named->pixmapSize())});
        }
        if (!kept.image.isNull()) {
            images.push_back({window, kept.lastUse, std::size_t(kept.image.sizeInBytes())});
        }
    }
    for (WindowID window :
         X11LeastRecentlyUsedOver(pixmaps, _bounds.windows, _bounds.serverBytes)) {
        forget(window);  // its image goes too: without the pixmap it would be a stale one
    }
    for (WindowID window : X11LeastRecentlyUsedOver(images, _bounds.images, _bounds.imageBytes)) {
        auto it = _kept.find(window);
        // The pixmap pass above may already have erased this entry along with its image.
        if (it == _kept.end()) {
            continue;
        }
        it->second.image = QImage();
        it->second.placeholder = false;
        // With neither image nor pixmap the entry holds nothing worth keeping. One with a pixmap
        // stays, and its next capture reads the picture again.
        if (!it->second.named || it->second.named->pixmap() == 0) {
            _kept.erase(it);
        }
    }
}

// Does nothing until the interval has passed, so frequent captures do not each pay for the check.
void X11StillCapture::sweepGone() {
    const auto now = std::chrono::steady_clock::now();
    if (_kept.empty() || now < _nextSweep) {
        return;
    }
    _nextSweep = now + kSweepInterval;
    xcb_connection_t* c = _x->xcb();
    std::vector<std::pair<WindowID, xcb_get_window_attributes_cookie_t>> cookies;
    cookies.reserve(_kept.size());
    for (const auto& [window, kept] : _kept) {
        // The requests are sent together and answered in the next loop, so the sweep costs about
        // one round trip however many windows are kept. The separate list also lets that loop
        // erase entries freely.
        cookies.emplace_back(window, xcb_get_window_attributes(c, window));
    }
    xcb_flush(c);
    for (auto [window, cookie] : cookies) {
        xcb_generic_error_t* error = nullptr;
        auto* reply = xcb_get_window_attributes_reply(c, cookie, &error);
        std::free(error);
        if (reply == nullptr) {
            forget(window);  // destroyed: its pixmap is ours to free
        }
        std::free(reply);
    }
}

// Starts from the frame converted to pixels and replaces it with the monitor's own rectangle if
// the display is still connected.
QRect X11StillCapture::displayArea(DisplayID display, const QRectF& frame) const {
    // A display that is gone keeps its last frame, which is in points.
    const std::vector<X11Monitor> monitors = _monitors.monitors();
    QRect area = X11PointMapping(monitors, X11ToolkitScales::screens(), _monitors.scale())
                     .pixelRectFromPoints(frame);
    for (const X11Monitor& m : monitors) {
        if (m.displayID == display) {
            area = m.rect;
        }
    }
    return area;
}

X11ImageResult X11StillCapture::captureDisplay(const ShareableDisplay& display) const {
    const QRect rootRect(0, 0, _x->screen()->width_in_pixels, _x->screen()->height_in_pixels);
    // Clipped so that a frame reaching past the root, such as one of a removed monitor, does not
    // ask for pixels that do not exist.
    const QRect area = displayArea(display.displayID, display.frame).intersected(rootRect);
    return _reader.read(_x->root(), area, _x->screen()->root_depth);
}

// Builds the desktop on the server in one canvas, background first and then the layers in their
// given order, each over the last. Only the finished picture is read back.
std::pair<QImage, MaybeError> X11StillCapture::composeDesktop(
    const DesktopCompositionRequest& request) {
    const QSize size(request.width, request.height);
    // Render's composite positions are signed 16-bit numbers, so 32767 is the largest side
    // accepted.
    if (size.isEmpty() || size.width() > 32767 || size.height() > 32767 ||
        request.viewport.isEmpty()) {
        return {{},
                MakeStreamError(kStreamErrorNoCaptureSource,
                                QStringLiteral("The desktop size is not usable."))};
    }
    xcb_connection_t* c = _x->xcb();
    X11ImageResult result;
    MaybeError failure;
    {
        std::lock_guard guard(_lock);
        sweepGone();
        if (!renderReady() || _formats->forDepth(24) == 0) {
            return {{},
                    MakeStreamError(kStreamErrorNoCaptureSource,
                                    QStringLiteral("The X server cannot compose pictures."))};
        }
        // Opaque: the desktop starts black, and like formats scale fastest on the server.
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 24, pixmap, _x->root(), uint16_t(size.width()),
                          uint16_t(size.height()));
        xcb_render_picture_t canvas = xcb_generate_id(c);
        xcb_render_create_picture(c, canvas, pixmap, _formats->forDepth(24), 0, nullptr);
        const xcb_render_color_t black{0, 0, 0, 0xFFFF};
        const xcb_rectangle_t all{0, 0, uint16_t(size.width()), uint16_t(size.height())};
        xcb_render_fill_rectangles(c, XCB_RENDER_PICT_OP_SRC, canvas, black, 1, &all);

        // Output pixel p shows the global point viewport origin + p * k.
        const double kx = request.viewport.width() / size.width();
        const double ky = request.viewport.height() / size.height();
        if (request.background) {
            // The display's part of the root, filling the display as a desktop picture does.
            const QRect area = displayArea(request.displayID, request.display);
            X11RootBackground background(_x, *_formats);
            if (!area.isEmpty() && background.valid()) {
                // The larger ratio covers the display on both axes, and the overflow of the other
                // axis is cut evenly by centring. An area of 2880x1800 pixels on a display of
                // 1440x900 points gives 0.5 points per pixel.
                const double fill = std::max(request.display.width() / area.width(),
                                             request.display.height() / area.height());
                QRectF placed(0, 0, area.width() * fill, area.height() * fill);
                placed.moveCenter(request.display.center());
                const QRectF target((placed.x() - request.viewport.x()) / kx,
                                    (placed.y() - request.viewport.y()) / ky, placed.width() / kx,
                                    placed.height() / ky);
                // Dividing by `fill` turns points into root pixels. With kx 2 and fill 0.5 each
                // output pixel steps 4 root pixels, so 720 output pixels span 2880. The offset is
                // the root pixel under the viewport's top left corner.
                background.drawOver(canvas, target.toAlignedRect() & QRect(QPoint(0, 0), size),
                                    kx / fill, ky / fill,
                                    area.x() + (request.viewport.x() - placed.x()) / fill,
                                    area.y() + (request.viewport.y() - placed.y()) / fill);
            }
        }
        for (const DesktopCompositionLayer& layer : request.layers) {
            failure = drawLayer(layer, canvas, size, request.viewport);
            if (failure) {
                break;
            }
        }
        // One failed layer fails the whole composition, so the picture is not read back, but the
        // canvas is still freed below.
        if (!failure) {
            result = _reader.read(pixmap, QRect(QPoint(0, 0), size), 24);
        }
        xcb_render_free_picture(c, canvas);
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
    }
    _x->drainEvents();  // damage notices and errors of unchecked requests must not pile up
    if (failure) {
        return {{}, failure};
    }
    if (result.image.isNull()) {
        return {{}, MakeStreamError(kStreamErrorNoCaptureSource, result.error)};
    }
    return {result.image, std::nullopt};
}

// Draws one window into the canvas, scaled on the server from its pixmap or from a placeholder. A
// layer that is empty or lies outside the canvas is a success with nothing drawn.
MaybeError X11StillCapture::drawLayer(const DesktopCompositionLayer& layer,
                                      xcb_render_picture_t canvas, QSize size,
                                      const QRectF& viewport) {
    if (layer.rect.isEmpty()) {
        return std::nullopt;
    }
    const double kx = viewport.width() / size.width();
    const double ky = viewport.height() / size.height();
    const QRectF placed((layer.rect.x() - viewport.x()) / kx, (layer.rect.y() - viewport.y()) / ky,
                        layer.rect.width() / kx, layer.rect.height() / ky);
    // Rounded outwards to whole pixels so that partly covered edges are drawn, then clipped to the
    // canvas.
    const QRect target = placed.toAlignedRect() & QRect(QPoint(0, 0), size);
    if (target.isEmpty()) {
        return std::nullopt;
    }
    // Its damage is left for the next still capture of the window to see.
    const WindowState w = readWindow(layer.window, nullptr);
    if (!w.exists) {
        forget(layer.window);
        return MakeStreamError(kStreamErrorNoCaptureSource, NoWindowError().error);
    }
    // Used only as the size of a placeholder; the minimum of 2 keeps a tiny layer from rounding to
    // an empty picture.
    const QSize drawnSize(std::max(2, int(std::lround(placed.width()))),
                          std::max(2, int(std::lround(placed.height()))));
    Source source = locate(layer.window, w, drawnSize);
    xcb_connection_t* c = _x->xcb();
    if (source.named != nullptr) {
        Kept& entry = _kept.at(layer.window);
        entry.lastUse = ++_uses;
        // Naming a pixmap also clears its damage, so without this the next still capture would
        // find nothing changed and return the old image.
        if (source.renamed) {
            entry.image = QImage();  // answered from an older pixmap: read again next time
            entry.placeholder = false;
        }
        X11NamedWindow& named = *source.named;
        const QSize client = named.pixmapSize() - QSize(2 * named.border(), 2 * named.border());
        // Window pixels per point. For an 800 pixel wide client in a layer 400 points wide at x
        // 100, sx is 2; with kx 1 and the viewport at 0 the offset is -200 plus the border, so
        // output pixel 100 samples the first client pixel.
        const double sx = client.width() / layer.rect.width();
        const double sy = client.height() / layer.rect.height();
        named.setTransform(kx * sx, ky * sy, (viewport.x() - layer.rect.x()) * sx + named.border(),
                           (viewport.y() - layer.rect.y()) * sy + named.border());
        X11CompositeOver(*_x, named.picture(), canvas, target);
        return std::nullopt;
    }
    if (source.drawn.image.isNull()) {
        return MakeStreamError(kStreamErrorNoCaptureSource, source.drawn.error);
    }
    // A placeholder is drawn here and goes to the server once, scaled there like the others.
    const QImage image = source.drawn.image.convertToFormat(QImage::Format_RGB32);
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 24, pixmap, _x->root(), uint16_t(image.width()), uint16_t(image.height()));
    X11PutImage(*_x, pixmap, 24, image);
    xcb_render_picture_t picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, _formats->forDepth(24), 0, nullptr);
    static const char kGood[] = "good";
    xcb_render_set_picture_filter(c, picture, sizeof kGood - 1, kGood, 0, nullptr);
    // Taken from the image's real size, which was rounded, so the placeholder still fills the
    // layer's exact rectangle.
    const double sx = image.width() / layer.rect.width();
    const double sy = image.height() / layer.rect.height();
    X11SetPictureTransform(*_x, picture, kx * sx, ky * sy, (viewport.x() - layer.rect.x()) * sx,
                           (viewport.y() - layer.rect.y()) * sy);
    X11CompositeOver(*_x, picture, canvas, target);
    xcb_render_free_picture(c, picture);
    xcb_free_pixmap(c, pixmap);
    return std::nullopt;
}

// Picks the windows to drop, oldest use first, until both limits hold. With three uses of 10
// bytes, maxCount 5 and maxBytes 15, the total goes from 30 to 20 to 10 and the two oldest are
// dropped. A single use larger than maxBytes is dropped too, even if it is the newest.
std::vector<WindowID> X11LeastRecentlyUsedOver(std::vector<X11KeptUse> uses, std::size_t maxCount,
                                               std::size_t maxBytes) {
    std::sort(uses.begin(), uses.end(),
              [](const X11KeptUse& a, const X11KeptUse& b) { return a.lastUse < b.lastUse; });
    std::size_t count = uses.size();
    std::size_t bytes = 0;
    for (const X11KeptUse& u : uses) {
        bytes += u.bytes;
    }
    std::vector<WindowID> dropped;
    for (const X11KeptUse& u : uses) {
        if (count <= maxCount && bytes <= maxBytes) {
            break;
        }
        dropped.push_back(u.window);
        --count;
        bytes -= u.bytes;
    }
    return dropped;
}

// A width or height of 0 or less leaves the image at its own size. Otherwise both sides are met
// exactly, so a 1920x1080 image asked for as 100x100 is squeezed, not padded.
QImage X11ScaleToConfiguration(const QImage& image, const StreamConfiguration& configuration) {
    if (configuration.width <= 0 || configuration.height <= 0 ||
        image.size() == QSize(configuration.width, configuration.height)) {
        return image;
    }
    return image.scaled(configuration.width, configuration.height, Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}
