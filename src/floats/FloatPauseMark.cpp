/*
 * Paints a pause symbol on the disc shared with the move handle, sized from the widget's own
 * rectangle. It starts hidden, so its owner has to show it.
 */
#include "floats/FloatPauseMark.h"

#include "floats/FloatMoveHandle.h"

#include <QPainter>

#include <algorithm>

FloatPauseMark::FloatPauseMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("float-pause-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FloatPauseMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF circle = PaintFloatDisc(painter, rect());
    // Two bars, the pause symbol, centred in the circle.
    const double side = circle.width();
    // The floors of 2 keep the bars and the gap between them visible on a tiny mark. A circle 25
    // across gets bars 3.5 wide and 11 high with a gap of 3.
    const double barWidth = std::max(2.0, side * 0.14);
    const double barHeight = side * 0.44;
    const double gap = std::max(2.0, side * 0.12);
    const QPointF centre = circle.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const double top = centre.y() - barHeight / 2;
    painter.drawRect(QRectF(centre.x() - gap / 2 - barWidth, top, barWidth, barHeight));
    painter.drawRect(QRectF(centre.x() + gap / 2, top, barWidth, barHeight));
}
