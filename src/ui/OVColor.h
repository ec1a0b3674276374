#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

/// True when the palette is the dark one (its window colour is dark).
bool IsDarkPalette(const QPalette& palette);

/// A colour of two 24-bit RGB values (0xRRGGBB), one for the light and one for the dark
/// appearance, resolved when drawn.
class OVColor {
  public:
    /// The pair; alpha is always 1.
    constexpr OVColor(quint32 light, quint32 dark) : _light(light), _dark(dark) {}

    /// The value for that appearance.
    QColor forAppearance(bool dark) const;
    /// The value for the appearance of that palette.
    QColor resolved(const QPalette& palette) const { return forAppearance(IsDarkPalette(palette)); }
    /// The value for the appearance the widget is drawn in.
    QColor resolved(const QWidget* widget) const;

  private:
    quint32 _light;
    quint32 _dark;
};

/// The colour of ordinary text.
QColor LabelColor(const QPalette& palette);
/// The colour of less important text.
QColor SecondaryLabelColor(const QPalette& palette);
/// The colour of the least important text.
QColor TertiaryLabelColor(const QPalette& palette);
/// The user's accent colour.
QColor AccentColor(const QPalette& palette);
