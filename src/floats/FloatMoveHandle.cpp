/*
 * Paints a round handle and passes its left-button drag to the window drag helper: the press
 * begins it, moves follow it and the release ends it. The disc painter is a free function, so
 * other marks can share its look.
 */
#include "floats/FloatMoveHandle.h"

#include "core/Localization.h"
#include "core/ViewFactories.h"

#include <QMouseEvent>
#include <QPainter>

FloatMoveHandle::FloatMoveHandle(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("float-move-handle"));
    setIcon(TintedSymbol(QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"), Qt::white));
    const QString tip = T(QStringLiteral("Drag to move the float"));
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// The outline is inset by half the pen's width, so the rim stays inside the bounds: for 30 points
// it runs from 0.5 to 29.5.
QRectF PaintFloatDisc(QPainter& painter, const QRect& bounds) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(255, 255, 255, 163), 1));
    painter.setBrush(QColor(26, 26, 26, 212));
    painter.drawEllipse(circle);
    return circle;
}

void FloatMoveHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintFloatDisc(painter, rect());
    // The symbol scaled down to fit inside the circle.
    const int side = std::max(8, int(std::min(width(), height()) * 0.6));
    // Centres the symbol: a handle of 30 gives a side of 18 at offset 6; one of 12 gets the
    // minimum of 8 at offset 2.
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    icon().paint(&painter, target);
}

void FloatMoveHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    // The base class never sees a left press, so the button does not go down or emit a click.
    _drag.begin(this, event->globalPosition(), event->position());
    event->accept();
}

void FloatMoveHandle::mouseMoveEvent(QMouseEvent* event) {
    _drag.follow(this, event->globalPosition(), event->position(),
                 event->modifiers().testFlag(Qt::ShiftModifier));
}

void FloatMoveHandle::mouseReleaseEvent(QMouseEvent* event) {
    _drag.end();
    event->accept();
}
