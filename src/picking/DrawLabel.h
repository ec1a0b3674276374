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

/// The application font at that point size, semibold or regular.
QFont GalleryFont(double pointSize, bool semibold);
