/*
 * Works out the frames inside source cards and application chips, and the arrangement of the cards
 * in a strip or grid, without painting or keeping state. Cards and chips are first inset from
 * their bounds, and their parts are then placed relative to that inner shape. The grid picks its
 * number of columns from the visible width, derives the card size from it, and places the cards by
 * index.
 */
#include "picking/GalleryGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCardInset = 3;
constexpr double kFooterWithSubtitle = 45;
constexpr double kFooterWithoutSubtitle = 35;
constexpr double kMaxFooterShare = 0.42;
constexpr double kBadgeSide = 17;
constexpr double kFooterIconSide = 24;
constexpr double kChipInset = 2;
constexpr double kGridGap = 10;

}  // namespace

SourceCardLayout LayOutSourceCard(const QSizeF& size, bool hasSubtitle, bool hasIcon) {
    SourceCardLayout layout;
    const QRectF r =
        QRectF(QPointF(0, 0), size).adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset);
    layout.card = r;
    // The share keeps the footer from crowding out the preview on low cards: at a height of 100
    // the inner card is 94 high, so the footer is 39.48 rather than 45.
    const double f = std::min(hasSubtitle ? kFooterWithSubtitle : kFooterWithoutSubtitle,
                              kMaxFooterShare * r.height());
    layout.footer = f;
    // The footer runs along the bottom edge, so the preview starts at the card's top.
    layout.preview = QRectF(r.x(), r.y(), r.width(), r.height() - f);

    // Measured from the top right corner: 24 in from the right, its top 6 below the card's top.
    const QRectF badge(r.right() - 24, r.top() + 23 - kBadgeSide, kBadgeSide, kBadgeSide);
    layout.badge = badge;
    // The offsets subtracted from the badge's side are heights above its bottom, so the three
    // points lie 8.5, 11.5 and 4.5 below its top.
    layout.check[0] = QPointF(badge.x() + 4, badge.y() + kBadgeSide - 8.5);
    layout.check[1] = QPointF(badge.x() + 7.5, badge.y() + kBadgeSide - 5.5);
    layout.check[2] = QPointF(badge.x() + 13.5, badge.y() + kBadgeSide - 12.5);

    // Vertical positions below are the footer's offsets measured upwards from the card's bottom.
    const double bottom = r.bottom();
    double textX = r.x() + 9;
    if (hasIcon) {
        layout.icon = QRectF(textX, bottom - (f - kFooterIconSide) / 2 - kFooterIconSide,
                             kFooterIconSide, kFooterIconSide);
        // The icon's 24 plus a gap of 7.
        textX += 31;
    }
    const double textWidth = std::max(r.right() - textX - 8, 0.0);
    // With a subtitle the two lines meet at f / 2 - 1 above the bottom; without one the title
    // moves down to sit about mid-footer.
    const double titleRise = hasSubtitle ? f / 2 - 1 : f / 2 - 9;
    layout.title = QRectF(textX, bottom - titleRise - 19, textWidth, 19);
    layout.subtitle = QRectF(textX, bottom - (f / 2 - 16) - 15, textWidth, 15);
    return layout;
}

QRectF AspectFit(const QSizeF& image, const QRectF& area) {
    if (image.width() <= 0 || image.height() <= 0) {
        return QRectF();
    }
    // The smaller ratio makes both sides fit: a 200 x 100 image in a 100 x 100 area is scaled by
    // 0.5 to 100 x 50. Images smaller than the area are enlarged.
    const double scale = std::min(area.width() / image.width(), area.height() / image.height());
    const QSizeF fitted = image * scale;
    return QRectF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                  fitted.width(), fitted.height());
}

QRectF CentredSquare(const QRectF& area, double side) {
    return QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
}

FilterChipLayout LayOutFilterChip(const QSizeF& size) {
    FilterChipLayout layout;
    const QRectF c =
        QRectF(QPointF(0, 0), size).adjusted(kChipInset, kChipInset, -kChipInset, -kChipInset);
    layout.chip = c;
    const double s = std::min(c.height() - 22, 30.0);
    // An inner height of 22 or less leaves no side for the image, so its frame stays empty.
    if (s > 0) {
        layout.image = QRectF(c.center().x() - s / 2, c.top() + 5, s, s);
    }
    layout.title = QRectF(c.x() + 3, c.bottom() - 2 - 17, c.width() - 6, 17);
    return layout;
}

GalleryGridLayout LayOutGalleryGrid(bool horizontal, int count, double w, double h) {
    GalleryGridLayout layout;
    // A negative count would turn into a huge size in reserve.
    count = std::max(count, 0);
    layout.cards.reserve(count);
    if (horizontal) {
        const int across = w >= 680 ? 3 : 2;
        // Rounding down keeps the cards within the width: at w = 700, three across give (700 - 20)
        // / 3, so 226.
        const double c = std::clamp(std::floor((w - (across - 1) * kGridGap) / across), 0.0, 335.0);
        layout.size = QSizeF(std::max(count * (c + kGridGap) - kGridGap, w), h);
        layout.columns = std::max(count, 1);
        for (int i = 0; i < count; ++i) {
            layout.cards.emplace_back(i * (c + kGridGap), 0, c, h);
        }
    } else {
        const int columns = w >= 880 ? 4 : (w >= 660 ? 3 : 2);
        const double c = std::max(std::floor((w - (columns - 1) * kGridGap) / columns), 0.0);
        const double cardHeight = std::round(c / 2.1) + 51;
        // Division rounded up: 7 cards in 3 columns take 3 rows. Unlike the strip, the grid's
        // height includes the gap after the last row.
        const int rows = (count + columns - 1) / columns;
        layout.columns = columns;
        layout.size = QSizeF(w, std::max((cardHeight + kGridGap) * rows, h));
        for (int i = 0; i < count; ++i) {
            layout.cards.emplace_back((c + kGridGap) * (i % columns),
                                      (cardHeight + kGridGap) * (i / columns), c, cardHeight);
        }
    }
    layout.emptyLabel = QRectF(8, 12, w - 16, 24);
    return layout;
}
