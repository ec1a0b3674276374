// Desktops and displays as the window server's dictionaries describe them.

#include "CatalogueFixture.h"

#include "catalogue/Spaces.h"

namespace {

// Builds a desktop dictionary. An invalid id or uuid leaves its key out, which the readers treat
// differently from a present 0; the type key is put in regardless, so cases without a type build
// their map by hand.
QVariantMap Desktop(QVariant id, QVariant type = 0, QVariant uuid = {}) {
    QVariantMap d;
    if (id.isValid()) {
        d.insert(QStringLiteral("ManagedSpaceID"), id);
    }
    d.insert(QStringLiteral("type"), type);
    if (uuid.isValid()) {
        d.insert(QStringLiteral("uuid"), uuid);
    }
    return d;
}

// Builds one display's entry. A current of 0 leaves "Current Space" out; otherwise it is a nested
// dictionary of type 0 without a uuid, not a copy of the matching item in spaces.
QVariantMap DisplayEntry(const QString& identifier, SpaceID current, QVariantList spaces) {
    QVariantMap d;
    d.insert(QStringLiteral("Display Identifier"), identifier);
    if (current != 0) {
        d.insert(QStringLiteral("Current Space"), Desktop(qulonglong(current)));
    }
    d.insert(QStringLiteral("Spaces"), spaces);
    return d;
}

// ManagedSpaceID reads the identifier alone, while OrdinarySpaceID also demands a numeric type of
// 0. So a row can have a managed and no ordinary identifier, but not the reverse.
TEST(ManagedSpaceIDTest, readsTheIdentifierKeysAsTheServerWritesThem) {
    struct Case {
        const char* what;
        QVariantMap desktop;
        std::optional<SpaceID> managed;
        std::optional<SpaceID> ordinary;
    };
    // A reader that moved on to id64 whenever ManagedSpaceID is 0 would answer 9 here; the
    // fallback is for an absent key.
    QVariantMap zeroManagedWithId64{{"ManagedSpaceID", 0}, {"id64", 9}, {"type", 0}};
    QVariantMap onlyId64{{"id64", qulonglong(7)}, {"type", 0}};
    // QVariant would readily convert "5" to a number, so the reader has to look at the stored type
    // and not just at whether conversion succeeds. The text type in the next map tests the same
    // for "type".
    QVariantMap textId{{"ManagedSpaceID", "5"}, {"type", 0}};
    QVariantMap textType{{"ManagedSpaceID", 5}, {"type", "0"}};
    QVariantMap noType{{"ManagedSpaceID", 5}};
    // In the last row the low 32 bits of 1 << 40 are all zero, so a read through a 32-bit integer
    // would give 0 and lose the desktop.
    const Case cases[] = {
        {"ordinary", Desktop(5), 5, 5},
        {"fullscreen type 4", Desktop(6, 4), 6, std::nullopt},
        {"a present 0 hides id64", zeroManagedWithId64, std::nullopt, std::nullopt},
        {"id64 when ManagedSpaceID is absent", onlyId64, 7, 7},
        {"text is not a number", textId, std::nullopt, std::nullopt},
        {"a text type is not ordinary", textType, 5, std::nullopt},
        {"no type is not ordinary", noType, 5, std::nullopt},
        {"large identifiers keep all 64 bits", Desktop(qulonglong(1) << 40), SpaceID(1) << 40,
         SpaceID(1) << 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ManagedSpaceID(c.desktop), c.managed) << c.what;
        EXPECT_EQ(OrdinarySpaceID(c.desktop), c.ordinary) << c.what;
    }
}

class SpacesTest : public CatalogueTest {};

// Checks which entry of the server's list speaks for a display. A uuid match comes from the entry
// itself, while the fallbacks depend on whether the display is the main one, whether desktops are
// shared and how many entries there are.
TEST_F(SpacesTest, managedDisplayMatchesUuidOrFallsBackToMain) {
    const DisplayID main = addDisplay(QRectF(0, 0, 1440, 900));
    const DisplayID side = addDisplay(QRectF(1440, 0, 1280, 800), QStringLiteral("Side"));
    const QString sideUuid = *server().displayUUID(side);
    const QVariantMap mainEntry = DisplayEntry(QStringLiteral("Main"), 1, {Desktop(1)});
    // In lower case, so that the match cannot rest on both sides being spelt alike.
    const QVariantMap sideEntry = DisplayEntry(sideUuid.toLower(), 2, {Desktop(2)});
    const QVariantMap stranger = DisplayEntry(QStringLiteral("0000-unknown"), 3, {Desktop(3)});

    struct Case {
        const char* what;
        bool separate;
        QVariantList list;
        DisplayID display;
        std::optional<QVariantMap> expected;
    };
    // The last two rows differ in the number of entries: one stranger can only mean the main
    // display and is used, while with two there is no telling which is meant, so the answer is
    // none, even with shared desktops.
    const Case cases[] = {
        {"Main serves the main display", false, {mainEntry}, main, mainEntry},
        {"Main serves any display when desktops are shared", false, {mainEntry}, side, mainEntry},
        {"a uuid in other letter case still matches",
         true,
         {mainEntry, sideEntry},
         side,
         sideEntry},
        {"separate desktops: an unlisted secondary display has none",
         true,
         {mainEntry, stranger},
         side,
         std::nullopt},
        {"a single unmatched entry serves the main display", true, {stranger}, main, stranger},
        {"two unmatched entries serve nobody", false, {stranger, stranger}, main, std::nullopt},
    };
    for (const Case& c : cases) {
        // Set for each row, because the rows share one platform and would otherwise inherit the
        // setting of the row before.
        scene().setScreensHaveSeparateSpaces(c.separate);
        EXPECT_EQ(ManagedDisplay(c.display, c.list), c.expected) << c.what;
    }
}

// With separate desktops each display has its own desktop in front, so two are visible at once.
TEST_F(SpacesTest, currentVisibleAndExistingDesktopsOfSeveralDisplays) {
    scene().setScreensHaveSeparateSpaces(true);
    const DisplayID left = addDisplay(QRectF(0, 0, 1440, 900));
    const DisplayID right = addDisplay(QRectF(1440, 0, 1280, 800), QStringLiteral("Side"));
    const SpaceID l1 = scene().addDesktop(left);
    const SpaceID l2 = scene().addDesktop(left);
    const SpaceID fullscreen = scene().addDesktop(left, 4);
    const SpaceID r1 = scene().addDesktop(right);

    // No desktop has been switched to yet: the first one added to a display is the one in front.
    EXPECT_EQ(CurrentSpace(left), l1);
    EXPECT_EQ(CurrentSpace(right), r1);
    EXPECT_EQ(OVVisibleSpaces(), (std::set<SpaceID>{l1, r1}));
    // Names a desktop and no display; it changes the left display, and r1 stays visible on the
    // right.
    scene().switchToDesktop(l2);
    EXPECT_EQ(CurrentSpace(left), l2);
    EXPECT_EQ(OVVisibleSpaces(), (std::set<SpaceID>{l2, r1}));

    EXPECT_TRUE(OVDesktopExists(left, l1));
    EXPECT_FALSE(OVDesktopExists(left, fullscreen)) << "not an ordinary desktop";
    EXPECT_FALSE(OVDesktopExists(left, r1)) << "another display's desktop";
    EXPECT_FALSE(OVDesktopExists(left, 0));
    EXPECT_FALSE(OVDesktopExists(0x999, l1)) << "unknown display";

    const std::map<SpaceID, QString> ids = OVSpaceIdentifiers(left);
    // The three are l1, l2 and the type 4 desktop. OVDesktopExists refuses that last one, so the
    // two functions do not cover the same set; r1 is missing because it belongs to the other
    // display.
    ASSERT_EQ(ids.size(), 3u) << "ordinary and type 4 desktops";
    for (const auto& [space, uuid] : ids) {
        EXPECT_EQ(uuid, uuid.toLower());
        EXPECT_FALSE(uuid.isEmpty());
    }
}

TEST_F(SpacesTest, smallDisplaysHoldNoDesktopsAndMissingUuidsReadEmpty) {
    // The three frames test one limit at a time: 79 x 600 fails by width, 800 x 59 by height, and
    // 80 x 60 meets both limits exactly. The desktop stays the same throughout, so the frame alone
    // changes the answer.
    const DisplayID tiny = addDisplay(QRectF(0, 0, 79, 600));
    const SpaceID d = scene().addDesktop(tiny);
    EXPECT_FALSE(OVDesktopExists(tiny, d)) << "narrower than 80 points";
    scene().setDisplayFrame(tiny, QRectF(0, 0, 800, 59));
    EXPECT_FALSE(OVDesktopExists(tiny, d)) << "lower than 60 points";
    scene().setDisplayFrame(tiny, QRectF(0, 0, 80, 60));
    EXPECT_TRUE(OVDesktopExists(tiny, d));

    // Four entries, two of which survive. Type 4 without a uuid is kept with an empty text, and
    // the upper-case "UUID" key is read and its value lower-cased. Type 2 and the text type "0"
    // are dropped although both have a uuid.
    QVariantMap noUuid = Desktop(40, 4);
    QVariantMap upperKey{{"ManagedSpaceID", 41}, {"type", 0}, {"UUID", "ABC-DEF"}};
    QVariantMap otherType = Desktop(42, 2, "x");
    QVariantMap textType = Desktop(43, "0", "y");
    scene().setManagedDisplaySpacesOverride(QVariantList{
        DisplayEntry(QStringLiteral("Main"), 41, {noUuid, upperKey, otherType, textType})});
    EXPECT_EQ(OVSpaceIdentifiers(tiny), (std::map<SpaceID, QString>{{40, ""}, {41, "abc-def"}}));
}

// A desktop counts as stable when it is in front and its display is not sliding. Each condition is
// broken separately here, the second by animating the display without changing the desktop in
// front.
TEST_F(SpacesTest, slidingDisplaysAreNotStable) {
    const DisplayID main = addDisplay(QRectF(0, 0, 1440, 900));
    const SpaceID first = scene().addDesktop(main);
    const SpaceID second = scene().addDesktop(main);

    EXPECT_TRUE(OVCanObserveDisplayTransitions());
    EXPECT_TRUE(OVStableForegroundSpace(main, first));
    EXPECT_FALSE(OVStableForegroundSpace(main, second)) << "not in front";
    EXPECT_FALSE(OVStableForegroundSpace(main, 0));
    scene().setDisplayAnimating(main, true);
    EXPECT_TRUE(OVDisplayIsAnimating(main));
    EXPECT_FALSE(OVStableForegroundSpace(main, first)) << "in front but sliding";
    scene().setDisplayAnimating(main, false);
    EXPECT_FALSE(OVDisplayIsAnimating(main));
}

// Removes one function at a time and checks that the callers get 0, false or an empty collection.
// Losing the animation function costs the stability answer but leaves the list of desktops
// readable.
TEST_F(SpacesTest, missingFunctionsGiveTheEmptyAnswers) {
    struct Case {
        WindowServerFunction missing;
        bool desktopsKnown;  // current, visible, existing and identifiers still answer
    };
    const Case cases[] = {
        {WindowServerFunction::MainConnectionID, false},
        {WindowServerFunction::CopyManagedDisplaySpaces, false},
        {WindowServerFunction::ManagedDisplayIsAnimating, true},
    };
    for (const Case& c : cases) {
        SetUp();  // a fresh platform: functions are loaded once per installed platform
        const DisplayID main = addDisplay(QRectF(0, 0, 1440, 900));
        const SpaceID first = scene().addDesktop(main);
        // Has to come before the first query, since the functions are loaded once for the
        // platform.
        scene().setFunctionPresent(c.missing, false);
        const int which = int(c.missing);

        EXPECT_EQ(CurrentSpace(main), c.desktopsKnown ? first : 0) << which;
        EXPECT_EQ(OVDesktopExists(main, first), c.desktopsKnown) << which;
        EXPECT_EQ(OVSpaceIdentifiers(main).size(), c.desktopsKnown ? 1u : 0u) << which;
        EXPECT_EQ(OVVisibleSpaces().size(), c.desktopsKnown ? 1u : 0u) << which;
        // Every one of them leaves the transition questions unanswerable.
        EXPECT_FALSE(OVStableForegroundSpace(main, first)) << which;
        EXPECT_FALSE(OVDisplayIsAnimating(main)) << which;
        // Stays true when the desktop list alone is missing, since the connection and the
        // animation function are still there. Being able to observe transitions therefore does not
        // mean that a stable desktop can be named.
        EXPECT_EQ(OVCanObserveDisplayTransitions(),
                  c.missing == WindowServerFunction::CopyManagedDisplaySpaces)
            << which;
    }
}

}  // namespace
