#pragma once

#include "capture/OVCapture.h"
#include "core/OVSource.h"
#include "floats/FloatClickThroughMark.h"
#include "floats/FloatControlsBar.h"
#include "floats/FloatGeometry.h"
#include "floats/FloatMoveHandle.h"
#include "floats/FloatPanel.h"
#include "floats/FloatPauseMark.h"
#include "floats/FloatRegistry.h"
#include "floats/FloatRules.h"
#include "floats/FloatSnapping.h"
#include "floats/FloatStatusLabel.h"

#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <memory>

class FloatCanvas;
class QMenu;
class QTimer;
class UserDefaults;

/// One floating panel showing one source live: the panel, its canvas and picture layers, the
/// capture, the controls bar, the status line and the move handle. It places itself from the
/// user's settings, keeps the picture fitted, zooms and pans it, hides and shows itself (back on
/// the desktop it was hidden on) and reports every change to its owner. Main thread only.
class OVFloat : public FloatHandle, public std::enable_shared_from_this<OVFloat> {
  public:
    /// The controls of the bar, in their order.
    enum class Control { Close, Pause, Pin, Hide, Reset, Options };

    /// Builds a float for `source`; `offset` (the number of floats open) only cascades its first
    /// position. It captures at once but is not on screen until `show`.
    static std::shared_ptr<OVFloat> make(std::shared_ptr<OVSource> source,
                                         unsigned long long offset, UserDefaults& defaults);
    ~OVFloat() override;

    OVFloat(const OVFloat&) = delete;
    OVFloat& operator=(const OVFloat&) = delete;

    void show() override;
    void hide() override;
    void close() override;
    void togglePause() override;
    bool hidden() const override { return _hidden; }
    bool closed() const override { return _closed; }
    bool visibleOnActiveDesktop() const override;
    void makeKey() override;
    bool clickThrough() const override { return _clickThrough; }
    void setClickThrough(bool through) override;
    void setOnChange(std::function<void()> onChange) override { _onChange = std::move(onChange); }

    /// Keeps the float above other windows, or not.
    void pin();
    /// Shows the float on every desktop, or only on its own.
    void toggleSpaces();
    /// Asks the source windows to keep rendering while covered, or not.
    void toggleKeep();
    /// Back to the whole picture, centred.
    void resetZoom();
    /// Pops up the options menu under the sender.
    void options(QWidget* sender);
    /// The options menu as it would pop up now (the caller owns it).
    QMenu* makeOptionsMenu();
    /// Sets the capture's frame rate.
    void setRate(long long fps);
    /// Sets the picture's opacity in percent.
    void setOpacity(long long percent);
    /// Sizes the float to a share of its source's own size (see FloatQuickSizeFrame).
    void quickSize(FloatQuickSize size);
    /// Puts the float at a frame (global, top-left origin), the size it keeps from now on; a
    /// frame left off every screen comes onto the nearest one.
    void placeAt(const QRectF& frame);
    /// Sets zoom and pan at once (a saved arrangement).
    void setZoom(const FloatZoom& zoom);
    /// Zooms to `scale` (0.1 - 10) keeping the picture point under `point` (canvas coordinates, y
    /// upward) in place.
    void zoomTo(double scale, const QPointF& point);
    /// Pans a zoomed-in picture by points (y upward); false when not zoomed in.
    bool panBy(double dx, double dy);

    /// Fits the picture to the canvas with the zoom and pan, and lays out the controls.
    void resize();
    /// Shows the controls that fit and places the bar and the status line.
    void layoutControls();
    /// Applies the pinned and all-desktops states to the window.
    void applyWindow();
    /// The pointer entered or left the float.
    void hover(bool hovered);
    /// Shows a status text; the empty text hides the status line.
    void error(const QString& text);
    /// Takes the corner radius from the settings.
    void radius();
    /// The source's size changed.
    void sourceResized();
    /// The desktop in front changed.
    void spaceChanged();
    /// Monitors were added, removed or moved.
    void screensChanged();
    /// A resize by the user ended: its size becomes the one the float keeps.
    void windowDidEndLiveResize();

    /// The window.
    FloatPanel* panel() const { return _panel; }
    /// What the float shows.
    const std::shared_ptr<OVSource>& source() const { return _source; }
    /// The capture controller.
    const std::shared_ptr<OVCapture>& capture() const { return _capture; }
    /// The canvas.
    FloatCanvas* canvas() const;
    /// The zoom factor, 1 at creation.
    double zoomScale() const { return _zoom.scale; }
    /// The pan, as fractions of the canvas from centred (y upward).
    QPointF zoomOffset() const { return _zoom.offset; }
    /// True while the capture is stopped by the user.
    bool paused() const { return _paused; }
    /// True while above other windows.
    bool pinned() const { return _pinned; }
    /// True while on every desktop.
    bool allSpaces() const { return _allSpaces; }
    /// The picture's opacity, 0.2 to 1.
    double opacity() const { return _opacity; }
    /// True while the pointer is over a click-through float, which then shows a quarter of its
    /// opacity.
    bool faded() const { return _faded; }
    /// True while a `show` waits for the home desktop to come to the front.
    bool pendingReveal() const { return _pendingReveal; }
    /// The status text on show; empty when none.
    QString status() const;
    /// The desktop the float was hidden on; 0 when unknown.
    SpaceID homeSpace() const { return _homeSpace; }
    /// A control of the bar.
    QPushButton* control(Control which) const;
    /// The controls bar.
    FloatControlsBar* bar() const { return _bar; }
    /// The move handle.
    FloatMoveHandle* moveHandle() const { return _moveHandle; }
    /// The mark shown while paused.
    FloatPauseMark* pauseMark() const { return _pauseMark; }
    /// The mark shown while clicks pass through.
    FloatClickThroughMark* clickThroughMark() const { return _clickThroughMark; }
    /// True while the X server draws the picture itself, with no pixels through the client.
    bool serverPresents() const { return _surface != 0; }
    /// The float's state for scripts: kind, name, frame, flags, values and frames shown.
    QJsonObject describe() const;

  private:
    OVFloat(std::shared_ptr<OVSource> source, UserDefaults& defaults);
    void build(unsigned long long offset);
    QPushButton* makeControl(const QString& symbol, const QString& localizedTitle,
                             std::function<void(OVFloat&)> action);
    void windowWillClose();
    void applyShape();
    bool canBlend() const;
    void applyOpacity();
    void startPresenting();
    void updatePresentation();
    void stopPresenting();
    void followPointer();
    void changed();
    QSizeF contentSize() const;
    long long windowNumber() const;

    std::shared_ptr<OVSource> _source;
    UserDefaults& _defaults;
    QPointer<FloatPanel> _panel;
    std::shared_ptr<OVCapture> _capture;
    std::shared_ptr<OVLayer> _viewport;
    std::shared_ptr<OVLayer> _picture;
    QPointer<FloatControlsBar> _bar;
    QPointer<QPushButton> _closeButton, _pauseButton, _pinButton, _hideButton, _resetButton,
        _optionsButton;
    QPointer<FloatStatusLabel> _status;
    QPointer<FloatMoveHandle> _moveHandle;
    QPointer<FloatPauseMark> _pauseMark;
    QPointer<FloatClickThroughMark> _clickThroughMark;
    QPointer<QTimer> _pointerPoll;  ///< runs while clicks pass through and the float shows
    FloatZoom _zoom;
    bool _monitorsMagnification = false;
    bool _pinned = true;
    bool _allSpaces = true;
    double _opacity = 1;
    bool _clickThrough = false;
    bool _faded = false;
    /// The window the X server draws the picture in (see startPresenting); 0 while the picture
    /// comes to the client and Qt paints it.
    WindowID _surface = 0;
    QRect _surfaceGeometry;
    double _surfaceOpacity = 1;  ///< the share the server draws the picture at over black
    bool _paused = false;
    bool _hidden = true;
    bool _closed = false;
    bool _hovered = false;
    bool _translucent = true;
    QSizeF _userSize;
    QRectF _hiddenFrame;  ///< global, top-left origin
    DisplayID _homeDisplay = 0;
    SpaceID _homeSpace = 0;
    bool _pendingReveal = false;
    std::uint64_t _framesShown = 0;  ///< pictures handed to the float since it opened
    std::function<void()> _onChange;
    std::vector<int> _notificationTokens;
    int _spaceToken = 0;
    int _screensToken = 0;
};
