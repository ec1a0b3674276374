/*
 * Builds and runs one float: a panel whose canvas holds a viewport layer with the picture a
 * capture draws into, under the controls, marks and status line. Input, menu items and workspace
 * events arrive through closures holding the float weakly; they change a member, then run an
 * applier: applyWindow for window state, applyOpacity for fading, resize for picture and pan,
 * layoutControls for what lies on top. Either Qt paints the picture or the server draws it into
 * _surface, and a nonzero _surface selects the server path throughout. Hiding can be undone;
 * closing is final and removes the registrations.
 */
#include "floats/OVFloat.h"

#include "capture/OVApplicationCapture.h"
#include "capture/OVTrack.h"
#include "catalogue/Spaces.h"
#include "catalogue/WindowCatalogue.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "core/RegisteredDefaults.h"
#include "core/SourceGeometry.h"
#include "core/UserDefaults.h"
#include "core/ViewFactories.h"
#include "desktop/OVDesktopClient.h"
#include "floats/FloatCanvas.h"
#include "floats/FloatControlsBar.h"
#include "floats/FloatMagnifyMonitor.h"
#include "floats/FloatMoveHandle.h"
#include "floats/FloatPanel.h"
#include "floats/FloatStatusLabel.h"
#include "platform/Platform.h"

#include <QActionGroup>
#include <QCursor>
#include <QJsonArray>
#include <QMenu>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kControlSide = 22;
constexpr int kSymbolSide = 15;

/// A rectangle of a canvas of height `h` flipped between y upward and y downward.
QRectF Flipped(const QRectF& rect, double h) {
    // In a canvas 100 high, a rectangle at y 10 with height 20 comes out at y 70. Flipping it
    // again gives the first one back.
    return QRectF(rect.x(), h - rect.y() - rect.height(), rect.width(), rect.height());
}

/// Visible frames of the platform's screens, global with a top-left origin.
std::vector<QRectF> VisibleScreenFrames(const std::vector<ScreenInfo>& screens) {
    std::vector<QRectF> frames;
    for (const ScreenInfo& screen : screens) {
        frames.push_back(QuartzFromAppKit(screen.visibleFrame, screens));
    }
    return frames;
}

}  // namespace

// Construction takes two steps because weak_from_this() is empty inside a constructor: a
// shared_ptr must own the float before build() hands weak references to its closures.
std::shared_ptr<OVFloat> OVFloat::make(std::shared_ptr<OVSource> source, unsigned long long offset,
                                       UserDefaults& defaults) {
    std::shared_ptr<OVFloat> made(new OVFloat(std::move(source), defaults));
    made->build(offset);
    return made;
}

// The settings give only the starting values. Pinning, desktops and opacity are later changed on
// these members alone, so one float's choices do not become the defaults of the next.
OVFloat::OVFloat(std::shared_ptr<OVSource> source, UserDefaults& defaults)
    : _source(std::move(source)), _defaults(defaults) {
    _pinned = SettingFlag(_defaults, kPinnedKey);
    _allSpaces = SettingFlag(_defaults, kSpacesKey);
    _opacity = SettingReal(_defaults, kOpacityKey);
}

// Runs once, straight after construction. The panel comes before the layers and the layers before
// the capture, which is given _picture. The controls must all exist before resize() is called,
// because it ends in layoutControls(), which uses them without checking for null.
void OVFloat::build(unsigned long long offset) {
    const QSizeF content = contentSize();
    const std::vector<ScreenInfo> screens = CurrentPlatform().windowServer().screens();
    const QRectF visible = screens.empty() ? QRectF() : screens.front().visibleFrame;
    const QSizeF size = FloatInitialSize(content);
    const QPointF origin = FloatInitialOrigin(SettingInteger(_defaults, kPlacementKey), visible,
                                              size, FloatCascadeShift(offset));
    // The origin was worked out in the coordinates of the platform's screens, with y upward; the
    // panel's geometry needs a top-left origin, hence the conversion.
    const QRectF frame = QuartzFromAppKit(QRectF(origin, size), screens);

    _translucent = CurrentPlatform().panels().compositorActive();
    _panel = new FloatPanel(_pinned, _translucent);
    _panel->setWindowTitle(_source->name());
    _panel->setContentAspectRatio(size.width() / size.height());
    const QSizeF minimum = FloatMinimumSize(content);
    _panel->setUserMinimumSize(minimum);
    _panel->setGeometry(frame.toRect());

    FloatCanvas* canvas = _panel->canvas();
    canvas->setCornerRadius(SettingReal(_defaults, kRadiusKey));
    canvas->setOpaqueContent(_opacity >= 1);
    // The viewport fills the canvas and clips; the picture inside it is what zoom and pan scale
    // and move. The black ground shows wherever the picture does not reach. Controls are widgets
    // outside these layers, so the viewport's opacity leaves them alone.
    _viewport = OVLayer::make();
    _viewport->setBackgroundColor(Qt::black);
    _viewport->setOpacity(_opacity);
    _viewport->setMasksToBounds(true);
    _picture = OVLayer::make();
    _viewport->addSublayer(_picture);
    canvas->layer()->addSublayer(_viewport);

    if (_source->kind() == OVSourceKind::Application) {
        _capture = OVApplicationCapture::make(_source, _picture);
    } else {
        _capture = OVCapture::make(_source, _picture);
    }
    if (_capture->spaceMode()) {
        OVDesktopClient::attach(_capture);  // a desktop is composed from its windows
    }
    _capture->setFps(SettingInteger(_defaults, kFpsKey));
    _capture->setKeepsRendering(SettingFlag(_defaults, kKeepRenderingKey));

    // The float owns the capture and the panel's life ends with the float, so a shared pointer in
    // their closures would form a cycle and the float would never be destroyed. Each closure locks
    // the weak one and does nothing once the float is gone.
    std::weak_ptr<OVFloat> weak = weak_from_this();
    canvas->resized = [weak] {
        if (auto self = weak.lock()) {
            self->resize();
            self->applyShape();  // the shape follows the size only; zoom and pan leave it
        }
    };
    canvas->hover = [weak](bool hovered) {
        if (auto self = weak.lock()) {
            self->hover(hovered);
        }
    };
    // The step is relative to the present scale: at scale 2, an m of 0.1 asks for 2.2.
    canvas->magnify = [weak](double m, QPointF point) {
        if (auto self = weak.lock()) {
            self->zoomTo(self->_zoom.scale * (1 + m), point);
        }
    };
    // The result tells the canvas whether the float took the pan; a float that is gone answers
    // false.
    canvas->pan = [weak](double dx, double dy) {
        auto self = weak.lock();
        return self && self->panBy(dx, dy);
    };
    AttachMagnifyMonitor();
    // Pairs the attach above with a single detach, done either on closing or in the destructor,
    // whichever comes first.
    _monitorsMagnification = true;

    _capture->report = [weak](const QString& text) {
        if (auto self = weak.lock()) {
            self->error(text);
        }
    };
    // Feeds the count in describe(). FloatStatistics::watch() wraps this closure and calls it
    // first, so whoever replaces it must go on calling the old one.
    _capture->frameShown = [weak](double, double) {
        if (auto self = weak.lock()) {
            ++self->_framesShown;
        }
    };

    // The bar must exist before the first makeControl(), which parents each button to it and adds
    // them in the order of these calls.
    _bar = new FloatControlsBar(canvas);
    _closeButton = makeControl(QStringLiteral("xmark"), T(QStringLiteral("Close")),
                               [](OVFloat& f) { f.close(); });
    _closeButton->setObjectName(QStringLiteral("float-close"));
    _pauseButton = makeControl(QStringLiteral("pause.fill"), T(QStringLiteral("Pause / Resume")),
                               [](OVFloat& f) { f.togglePause(); });
    _pinButton = makeControl(_pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
                             T(QStringLiteral("Always on top")), [](OVFloat& f) { f.pin(); });
    _hideButton = makeControl(QStringLiteral("eye.slash"), T(QStringLiteral("Hide float")),
                              [](OVFloat& f) { f.hide(); });
    _resetButton = makeControl(QStringLiteral("arrow.counterclockwise"),
                               T(QStringLiteral("Reset zoom")), [](OVFloat& f) { f.resetZoom(); });
    _resetButton->hide();
    // The button is looked up at the click, since _optionsButton is not yet assigned while this
    // closure is being made.
    _optionsButton =
        makeControl(QStringLiteral("ellipsis.circle"), T(QStringLiteral("Float settings")),
                    [](OVFloat& f) { f.options(f._optionsButton); });

    _pauseMark = new FloatPauseMark(canvas);  // made first: below the status line and the bar
    _clickThroughMark = new FloatClickThroughMark(canvas);
    _status = new FloatStatusLabel(canvas);
    _moveHandle = new FloatMoveHandle(canvas);
    _moveHandle->hide();
    _bar->raise();

    _panel->closeRequested = [weak] {
        if (auto self = weak.lock()) {
            self->close();
        }
    };
    _panel->didEndLiveResize = [weak] {
        if (auto self = weak.lock()) {
            self->windowDidEndLiveResize();
        }
    };
    _panel->leftMouseDown = [weak] {
        if (auto self = weak.lock()) {
            FocusForFloatInteraction(self->_panel);
        }
    };

    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The tokens are kept because they are the only way to take these observers off again on
    // closing.
    _notificationTokens.push_back(
        center.addObserver(QStringLiteral("OVSourceSize"), _source.get(), [weak](const void*) {
            if (auto self = weak.lock()) {
                self->sourceResized();
            }
        }));
    _notificationTokens.push_back(
        center.addObserver(QStringLiteral("OVCornerRadius"), nullptr, [weak](const void*) {
            if (auto self = weak.lock()) {
                self->radius();
            }
        }));
    // For the two workspace tokens 0 stands for no observer; the code that removes them tests for
    // it.
    _spaceToken =
        CurrentPlatform().workspace().observe(WorkspaceEvent::ActiveSpaceDidChange, [weak] {
            if (auto self = weak.lock()) {
                self->spaceChanged();
            }
        });
    _screensToken =
        CurrentPlatform().workspace().observe(WorkspaceEvent::ScreenParametersDidChange, [weak] {
            if (auto self = weak.lock()) {
                self->screensChanged();
            }
        });

    // Read back from the panel, not from the computed size, because setGeometry() got whole
    // pixels. spaceChanged() compares the panel's size with this one, and a leftover fraction
    // would make it resize the panel on every desktop switch.
    _userSize = QSizeF(_panel->size());
    applyWindow();
    canvas->setGeometry(_panel->rect());
    // Comes before resize() so that layoutControls() already knows whether the controls need
    // masks. updatePresentation() is called once more after the capture has started, with the
    // final layer frames; without a surface or a track it simply returns.
    startPresenting();
    resize();
    _capture->start();
    updatePresentation();
}

// Each early return leaves _surface at 0, and that alone keeps the float on the path where Qt
// paints.
void OVFloat::startPresenting() {
    // The path the picture takes. A window's, a region's or a display's picture is drawn by the
    // window system straight into a window of the float (a surface), so no pixel of a frame
    // passes through here: the server already holds it, scaled. Qt paints the frames instead for
    // a desktop (composed here from its windows, a still look for those not shown), application
    // tiles (a stream per window, laid out here), a platform without surfaces (the simulated
    // one), a stream that cannot draw into the surface, and with OVPANE_PRESENT=client.
    if (_source->kind() == OVSourceKind::Application || _capture->spaceMode() ||
        qEnvironmentVariable("OVPANE_PRESENT") == QLatin1String("client")) {
        return;
    }
    // Qt draws the controls above that window, so each becomes a window of its own, shaped, inside
    // the canvas's window (which then has one too).
    std::vector<QWidget*> controls{_pauseMark, _clickThroughMark, _status, _moveHandle, _bar};
    // winId() makes the native windows exist at once. They have to be there before the surface,
    // which is to be stacked beneath them.
    for (QWidget* control : controls) {
        control->setAttribute(Qt::WA_NativeWindow);
        control->winId();
    }
    // Made last, in the canvas's window, and put below the controls.
    _surface = CurrentPlatform().panels().makePresentationSurface(WindowID(canvas()->winId()));
    // The platform gave no surface, so the controls lose the native attribute again and are drawn
    // as ordinary children of the canvas.
    if (_surface == 0) {
        for (QWidget* control : controls) {
            control->setAttribute(Qt::WA_NativeWindow, false);
        }
        return;
    }
    std::weak_ptr<OVFloat> weak = weak_from_this();
    // resize() moves the layers but does not place the surface itself. This hook carries a zoom, a
    // pan or a new size over to the server before the canvas is painted.
    canvas()->beforePaint = [weak] {
        if (auto self = weak.lock()) {
            self->updatePresentation();
        }
    };
    // With _surface now set, the opacity moves from the viewport to the window or the stream. This
    // also makes the first updatePresentation() call.
    applyOpacity();
}

// Works out where the picture lies and sends the track a complete description of it. It can be
// called at any time and as often as needed, and does nothing while Qt paints.
void OVFloat::updatePresentation() {
    FloatCanvas* c = canvas();
    const std::shared_ptr<OVTrack> track = _capture->track(0);
    if (_surface == 0 || c == nullptr || !track) {
        return;
    }
    // A layer's frame is relative to its parent, so the origins of the ancestors are added up. A
    // track at (5, 5) in a picture at (-100, -50), with the viewport at the origin, lies at (-95,
    // -45) in the canvas.
    QRectF frame = track->layer()->frame();
    for (auto layer = track->layer()->superlayer(); layer; layer = layer->superlayer()) {
        frame.translate(layer->frame().topLeft());
    }
    const double ratio = c->devicePixelRatioF();
    // The window lies where the picture does (zoom and pan move it; the canvas clips it), and the
    // stream draws only the crop into it.
    const QRect geometry = PresentationGeometry(frame, QRectF(0, 0, 1, 1), ratio);
    const QRectF source = CropContentsRect(track->inputSize(), track->crop());
    // Placing the window is a request to the platform, and this method runs before paints, so an
    // unchanged geometry sends nothing.
    if (geometry != _surfaceGeometry) {
        _surfaceGeometry = geometry;
        CurrentPlatform().panels().placePresentationSurface(_surface, geometry, QRegion());
    }
    // Set only when the track has no handler yet, so repeated calls do not replace it, while a
    // track that arrives without one gets its own.
    if (!track->presentationFailed) {
        std::weak_ptr<OVFloat> weak = weak_from_this();
        track->presentationFailed = [weak](MaybeError error) {
            auto self = weak.lock();
            if (!self || self->_surface == 0) {
                return;  // an answer to an earlier request, after the fall-back
            }
            qWarning("overpane: the picture cannot be drawn on the server, Qt paints it: %s",
                     qPrintable(error ? error->localizedDescription : QString()));
            // The surface has to go first: applyOpacity() and the layout under resize() choose
            // their path by _surface, and would otherwise still prepare for the server.
            self->stopPresenting();
            self->applyOpacity();
            self->resize();
        };
    }
    StreamPresentation presentation;
    // A picture scaled down to nothing has no area to draw into, so the stream is given window 0
    // in place of the surface.
    presentation.window = geometry.isEmpty() ? 0 : _surface;
    presentation.size = geometry.size();
    presentation.source = source;
    presentation.opacity = _surfaceOpacity;
    if (_translucent) {
        // The compositor blends the corners the server cuts, antialiased as Qt cuts its own;
        // without one the panel's shape cuts them.
        presentation.cornerRadius = c->cornerRadius() * ratio;
        // The clip is the canvas seen from the surface's own corner. With the picture at (-200,
        // -100), a canvas of 400 by 300 and a ratio of 1, it starts at (200, 100) and measures 400
        // by 300. The rounding therefore stays at the float's corners, not at those of the zoomed
        // picture.
        presentation.clip = QRect(-geometry.topLeft(), (QSizeF(c->size()) * ratio).toSize());
    }
    track->present(presentation);
}

// Ends drawing on the server. The stream gets an empty presentation before its window is
// destroyed, so it is not left pointed at a window that has gone. A second call finds _surface at
// 0 and returns. A float that stays open needs applyOpacity() and resize() afterwards.
void OVFloat::stopPresenting() {
    if (_surface == 0) {
        return;
    }
    if (const std::shared_ptr<OVTrack> track = _capture->track(0)) {
        track->present(StreamPresentation{});
    }
    // The destructor comes through here too, and by then the platform may already have been taken
    // down.
    if (HasCurrentPlatform()) {
        CurrentPlatform().panels().destroyPresentationSurface(_surface);
    }
    // From here on layoutControls() adds no masks, so those cleared below do not come back with
    // the next layout.
    _surface = 0;
    _surfaceGeometry = QRect();
    _surfaceOpacity = 1;
    // The controls stay windows of their own, drawn whole again.
    for (QWidget* control :
         {static_cast<QWidget*>(_bar), static_cast<QWidget*>(_pauseMark),
          static_cast<QWidget*>(_clickThroughMark), static_cast<QWidget*>(_moveHandle)}) {
        // The status line is missing from this list because layoutControls() never gives it a
        // mask.
        if (control != nullptr) {
            control->clearMask();
        }
    }
}

// A float dropped without close() is torn down here; after close() that work is done and only the
// panel remains. changed() must not be called from here, as shared_from_this() throws once the
// last owner has gone.
OVFloat::~OVFloat() {
    if (!_closed) {
        stopPresenting();
    }
    if (_monitorsMagnification) {
        DetachMagnifyMonitor(windowNumber());
        _monitorsMagnification = false;
    }
    if (!_closed) {
        for (int token : _notificationTokens) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        if (_spaceToken != 0 && HasCurrentPlatform()) {
            CurrentPlatform().workspace().removeObserver(_spaceToken);
        }
        if (_screensToken != 0 && HasCurrentPlatform()) {
            CurrentPlatform().workspace().removeObserver(_screensToken);
        }
        _capture->stop();
    }
    _capture->report = nullptr;
    if (_panel) {
        // The panel may be inside one of its own event handlers right now.
        _panel->hide();
        _panel->deleteLater();
    }
}

// The action receives the float as an argument and does not capture it. The lock taken at the
// click keeps the float alive until the action returns, even when the action closes it and the
// owner drops its reference.
QPushButton* OVFloat::makeControl(const QString& symbol, const QString& title,
                                  std::function<void(OVFloat&)> action) {
    auto* button = new QPushButton(_bar);
    button->setIcon(TintedSymbol(symbol, Qt::white));
    button->setIconSize(QSize(kSymbolSide, kSymbolSide));
    button->setFixedSize(kControlSide, kControlSide);
    button->setFlat(true);
    // A click on a control must not pull the keyboard focus to the button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; border-radius: 5px; }"
                       "QPushButton:hover { background: rgba(255, 255, 255, 40); }"
                       "QPushButton:pressed { background: rgba(255, 255, 255, 80); }"));
    button->setToolTip(title);
    button->setAccessibleName(title);
    std::weak_ptr<OVFloat> weak = weak_from_this();
    QObject::connect(button, &QPushButton::clicked, button, [weak, action] {
        if (auto self = weak.lock()) {
            action(*self);
        }
    });
    _bar->addButton(button);
    return button;
}

// Null once the panel is gone, which is why the layout methods test the result before using it.
FloatCanvas* OVFloat::canvas() const {
    return _panel ? _panel->canvas() : nullptr;
}

QSizeF OVFloat::contentSize() const {
    return FloatContentSize(_source->size(), _source->crop());
}

long long OVFloat::windowNumber() const {
    return _panel ? _panel->windowNumber() : 0;
}

QString OVFloat::status() const {
    return _status ? _status->text() : QString();
}

QPushButton* OVFloat::control(Control which) const {
    switch (which) {
        case Control::Close:
            return _closeButton;
        case Control::Pause:
            return _pauseButton;
        case Control::Pin:
            return _pinButton;
        case Control::Hide:
            return _hideButton;
        case Control::Reset:
            return _resetButton;
        case Control::Options:
            return _optionsButton;
    }
    return nullptr;
}

void OVFloat::changed() {
    if (_onChange) {
        // The owner may drop its last reference to this float while it is told.
        auto keep = shared_from_this();
        // Runs a copy, because the callee may replace _onChange, and the closure being executed
        // would be destroyed under it.
        auto onChange = _onChange;
        onChange();
    }
}

// Sends the state kept in the members to the native window. It can be repeated, and show() does so
// after the window has been mapped again. Click-through is only turned on here; turning it off is
// left to setClickThrough().
void OVFloat::applyWindow() {
    if (!_panel) {
        return;
    }
    _panel->setPinned(_pinned);
    CurrentPlatform().panels().setOnAllDesktops(WindowID(_panel->winId()), _allSpaces);
    if (_clickThrough) {
        CurrentPlatform().panels().setClickThrough(WindowID(_panel->winId()), true);
    }
    if (_pinButton) {
        _pinButton->setIcon(
            TintedSymbol(_pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), Qt::white));
    }
}

void OVFloat::pin() {
    _pinned = !_pinned;
    applyWindow();
}

void OVFloat::toggleSpaces() {
    _allSpaces = !_allSpaces;
    applyWindow();
}

void OVFloat::toggleKeep() {
    _capture->setKeepsRendering(!_capture->keepsRendering());
}

void OVFloat::setRate(long long fps) {
    _capture->setFps(fps);
}

// The value is limited to 20 to 100 percent: 50 gives 0.5, and 0 gives 0.2, so the choice cannot
// make the picture disappear.
void OVFloat::setOpacity(long long percent) {
    _opacity = std::clamp(double(percent) / 100.0, 0.2, 1.0);
    applyOpacity();
}

// A faded float shows a quarter of its opacity, so 0.8 becomes 0.2, while _opacity keeps the
// user's choice. On the server path the value goes to the window when a compositor blends, else to
// the stream. The other of the two and the viewport are set to 1 there, or the opacity would count
// twice.
void OVFloat::applyOpacity() {
    // Over a click-through float the user looks at what they are about to click.
    const double shown = _faded ? _opacity / 4 : _opacity;
    if (_surface != 0 && _panel) {
        // The server draws the picture. A compositing manager blends the whole window; without
        // one the server draws the picture towards black, as Qt does on its own path.
        const bool blends = _translucent;
        _panel->setWindowOpacity(blends ? shown : 1);
        _surfaceOpacity = blends ? 1 : shown;
        _viewport->setOpacity(1);
        if (FloatCanvas* c = canvas()) {
            c->setOpaqueContent(true);
        }
        updatePresentation();
        return;
    }
    _viewport->setOpacity(shown);
    if (FloatCanvas* c = canvas()) {
        c->setOpaqueContent(shown >= 1);
    }
}

// An unchanged value returns early, so the owner hears only of real changes.
void OVFloat::setClickThrough(bool through) {
    if (_closed || through == _clickThrough || !_panel) {
        return;
    }
    _clickThrough = through;
    CurrentPlatform().panels().setClickThrough(WindowID(_panel->winId()), through);
    if (through) {
        hover(false);  // no leave event comes once the pointer's input passes through
        if (!_pointerPoll) {
            // Input passing through brings no enter or leave events: the pointer is asked.
            _pointerPoll = new QTimer(_panel);
            _pointerPoll->setInterval(100);
            std::weak_ptr<OVFloat> weak = weak_from_this();
            QObject::connect(_pointerPoll, &QTimer::timeout, _panel, [weak] {
                if (auto self = weak.lock()) {
                    self->followPointer();
                }
            });
        }
        // A hidden float has nothing to follow; show() starts the timer when the float comes back.
        if (!_hidden) {
            _pointerPoll->start();
        }
        // The pointer may be over the float already; asking now fades it without waiting for the
        // first tick.
        followPointer();
    } else {
        if (_pointerPoll) {
            _pointerPoll->stop();
        }
        // The poll has stopped, so no later tick would take the fade back.
        _faded = false;
        applyOpacity();
    }
    layoutControls();  // the mark
    changed();
}

// Ticks ten times a second while click-through is on, but touches the opacity only when the
// pointer crosses the float's edge. hide() calls it after setting _hidden, which makes the answer
// false and so ends the fade.
void OVFloat::followPointer() {
    const bool over = _clickThrough && !_hidden && _panel && _panel->isVisible() &&
                      _panel->frameGeometry().contains(QCursor::pos());
    if (over != _faded) {
        _faded = over;
        applyOpacity();
    }
}

// Application floats are refused because they lay out tiles and have no single source size to take
// a share of. If no screen shows the float, it keeps its frame.
void OVFloat::quickSize(FloatQuickSize size) {
    if (!_panel || _closed || _source->kind() == OVSourceKind::Application) {
        return;
    }
    const QSizeF content = contentSize();
    const std::vector<ScreenInfo> screens = CurrentPlatform().windowServer().screens();
    const QRectF frame(_panel->frameGeometry());
    const std::optional<ScreenInfo> screen = ScreenShowingMost(frame, screens);
    if (!screen) {
        return;
    }
    const QRectF target = FloatQuickSizeFrame(frame, content, FloatQuickSizeFactor(size),
                                              QuartzFromAppKit(screen->visibleFrame, screens),
                                              FloatMinimumSize(content));
    _panel->setGeometry(target.toRect());
    // A quick size counts as the user's choice; without this, the next desktop switch would set
    // the old size again.
    _userSize = QSizeF(_panel->size());
}

// Puts the float at a frame given from outside. A frame with less than half its area on the
// screens is first moved onto the nearest one; an empty frame is ignored.
void OVFloat::placeAt(const QRectF& frame) {
    if (!_panel || _closed || frame.isEmpty()) {
        return;
    }
    QRectF target = frame;
    if (const auto onScreen = FloatFrameOnScreensChange(
            frame, VisibleScreenFrames(CurrentPlatform().windowServer().screens()))) {
        target = *onScreen;
    }
    _panel->setGeometry(target.toRect());
    _userSize = QSizeF(_panel->size());
    // show() goes back to _hiddenFrame, so a float placed while hidden must have it replaced or it
    // would reappear at its old place.
    _hiddenFrame = _hidden ? QRectF(_panel->frameGeometry()) : _hiddenFrame;
}

// Refuses anything not finite: std::clamp() passes NaN through, and it would spread into the layer
// frames. A finite scale is held between 0.1 and 10, so 25 becomes 10.
void OVFloat::setZoom(const FloatZoom& zoom) {
    if (!std::isfinite(zoom.scale) || !std::isfinite(zoom.offset.x()) ||
        !std::isfinite(zoom.offset.y())) {
        return;
    }
    _zoom.scale = std::clamp(zoom.scale, 0.1, 10.0);
    _zoom.offset = zoom.offset;
    resize();  // clamps the pan to what the picture allows
}

// The shape has to be cut again as well, because without a compositor the panel's mask is made
// from the radius.
void OVFloat::radius() {
    if (FloatCanvas* c = canvas()) {
        c->setCornerRadius(SettingReal(_defaults, kRadiusKey));
        applyShape();
    }
}

void OVFloat::sourceResized() {
    // The panel keeps its size, but a drag of an edge must be able to take the bars away: the
    // aspect kept on resizing follows the picture's new aspect.
    const QSizeF content = contentSize();
    // An empty size would mean dividing by zero. Application floats are left out because resize()
    // treats their content as filling the canvas, whatever its shape.
    if (_panel && content.width() > 0 && content.height() > 0 &&
        _source->kind() != OVSourceKind::Application) {
        _panel->setContentAspectRatio(content.width() / content.height());
        _panel->setUserMinimumSize(FloatMinimumSize(content));
    }
    resize();
}

// hover() and show() refresh _translucent from this answer, since the compositor can come and go
// during the float's life.
bool OVFloat::canBlend() const {
    // A window made without an alpha channel stays opaque even once a compositor runs.
    return _panel && _panel->hasAlpha() && CurrentPlatform().panels().compositorActive();
}

// The mask is a fixed region cut for the present size and radius, so this must run after a change
// of size, radius or _translucent; an old mask would cut a larger panel short.
void OVFloat::applyShape() {
    FloatCanvas* c = canvas();
    if (c == nullptr) {
        return;
    }
    c->setTranslucent(_translucent);
    const double r = c->cornerRadius();
    if (_translucent || r <= 0) {
        _panel->clearMask();
        return;
    }
    // Without a compositor the corners can only be cut by the window's shape.
    QPainterPath path;
    path.addRoundedRect(QRectF(_panel->rect()), r, r);
    _panel->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Places the picture from _zoom and the canvas size and ends with the controls. Code that changes
// _zoom calls this afterwards and needs no layout call of its own. An empty canvas is left as it
// is.
void OVFloat::resize() {
    FloatCanvas* c = canvas();
    if (c == nullptr) {
        return;
    }
    const QRectF bounds(QPointF(0, 0), QSizeF(c->size()));
    if (bounds.isEmpty()) {
        return;
    }
    // Application tiles, and sources whose size is not known, count as filling the canvas, so the
    // pan is limited as for a picture without bars.
    QSizeF content = contentSize();
    if (content.width() <= 0 || content.height() <= 0 ||
        _source->kind() == OVSourceKind::Application) {
        content = bounds.size();
    }
    // The limited pan is stored back, so _zoom does not keep an offset that a smaller canvas or
    // another content shape has ruled out.
    _zoom = FloatClampPan(_zoom, content, bounds.size());
    _viewport->setFrame(bounds);
    // The offset is a share of the canvas counted from its middle with y upward, hence the minus.
    // In a canvas of 400 by 300, an offset of (0.25, 0.25) puts the centre at (300, 75); at scale
    // 2 the picture is 800 by 600 and starts at (-100, -225).
    const QPointF centre((_zoom.offset.x() + 0.5) * bounds.width(),
                         (0.5 - _zoom.offset.y()) * bounds.height());
    const QSizeF scaled = bounds.size() * _zoom.scale;
    _picture->setFrame(QRectF(centre - QPointF(scaled.width() / 2, scaled.height() / 2), scaled));
    // Follows the new frame, because the capture's layers lie inside _picture.
    _capture->layout();
    layoutControls();
    // Above scale 1 the canvas is set to pan its content, so the move handle appears as a place to
    // drag the float itself. At 1 or below it is hidden.
    const bool zoomedIn = _zoom.scale > 1;
    c->setPansContent(zoomedIn);
    _moveHandle->setVisible(zoomedIn);
    if (zoomedIn) {
        _moveHandle->setGeometry(Flipped(FloatMoveHandleFrame(bounds), bounds.height()).toRect());
        _moveHandle->raise();
    }
}

// Shows and places what lies over the picture, going by _hovered, _paused, _clickThrough, the zoom
// scale and the status text. Whoever changes one of these must call it. The frames are worked out
// with y upward and flipped for Qt.
void OVFloat::layoutControls() {
    FloatCanvas* c = canvas();
    if (c == nullptr) {
        return;
    }
    const QRectF bounds(QPointF(0, 0), QSizeF(c->size()));
    const bool statusShown = !_status->text().isEmpty();
    const FloatControlsLayout layout = FloatLayoutControls(bounds, statusShown, _zoom.scale);
    // Which buttons show is settled first, before the bar's frame is worked out from
    // buttonsWidth(). makeOptionsMenu() later reads these flags to offer what did not fit.
    _closeButton->setVisible(layout.close);
    _pauseButton->setVisible(layout.pause);
    _pinButton->setVisible(layout.pin);
    _hideButton->setVisible(layout.hide);
    _resetButton->setVisible(layout.reset);
    _optionsButton->setVisible(layout.options);
    const QRectF bar = FloatBarFrame(bounds, layout, _bar->buttonsWidth());
    _bar->setGeometry(Flipped(bar, bounds.height()).toRect());
    // A status text keeps the bar up even without the pointer, so the controls are at hand while
    // an error shows.
    _bar->setVisible(_hovered || statusShown);
    _status->setVisible(statusShown);
    if (statusShown) {
        // The text's height depends on the width the layout gives it, so a function is passed in
        // place of a fixed height.
        const QRectF frame = FloatStatusFrame(
            bounds, layout, bar, [this](double width) { return _status->textHeight(width); });
        _status->setGeometry(Flipped(frame, bounds.height()).toRect());
    }
    _pauseMark->setGeometry(Flipped(FloatPauseMarkFrame(bounds), bounds.height()).toRect());
    _pauseMark->setVisible(_paused);
    // The place of this mark depends on _paused too, so pausing has to lay out both marks.
    _clickThroughMark->setGeometry(
        Flipped(FloatClickThroughMarkFrame(bounds, _paused), bounds.height()).toRect());
    _clickThroughMark->setVisible(_clickThrough);
    _bar->raise();
    if (_surface != 0) {
        // Windows of their own over the picture window: only their own shapes show.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(_bar->rect()), 8, 8);
        // A mask does not grow with its widget; it is cut again from the present size at each
        // layout.
        _bar->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
        for (QWidget* disc :
             std::initializer_list<QWidget*>{_pauseMark, _clickThroughMark, _moveHandle}) {
            disc->setMask(QRegion(disc->rect(), QRegion::Ellipse));
        }
    }
}

// Besides real enter and leave events, hide() and setClickThrough() call this with false, because
// no leave event can be counted on there. The compositor is looked at only on entering.
void OVFloat::hover(bool hovered) {
    TrackExternalMagnify(_panel, hovered);
    _hovered = hovered;
    if (hovered) {
        // A compositing manager may have started or stopped since the float was shown.
        const bool translucent = canBlend();
        // _translucent decides both how the corners are cut and where the opacity goes, so a
        // change has to redo both.
        if (translucent != _translucent) {
            _translucent = translucent;
            applyShape();
            applyOpacity();
        }
    }
    layoutControls();
}

// An empty text clears the line. A repeated text is ignored, so a capture reporting the same
// trouble again causes no new layout. The close button carries the text as its accessible
// description too, for assistive tools.
void OVFloat::error(const QString& text) {
    if (!_status || _status->text() == text) {
        return;
    }
    _status->setText(text);
    _closeButton->setAccessibleDescription(text);
    layoutControls();
}

// The point, in canvas coordinates, is the one the zoom works around. A result equal to the
// present zoom causes no layout.
void OVFloat::zoomTo(double scale, const QPointF& point) {
    FloatCanvas* c = canvas();
    if (c == nullptr) {
        return;
    }
    const FloatZoom zoomed =
        FloatZoomTo(_zoom, scale, point, QRectF(QPointF(0, 0), QSizeF(c->size())));
    if (zoomed == _zoom) {
        return;
    }
    _zoom = zoomed;
    resize();
}

// The offset is cleared first, so zooming about the middle leaves the picture centred. At scale 1
// zoomTo() would find nothing to change and return without a layout, which is why that case calls
// resize() itself.
void OVFloat::resetZoom() {
    _zoom.offset = QPointF();
    FloatCanvas* c = canvas();
    if (c != nullptr && _zoom.scale != 1) {
        zoomTo(1, QPointF(c->width() / 2.0, c->height() / 2.0));  // fits and lays out
    } else {
        resize();
    }
}

bool OVFloat::panBy(double dx, double dy) {
    FloatCanvas* c = canvas();
    if (c == nullptr) {
        return false;
    }
    const auto panned = FloatPanBy(_zoom, dx, dy, QSizeF(c->size()));
    if (!panned) {
        return false;
    }
    _zoom = *panned;
    resize();
    return true;
}

// A float waiting for its home desktop still has its panel off screen, so this is false for it
// even right after show().
bool OVFloat::visibleOnActiveDesktop() const {
    return _panel && _panel->isVisible() && !_closed;
}

void OVFloat::makeKey() {
    if (_panel) {
        _panel->makeKeyWindow();
    }
}

// Notes where the float is before taking it off screen, since show() needs the frame, the size and
// the desktop to bring it back.
void OVFloat::hide() {
    if (_closed || _hidden) {
        return;
    }
    // A waiting float has been off screen since it was last hidden, so what was noted then still
    // holds and must not be overwritten.
    if (!_pendingReveal) {
        _hiddenFrame = QRectF(_panel->frameGeometry());
        _userSize = _hiddenFrame.size();
        // 0 means that no home desktop is known, and show() then does not wait for one. It stays 0
        // for a float on all desktops and for a window reported on none or on several.
        _homeSpace = 0;
        if (!_allSpaces) {
            const std::vector<ScreenInfo> screens = CurrentPlatform().windowServer().screens();
            const std::optional<ScreenInfo> home = ScreenShowingMost(_hiddenFrame, screens);
            _homeDisplay = home ? ScreenID(*home) : 0;
            const std::vector<SpaceID> spaces = WindowSpaces(WindowID(_panel->winId()));
            if (spaces.size() == 1) {
                _homeSpace = spaces.front();
            }
        }
    }
    if (OVFloatPinchRoute* route = WindowlessPinch()) {
        route->forgetWindow(windowNumber());
    }
    _pendingReveal = false;
    // Set before followPointer() below, which reads it to end the fade.
    _hidden = true;
    hover(false);
    if (_pointerPoll) {
        _pointerPoll->stop();
    }
    followPointer();
    _panel->hide();
    changed();
}

// A float on screen only comes to the front. A hidden one whose home desktop is not in front
// becomes pending, and spaceChanged() calls this again on each switch. Otherwise the panel is
// shown and then put back at its frame.
void OVFloat::show() {
    if (_closed) {
        return;
    }
    if (!_hidden && !_pendingReveal) {
        _panel->orderFrontRegardless();
        return;
    }
    // A waiting float was already reported when its wait began, so the owner is told only when the
    // float leaves the hidden state.
    const bool wasHidden = _hidden;
    _hidden = false;
    if (!_allSpaces && _homeSpace != 0) {
        const bool displayActive = ScreenForID(_homeDisplay).has_value();
        const FloatRevealDecision decision =
            FloatRevealOnShow(_allSpaces, _homeSpace, CurrentSpace(_homeDisplay), displayActive,
                              OVSpaceIdentifiers(_homeDisplay));
        if (decision == FloatRevealDecision::WaitForDesktop) {
            _pendingReveal = true;
            // No longer hidden, though not yet on screen: the owner's lists must say so now.
            if (wasHidden) {
                changed();
            }
            return;
        }
    }
    _pendingReveal = false;
    // The compositor may have started or stopped while the float was away; applyShape() below cuts
    // the corners by this answer.
    _translucent = canBlend();
    _panel->orderFrontRegardless();
    // The window manager reads the desktop when the window is mapped again.
    applyWindow();
    // An empty frame means none was noted, so the panel's present size becomes the user's.
    // Otherwise the noted frame is used if it still meets a screen.
    if (_hiddenFrame.isEmpty()) {
        _userSize = QSizeF(_panel->size());
    } else {
        const auto target =
            FloatFrameOnShow(_hiddenFrame, QRectF(_panel->frameGeometry()), _userSize,
                             VisibleScreenFrames(CurrentPlatform().windowServer().screens()));
        if (target) {
            _panel->setGeometry(target->toRect());
        }
    }
    applyShape();
    // hide() stopped the poll, and nothing else would start it again.
    if (_clickThrough && _pointerPoll) {
        _pointerPoll->start();
    }
    if (wasHidden) {
        changed();
    }
}

// A pending float tries again and may go on waiting. One on screen gets the user's size back if
// something else changed it. During an edge drag it is left alone, because _userSize follows only
// when the drag ends.
void OVFloat::spaceChanged() {
    if (_hidden || _closed) {
        return;
    }
    if (_pendingReveal) {
        show();
        return;
    }
    if (!_panel->inLiveResize() && QSizeF(_panel->size()) != _userSize) {
        _panel->resize(_userSize.toSize());
    }
}

// Hidden and waiting floats are skipped, as show() checks their frame against the screens of that
// moment.
void OVFloat::screensChanged() {
    if (_hidden || _closed || _pendingReveal) {
        return;
    }
    // A float left on a monitor that went away comes onto one that remains.
    const auto target =
        FloatFrameOnScreensChange(QRectF(_panel->frameGeometry()),
                                  VisibleScreenFrames(CurrentPlatform().windowServer().screens()));
    if (target) {
        _panel->setGeometry(target->toRect());
    }
}

void OVFloat::windowDidEndLiveResize() {
    if (_panel) {
        _userSize = QSizeF(_panel->size());
    }
}

void OVFloat::togglePause() {
    if (_closed) {
        return;
    }
    _paused = !_paused;
    if (_paused) {
        _capture->stop();  // the last picture stays
    } else {
        // Cleared before the start, so a message the capture reports while starting is not wiped
        // out.
        error(QString());
        _capture->start();
        updatePresentation();  // a new stream: it draws into the window from its first frame
    }
    _pauseButton->setIcon(TintedSymbol(
        _paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"), Qt::white));
    layoutControls();  // the pause mark
    changed();
}

void OVFloat::close() {
    if (_closed) {
        return;
    }
    // The owner may let go of the float in changed(); this holds it until the method has returned.
    auto keep = shared_from_this();
    _panel->hide();
    windowWillClose();
}

// Final teardown, entered through close(). _closed is raised first, so show(), hide() or
// togglePause() called meanwhile return at once. The owner is told last, when the registrations
// are gone. The panel lives on until the destructor, so its window number can still be used here.
void OVFloat::windowWillClose() {
    _closed = true;
    stopPresenting();
    _panel->markFloatClosed();
    if (_monitorsMagnification) {
        DetachMagnifyMonitor(windowNumber());
        _monitorsMagnification = false;
    }
    for (int token : _notificationTokens) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
    _notificationTokens.clear();
    if (_spaceToken != 0) {
        CurrentPlatform().workspace().removeObserver(_spaceToken);
        _spaceToken = 0;
    }
    if (_screensToken != 0) {
        CurrentPlatform().workspace().removeObserver(_screensToken);
        _screensToken = 0;
    }
    _capture->stop();
    if (_pointerPoll) {
        _pointerPoll->stop();
    }
    changed();
}

// popup() returns at once, so no caller is left to delete the menu and it does so itself on
// closing.
void OVFloat::options(QWidget* sender) {
    if (sender == nullptr || _closed) {
        return;
    }
    QMenu* menu = makeOptionsMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

// Returns a menu without a parent, which the caller has to dispose of. Its items show the state at
// this moment, while their actions work on the float as it is when they are chosen.
QMenu* OVFloat::makeOptionsMenu() {
    FloatMenuState state;
    state.pinned = _pinned;
    state.allSpaces = _allSpaces;
    // isHidden() is true only for a button hidden itself. isVisible() would be false for all of
    // them whenever the bar is hidden, and the menu would repeat buttons the bar has room for.
    state.hideShown = !_hideButton->isHidden();
    state.pauseShown = !_pauseButton->isHidden();
    state.closeShown = !_closeButton->isHidden();
    state.zoomScale = _zoom.scale;
    state.displaySource = _source->kind() == OVSourceKind::Display;
    state.keepRendering = _capture->keepsRendering();
    state.clickThrough = _clickThrough;
    state.quickSizes = _source->kind() != OVSourceKind::Application && !contentSize().isEmpty();
    state.fps = _capture->fps();
    state.opacity = _opacity;

    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("float-options"));
    // Keyed by title: the first item naming a submenu creates it at that place in the menu, and
    // later ones join it.
    std::map<QString, QMenu*> submenus;
    std::weak_ptr<OVFloat> weak = weak_from_this();
    for (const FloatMenuItem& item : FloatOptionsMenu(state)) {
        QMenu* into = menu;
        if (!item.submenu.isEmpty()) {
            auto& sub = submenus[item.submenu];
            if (sub == nullptr) {
                sub = menu->addMenu(item.submenu);
            }
            into = sub;
        }
        QAction* action = into->addAction(item.title);
        // Only a ticked item is made checkable, and that comes first because an action must be
        // checkable to be checked.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setEnabled(item.enabled);
        QObject::connect(action, &QAction::triggered, menu, [weak, item] {
            auto self = weak.lock();
            if (!self || self->_closed) {
                return;
            }
            using A = FloatMenuItem::Action;
            switch (item.action) {
                case A::Pin:
                    self->pin();
                    break;
                case A::ToggleSpaces:
                    self->toggleSpaces();
                    break;
                case A::Hide:
                    self->hide();
                    break;
                case A::TogglePause:
                    self->togglePause();
                    break;
                case A::Close:
                    self->close();
                    break;
                case A::ResetZoom:
                    self->resetZoom();
                    break;
                case A::ToggleKeep:
                    self->toggleKeep();
                    break;
                case A::ToggleClickThrough:
                    // Reads the float and not the menu's snapshot, since the state may have
                    // changed while the menu was open.
                    self->setClickThrough(!self->_clickThrough);
                    break;
                case A::QuickSize:
                    self->quickSize(static_cast<FloatQuickSize>(item.tag));
                    break;
                case A::SetRate:
                    self->setRate(item.tag);
                    break;
                case A::SetOpacity:
                    self->setOpacity(item.tag);
                    break;
            }
        });
    }
    return menu;
}

// Collects the state as JSON without changing it. The keys sourceWindow, frame, window, tiles and
// radius are left out when there is nothing behind them, so a reader must allow for their absence.
QJsonObject OVFloat::describe() const {
    QJsonObject object;
    object[QStringLiteral("kind")] = qint64(_source->kind());
    object[QStringLiteral("name")] = _source->name();
    if (const auto window = _source->window()) {
        object[QStringLiteral("sourceWindow")] = qint64(window->windowID);
    }
    if (_panel) {
        const QRect frame = _panel->frameGeometry();
        object[QStringLiteral("frame")] =
            QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()};
        object[QStringLiteral("window")] = qint64(windowNumber());
    }
    object[QStringLiteral("paused")] = _paused;
    object[QStringLiteral("hidden")] = _hidden;
    object[QStringLiteral("pendingReveal")] = _pendingReveal;
    object[QStringLiteral("pinned")] = _pinned;
    object[QStringLiteral("spaces")] = _allSpaces;
    object[QStringLiteral("fps")] = qint64(_capture->fps());
    object[QStringLiteral("keepRendering")] = _capture->keepsRendering();
    if (auto tiled = std::dynamic_pointer_cast<OVApplicationCapture>(_capture)) {
        QJsonArray tiles;
        for (const auto& [window, tile] : tiled->tiles()) {
            tiles.append(QJsonObject{{QStringLiteral("window"), qint64(window)},
                                     {QStringLiteral("showing"), tile->showingCurrent}});
        }
        object[QStringLiteral("tiles")] = tiles;
    }
    object[QStringLiteral("framesShown")] = qint64(_framesShown);
    // Tells which path is in use now: a float that fell back to Qt reads as client.
    object[QStringLiteral("presentation")] =
        _surface != 0 ? QStringLiteral("server") : QStringLiteral("client");
    object[QStringLiteral("opacity")] = _opacity;
    object[QStringLiteral("clickThrough")] = _clickThrough;
    object[QStringLiteral("faded")] = _faded;
    if (const FloatCanvas* c = canvas()) {
        object[QStringLiteral("radius")] = c->cornerRadius();
    }
    object[QStringLiteral("zoom")] = _zoom.scale;
    object[QStringLiteral("zoomOffset")] = QJsonArray{_zoom.offset.x(), _zoom.offset.y()};
    object[QStringLiteral("status")] = status();
    return object;
}
