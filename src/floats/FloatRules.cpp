/*
 * Holds the rules for where and when a float reappears and what its options menu offers. The
 * functions keep no state and touch no window: the caller passes in frames, desktops or menu state
 * and applies the result. For the two frame functions an empty result means that the float stays
 * where it is.
 */
#include "floats/FloatRules.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "floats/FloatSnapping.h"

#include <algorithm>
#include <cmath>

FloatRevealDecision FloatRevealOnShow(bool allSpaces, SpaceID homeSpace, SpaceID currentSpace,
                                      bool homeDisplayActive,
                                      const std::map<SpaceID, QString>& displaySpaces) {
    // Any one of these settles it, and 0 on either side counts as unknown. With home 3 and current
    // 5 on an active display, the answer depends on whether 3 is still in the map.
    if (allSpaces || homeSpace == 0 || currentSpace == 0 || currentSpace == homeSpace ||
        !homeDisplayActive) {
        return FloatRevealDecision::ShowNow;
    }
    // A home desktop that was removed meanwhile cannot come back: show at once.
    return displaySpaces.count(homeSpace) > 0 ? FloatRevealDecision::WaitForDesktop
                                              : FloatRevealDecision::ShowNow;
}

std::optional<QRectF> FloatFrameOnShow(const QRectF& hiddenFrame, const QRectF& currentFrame,
                                       const QSizeF& userSize,
                                       const std::vector<QRectF>& screenVisibleFrames) {
    if (hiddenFrame.isEmpty()) {
        return std::nullopt;  // never hidden: nothing to restore
    }
    // The fallback when the old place has gone, for example with an unplugged monitor.
    QRectF target(currentFrame.topLeft(), userSize);
    for (const QRectF& screen : screenVisibleFrames) {
        // Any overlap is enough to restore the hidden frame unchanged, even a strip a few pixels
        // wide; frames that only share an edge do not count.
        if (screen.intersects(hiddenFrame)) {
            target = hiddenFrame;
            break;
        }
    }
    if (target == currentFrame) {
        return std::nullopt;
    }
    return target;
}

std::optional<QRectF> FloatFrameOnScreensChange(const QRectF& frame,
                                                const std::vector<QRectF>& screenVisibleFrames) {
    if (frame.isEmpty() || screenVisibleFrames.empty()) {
        return std::nullopt;
    }
    double shown = 0;
    const QRectF* nearest = nullptr;
    double nearestDistance = 0;
    const QPointF centre = frame.center();
    for (const QRectF& screen : screenVisibleFrames) {
        const QRectF part = screen.intersected(frame);
        // The parts are summed over the screens, so a float split evenly across two monitors
        // counts as fully shown. A screen it misses adds an empty part, which is 0.
        shown += part.width() * part.height();
        // The distance from the float's centre to the screen along one axis, 0 while the centre is
        // within its span: a centre at 2100 is 180 from a screen spanning 0 to 1920. On a tie the
        // earlier screen in the list stays chosen.
        const double dx = std::max({screen.left() - centre.x(), 0.0, centre.x() - screen.right()});
        const double dy = std::max({screen.top() - centre.y(), 0.0, centre.y() - screen.bottom()});
        if (nearest == nullptr || dx * dx + dy * dy < nearestDistance) {
            nearest = &screen;
            nearestDistance = dx * dx + dy * dy;
        }
    }
    // The window manager may already have pulled an edge back onto a screen; that is not enough.
    if (shown * 2 >= frame.width() * frame.height()) {
        return std::nullopt;
    }
    // The inner minimum pulls the right edge in and the outer maximum then has the last word,
    // which keeps the left edge on screen. On a screen from 0 to 1920, a float 400 wide at 2000
    // moves to 1520; one 2400 wide would get -480 and ends at 0. The list is not empty here, so a
    // nearest screen exists.
    const double x =
        std::max(nearest->left(), std::min(frame.left(), nearest->right() - frame.width()));
    const double y =
        std::max(nearest->top(), std::min(frame.top(), nearest->bottom() - frame.height()));
    return QRectF(QPointF(x, y), frame.size());
}

namespace {

/// A top-level item of the options menu.
FloatMenuItem MenuItem(const QString& title, FloatMenuItem::Action action, bool checked = false) {
    // The tag, the enabled state and the submenu keep their defaults; callers that need others set
    // them on the returned item.
    FloatMenuItem item;
    item.title = title;
    item.action = action;
    item.checked = checked;
    return item;
}

}  // namespace

std::vector<FloatMenuItem> FloatOptionsMenu(const FloatMenuState& s) {
    using A = FloatMenuItem::Action;
    std::vector<FloatMenuItem> items;
    items.push_back(MenuItem(T(QStringLiteral("Always on top")), A::Pin, s.pinned));
    items.push_back(MenuItem(T(QStringLiteral("Across desktops")), A::ToggleSpaces, s.allSpaces));
    if (!s.hideShown) {
        items.push_back(MenuItem(T(QStringLiteral("Hide float")), A::Hide));
    }
    if (!s.pauseShown) {
        items.push_back(MenuItem(T(QStringLiteral("Pause / Resume")), A::TogglePause));
    }
    if (!s.closeShown) {
        items.push_back(MenuItem(T(QStringLiteral("Close")), A::Close));
    }
    FloatMenuItem reset = MenuItem(T(QStringLiteral("Reset zoom")), A::ResetZoom);
    // Compared exactly, so the entry is disabled only at a scale of precisely 1.
    reset.enabled = s.zoomScale != 1;
    items.push_back(reset);
    if (!s.displaySource) {
        items.push_back(
            MenuItem(T(QStringLiteral("Keep source rendering")), A::ToggleKeep, s.keepRendering));
    }
    items.push_back(
        MenuItem(T(QStringLiteral("Click through")), A::ToggleClickThrough, s.clickThrough));
    const std::pair<QString, FloatQuickSize> sizes[] = {
        {T(QStringLiteral("Actual size")), FloatQuickSize::Actual},
        {T(QStringLiteral("Half size")), FloatQuickSize::Half},
        {T(QStringLiteral("Quarter size")), FloatQuickSize::Quarter}};
    // The three sizes share one action and are told apart by the tag. Without a size to take they
    // stay in the menu, disabled, unlike the bar's buttons above, which are left out.
    for (const auto& [title, size] : sizes) {
        FloatMenuItem item = MenuItem(title, A::QuickSize);
        item.tag = static_cast<long long>(size);
        item.enabled = s.quickSizes;
        items.push_back(item);
    }
    const QString rates = T(QStringLiteral("Frame rate"));
    for (qint64 rate : FrameRates()) {
        // Filled by position, so this and the opacity items below depend on the field order of
        // FloatMenuItem. A rate that is not in the list leaves every entry unchecked.
        FloatMenuItem item{
            Format(QStringLiteral("%@ fps"), {rate}), A::SetRate, rate, rate == s.fps, true, rates};
        items.push_back(item);
    }
    const QString opacities = T(QStringLiteral("Opacity"));
    // Rounded to a whole number so that it can be compared with the entries: 0.596 becomes 60 and
    // checks that entry, while 0.5 becomes 50 and checks none.
    const long long percent = std::llround(s.opacity * 100);
    for (long long value : {20, 40, 60, 80, 100}) {
        FloatMenuItem item{Format(QStringLiteral("%@%%"), {value}),
                           A::SetOpacity,
                           value,
                           value == percent,
                           true,
                           opacities};
        items.push_back(item);
    }
    return items;
}
