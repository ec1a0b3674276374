// The attach dialog's offer for each kind of confirmed selection, and the crop of a followed
// window.
#include "picking/RegionAttachment.h"

#include <gtest/gtest.h>

namespace {

using Action = AttachDialog::Action;

WindowRow Row(WindowID number, ProcessID owner, const QString& ownerName) {
    WindowRow row;
    row.number = number;
    row.ownerPID = owner;
    row.ownerName = ownerName;
    row.bounds = QRectF(0, 0, 300, 200);
    return row;
}

std::vector<Action> Actions(const AttachDialog& d) {
    std::vector<Action> actions;
    for (const auto& b : d.buttons) {
        actions.push_back(b.action);
    }
    return actions;
}

TEST(RegionAttachmentTest, offersWhatTheSelectionAllows) {
    ShareableWindow notes;
    notes.windowID = 7;
    notes.title = "Notes";
    notes.owningApplication = RunningApplication{70, "Editor", "Editor"};
    const std::map<WindowID, ShareableWindow> windows{{7, notes}};

    // A region over the background only: fixed on the desktop or nothing.
    const AttachDialog empty = MakeAttachDialog(false, {}, 0, true, windows);
    EXPECT_EQ(empty.message, "Attach this region");
    EXPECT_EQ(Actions(empty), (std::vector<Action>{Action::FixedOnDesktop, Action::Cancel}));
    EXPECT_TRUE(empty.informative.startsWith("There is no capturable window"));
    EXPECT_FALSE(MakeAttachDialog(false, {}, 0, false, windows).buttons[0].enabled);

    // A confirmed window: its title as the text, no choice shown, no "Entire window".
    const AttachDialog whole = MakeAttachDialog(true, {Row(7, 70, "editor")}, 7, true, windows);
    EXPECT_EQ(whole.message, "Attach this window");
    EXPECT_EQ(whole.informative, "Editor · Notes");
    EXPECT_FALSE(whole.showsChoices);
    EXPECT_EQ(Actions(whole),
              (std::vector<Action>{Action::FollowWindow, Action::FixedOnDesktop, Action::Cancel}));

    // A region over two windows: the choice preselects the window passed in; a row whose owner
    // no longer matches the snapshot is named by its owner, an unnamed one "Window".
    const AttachDialog region = MakeAttachDialog(
        false, {Row(9, 90, ""), Row(7, 71, "other"), Row(7, 70, "editor")}, 7, false, windows);
    EXPECT_TRUE(region.showsChoices);
    ASSERT_EQ(region.choices.size(), 3u);
    EXPECT_EQ(region.choices[0].title, "Window");
    EXPECT_EQ(region.choices[1].title, "other");
    EXPECT_EQ(region.choices[2].title, "Editor · Notes");
    EXPECT_EQ(region.selected, 1);
    EXPECT_EQ(Actions(region), (std::vector<Action>{Action::FollowWindow, Action::FixedOnDesktop,
                                                    Action::EntireWindow, Action::Cancel}));
    EXPECT_FALSE(region.buttons[1].enabled);
}

TEST(RegionAttachmentTest, followedCropMustStillFitTheWindow) {
    const QRectF bounds(100, 100, 400, 300);
    EXPECT_EQ(FollowedCrop(QRectF(150, 120, 100, 50), bounds, QSizeF(400, 300)),
              QRectF(50, 20, 100, 50));
    // Partly outside the window at selection: only the part inside counts.
    EXPECT_EQ(FollowedCrop(QRectF(50, 50, 100, 100), bounds, QSizeF(400, 300)),
              QRectF(0, 0, 50, 50));
    EXPECT_FALSE(FollowedCrop(QRectF(350, 300, 100, 50), bounds, QSizeF(200, 150)))
        << "the window shrank";
    EXPECT_FALSE(FollowedCrop(QRectF(600, 600, 10, 10), bounds, QSizeF(400, 300)));
}

}  // namespace
