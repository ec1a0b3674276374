/*
 * Keeps the whole text in _fullText and hands QLabel only the part that fits, worked out again by
 * updateShownText when the text, the size or the font changes. The preferred size is measured from
 * the whole text, not the shown one, so a label that was cut can still ask for its full width.
 */
#include "core/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QtMath>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Window titles and names are shown as written, never interpreted as markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    _fullText = text;
    // Clears a tooltip left from the earlier text; a caller that wants one sets it after this
    // call.
    setToolTip(QString());
    updateShownText();
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    // Fractional advances round up, or the whole text would not fit its own size.
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(qCeil(metrics.horizontalAdvance(_fullText)) + margins.left() + margins.right(),
                 qCeil(metrics.height()) + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
                 metrics.height() + margins.top() + margins.bottom());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateShownText();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateShownText();
        updateGeometry();
    }
}

void ElidedLabel::updateShownText() {
    const QFontMetricsF metrics(font());
    const QString shown = metrics.elidedText(_fullText, Qt::ElideRight, contentsRect().width());
    // text() is the cut form now on display.
    if (shown != text()) {
        QLabel::setText(shown);
    }
}
