#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

/// Fitted widths of the bottom bar's buttons, as their size hints give them.
struct GalleryButtonWidths {
    double region = 0;  ///< "Select a region…"
    double cancel = 0;  ///< "Cancel"
    double select = 0;  ///< "Select"
};

/// The filter strip's own size and its chips' frames, in the strip's coordinates.
struct FilterStripLayout {
    QSizeF size;
    std::vector<QRectF> chips;
};

/// Frames of every part of the gallery's content view, top-left origin.
struct GalleryArrangement {
    QRectF targetHeading;
    QRectF targetScroll;
    QRectF divider1;
    QRectF appHeading;
    QRectF filterScroll;
    FilterStripLayout filterStrip;  ///< for the filter scroll's full area
    QRectF divider2;
    QRectF windowHeading;
    QRectF count;
    QRectF scope;
    QRectF windowScroll;
    QRectF divider3;
    QRectF regionButton;
    QRectF cancelButton;
    QRectF selectButton;
    QRectF summary;
};

/// Chips side by side in a strip filling at least the visible area of that size.
FilterStripLayout LayOutFilterStrip(int chipCount, const QSizeF& visible);

/// The gallery's layout for a content view of that size, given the window heading's text width,
/// the count label's text width and the buttons' fitted widths; a region button of width 0 (not
/// shown) takes no room. Without window sections the strip of desktops and displays reaches
/// down to the bottom bar.
GalleryArrangement LayOutGallery(const QSizeF& content, int chipCount, double headingTextWidth,
                                 double countTextWidth, const GalleryButtonWidths& buttons,
                                 bool windowSections = true);

/// The content height of a gallery without window sections: the strip's cards at their usual
/// height between the heading and the bottom bar.
inline constexpr double kCompactGalleryHeight = 265;

/// A screen as the gallery weighs it: its frame and the part not taken by panels and docks.
struct GalleryScreen {
    QRectF frame;
    QRectF visibleFrame;
};

/// The screen to open the gallery on (an index into `screens`, main screen first): the roomy
/// screen under the mouse, else the main screen when roomy, else the first roomy one, else the
/// main screen; none without screens.
std::optional<std::size_t> ChooseGalleryScreen(const std::vector<GalleryScreen>& screens,
                                               const QPointF& mouse);

/// The content size for a screen's visible frame (none: no screen), within 550 x 450 … 980 x 712.
QSizeF GalleryContentSize(const std::optional<QRectF>& visibleFrame);

/// Top-left corner that centres a window of that size in the visible frame, on whole points.
QPointF CentredGalleryOrigin(const QRectF& visibleFrame, const QSizeF& size);
