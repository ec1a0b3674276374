/*
 * Paints elided single-line labels, builds the label fonts through DesignFont, and decides from
 * the focus reason whether a control shows its focus ring.
 */
#include "picking/DrawLabel.h"

#include "core/ViewFactories.h"

#include <QFontMetricsF>
#include <QPainter>

void DrawLabel(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
               Qt::Alignment alignment, const QRectF& rect) {
    if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty()) {
        return;
    }
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    // An alignment without AlignHCenter, AlignRight included, falls back to left.
    const Qt::Alignment horizontal =
        alignment & Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    // Saving the state keeps the caller's font and pen unchanged after the call.
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, horizontal | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

QFont CardTitleFont() {
    return DesignFont(13, QFont::DemiBold);
}

QFont CardSubtitleFont() {
    return DesignFont(11.5, QFont::Normal);
}

QFont ChipTitleFont(bool active) {
    return DesignFont(12, active ? QFont::DemiBold : QFont::Normal);
}

QFont InstructionFont() {
    return DesignFont(13, QFont::Medium);
}

bool ShowsFocusRing(Qt::FocusReason reason, bool shown) {
    switch (reason) {
        case Qt::MouseFocusReason:
            return false;
        // Focus that comes back with a window or pop-up says nothing about how it was first
        // gained, so the earlier answer stands.
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            return shown;
        default:
            return true;
    }
}
