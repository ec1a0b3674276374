/*
 * Finds screens and converts rectangles between coordinate systems. The overloads without a screen
 * list fetch the current platform's list and pass it to the ones that take it, so the arithmetic
 * itself depends on its arguments alone. Without a platform that list is empty: lookups find
 * nothing and the vertical flip uses a top of 0.
 */
#include "core/SourceGeometry.h"

#include "platform/Platform.h"

namespace {

std::vector<ScreenInfo> CurrentScreens() {
    if (!HasCurrentPlatform()) {
        return {};
    }
    return CurrentPlatform().windowServer().screens();
}

}  // namespace

std::optional<ScreenInfo> ScreenForID(DisplayID display, const std::vector<ScreenInfo>& screens) {
    for (const ScreenInfo& screen : screens) {
        if (screen.displayID == display) {
            return screen;
        }
    }
    return std::nullopt;
}

std::optional<ScreenInfo> ScreenForID(DisplayID display) {
    return ScreenForID(display, CurrentScreens());
}

DisplayID ScreenID(const ScreenInfo& screen) {
    return screen.displayID;
}

// Flips y around the top edge of the first screen. With that screen at y 0 and 1080 high, a
// rectangle at y 100 with height 200 lands at 1080 - 300 = 780.
QRectF QuartzFromAppKit(const QRectF& rect, const std::vector<ScreenInfo>& screens) {
    const double top =
        screens.empty() ? 0.0 : screens.front().frame.y() + screens.front().frame.height();
    return QRectF(rect.x(), top - (rect.y() + rect.height()), rect.width(), rect.height());
}

QRectF QuartzFromAppKit(const QRectF& rect) {
    return QuartzFromAppKit(rect, CurrentScreens());
}

QRectF RelativeRect(const QRectF& rect, const QRectF& container) {
    const QRectF common = rect.intersected(container);
    if (common.isNull() || common.isEmpty()) {
        return QRectF();
    }
    return common.translated(-container.x(), -container.y());
}

QRectF OVNormalizedCrop(const QSizeF& size, const QRectF& crop) {
    const double width = size.width();
    const double height = size.height();
    if (!(width > 0) || !(height > 0)) {  // also refuses NaN
        return QRectF(0, 0, 0, 0);
    }
    // Clipping comes before dividing, which keeps the fractions within 0 to 1. For a 200 x 100
    // size, the crop 150,50,100,100 is cut to 150,50,50,50 and gives 0.75, 0.5, 0.25, 0.5.
    const QRectF clipped = crop.intersected(QRectF(0, 0, width, height));
    if (clipped.isNull() || clipped.isEmpty()) {
        return QRectF(0, 0, 0, 0);
    }
    return QRectF(clipped.x() / width, clipped.y() / height, clipped.width() / width,
                  clipped.height() / height);
}

std::optional<ScreenInfo> ScreenShowingMost(const QRectF& area,
                                            const std::vector<ScreenInfo>& screens) {
    std::optional<ScreenInfo> most;
    double best = 0;
    for (const ScreenInfo& screen : screens) {
        const QRectF shared = QuartzFromAppKit(screen.frame, screens) & area;
        const double overlap = shared.width() * shared.height();
        // Strictly greater: a screen with no overlap is not chosen, and of two equal overlaps the
        // earlier screen wins.
        if (overlap > best) {
            best = overlap;
            most = screen;
        }
    }
    return most;
}
