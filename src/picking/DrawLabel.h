#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

/// Draws one line of text at the top of `rect` in that font and colour, aligned left or centred
/// (`alignment` holds Qt::AlignLeft or Qt::AlignHCenter), cut at its tail when too wide.
void DrawLabel(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
               Qt::Alignment alignment, const QRectF& rect);

/// Gallery card title: 13-pixel semibold.
QFont CardTitleFont();
/// Gallery card subtitle: 11.5-pixel regular.
QFont CardSubtitleFont();
/// Application chip title: 12 pixels, semibold while the chip is active.
QFont ChipTitleFont(bool active);
/// Region overlay instructions: 13-pixel medium.
QFont InstructionFont();
/// Height of each line box of the region overlay's instruction panel.
inline constexpr double kInstructionLineHeight = 19;

/// Whether a control that gains the focus for that reason shows its focus ring: yes when the
/// keyboard moved it, no after a click, and as before when its window comes back (`shown`).
bool ShowsFocusRing(Qt::FocusReason reason, bool shown);
