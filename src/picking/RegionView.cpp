/*
 * Drives the region overlay: mouse and key events change the selection shared by all overlays, and
 * painting reads it back. Moving the mouse highlights a window, a click locks it, a drag draws a
 * rectangle, and a confirmation passes the result to the selection's accept closure. After a
 * change the code calls the shared redraw closure, through which each view compares its old and
 * new box and repaints just the difference. Shared coordinates are global, while events and
 * painting use the view's own, so the screen's top-left corner is added or subtracted at each
 * crossing.
 */
#include "picking/RegionView.h"

#include "catalogue/DesktopSeed.h"
#include "catalogue/Spaces.h"
#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "picking/DrawLabel.h"
#include "picking/WindowRecord.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

/// Movement below this many points with the button down is still a click.
constexpr double kDragThreshold = 4;
/// Instruction band, measured up from the bottom edge of the view.
constexpr int kBandBottom = 28;
// The instruction panel reaches from 32 to at most 88 points above the bottom edge, so a band from
// 28 to 94 encloses it. A change to the panel's size or place in paintEvent must be matched here,
// or parts of it go stale.
constexpr int kBandTop = 94;

}  // namespace

RegionInstructions InstructionsFor(const RegionSelection& s) {
    RegionInstructions texts;
    if (s.mode != RegionSelection::Hovering) {
        texts.instruction = T(
            QStringLiteral("Return or double-click to confirm · Drag to reselect · Esc to cancel"));
    } else if (s.windowID != 0) {
        // clang-format off
        texts.instruction = T(QStringLiteral(
            "Click to lock · Return or double-click to confirm · Drag for a region · Esc to cancel"));
        // clang-format on
    } else {
        texts.instruction =
            T(QStringLiteral("Click to select a window · Drag to select a region · Esc to cancel"));
    }
    if (!s.rect.isEmpty()) {
        // Rounded to whole points: 640.4 by 479.6 with the title Notes reads "Notes · 640 × 480".
        const QString size = QStringLiteral("%1 × %2")
                                 .arg(std::round(s.rect.width()), 0, 'f', 0)
                                 .arg(std::round(s.rect.height()), 0, 'f', 0);
        texts.detail =
            s.title && !s.title->isEmpty() ? QStringLiteral("%1 · %2").arg(*s.title, size) : size;
    }
    return texts;
}

std::optional<RegionScreen> RegionScreenAt(const QPointF& global,
                                           const std::vector<RegionScreen>& screens) {
    std::optional<RegionScreen> nearest;
    double best = 0;
    for (const RegionScreen& screen : screens) {
        const QRectF& r = screen.rect;
        // Half-open, so that a point on the seam belongs to the screen on its right or below.
        if (global.x() >= r.left() && global.x() < r.right() && global.y() >= r.top() &&
            global.y() < r.bottom()) {
            return screen;
        }
        // Monitors of different sizes leave parts of the root window that no screen shows.
        const double dx = std::max({r.left() - global.x(), 0.0, global.x() - r.right()});
        const double dy = std::max({r.top() - global.y(), 0.0, global.y() - r.bottom()});
        const double distance = dx * dx + dy * dy;
        // Squared distance is enough for comparing. With screens of 1920 by 1080 at x 0 and 1280
        // by 720 at x 1920, the point (2000, 1000) is 80 from the first and 280 below the second,
        // so the first wins. On a tie the earlier screen stays.
        if (!nearest || distance < best) {
            nearest = screen;
            best = distance;
        }
    }
    return nearest;
}

RegionView::RegionView(DisplayID display, const QRectF& screenRect,
                       std::shared_ptr<RegionSelection> selection, RegionProbes probes,
                       QWidget* parent)
    : QWidget(parent),
      _displayID(display),
      _screenRect(screenRect),
      _selection(std::move(selection)),
      _probes(std::move(probes)) {
    // Without tracking, Qt sends move events only while a button is down, and hovering would not
    // work.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void RegionView::setBackdrop(const QImage& picture) {
    _backdrop = picture;
    update();
}

// The clipping lets a window that spans two screens show its part on each overlay; an overlay it
// does not touch gets an empty box.
QRectF RegionView::box() const {
    return _selection->rect.translated(-_screenRect.topLeft()).intersected(QRectF(rect()));
}

RegionScreen RegionView::screenAt(const QPointF& global) const {
    return RegionScreenAt(global, _probes.screens).value_or(RegionScreen{_displayID, _screenRect});
}

void RegionView::hoverAt(const QPointF& global, bool refresh) {
    RegionSelection& s = *_selection;
    if (!refresh && s.mode != RegionSelection::Hovering) {
        return;
    }
    // The overlay holding the grab gets the events of every screen: the point tells the display.
    const DisplayID display = screenAt(global).displayID;
    const WindowID number = _probes.windowAt ? _probes.windowAt(global) : 0;
    // The display is compared as well, since the same number, or 0 for no window, can be found on
    // two screens. The stored number starts at -1, which no window lookup yields, so the first
    // hover gets through.
    if (!refresh && qint64(number) == _hoverNumber && s.displayID == display) {
        return;
    }
    _hoverNumber = qint64(number);
    QRectF bounds;
    const auto found = s.windows.find(number);
    const ShareableWindow* shareable = found != s.windows.end() ? &found->second : nullptr;
    if (shareable != nullptr) {
        const ProcessID owner =
            shareable->owningApplication ? shareable->owningApplication->processID : 0;
        // The bounds are looked up afresh for this number and owner. If none are found they stay
        // empty, and the selection below is treated as having no window.
        if (const auto row = WindowRecord(number, owner); row && row->bounds) {
            bounds = *row->bounds;
        }
    }
    s.mode = RegionSelection::Hovering;
    s.displayID = display;
    s.rect = bounds;
    // A non-zero number here implies a known shareable window, because bounds are filled in only
    // for one; the pointer uses below depend on that.
    s.windowID = bounds.isEmpty() ? 0 : number;
    s.ownerPID = s.windowID != 0 && shareable->owningApplication
                     ? shareable->owningApplication->processID
                     : 0;
    s.title = s.windowID != 0 ? std::optional<QString>(WindowTitle(*shareable)) : std::nullopt;
    // The desktop belongs to the previous selection; it is remembered again when this one is
    // locked, drawn or confirmed.
    s.space = 0;
    s.desktopSeed.reset();
    if (!window()->isActiveWindow()) {
        window()->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
    if (s.redraw) {
        s.redraw();
    }
}

void RegionView::selectionChanged() {
    const QRectF now = box();
    QRectF kept = now.intersected(_lastBox);
    // The inside common to the old and new box looks the same and need not be repainted. The 3
    // point margin leaves out the 2 point border: going from 100 by 80 to 120 by 80 at the same
    // corner keeps 94 by 74. Even an unchanged box repaints its edge, which shows a new border
    // colour. An overlap of 6 points or less on a side keeps nothing.
    kept = kept.width() > 6 && kept.height() > 6 ? kept.adjusted(3, 3, -3, -3) : QRectF();
    invalidateBox(_lastBox, kept);
    invalidateBox(now, kept);
    _lastBox = now;
    const bool shows = _selection->displayID == _displayID;
    // The overlay that has just lost the selection must repaint too, or its old instructions would
    // remain.
    if (shows || _hadInstructions) {
        update(QRect(0, height() - kBandTop, width(), kBandTop - kBandBottom));
    }
    _hadInstructions = shows;
}

void RegionView::invalidateBox(const QRectF& area, const QRectF& keeping) {
    if (area.isEmpty()) {
        return;
    }
    if (keeping.isEmpty()) {
        update(area.toAlignedRect());
        return;
    }
    // The top and bottom strips take the full width and the side strips only the height between
    // them, so the four surround the kept part without overlapping.
    const QRectF strips[] = {
        QRectF(QPointF(area.left(), area.top()), QPointF(area.right(), keeping.top())),
        QRectF(QPointF(area.left(), keeping.bottom()), QPointF(area.right(), area.bottom())),
        QRectF(QPointF(area.left(), keeping.top()), QPointF(keeping.left(), keeping.bottom())),
        QRectF(QPointF(keeping.right(), keeping.top()), QPointF(area.right(), keeping.bottom())),
    };
    for (const QRectF& strip : strips) {
        if (strip.width() > 0 && strip.height() > 0) {
            update(strip.toAlignedRect());
        }
    }
}

// Reads the selection's display, which must be set before the call. Space 0 counts as unknown and
// leaves the seed empty.
void RegionView::rememberDesktop() {
    RegionSelection& s = *_selection;
    s.space = CurrentSpace(s.displayID);
    s.desktopSeed = s.space != 0 ? OVDesktopSeed(s.displayID, s.space) : std::nullopt;
}

void RegionView::confirm() {
    RegionSelection& s = *_selection;
    if (s.mode == RegionSelection::Dragging || s.rect.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Locked and drawn selections had their desktop remembered on release; a window confirmed
    // while merely hovered has not.
    if (s.mode == RegionSelection::Hovering) {
        rememberDesktop();
    }
    if (s.accept) {
        // The fourth argument means a whole window, which holds for a hovered or locked selection
        // but not for a drawn one.
        s.accept(s.displayID, s.windowID, s.space, s.mode != RegionSelection::Drawn, s.rect);
    }
}

void RegionView::enterEvent(QEnterEvent* event) {
    if (!_selection->pressing) {
        hoverAt(event->globalPosition(), false);
    }
}

void RegionView::mouseMoveEvent(QMouseEvent* event) {
    // The first flag is this view's own press, the shared one a press in any overlay. While
    // another view drags, this one must not hover and overwrite the selection.
    if (_pressed) {
        dragTo(event->position());
    } else if (!_selection->pressing) {
        hoverAt(toGlobal(event->position()), false);
    }
}

void RegionView::press(const QPointF& at, int clicks) {
    RegionSelection& s = *_selection;
    window()->activateWindow();
    setFocus(Qt::MouseFocusReason);
    _pressed = true;
    s.pressing = true;
    _start = at;
    _clicks = clicks;
    const QPointF global = toGlobal(at);
    _startScreen = screenAt(global);
    // A press inside a locked or drawn selection leaves it as it is, so that a double-click can
    // confirm it. Only the window under the pointer is noted, in case a drag follows.
    if ((s.mode == RegionSelection::Locked || s.mode == RegionSelection::Drawn) &&
        s.rect.contains(global)) {
        const WindowID number = _probes.windowAt ? _probes.windowAt(global) : 0;
        const auto found = s.windows.find(number);
        _dragWindow = found != s.windows.end() ? number : 0;
        _dragOwner = found != s.windows.end() && found->second.owningApplication
                         ? found->second.owningApplication->processID
                         : 0;
        return;
    }
    // Anywhere else the press drops the old selection and starts over from the window under the
    // pointer.
    hoverAt(global, true);
    // Kept apart from the selection because dragging clears the window there, while the release
    // still needs to know where the drag began.
    _dragWindow = s.windowID;
    _dragOwner = s.ownerPID;
}

void RegionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        press(event->position(), 1);
    }
}

void RegionView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        press(event->position(), 2);
    }
}

void RegionView::dragTo(const QPointF& at) {
    RegionSelection& s = *_selection;
    // A move of 3 by 2 points is about 3.6 and stays a click; 3 by 3 is about 4.2 and starts a
    // drag. Once dragging, the threshold no longer applies, so coming back near the start does not
    // turn it into a click again.
    if (s.mode != RegionSelection::Dragging &&
        std::hypot(at.x() - _start.x(), at.y() - _start.y()) < kDragThreshold) {
        return;
    }
    // The region never leaves the screen it was started on, which need not be this overlay's.
    s.mode = RegionSelection::Dragging;
    s.displayID = _startScreen.displayID;
    // Normalizing allows drags up or to the left, which would otherwise give negative sizes.
    s.rect = QRectF(toGlobal(_start), toGlobal(at)).normalized().intersected(_startScreen.rect);
    s.windowID = 0;
    s.ownerPID = 0;
    s.title.reset();
    s.space = 0;
    s.desktopSeed.reset();
    if (s.redraw) {
        s.redraw();
    }
}

void RegionView::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed || event->button() != Qt::LeftButton) {
        return;
    }
    RegionSelection& s = *_selection;
    // The release position counts as a last move, so a drag is noticed even if no move event came
    // before it.
    dragTo(event->position());
    _pressed = false;
    s.pressing = false;
    if (s.mode == RegionSelection::Dragging) {
        // Both sides must reach the threshold: a drag of 200 by 2 is discarded and the window
        // under the pointer is highlighted instead.
        if (s.rect.width() >= kDragThreshold && s.rect.height() >= kDragThreshold) {
            s.windowRows = _probes.rowsUnder ? _probes.rowsUnder(s.rect) : std::vector<WindowRow>();
            const WindowRow* chosen = nullptr;
            // The window the drag began on is preferred if it is among the rows, matched by number
            // and owner; otherwise the front row is chosen. With no rows the region has window 0.
            for (const WindowRow& row : s.windowRows) {
                if (row.number.value_or(0) == _dragWindow &&
                    row.ownerPID.value_or(0) == _dragOwner) {
                    chosen = &row;
                    break;
                }
            }
            if (chosen == nullptr && !s.windowRows.empty()) {
                chosen = &s.windowRows.front();
            }
            s.windowID = chosen != nullptr ? chosen->number.value_or(0) : 0;
            s.ownerPID = chosen != nullptr ? chosen->ownerPID.value_or(0) : 0;
            // The region takes a window's title only when that window is the single row under it
            // and is in the snapshot.
            const auto single =
                s.windowRows.size() == 1 ? s.windows.find(s.windowID) : s.windows.end();
            s.title = single != s.windows.end() ? WindowTitle(single->second)
                                                : T(QStringLiteral("Region"));
            rememberDesktop();
            s.mode = RegionSelection::Drawn;
            if (s.redraw) {
                s.redraw();
            }
        } else {
            hoverAt(toGlobal(event->position()), true);
        }
        return;
    }
    // A click over no window changes nothing here, and a selection already locked or drawn keeps
    // its mode.
    if (s.mode == RegionSelection::Hovering && s.windowID != 0) {
        s.mode = RegionSelection::Locked;
        rememberDesktop();
        if (s.redraw) {
            s.redraw();
        }
    }
    // Qt delivers a double-click as press, release, double-click, release. The first release locks
    // the window, the second press falls inside it and keeps it, and this second release confirms.
    if (_clicks > 1 && !s.rect.isEmpty()) {
        confirm();
    }
}

void RegionView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            if (_selection->escape) {
                _selection->escape();
            }
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            confirm();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void RegionView::paintEvent(QPaintEvent* /*event*/) {
    const RegionSelection& s = *_selection;
    QPainter p(this);
    const QRectF bounds(rect());
    if (!_backdrop.isNull()) {
        p.drawImage(bounds, _backdrop);
    } else {
        // Source mode overwrites the pixels instead of blending, which is what makes the view
        // see-through.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    const QRectF selected = box();
    QPainterPath dimmed;
    // With the odd-even rule the area inside both rectangles is left unfilled, so the dimming has
    // a hole where the selection is.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(bounds);
    dimmed.addRect(selected);
    p.fillPath(dimmed, QColor(0, 0, 0, int(std::round(0.43 * 255))));

    QColor accent = palette().color(QPalette::Highlight);
    if (!selected.isEmpty()) {
        QColor tint = accent;
        tint.setAlphaF(0.09);
        // Over a still picture the tint goes on top; over the live screen it replaces the dimming.
        if (_backdrop.isNull()) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
        }
        p.fillRect(selected, tint);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(s.mode != RegionSelection::Hovering ? accent : QColor(Qt::white), 2));
        p.setBrush(Qt::NoBrush);
        // The border follows the unclipped rectangle, so a window running off the screen gets no
        // false edge at the screen's border.
        p.drawRect(s.rect.translated(-_screenRect.topLeft()).adjusted(1, 1, -1, -1));
    }

    // The instructions appear only on the selection's display, the same condition selectionChanged
    // uses for the band.
    if (s.displayID != _displayID) {
        return;
    }
    const RegionInstructions texts = InstructionsFor(s);
    const QFont font = InstructionFont();
    const QFontMetricsF metrics(font);
    const double widest =
        std::max(metrics.horizontalAdvance(texts.instruction),
                 texts.detail.isEmpty() ? 0.0 : metrics.horizontalAdvance(texts.detail));
    // Text 500 wide gives a panel of 532, but in a view 400 wide it is held to 376 and the lines
    // are elided.
    const double panelWidth = std::max(0.0, std::min(widest + 32, double(width()) - 24));
    const double panelHeight = texts.detail.isEmpty() ? 34 : 56;
    const double h = height();
    const QRectF panel((width() - panelWidth) / 2, h - 32 - panelHeight, panelWidth, panelHeight);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0.09, 0.09, 0.09, 0.94));
    p.drawRoundedRect(panel, 12, 12);
    p.setFont(font);
    p.setPen(Qt::white);
    const double textWidth = panelWidth - 24;
    // The second argument is the distance from the view's bottom to the line's lower edge: 40 puts
    // the instruction 8 points above the panel's bottom, and 62 puts the detail above it.
    const auto line = [&](const QString& text, double bottomUp) {
        const QRectF area(panel.left() + 12, h - bottomUp - kInstructionLineHeight, textWidth,
                          kInstructionLineHeight);
        p.drawText(area, Qt::AlignCenter,
                   metrics.elidedText(text, Qt::ElideRight, std::max(0.0, textWidth)));
    };
    line(texts.instruction, 40);
    if (!texts.detail.isEmpty()) {
        line(texts.detail, 62);
    }
}
