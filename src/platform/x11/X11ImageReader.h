#pragma once

#include "platform/x11/X11Connection.h"

#include <QImage>
#include <QRect>

/// An image read from the server, or why it could not be read.
struct X11ImageResult {
    QImage image;  ///< Format_ARGB32_Premultiplied; null on failure
    QString error;
};

/// Reads pixels of a drawable: through MIT-SHM where available, else with GetImage.
class X11ImageReader {
  public:
    /// Reads through `connection`.
    explicit X11ImageReader(std::shared_ptr<const X11Connection> connection);

    /// Reads `area` of a drawable of the given depth.
    X11ImageResult read(xcb_drawable_t drawable, const QRect& area, uint8_t depth) const;

  private:
    std::optional<QImage> readShared(xcb_drawable_t drawable, const QRect& area,
                                     QImage::Format format) const;
    X11ImageResult readPlain(xcb_drawable_t drawable, const QRect& area,
                             QImage::Format format) const;

    std::shared_ptr<const X11Connection> _x;
};
