#pragma once

#include <QAbstractButton>

/// An on/off switch for settings rows: a rounded track with a knob, in the accent colour when
/// on, drawn the same in the light and the dark appearance.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
  public:
    /// An off switch.
    explicit SwitchButton(QWidget* parent = nullptr);

    /// 38 by 22 points.
    QSize sizeHint() const override { return QSize(38, 22); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};
