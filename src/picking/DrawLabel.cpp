#include "picking/DrawLabel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

void DrawLabel(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
               Qt::Alignment alignment, const QRectF& rect) {
    if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty()) {
        return;
    }
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    const Qt::Alignment horizontal =
        alignment & Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, horizontal | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

QFont GalleryFont(double pointSize, bool semibold) {
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}
