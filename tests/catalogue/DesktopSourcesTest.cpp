// The desktop list offered by the gallery: numbering, names and displays.

#include "CatalogueFixture.h"

#include "catalogue/DesktopSeed.h"
#include "catalogue/DesktopSources.h"
#include "core/OVSource.h"

namespace {

// The part of a source that the tests compare. Whole vectors are compared, so a wrong order, a
// duplicate or an extra desktop fails as surely as a wrong name.
struct Listed {
    QString name;
    SpaceID space;
    DisplayID display;
    bool operator==(const Listed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Listed; without it a failed comparison prints raw bytes.
void PrintTo(const Listed& l, std::ostream* os) {
    *os << "{" << l.name.toStdString() << ", space " << l.space << ", display " << l.display << "}";
}

class DesktopSourcesTest : public CatalogueTest {
  protected:
    // Reads the scene anew at each call, so displays added before the call count. The last two
    // values are the frame's width and height cut to whole numbers.
    std::vector<ShareableDisplay> displays() {
        std::vector<ShareableDisplay> shareable;
        for (const SimDisplay& d : scene().displays()) {
            shareable.push_back({d.id, d.frame, int(d.frame.width()), int(d.frame.height())});
        }
        return shareable;
    }
    // Turns the sources into plain records in the order given, checking in passing what holds for
    // each desktop source. These are EXPECT checks, so a failure still leaves the full list for
    // the caller to compare.
    std::vector<Listed> list() {
        std::vector<Listed> listed;
        for (const auto& source : OVDesktopSources(displays())) {
            EXPECT_EQ(source->kind(), OVSourceKind::Desktop);
            EXPECT_TRUE(source->loadsDesktopSeedOnDemand());
            EXPECT_EQ(source->size(), source->display()->frame.size());
            listed.push_back({source->name(), source->space(), source->display()->displayID});
        }
        return listed;
    }
};

TEST_F(DesktopSourcesTest, oneDisplayNumbersItsOrdinaryDesktops) {
    const DisplayID main = addDisplay(QRectF(0, 0, 1440, 900));
    const SpaceID a = scene().addDesktop(main);
    const SpaceID b = scene().addDesktop(main);
    scene().addDesktop(main, 4);  // not ordinary: no record, no number
    const SpaceID c = scene().addDesktop(main);
    // The type 4 desktop sits between b and c, yet c is "Desktop 3": numbers count the ordinary
    // desktops, not positions in the display's list.
    EXPECT_EQ(list(), (std::vector<Listed>{
                          {"Desktop 1", a, main}, {"Desktop 2", b, main}, {"Desktop 3", c, main}}));
}

// The count does not restart at the second display: three desktops on the left make the first one
// on the right number 4.
TEST_F(DesktopSourcesTest, separateDesktopsNumberOnAcrossDisplaysWithTheirNames) {
    scene().setScreensHaveSeparateSpaces(true);
    const DisplayID left = addDisplay(QRectF(0, 0, 1440, 900), QStringLiteral("Built-in"));
    const DisplayID right = addDisplay(QRectF(1440, 0, 1920, 1080), QStringLiteral("Studio"));
    const SpaceID l1 = scene().addDesktop(left);
    const SpaceID l2 = scene().addDesktop(left);
    const SpaceID l3 = scene().addDesktop(left);
    const SpaceID r1 = scene().addDesktop(right);
    EXPECT_EQ(list(), (std::vector<Listed>{{"Desktop 1 · Built-in", l1, left},
                                           {"Desktop 2 · Built-in", l2, left},
                                           {"Desktop 3 · Built-in", l3, left},
                                           {"Desktop 4 · Studio", r1, right}}));
}

// Both desktops are added to the left display, yet each is expected for the right one too. The
// list goes by desktop first and by display second, and the number belongs to the desktop, so two
// displays share "Desktop 1".
TEST_F(DesktopSourcesTest, sharedDesktopsAreListedOncePerDisplay) {
    const DisplayID left = addDisplay(QRectF(0, 0, 1440, 900), QStringLiteral("Built-in"));
    const DisplayID right = addDisplay(QRectF(1440, 0, 1920, 1080), QStringLiteral("Studio"));
    const SpaceID a = scene().addDesktop(left);
    const SpaceID b = scene().addDesktop(left);
    EXPECT_EQ(list(), (std::vector<Listed>{{"Desktop 1 · Built-in", a, left},
                                           {"Desktop 1 · Studio", a, right},
                                           {"Desktop 2 · Built-in", b, left},
                                           {"Desktop 2 · Studio", b, right}}));
}

TEST_F(DesktopSourcesTest, smallDisplaysAndMissingFunctionsListNothing) {
    const DisplayID main = addDisplay(QRectF(0, 0, 1440, 900));
    // One point short of the 80 wide minimum but exactly at the 60 high one, so the width alone
    // rules it out.
    const DisplayID tiny = addDisplay(QRectF(1440, 0, 79, 60), QStringLiteral("Tiny"));
    const SpaceID a = scene().addDesktop(main);
    EXPECT_EQ(list(), (std::vector<Listed>{{"Desktop 1", a, main}}))
        << "the tiny display is left out, so one display is listed and names carry no suffix";
    (void)tiny;

    SetUp();  // a fresh platform without the display list
    // Has to follow SetUp, which replaces the platform, and precede the first list() on the new
    // one.
    scene().setFunctionPresent(WindowServerFunction::CopyManagedDisplaySpaces, false);
    addDisplay(QRectF(0, 0, 1440, 900));
    EXPECT_TRUE(list().empty());
}

TEST_F(DesktopSourcesTest, recordsMakeTheirSeedOnFirstRead) {
    OVSource::SetDesktopSeedMaker(OVDesktopSeed);
    const DisplayID main = addDisplay(QRectF(0, 0, 1440, 900));
    const SpaceID a = scene().addDesktop(main);
    const WindowID w = addWindow(900, QRectF(10, 10, 400, 300), {a});
    auto sources = OVDesktopSources(displays());
    // Stops here on a wrong count, because sources[0] is read next.
    ASSERT_EQ(sources.size(), 1u);
    std::optional<QVariantMap> seed = sources[0]->desktopSeed();
    // The maker is static and would outlast this test. It is cleared before the checks on the
    // seed, since a failed ASSERT returns at once.
    OVSource::SetDesktopSeedMaker(nullptr);
    ASSERT_TRUE(seed.has_value());
    EXPECT_EQ(seed->value("space").toULongLong(), a);
    EXPECT_EQ(seed->value("items").toList().front().toMap().value("id").toULongLong(), w);
}

}  // namespace
