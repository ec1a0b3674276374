#pragma once

#include "picking/RegionView.h"
#include "platform/WindowServer.h"

#include <QWidget>

/// One screen's full-screen region overlay: a borderless window above everything that holds a
/// RegionView and, while shown, has the pointer and the keyboard to itself.
class RegionPanel : public QWidget {
    Q_OBJECT
  public:
    /// An overlay over that screen; see-through when `translucent`, else over a still picture of
    /// the screen taken now.
    RegionPanel(const ScreenInfo& screen, std::shared_ptr<RegionSelection> selection,
                RegionProbes probes, bool translucent);
    ~RegionPanel() override;

    /// The overlay's content.
    RegionView* view() const { return _view; }
    /// Shows the overlay in front and takes the pointer and the keyboard.
    void showOverlay();
    /// Hides the overlay and gives the pointer and the keyboard back.
    void hideOverlay();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void releaseInput();

    RegionView* _view;
    bool _grabbing = false;
};
