/*
 * Turns a confirmed selection into the content of the attach dialog, and later works out which
 * part of a followed window the selected region covers. The dialog builder lists the windows in
 * the order of the given rows, then picks the preselected entry, the explanation and the buttons
 * from two facts: whether a whole window was confirmed and whether there is any window to offer.
 * It shows nothing itself; the caller gets plain data. The crop function is independent of it and
 * works on rectangles alone.
 */
#include "picking/RegionAttachment.h"

#include "core/Localization.h"
#include "core/SharedHelpers.h"
#include "core/SourceGeometry.h"

AttachDialog MakeAttachDialog(bool wholeWindow, const std::vector<WindowRow>& rows, WindowID window,
                              bool fixedAllowed,
                              const std::map<WindowID, ShareableWindow>& windows) {
    AttachDialog dialog;
    dialog.message = wholeWindow ? T(QStringLiteral("Attach this window"))
                                 : T(QStringLiteral("Attach this region"));
    for (const WindowRow& row : rows) {
        const WindowID number = row.number.value_or(0);
        QString title;
        const auto known = windows.find(number);
        // A matching number is not enough: the owner must match too, otherwise the row's own owner
        // name serves as the title.
        if (known != windows.end() && known->second.owningApplication &&
            known->second.owningApplication->processID == row.ownerPID.value_or(0)) {
            title = WindowTitle(known->second);
        } else {
            title = row.ownerName.value_or(QString());
        }
        if (title.isEmpty()) {
            title = T(QStringLiteral("Window"));
        }
        dialog.choices.push_back({title, number});
    }
    for (size_t i = 0; i < dialog.choices.size(); ++i) {
        if (dialog.choices[i].window == window) {
            dialog.selected = int(i);
            break;
        }
    }
    // If the window is not among the choices, the selection stays at 0, the first row.
    const AttachDialog::Action fixed = AttachDialog::Action::FixedOnDesktop;
    if (!dialog.choices.empty()) {
        if (wholeWindow) {
            dialog.informative = dialog.choices[size_t(dialog.selected)].title;
        } else {
            dialog.showsChoices = true;
            // clang-format off
            dialog.informative = T(QStringLiteral(
                "Choose a window to capture in full or follow just the part inside the selection. Fixed on desktop keeps the entire selected area."));
            // clang-format on
        }
        dialog.buttons.push_back(
            {T(QStringLiteral("Follow window")), AttachDialog::Action::FollowWindow, true});
    } else {
        // clang-format off
        dialog.informative = T(QStringLiteral(
            "There is no capturable window in this selection. Fixed on desktop keeps the entire selected area."));
        // clang-format on
    }
    // This button is present even when disabled, and with no choices it comes first.
    dialog.buttons.push_back({T(QStringLiteral("Fixed on desktop")), fixed, fixedAllowed});
    if (!wholeWindow && !dialog.choices.empty()) {
        dialog.buttons.push_back(
            {T(QStringLiteral("Entire window")), AttachDialog::Action::EntireWindow, true});
    }
    dialog.buttons.push_back({T(QStringLiteral("Cancel")), AttachDialog::Action::Cancel, true});
    return dialog;
}

std::optional<QRectF> FollowedCrop(const QRectF& rect, const QRectF& boundsAtSelection,
                                   const QSizeF& currentSize) {
    const QRectF crop = RelativeRect(rect, boundsAtSelection);
    const QRectF window(QPointF(0, 0), currentSize);
    // Touching edges still fit: a crop from x 50 to 250 is accepted at window width 250 and
    // refused at 249.
    if (crop.isEmpty() || !window.contains(crop)) {
        return std::nullopt;
    }
    return crop;
}
