/*
 * Paints a white pointer arrow on the disc drawn by PaintFloatDisc, in a widget that starts
 * hidden, takes no focus and lets mouse events pass through.
 */
#include "floats/FloatClickThroughMark.h"

#include "floats/FloatMoveHandle.h"

#include <QPainter>
#include <QPainterPath>

FloatClickThroughMark::FloatClickThroughMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("float-click-through-mark"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FloatClickThroughMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF circle = PaintFloatDisc(painter, rect());
    // A pointer arrow, its tip up left, filling about half the circle.
    const double s = circle.width() * 0.5;
    // With a circle 20 wide, s is 10 and the tip lies 3.5 left of and 5 above the centre. The
    // lowest point, 1.05 s under the tip, is then 5.5 below the centre, so the arrow looks
    // centred.
    const QPointF tip = circle.center() - QPointF(s * 0.35, s * 0.5);
    QPainterPath arrow;
    arrow.moveTo(tip);
    arrow.lineTo(tip + QPointF(0, s));
    arrow.lineTo(tip + QPointF(s * 0.28, s * 0.74));
    arrow.lineTo(tip + QPointF(s * 0.5, s * 1.05));
    arrow.lineTo(tip + QPointF(s * 0.64, s * 0.96));
    arrow.lineTo(tip + QPointF(s * 0.43, s * 0.66));
    arrow.lineTo(tip + QPointF(s * 0.78, s * 0.66));
    arrow.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
}
