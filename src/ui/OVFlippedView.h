#pragma once

#include <QWidget>

/// The main window's document view: a plain container whose y axis points down, as every Qt
/// widget's does; the page is placed in it by frame.
class OVFlippedView : public QWidget {
    Q_OBJECT
  public:
    /// An empty container.
    explicit OVFlippedView(QWidget* parent = nullptr) : QWidget(parent) {}
};
