/*
 * Computes the gallery's frames by plain arithmetic, without touching a widget. The main layout
 * works down from the top, each section's y derived from the one before, while the bottom bar is
 * placed from the right edge leftwards and the window list takes the height left between them. The
 * other functions pick a screen, size the content for it and centre the window there.
 */
#include "picking/GalleryArrangement.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMargin = 20;
constexpr double kChipPitch = 89;
constexpr double kChipWidth = 83;
constexpr double kRoomyWidth = 550;
constexpr double kRoomyHeight = 478;

// The layout is reasoned in a bottom-left origin; widgets take top-left frames.
QRectF Flipped(double contentHeight, double x, double y, double w, double h) {
    // `y` is the rectangle's lower edge measured up from the bottom: with a content height of 712,
    // y 679 and h 21 give a top of 12.
    return QRectF(x, contentHeight - y - h, w, h);
}

double RoundedClamp(double value, double low, double high) {
    // Rounding comes first, so whole bounds give a whole result: a content height of 450 yields
    // 95.4, hence 95, for the target strip, and 44.1, raised to 53, for the filter strip.
    return std::clamp(std::round(value), low, high);
}

bool Roomy(const QRectF& visible) {
    return visible.width() >= kRoomyWidth && visible.height() >= kRoomyHeight;
}

}  // namespace

FilterStripLayout LayOutFilterStrip(int chipCount, const QSizeF& visible) {
    FilterStripLayout strip;
    const double h = visible.height();
    // The last chip has no gap after it, hence the 6 taken off: three chips need 261. With no
    // chips the sum is -6 and the visible width wins.
    strip.size = QSizeF(std::max(kChipPitch * chipCount - 6, visible.width()), h);
    for (int i = 0; i < chipCount; ++i) {
        strip.chips.emplace_back(kChipPitch * i, 0, kChipWidth, h);
    }
    return strip;
}

GalleryArrangement LayOutGallery(const QSizeF& content, int chipCount, double headingTextWidth,
                                 double countTextWidth, const GalleryButtonWidths& buttons,
                                 bool windowSections) {
    const double W = content.width();
    const double H = content.height();
    const double G = std::max(W - 2 * kMargin, 100.0);
    const double D = RoundedClamp(0.212 * H, 89, 147);
    const double F = RoundedClamp(0.098 * H, 53, 65);

    GalleryArrangement a;
    a.targetHeading = Flipped(H, kMargin, H - 33, G, 21);
    a.targetScroll = Flipped(H, kMargin, H - 39 - D, G, D);

    const double y1 = H - 48 - D;
    a.divider1 = Flipped(H, kMargin, y1, G, 1);
    a.appHeading = Flipped(H, kMargin, y1 - 29, G, 21);
    const double filterY = y1 - 32 - F;
    a.filterScroll = Flipped(H, kMargin, filterY, G, F);
    a.filterStrip = LayOutFilterStrip(chipCount, QSizeF(G, F));

    const double y2 = filterY - 9;
    a.divider2 = Flipped(H, kMargin, y2, G, 1);
    const double y3 = y2 - 30;
    const double headingWidth = std::ceil(headingTextWidth) + 9;
    a.windowHeading = Flipped(H, kMargin, y3, headingWidth, 21);
    const double countX = kMargin + headingWidth + 8;
    const double countWidth = std::max(std::ceil(countTextWidth) + 8, 24.0);
    a.count = Flipped(H, countX, y3 + 2, countWidth, 17);
    const double scopeX = countX + countWidth + 8;
    a.scope = Flipped(H, scopeX, y3, std::max(W - kMargin - scopeX, 0.0), 21);

    // Ends 6 below the window heading; the floor of 1 keeps the height positive when the content
    // is too short for all sections.
    a.windowScroll = Flipped(H, kMargin, 57, G, std::max(y3 - 63, 1.0));
    a.divider3 = Flipped(H, 0, 51, W, 1);

    const double selectWidth = std::max(buttons.select + 10, 85.0);
    const double selectX = W - kMargin - selectWidth;
    const double cancelWidth = std::max(buttons.cancel + 6, 71.0);
    const double cancelX = selectX - 6 - cancelWidth;
    const double regionWidth = buttons.region > 0 ? buttons.region + 8 : 0;
    // Without a region button its x falls back to the cancel button's, so the summary can run up
    // to 8 before that button.
    const double regionX = buttons.region > 0 ? cancelX - 8 - regionWidth : cancelX;
    a.selectButton = Flipped(H, selectX, 10, selectWidth, 31);
    a.cancelButton = Flipped(H, cancelX, 10, cancelWidth, 31);
    a.regionButton = Flipped(H, regionX, 10, regionWidth, 31);
    a.summary = Flipped(H, kMargin, 16, std::max(regionX - 28, 10.0), 19);
    if (!windowSections) {
        // Replaces the frame set above: at the compact height of 265 the strip gets 265 - 39 - 66
        // = 160.
        a.targetScroll = Flipped(H, kMargin, 66, G, std::max(H - 39 - 66, 1.0));
    }
    return a;
}

std::optional<std::size_t> ChooseGalleryScreen(const std::vector<GalleryScreen>& screens,
                                               const QPointF& mouse) {
    if (screens.empty()) {
        return std::nullopt;
    }
    std::size_t candidate = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (!Roomy(screens[i].visibleFrame)) {
            continue;
        }
        if (screens[i].frame.contains(mouse)) {
            return i;
        }
        // Once the candidate is roomy it stays; a later screen can then win only by holding the
        // mouse.
        if (!Roomy(screens[candidate].visibleFrame)) {
            candidate = i;
        }
    }
    return candidate;
}

QSizeF GalleryContentSize(const std::optional<QRectF>& visibleFrame) {
    const QSizeF size = visibleFrame
                            ? QSizeF(visibleFrame->width() - 24, visibleFrame->height() - 52)
                            : QSizeF(1000, 716);
    return QSizeF(std::clamp(size.width(), 550.0, 980.0), std::clamp(size.height(), 450.0, 712.0));
}

QPointF CentredGalleryOrigin(const QRectF& visibleFrame, const QSizeF& size) {
    return QPointF(std::round(visibleFrame.x() + (visibleFrame.width() - size.width()) / 2),
                   std::round(visibleFrame.y() + (visibleFrame.height() - size.height()) / 2));
}
