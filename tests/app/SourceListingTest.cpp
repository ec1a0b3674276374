// The JSON that scripts read from --list-sources.
#include "app/SourceListing.h"

#include <gtest/gtest.h>
#include <QJsonArray>

namespace {

// Builds one content snapshot by hand and passes it through SourceListingJson with the desktop,
// screen and uuid tables, then reads the JSON back field by field. The tables are joined to the
// content by number: 7 and 9 stand for windows and 63 for the display, so a wrong join shows as a
// missing name, uuid or desktop list.
TEST(SourceListingTest, windowsKeepOrderAndCarryTheirDesktopsAndOwner) {
    ShareableContent content;
    RunningApplication editor{42, "Editor", "editor"};
    ShareableWindow front{7, QRectF(10, 20, 300, 200), "Notes", 0, true, true, editor};
    ShareableWindow back{9, QRectF(-50, 0, 64, 48), "", 3, false, false, std::nullopt};
    content.windows = {front, back};
    content.displays = {ShareableDisplay{63, QRectF(0, 0, 1440, 900), 1440, 900}};
    content.applications = {editor};
    // Keyed by window number. Window 9 is on three desktops, so the listing is also checked with
    // more than one entry for a window.
    const WindowDesktops desktops{{7, {1}}, {9, {1, 2, 3}}};
    const std::vector<ScreenInfo> screens{{63, QRectF(0, 0, 1440, 900), QRectF(), "screen", 1.0}};

    // The two entries differ in front and wmName, so the pair covers both shapes of the listed
    // object.
    const std::vector<ListedDesktop> desktopList{{63, 1, "Desktop 1", true, "d-1", "web"},
                                                 {63, 2, "Desktop 2", false, "", ""}};

    const QJsonObject json =
        SourceListingJson(content, desktops, screens, {{63, "uuid-63"}}, desktopList);

    const QJsonArray windows = json.value("windows").toArray();
    ASSERT_EQ(windows.size(), 2);
    const QJsonObject first = windows.at(0).toObject();
    EXPECT_EQ(first.value("id").toInteger(), 7);
    EXPECT_EQ(first.value("pid").toInteger(), 42);
    EXPECT_EQ(first.value("application").toString(), "editor");
    // Comparing the whole array fixes the order scripts depend on: x, y, width, height.
    EXPECT_EQ(first.value("bounds").toArray(), (QJsonArray{10, 20, 300, 200}));
    EXPECT_EQ(first.value("desktops").toArray(), QJsonArray{1});
    const QJsonObject second = windows.at(1).toObject();
    EXPECT_EQ(second.value("pid").toInteger(), 0) << "a window without owner reports pid 0";
    EXPECT_EQ(second.value("desktops").toArray(), (QJsonArray{1, 2, 3}));
    EXPECT_EQ(second.value("layer").toInt(), 3);
    EXPECT_FALSE(second.value("onScreen").toBool());

    const QJsonObject display = json.value("displays").toArray().at(0).toObject();
    EXPECT_EQ(display.value("uuid").toString(), "uuid-63");
    EXPECT_EQ(display.value("name").toString(), "screen");
    EXPECT_EQ(display.value("frame").toArray(), (QJsonArray{0, 0, 1440, 900}));
    const QJsonArray listed = json.value("desktops").toArray();
    ASSERT_EQ(listed.size(), 2);
    // The complete object is compared, so an added or renamed key fails here as well as a wrong
    // value.
    EXPECT_EQ(listed.at(0).toObject(), (QJsonObject{{"display", 63},
                                                    {"space", 1},
                                                    {"name", "Desktop 1"},
                                                    {"front", true},
                                                    {"uuid", "d-1"},
                                                    {"wmName", "web"}}));
    EXPECT_FALSE(listed.at(1).toObject().contains("wmName")) << "an unnamed desktop has none";
    EXPECT_FALSE(listed.at(1).toObject().value("front").toBool());
    EXPECT_EQ(json.value("applications").toArray().at(0).toObject().value("bundleIdentifier"),
              "Editor");
}

}  // namespace
