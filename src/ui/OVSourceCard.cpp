/*
 * Draws a whole creation card itself on top of QAbstractButton, which supplies clicking, the
 * pressed state and focus. Title and description are kept as the button's text and tooltip, and
 * painting reads them back from there.
 */
#include "ui/OVSourceCard.h"

#include "core/SharedHelpers.h"
#include "core/ViewFactories.h"
#include "ui/HomeText.h"
#include "ui/OVColor.h"

#include <QPainter>
#include <QPainterPath>

OVSourceCard::OVSourceCard(qint64 kind, QWidget* parent) : QAbstractButton(parent), _kind(kind) {
    setText(CreationTitle(kind));
    setToolTip(CreationDetail(kind));
    // Reads text(), so it has to follow setText().
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    // The card takes focus by Tab but not by a mouse click.
    setFocusPolicy(Qt::TabFocus);
}

void OVSourceCard::setShortcut(std::optional<QString> shortcut) {
    _shortcut = std::move(shortcut);
    update();
}

void OVSourceCard::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = this->palette();
    // Inset by one so that the outline is not cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);

    const OVColor pressed(0xDCECFF, 0x293B52);
    const OVColor resting(0xF8F9FC, 0x24272C);
    QPainterPath background;
    background.addRoundedRect(r, 12, 12);
    painter.fillPath(background, (isDown() ? pressed : resting).resolved(palette));
    painter.setPen(QPen(OVColor(0xDDE1E7, 0x373D46).resolved(palette), 1));
    painter.drawPath(background);

    const QRectF tile(20, 17, 38, 38);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 10, 10);
    painter.fillPath(tilePath, OVColor(0xE4EFFF, 0x1D3551).resolved(palette));
    DrawSymbol(painter, KindIcon(_kind), OVColor(0x1672CB, 0x66ACFF).resolved(palette),
               tile.adjusted(10, 11, -10, -11));

    // The text ends 16 before the right side of r: with a 200 wide card r is 198 wide and the text
    // spans 74 to 182.
    DrawHomeText(painter, text(), DesignFont(14, QFont::DemiBold), LabelColor(palette),
                 QRectF(74, 17, r.width() - 90, 20));
    DrawHomeText(painter, toolTip(), DesignFont(11.5, QFont::Normal), SecondaryLabelColor(palette),
                 QRectF(74, 39, r.width() - 90, 24));
    DrawHomeText(painter, _shortcut.value_or(QString()), DesignFont(11, QFont::Medium),
                 SecondaryLabelColor(palette), QRectF(12, r.height() - 26, r.width() - 32, 18),
                 Qt::AlignRight);
    // The focus ring lies one further in, so its radius drops from 12 to 11.
    if (hasFocus()) {
        painter.setPen(QPen(AccentColor(palette), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 11, 11);
    }
}
