#pragma once

#include "platform/ShareableContent.h"

#include <QMainWindow>
#include <functional>

class QLabel;
class QTreeWidget;

/// The main window for now: the windows, displays and applications Overpane can show, read live
/// from the capture service, with a refresh and a quit command; a double click opens a float.
class SourcesWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit SourcesWindow(QWidget* parent = nullptr);

    /// Reads the shareable content again and fills the list when it answers.
    void refresh();
    /// Shows a problem with the last command in the status line.
    void showError(const QString& text);

    /// The user chose a source (double click); it comes in its command-line form ("window:ID").
    std::function<void(const QString& source)> sourceChosen;

  private:
    void fill(const ShareableContent& content);

    QTreeWidget* _tree = nullptr;
    QLabel* _status = nullptr;
    quint64 _generation = 0;
};
