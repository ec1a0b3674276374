#pragma once

#include <QLabel>

/// The status or error line over a float's picture: white on translucent black, up to three
/// wrapped lines. It never takes a click, so clicks fall through to the canvas.
class FloatStatusLabel : public QLabel {
  public:
    /// Makes an empty, hidden label.
    explicit FloatStatusLabel(QWidget* parent = nullptr);
    /// The height the text needs at that width, at most three lines.
    double textHeight(double width) const;
};
