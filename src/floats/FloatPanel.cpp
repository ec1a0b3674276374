#include "floats/FloatPanel.h"

#include "floats/FloatCanvas.h"
#include "floats/FloatGeometry.h"
#include "platform/PanelService.h"
#include "platform/Platform.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

FloatPanel::FloatPanel(bool pinned, bool alpha) : QWidget(nullptr) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
    if (pinned) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    setWindowFlags(flags);
    // With a compositor the corners and the opacity show through an alpha channel. Without one an
    // alpha window would only cost the X server a blend of every frame onto the screen.
    setAttribute(Qt::WA_TranslucentBackground, alpha);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    _canvas = new FloatCanvas(this);
    setFocusProxy(_canvas);
    // Marked on the native window before it is first shown, which is when its kind is chosen.
    create();
    if (QWindow* handle = windowHandle()) {
        handle->setProperty(kLayerPanelProperty, true);
    }
}

FloatPanel::~FloatPanel() = default;

void FloatPanel::setPinned(bool pinned) {
    if (pinned == this->pinned()) {
        return;
    }
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, pinned);
    // Changing the widget's flags would re-create and hide the window; the native window takes
    // the new state in place.
    overrideWindowFlags(flags);
    if (QWindow* handle = windowHandle()) {
        handle->setFlags(flags);
    }
}

bool FloatPanel::pinned() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void FloatPanel::orderFrontRegardless() {
    if (!isVisible()) {
        show();
    }
    raise();
}

void FloatPanel::makeKeyWindow() {
    activateWindow();
    _canvas->setFocus(Qt::OtherFocusReason);
}

void FloatPanel::closeEvent(QCloseEvent* event) {
    // The float decides: it closes itself (hiding this panel) and reports once.
    event->ignore();
    if (closeRequested) {
        closeRequested();
    }
}

void FloatPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _canvas->setGeometry(rect());
}

bool FloatPanel::event(QEvent* event) {
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
        // Mouse-downs are seen at the native window, before any child widget handles them.
        QWindow* handle = windowHandle();
        if (handle != _filteredHandle) {
            if (_filteredHandle) {
                _filteredHandle->removeEventFilter(this);
            }
            _filteredHandle = handle;
            if (handle) {
                handle->installEventFilter(this);
            }
        }
    }
    return QWidget::event(event);
}

bool FloatPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _filteredHandle) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                break;
            }
            if (leftMouseDown) {
                leftMouseDown();
            }
            const QPointF at = mouse->position();
            // Over a control only the thin band resizes, so that a corner zone never takes a
            // click meant for a button of the bar.
            const bool overControl =
                qobject_cast<QAbstractButton*>(childAt(at.toPoint())) != nullptr;
            const unsigned edges = FloatEdgesAt(at, QSizeF(size()), kResizeMargin,
                                                overControl ? kResizeMargin : kResizeCorner);
            if (edges != 0) {
                _resizeEdges = edges;
                _resizeStart = QRectF(geometry());
                // In a compositor's press-time frame the pointer's way is its way in the window,
                // which the toolkit's global positions would count again at every move.
                _resizePressFrame =
                    HasCurrentPlatform() && CurrentPlatform().panels().pointerKeepsPressFrame();
                _resizeGrab = _resizePressFrame ? mouse->position() : mouse->globalPosition();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            if (_resizeEdges == 0) {
                break;
            }
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPointF pointer = _resizePressFrame ? mouse->position() : mouse->globalPosition();
            const QRectF target = FloatResizeFrame(_resizeStart, _resizeEdges,
                                                   pointer - _resizeGrab, _aspect, _userMinimum);
            setGeometry(target.toRect());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (_resizeEdges == 0) {
                break;
            }
            _resizeEdges = 0;
            if (didEndLiveResize) {
                didEndLiveResize();
            }
            return true;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
