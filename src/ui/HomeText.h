#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

/// The Qt point size of a text that is `size` logical pixels high: sizes in this window's
/// design are pixels, so they stay in step with its geometry.
double DesignPointSize(double size);

/// The application font at that size (logical pixels) and weight, for the home view's texts.
QFont HomeFont(double size, QFont::Weight weight);

/// Draws one line at the top of `rect`, aligned left or right (Qt::AlignRight), cut at its tail
/// when too wide.
void DrawHomeText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                  const QRectF& rect, Qt::Alignment alignment = Qt::AlignLeft);

/// Draws a symbol fitted into `rect`, every drawn pixel in `tint`.
void DrawSymbol(QPainter& painter, const QString& name, const QColor& tint, const QRectF& rect);
