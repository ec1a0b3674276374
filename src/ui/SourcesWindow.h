#pragma once

#include "platform/ShareableContent.h"

#include <QMainWindow>

class QLabel;
class QTreeWidget;

/// The main window for now: the windows, displays and applications Overpane can show, read live
/// from the capture service, with a refresh and a quit command.
class SourcesWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit SourcesWindow(QWidget* parent = nullptr);

    /// Reads the shareable content again and fills the list when it answers.
    void refresh();

  private:
    void fill(const ShareableContent& content);

    QTreeWidget* _tree = nullptr;
    QLabel* _status = nullptr;
    quint64 _generation = 0;
};
