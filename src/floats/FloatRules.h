#pragma once

#include "platform/PlatformTypes.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <map>
#include <optional>
#include <vector>

/// What `show` does about the desktop a float was hidden on.
enum class FloatRevealDecision {
    ShowNow,        ///< put it on screen now
    WaitForDesktop  ///< keep it off screen until its home desktop comes to the front
};

/// Decides whether a float hidden on `homeSpace` of `homeDisplay` shows now: it waits when it is
/// not on all desktops, its home desktop is known and still exists on that display, and another
/// desktop is in front there. `currentSpace` is 0 when unknown; `displaySpaces` are the display's
/// desktops.
FloatRevealDecision FloatRevealOnShow(bool allSpaces, SpaceID homeSpace, SpaceID currentSpace,
                                      bool homeDisplayActive,
                                      const std::map<SpaceID, QString>& displaySpaces);

/// The frame a float takes when shown again: its frame when hidden if that still meets a screen,
/// else its current origin with the size the user chose; none to keep the current frame.
std::optional<QRectF> FloatFrameOnShow(const QRectF& hiddenFrame, const QRectF& currentFrame,
                                       const QSizeF& userSize,
                                       const std::vector<QRectF>& screenVisibleFrames);

/// The frame a shown float takes after the screens changed: none while at least half of it lies
/// on the screens; else its frame moved wholly onto the screen nearest to it (its top left kept on
/// that screen when it is larger).
std::optional<QRectF> FloatFrameOnScreensChange(const QRectF& frame,
                                                const std::vector<QRectF>& screenVisibleFrames);

/// One entry of a float's options menu.
struct FloatMenuItem {
    enum class Action {
        Pin,
        ToggleSpaces,
        Hide,
        TogglePause,
        Close,
        ResetZoom,
        ToggleKeep,
        ToggleClickThrough,
        QuickSize,
        SetRate,
        SetOpacity
    };
    QString title;  ///< already localised
    Action action;
    long long tag = 0;  ///< the rate, the percentage or the FloatQuickSize of value items
    bool checked = false;
    bool enabled = true;
    QString submenu;  ///< empty for the top level, else the submenu's localised title
};

/// The state the options menu shows.
struct FloatMenuState {
    bool pinned = false;
    bool allSpaces = false;
    bool hideShown = true;   ///< the bar shows the hide button
    bool pauseShown = true;  ///< the bar shows the pause button
    bool closeShown = true;  ///< the bar shows the close button
    double zoomScale = 1;
    bool displaySource = false;
    bool keepRendering = false;
    bool clickThrough = false;
    bool quickSizes = true;  ///< the source has a size of its own to take
    long long fps = 30;
    double opacity = 1;
};

/// The options menu, in order: pin and desktops, the bar's buttons that did not fit, reset zoom,
/// keep rendering (not for displays), click-through, the quick sizes, then the frame rates and
/// opacities as submenus.
std::vector<FloatMenuItem> FloatOptionsMenu(const FloatMenuState& state);
