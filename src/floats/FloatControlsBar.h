#pragma once

#include <QHBoxLayout>
#include <QWidget>

/// The small dark bar of a float's controls: a rounded, translucent strip holding its buttons in a
/// row, centred.
class FloatControlsBar : public QWidget {
  public:
    /// Makes an empty, hidden bar.
    explicit FloatControlsBar(QWidget* parent = nullptr);
    /// Adds a button at the end of the row.
    void addButton(QWidget* button);
    /// The width the visible buttons need, with the spacing between them.
    double buttonsWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QHBoxLayout* _row;
};
