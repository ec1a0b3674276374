/*
 * Paints a black square and erases a circle from it, leaving only the cut-away corner opaque.
 */
#include "platform/CornerCoverage.h"

#include <QPainter>

QImage RoundedCornerCoverage(int side, double radius, QImage::Format format) {
    QImage corner(side, side, format);
    corner.fill(Qt::black);
    QPainter painter(&corner);
    painter.setRenderHint(QPainter::Antialiasing);
    // Clear erases by coverage, so the black brush adds no colour.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(radius, radius), radius, radius);
    return corner;
}
