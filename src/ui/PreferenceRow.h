#pragma once

#include <QWidget>

/// One settings row: no width of its own, 41 points high.
class PreferenceRow : public QWidget {
    Q_OBJECT
  public:
    /// An empty row.
    explicit PreferenceRow(QWidget* parent = nullptr);

    /// No intrinsic width; 41 points high.
    QSize sizeHint() const override { return QSize(0, 41); }
    /// Never lower than its intrinsic height.
    QSize minimumSizeHint() const override { return QSize(0, 41); }
};
