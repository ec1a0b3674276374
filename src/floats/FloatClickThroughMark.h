#pragma once

#include <QWidget>

/// The small mark of a float that lets clicks through: a pointer arrow at its bottom left, so that
/// the float is never mistaken for a window that stopped answering. Never takes a click.
class FloatClickThroughMark : public QWidget {
  public:
    /// Makes the mark, hidden.
    explicit FloatClickThroughMark(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};
