#pragma once

#include "picking/RegionSelection.h"
#include "picking/RegionWindowRows.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// A screen as the region overlays see it: its display and where it lies, in global points.
struct RegionScreen {
    DisplayID displayID = 0;
    QRectF rect;
};

/// The screen showing a global point, else the one nearest to it; none when there are none.
std::optional<RegionScreen> RegionScreenAt(const QPointF& global,
                                           const std::vector<RegionScreen>& screens);

/// What a region overlay asks of the window server: the window at a point below the overlays,
/// the windows visible under a rectangle, and every screen, so that the overlay holding the grab
/// can tell which display a point of another screen belongs to.
struct RegionProbes {
    WindowAtPoint windowAt;
    std::function<std::vector<WindowRow>(const QRectF& rect)> rowsUnder;
    std::vector<RegionScreen> screens;  ///< none: every point is taken to be on the view's own
};

/// The content of one screen's region overlay: dims the screen, highlights the window under the
/// mouse, locks a window on a click, drags out a rectangle, and shows the instructions.
class RegionView : public QWidget {
    Q_OBJECT
  public:
    /// A view for the display whose screen covers `screenRect` (global, top-left origin).
    RegionView(DisplayID display, const QRectF& screenRect,
               std::shared_ptr<RegionSelection> selection, RegionProbes probes,
               QWidget* parent = nullptr);

    /// Highlights the window under a global point; unless `refresh`, only while hovering and
    /// when the window there changed.
    void hoverAt(const QPointF& global, bool refresh);
    /// Invalidates what changed since the last drawing; the selection's `redraw` calls it.
    void selectionChanged();
    /// Hands the selection to `accept`, or beeps when there is nothing to confirm.
    void confirm();
    /// A still picture of the screen to draw under the dimming (without a compositor).
    void setBackdrop(const QImage& picture);
    /// This overlay's display.
    DisplayID displayID() const { return _displayID; }
    /// Where the screen lies, in global points.
    QRectF screenRect() const { return _screenRect; }
    /// The selection box drawn last, in view coordinates.
    QRectF lastBox() const { return _lastBox; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRectF box() const;
    void press(const QPointF& at, int clicks);
    void dragTo(const QPointF& at);
    void invalidateBox(const QRectF& box, const QRectF& keeping);
    void rememberDesktop();
    QPointF toGlobal(const QPointF& local) const { return local + _screenRect.topLeft(); }
    RegionScreen screenAt(const QPointF& global) const;

    DisplayID _displayID;
    QRectF _screenRect;
    std::shared_ptr<RegionSelection> _selection;
    RegionProbes _probes;
    QImage _backdrop;
    QPointF _start;
    RegionScreen _startScreen;
    qint64 _hoverNumber = -1;
    WindowID _dragWindow = 0;
    ProcessID _dragOwner = 0;
    QRectF _lastBox;
    bool _pressed = false;
    bool _hadInstructions = false;
    int _clicks = 0;
};

/// The two lines of the instruction panel for a selection: what to do, and its size and title.
struct RegionInstructions {
    QString instruction;
    QString detail;  ///< empty when nothing is selected
};
/// The instruction panel's texts for the selection as it is.
RegionInstructions InstructionsFor(const RegionSelection& selection);
