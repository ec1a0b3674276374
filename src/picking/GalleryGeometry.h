#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

/// Where each part of a source card goes, in the card's own top-left-origin coordinates.
struct SourceCardLayout {
    QRectF card;        ///< the rounded card shape, the bounds inset by 3
    double footer = 0;  ///< height of the text strip along the card's bottom
    QRectF preview;     ///< the part of the card above the footer
    QRectF badge;       ///< the chosen badge's circle in the top right corner
    QPointF check[3];   ///< the badge's check mark, left end, bottom, right end
    QRectF icon;        ///< the application icon at the left of the footer (empty without one)
    QRectF title;       ///< the first text line
    QRectF subtitle;    ///< the second text line (only drawn when there is a subtitle)
};

/// The card's parts for a card of that size, with or without a subtitle and an application icon.
SourceCardLayout LayOutSourceCard(const QSizeF& size, bool hasSubtitle, bool hasIcon);

/// The image's rectangle when scaled to fit `area` with its aspect kept and centred there; empty
/// for an image without area.
QRectF AspectFit(const QSizeF& image, const QRectF& area);

/// A square of that side centred in `area`.
QRectF CentredSquare(const QRectF& area, double side);

/// Where each part of an application chip goes, in the chip's top-left-origin coordinates.
struct FilterChipLayout {
    QRectF chip;   ///< the highlighted shape, the bounds inset by 2
    QRectF image;  ///< the application image near the top (empty when the chip is too short)
    QRectF title;  ///< the centred title line along the bottom
};

/// The chip's parts for a chip of that size.
FilterChipLayout LayOutFilterChip(const QSizeF& size);

/// Card frames and the grid's own size for one arrangement.
struct GalleryGridLayout {
    std::vector<QRectF> cards;  ///< one frame per card, in order
    QSizeF size;                ///< the grid's own size, at least the visible area
    QRectF emptyLabel;          ///< where the "no cards" label goes
    int columns = 1;            ///< cards per row: all of them in a strip
};

/// Arranges `count` cards in a scroll view's visible area of width w and height h: one sideways
/// strip 2 or 3 cards across when `horizontal`, else a downward grid of 2 to 4 columns.
GalleryGridLayout LayOutGalleryGrid(bool horizontal, int count, double w, double h);
