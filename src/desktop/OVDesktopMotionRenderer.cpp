/*
 * Draws a desktop frame from window pictures that are already at hand. Geometry runs from global
 * points to display-local points to frame pixels, and each picture is scaled to the whole pixels
 * it covers. Two caches carry over between calls, the scaled windows and the scaled wallpaper on
 * black, so a frame in which a window only changed place is little more than drawing ready images.
 * A frame is complete or null: a needed frame or picture that is missing ends the call before any
 * window is drawn.
 */
#include "desktop/OVDesktopMotionRenderer.h"

#include <QPainter>

#include <cmath>

namespace {

bool Finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

}  // namespace

// Sides above 32767 pixels are refused as well. A viewport 1440.25 points wide at scale 2 gives
// 2880.5, so 2881 pixels.
std::optional<QSize> MotionPixelSize(const QRectF& display, const QRectF& viewport, double scaleX,
                                     double scaleY) {
    if (!Finite(display) || !Finite(viewport) || display.isEmpty() || viewport.isEmpty()) {
        return std::nullopt;
    }
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0) {
        return std::nullopt;
    }
    // std::round takes halves away from zero.
    const double width = std::round(scaleX * viewport.width());
    const double height = std::round(scaleY * viewport.height());
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
        width > 32767 || height > 32767) {
        return std::nullopt;
    }
    return QSize(int(width), int(height));
}

// Divides by the viewport's sides, so it must not be empty; render() has that checked by
// MotionPixelSize(). A viewport at (100, 50) of 800 × 600 on 1600 × 1200 pixels scales by 2 and
// shifts by (-200, -100), which takes its corner to (0, 0).
QTransform MotionTransform(const QRectF& viewport, const QSize& pixels) {
    const double sx = pixels.width() / viewport.width();
    const double sy = pixels.height() / viewport.height();
    return QTransform(sx, 0, 0, sy, -viewport.x() * sx, -viewport.y() * sy);
}

QRectF MotionPlace(const QRectF& rect, const QRectF& display) {
    return rect.translated(-display.topLeft());
}

QRectF MotionWallpaperPlace(const QSizeF& picture, const QSizeF& display) {
    if (picture.isEmpty()) {
        return {};
    }
    // The larger ratio leaves no bare strip and lets the other side run over: 1600 × 1200 on a
    // display of 1920 × 1080 takes 1.2, becomes 1920 × 1440 and starts at y = -180.
    const double fill =
        std::max(display.width() / picture.width(), display.height() / picture.height());
    QRectF placed(0, 0, picture.width() * fill, picture.height() * fill);
    placed.moveCenter(QPointF(display.width() / 2, display.height() / 2));
    return placed;
}

QRect MotionLayerPixels(const QRectF& pixels) {
    // With a width of 100.3, x = 10.4 and x = 10.6 give 10 and 11 but both keep 100 pixels.
    // Rounding the two edges instead would give 101 and then 100, and a new scaling at each such
    // step.
    return QRect(int(std::lround(pixels.x())), int(std::lround(pixels.y())),
                 int(std::lround(pixels.width())), int(std::lround(pixels.height())));
}

QImage PlaceLayer(const QImage& image, const QSize& size) {
    if (image.isNull() || size.isEmpty() || image.size() == size) {
        return size.isEmpty() ? QImage() : image;
    }
    // Qt's smooth scaling samples only inside the picture: its edge pixels reach the border,
    // which is the same as extending them outward before scaling and cutting at the rectangle.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

const QImage& OVDesktopMotionRenderer::backdrop(const QImage& wallpaper, const QRectF& display,
                                                const QRectF& viewport, const QSize& pixels) {
    const qint64 source = wallpaper.isNull() ? 0 : wallpaper.cacheKey();
    // The display's origin is not compared, as the picture is placed in display-local points. The
    // reference returned lasts until the next call replaces the kept picture.
    if (_backdrop.source == source && _backdrop.display == display.size() &&
        _backdrop.viewport == viewport && _backdrop.image.size() == pixels) {
        return _backdrop.image;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const QRectF place = MotionWallpaperPlace(wallpaper.size(), display.size());
    if (!wallpaper.isNull() && !place.isEmpty()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect covered = MotionLayerPixels(MotionTransform(viewport, pixels).mapRect(place));
        painter.drawImage(covered.topLeft(), PlaceLayer(wallpaper, covered.size()));
    }
    _backdrop = Backdrop{source, display.size(), viewport, image};
    return _backdrop.image;
}

QImage OVDesktopMotionRenderer::render(const WindowImages& surfaces, const WindowRects& rects,
                                       const std::vector<WindowID>& order, const QImage& wallpaper,
                                       const QRectF& display, const QRectF& viewport, double scaleX,
                                       double scaleY) {
    const std::optional<QSize> pixels = MotionPixelSize(display, viewport, scaleX, scaleY);
    if (!pixels) {
        return {};
    }
    const QTransform toPixels = MotionTransform(viewport, *pixels);
    struct Placed {
        QRect pixels;
        QImage image;
    };
    std::vector<Placed> placed;
    std::map<WindowID, Layer> kept;
    for (WindowID window : order) {
        auto rect = rects.find(window);
        // A window without a usable frame ends the whole call, because it cannot be told whether
        // it would be in view.
        if (rect == rects.end() || !Finite(rect->second) || rect->second.isEmpty()) {
            return {};
        }
        const QRectF place = MotionPlace(rect->second, display);
        if (!place.intersects(viewport)) {
            continue;  // not drawn, so it needs no picture
        }
        auto surface = surfaces.find(window);
        if (surface == surfaces.end() || surface->second.isNull()) {
            return {};
        }
        const QRect covered = MotionLayerPixels(toPixels.mapRect(place));
        if (covered.isEmpty()) {
            continue;
        }
        Layer layer;
        auto previous = _layers.find(window);
        // The cache key tells whether it is still the same picture, and the size whether the
        // scaling still fits. A window that is dragged without redrawing therefore costs one
        // scaling for the whole drag.
        if (previous != _layers.end() && previous->second.source == surface->second.cacheKey() &&
            previous->second.image.size() == covered.size()) {
            layer = previous->second;
        } else {
            layer = Layer{surface->second.cacheKey(), PlaceLayer(surface->second, covered.size())};
            ++_scaled;
        }
        placed.push_back({covered, layer.image});
        kept[window] = std::move(layer);
    }
    // Windows outside the viewport are forgotten with the rest of the previous frame.
    _layers = std::move(kept);

    // Copied so that the windows are painted on a frame of its own and the kept backdrop stays
    // without them.
    QImage frame = backdrop(wallpaper, display, viewport, *pixels).copy();
    QPainter painter(&frame);
    for (const Placed& layer : placed) {
        painter.drawImage(layer.pixels.topLeft(), layer.image);
    }
    painter.end();
    return frame;
}
