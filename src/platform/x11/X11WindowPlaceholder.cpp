/*
 * Paints a simple window picture of a given size from a title and an icon. The image is filled
 * with the frame colour, the title bar and body are laid over it, and then the details are added.
 * Measures derive from the image size, and details are dropped where they would be too small to
 * read.
 */
#include "platform/x11/X11WindowPlaceholder.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

namespace {
// A neutral light look: it must read as "a window" at thumbnail sizes, not as any one toolkit.
struct Look {
    QRgb frame = 0xff5a6069;
    QRgb titleBar = 0xff3d444e;
    QRgb titleText = 0xfff2f4f7;
    QRgb body = 0xffe9ebee;
    QRgb bodyLines = 0xffd3d7dc;
};

// Fits an icon into a square of `side`, never enlarging it past twice its own size (blurry).
QRect IconRect(const QImage& icon, QPoint centre, int side) {
    // A 16 x 16 icon in a square of 100 gets a limit of 32 and is drawn at 32 x 32.
    const int limit = std::min(side, 2 * std::max(icon.width(), icon.height()));
    QSize fitted = icon.size().scaled(limit, limit, Qt::KeepAspectRatio);
    QRect rect(QPoint(0, 0), fitted);
    rect.moveCenter(centre);
    return rect;
}
}  // namespace

QImage X11DrawWindowPlaceholder(QSize size, const QString& title, const QImage& icon) {
    if (size.isEmpty()) {
        return {};
    }
    const Look look;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(look.frame);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = size.width(), h = size.height();
    // The border is just the fill left uncovered by insetting bar and body by one pixel.
    const int border = w >= 40 && h >= 40 ? 1 : 0;
    // A ninth of the height, held between 6 and 32: 90 gives 10 and 600 gives 32. The lower bound
    // shrinks with the image, so a height of 4 gives a bar of 4.
    const int bar = std::clamp(h / 9, std::min(h, 6), 32);
    const QRect barRect(border, border, w - 2 * border, bar);
    const QRect body(border, border + bar, w - 2 * border, h - 2 * border - bar);
    p.fillRect(barRect, look.titleBar);
    p.fillRect(body, look.body);

    // Without an icon, a few faint lines hint at content without pretending to be it.
    const int line = std::max(1, body.height() / 16);
    for (int i = 1; i <= 3 && icon.isNull() && body.height() > 8 * line; ++i) {
        const int y = body.top() + i * 2 * line + line;
        p.fillRect(QRect(body.left() + 2 * line, y, body.width() * (7 - i) / 8, line),
                   look.bodyLines);
    }

    int textLeft = barRect.left() + bar / 4;
    if (!icon.isNull() && bar >= 10) {
        // The centre lies half the icon's side past the margin, so a square icon of full size
        // starts at the margin. For a bar of 32 the margin is 8 and the side 24.
        const QRect small =
            IconRect(icon, QPoint(textLeft + bar * 3 / 8, barRect.center().y()), bar * 3 / 4);
        p.drawImage(small, icon);
        textLeft = small.right() + bar / 4;
    }
    if (!title.isEmpty() && bar >= 8) {
        QFont font = p.font();
        font.setPixelSize(std::max(6, bar * 5 / 8));
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(look.titleText));
        const QRect textRect(textLeft, barRect.top(), barRect.right() - textLeft - bar / 4,
                             barRect.height());
        const QString shown = p.fontMetrics().elidedText(title, Qt::ElideRight, textRect.width());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
    if (!icon.isNull()) {
        const int side = std::min(body.width(), body.height()) / 2;
        // Half the shorter side of the body; under 8 pixels the large icon is left out.
        if (side >= 8) {
            p.drawImage(IconRect(icon, body.center(), side), icon);
        }
    }
    return image;
}
