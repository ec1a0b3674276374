/*
 * Draws a gallery card and turns mouse and key events into the button's click and the `confirm`
 * callback. The setters store a value and ask for a repaint; paintEvent derives the picture from
 * those fields, the button's text, the palette and the current size, so no layout is cached. A
 * click does not mark the card by itself: it emits `clicked`, and the card waits for setChosen.
 * Double-click and Space share chooseAndConfirm, which clicks first and confirms second.
 */
#include "picking/OVSourceCardButton.h"

#include "core/ViewFactories.h"
#include "picking/DrawLabel.h"
#include "picking/GalleryGeometry.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

constexpr double kCornerRadius = 9;
constexpr double kSymbolSide = 26;

QColor WithAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// Icons are drawn from a pixmap at the painter's resolution so they stay sharp when scaled.
void DrawIcon(QPainter& painter, const QIcon& icon, const QRectF& rect) {
    if (icon.isNull() || rect.isEmpty()) {
        return;
    }
    // Rounded up so the icon is not asked for at less than the target size: a side of 25.2 asks
    // for 26, which is then scaled into the exact rectangle.
    const QSize side(qCeil(rect.width()), qCeil(rect.height()));
    const QPixmap pixmap = icon.pixmap(side, painter.device()->devicePixelRatioF());
    // The source rectangle counts device pixels. At a pixel ratio of 2, a pixmap 52 pixels wide
    // fills a target 26 wide.
    painter.drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
}

}  // namespace

OVSourceCardButton::OVSourceCardButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void OVSourceCardButton::setChosen(bool chosen) {
    if (_chosen != chosen) {
        _chosen = chosen;
        update();
    }
}

void OVSourceCardButton::setSubtitle(const QString& subtitle) {
    _subtitle = subtitle;
    update();
}

void OVSourceCardButton::setPreview(const QImage& preview) {
    _preview = preview;
    update();
}

void OVSourceCardButton::setAppIcon(const QIcon& icon) {
    _appIcon = icon;
    update();
}

QSize OVSourceCardButton::sizeHint() const {
    return QSize(220, 156);
}

void OVSourceCardButton::setHovering(bool hovering) {
    if (_hovering != hovering) {
        _hovering = hovering;
        update();
    }
}

void OVSourceCardButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void OVSourceCardButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void OVSourceCardButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mouseDoubleClickEvent(event);
        return;
    }
    // The first click of the pair was already a normal click; the second chooses the card (in
    // case the first did not) and confirms, without a further press that its release would end.
    event->accept();
    chooseAndConfirm();
}

void OVSourceCardButton::chooseAndConfirm() {
    // click() runs the connected slots before it returns, so this card is already the gallery's
    // choice when `confirm` reads it.
    click();
    if (auto copy = confirm) {  // the gallery may close from inside it
        copy();
    }
}

void OVSourceCardButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            // Space picks like Return, for the card with the focus.
            if (!event->isAutoRepeat()) {
                chooseAndConfirm();
            }
            event->accept();
            return;
        // An ignored key climbs through the parent widgets until one takes it. The base class
        // would use arrows to move the focus among sibling buttons.
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->ignore();  // the gallery moves the choice
            return;
        default:
            QAbstractButton::keyPressEvent(event);
    }
}

void OVSourceCardButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        event->accept();  // the press already acted
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

void OVSourceCardButton::focusInEvent(QFocusEvent* event) {
    _focusRing = ShowsFocusRing(event->reason(), _focusRing);
    QAbstractButton::focusInEvent(event);
}

void OVSourceCardButton::paintEvent(QPaintEvent*) {
    const bool hasIcon = !_appIcon.isNull();
    // The layout makes room for the subtitle and icon by these two flags, so they must match the
    // conditions under which both are drawn below.
    const SourceCardLayout layout = LayOutSourceCard(QSizeF(size()), !_subtitle.isEmpty(), hasIcon);
    const QPalette& colours = palette();
    const QColor accent = colours.color(QPalette::Highlight);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(layout.card, kCornerRadius, kCornerRadius);

    painter.save();
    // The clip rounds the corners of the fills and the preview, which are plain rectangles. It has
    // to be gone before the outline is drawn, whose stroke is centred on this path and would lose
    // its outer half.
    painter.setClipPath(shape);
    painter.fillRect(layout.card, colours.color(QPalette::Base));
    if (_chosen) {
        // A tint over the card, not in place of it: a translucent card would let the window
        // behind show through, dark under the footer text.
        painter.fillRect(layout.card, WithAlpha(accent, 0.09));
    }
    painter.fillRect(layout.preview, colours.color(QPalette::AlternateBase));
    if (_preview.width() > 0 && _preview.height() > 0) {
        painter.drawImage(AspectFit(QSizeF(_preview.size()), layout.preview), _preview);
    } else {
        DrawIcon(painter, hasIcon ? _appIcon : Symbol(QStringLiteral("display")),
                 CentredSquare(layout.preview, kSymbolSide));
    }
    painter.restore();

    painter.setBrush(Qt::NoBrush);
    // Chosen wins over hovering, so a chosen card keeps its thick outline under the mouse.
    if (_chosen) {
        painter.setPen(QPen(accent, 2.5));
    } else if (_hovering) {
        painter.setPen(QPen(WithAlpha(accent, 0.6), 1));
    } else {
        painter.setPen(QPen(colours.color(QPalette::Mid), 1));
    }
    painter.drawPath(shape);

    if (hasFocus() && _focusRing) {
        painter.setPen(QPen(WithAlpha(accent, 0.5), 3));
        // The inset is half the pen's width of 3, so the stroke ends exactly at the widget's edge
        // and is not cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kCornerRadius + 2,
                                kCornerRadius + 2);
    }

    // Comes after the preview and the outline, so the badge covers them where they overlap.
    if (_chosen) {
        painter.setPen(QPen(Qt::white, 1.3));
        painter.setBrush(accent);
        painter.drawEllipse(layout.badge);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1.7));
        painter.drawPolyline(layout.check, 3);
    }

    if (hasIcon) {
        DrawIcon(painter, _appIcon, layout.icon);
    }
    DrawLabel(painter, text(), CardTitleFont(), colours.color(QPalette::WindowText), Qt::AlignLeft,
              layout.title);
    if (!_subtitle.isEmpty()) {
        DrawLabel(painter, _subtitle, CardSubtitleFont(), colours.color(QPalette::PlaceholderText),
                  Qt::AlignLeft, layout.subtitle);
    }
}
