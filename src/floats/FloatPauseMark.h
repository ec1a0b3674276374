#pragma once

#include <QWidget>

/// The small mark at a paused float's bottom left corner: a paused picture looks live otherwise,
/// and the bar that shows the play button appears only under the pointer. Never takes a click.
class FloatPauseMark : public QWidget {
  public:
    /// Makes the mark, hidden.
    explicit FloatPauseMark(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
