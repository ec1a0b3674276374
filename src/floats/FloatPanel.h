#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class FloatCanvas;

/// The window of a float: borderless, resizable at its edges with its aspect kept, shown without
/// taking focus, able to become the key window when the user works with it. Its content is the
/// float's canvas, filling it.
class FloatPanel : public QWidget {
  public:
    /// Makes the panel (not yet shown) around a new canvas; with `alpha` its window has an alpha
    /// channel (worth it only while a compositing manager blends windows).
    FloatPanel(bool pinned, bool alpha);
    ~FloatPanel() override;

    /// The canvas filling the panel.
    FloatCanvas* canvas() const { return _canvas; }
    /// The smallest size the user can resize the panel to (the program may set it smaller).
    void setUserMinimumSize(const QSizeF& size) { _userMinimum = size; }
    /// Keeps this width-to-height ratio when the user resizes the panel.
    void setContentAspectRatio(double aspect) { _aspect = aspect; }
    /// The width-to-height ratio kept on resizing.
    double contentAspectRatio() const { return _aspect; }
    /// Keeps the panel above other windows, or lets it stack normally.
    void setPinned(bool pinned);
    /// True while kept above other windows.
    bool pinned() const;
    /// True while the user drags an edge.
    bool inLiveResize() const { return _resizeEdges != 0; }
    /// True when the window has an alpha channel.
    bool hasAlpha() const { return testAttribute(Qt::WA_TranslucentBackground); }
    /// Brings the panel to the front without taking focus.
    void orderFrontRegardless();
    /// Makes the panel the key window (it gets the keyboard).
    void makeKeyWindow();
    /// The native window's number; 0 before the native window exists (it is never made here).
    long long windowNumber() const {
        return testAttribute(Qt::WA_WState_Created) ? static_cast<long long>(winId()) : 0;
    }
    /// Marks the float of this panel closed for good.
    void markFloatClosed() { _floatClosed = true; }
    /// True once the float of this panel has closed.
    bool floatClosed() const { return _floatClosed; }

    /// The window manager or the user asked to close the panel.
    std::function<void()> closeRequested;
    /// A resize by the user ended.
    std::function<void()> didEndLiveResize;
    /// Every left mouse-down in the panel, before anything in it handles it.
    std::function<void()> leftMouseDown;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    FloatCanvas* _canvas = nullptr;
    QPointer<QWindow> _filteredHandle;
    double _aspect = 1;
    QSizeF _userMinimum;
    bool _floatClosed = false;
    unsigned _resizeEdges = 0;
    QRectF _resizeStart;
    QPointF _resizeGrab;
    bool _resizePressFrame = false;  ///< see PanelService::pointerKeepsPressFrame
};
