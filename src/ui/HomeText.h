#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

/// Draws one line at the top of `rect`, aligned left or right (Qt::AlignRight), cut at its tail
/// when too wide.
void DrawHomeText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                  const QRectF& rect, Qt::Alignment alignment = Qt::AlignLeft);

/// Draws a symbol fitted into `rect`, every drawn pixel in `tint`.
void DrawSymbol(QPainter& painter, const QString& name, const QColor& tint, const QRectF& rect);
