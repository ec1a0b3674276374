#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <vector>

/// One window drawn into a simulated capture, in the picture's own points.
struct SimPictureLayer {
    QRectF rect;
    QImage image;  ///< null: filled with `colour`
    QColor colour;
    double alpha = 1.0;
};

/// What a capture shows at one moment: layers back to front over a background.
struct SimPicture {
    QSizeF size;  ///< points
    QColor background = Qt::transparent;
    std::vector<SimPictureLayer> layers;  ///< back-most first
    bool live = true;  ///< false: the source shows nothing new (a minimised window)
};

/// Draws a picture scaled to `pixels` (Format_ARGB32_Premultiplied); an empty size draws the
/// picture at one pixel per point.
QImage RenderSimPicture(const SimPicture& picture, QSize pixels);
