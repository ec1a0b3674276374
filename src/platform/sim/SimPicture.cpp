/*
 * Paints a picture's layers into an image in list order, so later ones cover earlier ones, with
 * the painter scaled from points to pixels.
 */
#include "platform/sim/SimPicture.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

QImage RenderSimPicture(const SimPicture& picture, QSize pixels) {
    if (pixels.width() <= 0 || pixels.height() <= 0) {
        // Rounded and kept at 1 or more, because a QImage of zero size is null and cannot be
        // painted on.
        pixels = QSize(std::max(1, int(std::lround(picture.size.width()))),
                       std::max(1, int(std::lround(picture.size.height()))));
    }
    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(picture.background);
    // Returns before the scale below would divide by zero.
    if (picture.size.width() <= 0 || picture.size.height() <= 0) {
        return out;
    }
    QPainter painter(&out);
    painter.scale(pixels.width() / picture.size.width(), pixels.height() / picture.size.height());
    for (const SimPictureLayer& layer : picture.layers) {
        painter.setOpacity(std::clamp(layer.alpha, 0.0, 1.0));
        if (layer.image.isNull()) {
            painter.fillRect(layer.rect, layer.colour);
        } else {
            painter.drawImage(layer.rect, layer.image);
        }
    }
    return out;
}
