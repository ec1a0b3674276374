/*
 * Draws a filter chip as a tinted frame, an image and a label, and handles its keyboard and focus
 * behaviour. Two flags, for the active state and the focus ring, are kept between events and read
 * by paintEvent(). The geometry is computed at each paint, so the drawing follows the widget's
 * current size.
 */
#include "picking/OVGalleryFilter.h"

#include "picking/DrawLabel.h"
#include "picking/GalleryGeometry.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

OVGalleryFilter::OVGalleryFilter(QWidget* parent) : QAbstractButton(parent) {}

void OVGalleryFilter::setActive(bool active) {
    if (_active != active) {
        _active = active;
        update();
    }
}

void OVGalleryFilter::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->ignore();  // the gallery moves between chips or cards
            return;
        default:
            QAbstractButton::keyPressEvent(event);
    }
}

void OVGalleryFilter::focusInEvent(QFocusEvent* event) {
    _focusRing = ShowsFocusRing(event->reason(), _focusRing);
    QAbstractButton::focusInEvent(event);
}

QSize OVGalleryFilter::sizeHint() const {
    return QSize(83, 59);
}

void OVGalleryFilter::paintEvent(QPaintEvent*) {
    const FilterChipLayout layout = LayOutFilterChip(QSizeF(size()));
    const QColor accent = palette().color(QPalette::Highlight);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_active || isDown()) {
        QColor fill = accent;
        fill.setAlphaF(0.11);
        QColor outline = accent;
        outline.setAlphaF(0.65);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(layout.chip, 8, 8);
    }
    if (hasFocus() && _focusRing) {
        QColor ring = accent;
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen is centred on the path, so the 1-pixel inset keeps the whole stroke
        // inside the widget, where it is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    }
    if (!icon().isNull() && !layout.image.isEmpty()) {
        // Rounded up so that the request is not smaller than the target: a width of 30.4 asks for
        // 31, which is 62 pixels at a device ratio of 2. The source rectangle below is in those
        // device pixels.
        const int side = qCeil(layout.image.width());
        const QPixmap pixmap = icon().pixmap(QSize(side, side), devicePixelRatioF());
        painter.drawPixmap(layout.image, pixmap, QRectF(pixmap.rect()));
    }
    DrawLabel(painter, text(), ChipTitleFont(_active),
              _active ? accent : palette().color(QPalette::WindowText), Qt::AlignHCenter,
              layout.title);
}
