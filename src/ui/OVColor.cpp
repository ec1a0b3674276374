/*
 * Picks colours for light or dark appearance, reading the palette on each call so that a palette
 * change shows at the next lookup.
 */
#include "ui/OVColor.h"

#include <QApplication>
#include <QWidget>

bool IsDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor OVColor::forAppearance(bool dark) const {
    // fromRgb ignores the alpha byte, so plain 0xRRGGBB values come out opaque.
    return QColor::fromRgb(dark ? _dark : _light);
}

QColor OVColor::resolved(const QWidget* widget) const {
    // A null widget falls back to the application's palette.
    return resolved(widget != nullptr ? widget->palette() : QApplication::palette());
}

QColor LabelColor(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor SecondaryLabelColor(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

QColor TertiaryLabelColor(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.35f);
    return colour;
}

QColor AccentColor(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}
