/*
 * Covers one screen with a frameless window whose only content is a RegionView, and manages the
 * input grab around it. Showing comes first, then focus, then the grabs; every way out, be it
 * hiding, a hide event or destruction, goes through the same release, which a flag keeps from
 * running twice.
 */
#include "picking/RegionPanel.h"

#include "core/SourceGeometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

/// What the screen shows now, for an overlay that cannot be see-through.
QImage StillOfScreen(const QRect& area) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(area)) {
            // The grab takes coordinates relative to the screen, so an area at x 1920 on a screen
            // starting at 1920 becomes x 0.
            const QRect local = area.translated(-screen->geometry().topLeft());
            return screen->grabWindow(0, local.x(), local.y(), local.width(), local.height())
                .toImage();
        }
    }
    return {};
}

}  // namespace

RegionPanel::RegionPanel(const ScreenInfo& screen, std::shared_ptr<RegionSelection> selection,
                         RegionProbes probes, bool translucent)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("region-overlay"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    const QRect frame = QuartzFromAppKit(screen.frame).toAlignedRect();
    setGeometry(frame);
    _view = new RegionView(screen.displayID, QRectF(frame), std::move(selection), std::move(probes),
                           this);
    _view->setObjectName(QStringLiteral("region-view"));
    _view->setGeometry(rect());
    if (!translucent) {
        // Taken before the panel is shown, so the overlay is not in its own picture.
        _view->setBackdrop(StillOfScreen(frame));
    }
}

RegionPanel::~RegionPanel() {
    // The view is a child widget and is still alive here; QWidget deletes it afterwards.
    releaseInput();
}

void RegionPanel::showOverlay() {
    show();
    raise();
    activateWindow();
    _view->setFocus(Qt::OtherFocusReason);
    // The overlay must see every click and key while it is up, whoever has the focus.
    _view->grabMouse(Qt::CrossCursor);
    _view->grabKeyboard();
    _grabbing = true;
}

void RegionPanel::hideOverlay() {
    releaseInput();
    hide();
}

void RegionPanel::hideEvent(QHideEvent* event) {
    releaseInput();
    QWidget::hideEvent(event);
}

void RegionPanel::releaseInput() {
    if (_grabbing) {
        _grabbing = false;
        _view->releaseKeyboard();
        _view->releaseMouse();
    }
}
