#pragma once

#include "platform/ShareableContent.h"
#include "platform/WindowRow.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

/// What the attach dialog asks after a region or a window was confirmed on the overlay: its
/// texts, the windows to choose from and the buttons in order with what each does.
struct AttachDialog {
    /// What a button does.
    enum class Action { FollowWindow, FixedOnDesktop, EntireWindow, Cancel };
    /// One entry of the window choice.
    struct Choice {
        QString title;
        WindowID window = 0;
    };
    /// One button.
    struct Button {
        QString title;
        Action action = Action::Cancel;
        bool enabled = true;
    };

    QString message;
    QString informative;
    std::vector<Choice> choices;  ///< one per window row, front first
    int selected = 0;             ///< index of the preselected choice
    bool showsChoices = false;    ///< the choice is shown (a region over windows)
    std::vector<Button> buttons;  ///< first answers Return, the last Escape
};

/// The attach dialog for a confirmed selection: whole window or region, the windows under it,
/// the window that was confirmed, and whether fixing it on the desktop is possible.
AttachDialog MakeAttachDialog(bool wholeWindow, const std::vector<WindowRow>& rows, WindowID window,
                              bool fixedAllowed,
                              const std::map<WindowID, ShareableWindow>& windows);

/// A region's crop within the window it follows: relative to the window's bounds when it was
/// selected, and wholly inside the window's current size; none when it no longer fits.
std::optional<QRectF> FollowedCrop(const QRectF& rect, const QRectF& boundsAtSelection,
                                   const QSizeF& currentSize);
