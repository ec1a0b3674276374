#include "core/ViewFactories.h"

#include "core/Localization.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

QIcon Symbol(const QString& name) {
    // Only plain symbol names: the name becomes part of a resource path.
    static const QRegularExpression kSymbolName(QStringLiteral("^[A-Za-z0-9]+(\\.[A-Za-z0-9]+)*$"));
    if (!kSymbolName.match(name).hasMatch()) {
        return QIcon();
    }
    // One icon per symbol for the life of the process: every new icon of an SVG file renders
    // afresh, and part of what each render takes is never given back (about 8 KB per float).
    static QHash<QString, QIcon> icons;
    if (const auto found = icons.constFind(name); found != icons.constEnd()) {
        return *found;
    }
    LoadBundledResources();
    const QString path = QStringLiteral(":/symbols/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        return QIcon();
    }
    const QIcon icon(path);
    icons.insert(name, icon);
    return icon;
}

QIcon TintedSymbol(const QString& name, const QColor& tint) {
    // One icon per symbol and tint, kept like the plain ones: a new icon at every paint gave
    // each of its scaled pixmaps a new key in the pixmap cache, so the cache kept growing.
    static QHash<QPair<QString, QRgb>, QIcon> icons;
    const QPair<QString, QRgb> key(name, tint.rgba());
    if (const auto found = icons.constFind(key); found != icons.constEnd()) {
        return *found;
    }
    const QIcon plain = Symbol(name);
    if (plain.isNull()) {
        return plain;
    }
    QIcon tinted;
    for (int side : {14, 16, 18, 24, 32, 48}) {
        QImage image = plain.pixmap(QSize(side, side))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
        painter.end();
        tinted.addPixmap(QPixmap::fromImage(image));
    }
    icons.insert(key, tinted);
    return tinted;
}

QPushButton* MakeActionButton(const QString& title, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    if (!symbol.isEmpty()) {
        button->setIcon(Symbol(symbol));
    }
    button->setAutoDefault(false);
    return button;
}

double DesignPointSize(double size) {
    return size * 72.0 / 96.0;  // Qt draws a point as 96/72 logical pixels
}

QFont DesignFont(double size, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(DesignPointSize(size));
    font.setWeight(weight);
    return font;
}

void TintText(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

ElidedLabel* Label(const QString& text, bool semibold, double size, QWidget* parent) {
    auto* label = new ElidedLabel(text, parent);
    QFont font = label->font();
    if (size > 0) {
        font.setPointSizeF(DesignPointSize(size));
    }
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    return label;
}

StackView* Stack(bool horizontal, int spacing, QWidget* parent) {
    return new StackView(horizontal, spacing, parent);
}
