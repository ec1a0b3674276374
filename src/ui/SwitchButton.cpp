/*
 * Draws a checkable button as a switch, reading its checked, enabled and focus state afresh at
 * each paint; clicks and keys are left to QAbstractButton.
 */
#include "ui/SwitchButton.h"

#include "ui/OVColor.h"

#include <QPainter>

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void SwitchButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    QColor fill = isChecked() ? OVColor(0x1672CB, 0x3D8FE6).resolved(this)
                              : OVColor(0xC4CAD3, 0x4A5059).resolved(this);
    if (!isEnabled()) {
        fill.setAlphaF(0.45f);
    }
    painter.setPen(hasFocus() ? QPen(OVColor(0x1672CB, 0x66ACFF).resolved(this), 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At the hinted 38 by 22 the track is 36 by 18 and starts at x 1, so the knob is 14 wide and
    // its left edge moves from 3 when off to 21 when on.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xE6, 0xE8, 0xEB));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
