// Which listed display a monitor granted by the system's chooser is.
#include "picking/SystemChoiceMatch.h"

#include <gtest/gtest.h>

namespace {

// int() cuts off the fraction, so the 1706.67-wide frame of the scaled case gets width 1706 while
// its grant says 1707. That case matches only while the comparison tolerates a rounding
// difference.
ShareableDisplay Listed(DisplayID id, const QRectF& frame) {
    ShareableDisplay display;
    display.displayID = id;
    display.frame = frame;
    display.width = int(frame.width());
    display.height = int(frame.height());
    return display;
}

// An empty position or size means the grant did not say it; an empty expected means that no
// display may be picked.
struct GrantCase {
    const char* name;
    std::vector<ShareableDisplay> displays;
    std::optional<QPointF> position;
    std::optional<QSizeF> size;
    std::optional<DisplayID> expected;
};

// kLeft and kRight have the same size, so only the position separates them. kSmall differs in size
// from both and shares kRight's origin.
const ShareableDisplay kLeft = Listed(1, QRectF(0, 0, 1920, 1080));
const ShareableDisplay kRight = Listed(2, QRectF(1920, 0, 1920, 1080));
const ShareableDisplay kSmall = Listed(3, QRectF(1920, 0, 1280, 800));

TEST(SystemChoiceMatch, aGrantIsTheOneDisplayItDescribes) {
    const GrantCase cases[] = {
        {"positionAndSizeTellAlikeDisplaysApart",
         {kLeft, kRight},
         QPointF(1920, 0),
         QSizeF(1920, 1080),
         2},
        {"aScaledFrameRoundedByThePortal",
         {Listed(4, QRectF(0, 0, 1706.67, 960))},
         QPointF(0, 0),
         QSizeF(1707, 960),
         4},
        {"sizeAloneWhenOnlyOneHasIt", {kLeft, kSmall}, std::nullopt, QSizeF(1280, 800), 3},
        {"sizeAloneIsNotEnoughForTwinDisplays",
         {kLeft, kRight},
         std::nullopt,
         QSizeF(1920, 1080),
         std::nullopt},
        {"nothingSaidAndOneDisplay", {kLeft}, std::nullopt, std::nullopt, 1},
        {"nothingSaidAndTwoDisplays", {kLeft, kRight}, std::nullopt, std::nullopt, std::nullopt},
        {"aMonitorNotListed", {kLeft, kRight}, QPointF(3840, 0), QSizeF(1920, 1080), std::nullopt},
        {"theRightPlaceButAnotherSize",
         {kRight},
         QPointF(1920, 0),
         QSizeF(1280, 800),
         std::nullopt},
        {"noDisplays", {}, QPointF(0, 0), QSizeF(1920, 1080), std::nullopt},
    };
    for (const GrantCase& c : cases) {
        const std::optional<ShareableDisplay> found =
            DisplayForGrant(c.displays, c.position, c.size);
        // Reducing the result to an optional id lets a missing match and a wrong match fail in the
        // same comparison. The loop goes on after a failure, so the name tells which row it was.
        EXPECT_EQ(found ? std::optional<DisplayID>(found->displayID) : std::nullopt, c.expected)
            << c.name;
    }
}

}  // namespace
