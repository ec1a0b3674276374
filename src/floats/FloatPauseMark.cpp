#include "floats/FloatPauseMark.h"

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
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(255, 255, 255, 163), 1));
    painter.setBrush(QColor(26, 26, 26, 212));
    painter.drawEllipse(circle);
    // Two bars, the pause symbol, centred in the circle.
    const double side = circle.width();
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
