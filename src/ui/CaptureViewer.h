#pragma once

#include "capture/OVCapture.h"

#include <QWidget>

/// A plain window that shows one source live, with the capture's status over the picture.
class CaptureViewer : public QWidget {
  public:
    /// Shows `source`; capture starts when the window is first shown.
    explicit CaptureViewer(std::shared_ptr<OVSource> source, QWidget* parent = nullptr);
    ~CaptureViewer() override;

    /// The capture controller (for tests).
    const std::shared_ptr<OVCapture>& capture() const { return _capture; }
    /// The status text on show; empty when none.
    const QString& status() const { return _status; }
    /// Called with each new status text (the empty text when it clears).
    std::function<void(const QString&)> statusChanged;
    /// Prints a line of frame statistics to standard error every second: frames shown and the
    /// median delay from a change of the source to its frame reaching this thread.
    void reportStatistics();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    std::shared_ptr<OVLayer> _root;
    std::shared_ptr<OVCapture> _capture;
    QString _status;
    std::vector<double> _delays;  ///< seconds, of the frames shown since the last report
    int _painted = 0;
};

/// The initial size of a viewer for a picture of `content` points: at most 640 x 480, aspect kept.
QSize ViewerSize(const QSizeF& content);
