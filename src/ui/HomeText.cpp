/*
 * Draws single lines of text and tinted symbols, fitting each to its rectangle and restoring the
 * painter's state afterwards.
 */
#include "ui/HomeText.h"

#include "core/ViewFactories.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

void DrawHomeText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                  const QRectF& rect, Qt::Alignment alignment) {
    if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    // Any alignment without the right flag counts as left, centred included.
    const Qt::Alignment horizontal = alignment & Qt::AlignRight ? Qt::AlignRight : Qt::AlignLeft;
    painter.drawText(rect, horizontal | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

void DrawSymbol(QPainter& painter, const QString& name, const QColor& tint, const QRectF& rect) {
    if (rect.isEmpty()) {
        return;
    }
    const QIcon icon = TintedSymbol(name, tint);
    if (icon.isNull()) {
        return;
    }
    // Drawn at device resolution, then fitted with its aspect kept.
    const qreal scale = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // Asks for twice the device pixels, rounded up: a 16 x 16 rectangle at a ratio of 1.5 asks for
    // 48 x 48.
    const QSize pixels(qCeil(rect.width() * scale * 2), qCeil(rect.height() * scale * 2));
    const QPixmap pixmap = icon.pixmap(pixels);
    if (pixmap.isNull()) {
        return;
    }
    // The icon may return another size or aspect than asked for, so the fit goes by the pixmap
    // itself. One of 48 x 24 in a 16 x 16 rectangle is drawn at 16 x 8, centred with 4 free above
    // and below.
    QSizeF fitted = QSizeF(pixmap.size()).scaled(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center().x() - fitted.width() / 2,
                        rect.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}
