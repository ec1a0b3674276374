/*
 * Checks the picking gallery's geometry, keyboard navigation and painting. The layout functions
 * are called as plain functions from sizes and counts to rectangles, so most tests compare exact
 * numbers without showing a widget. The widget tests build on the same functions: a card is
 * rendered into an image and the pixels to sample are found by calling LayOutSourceCard with the
 * card's size and contents. Mouse and hover behaviour is driven by synthetic events sent straight
 * to the card, so no real pointer or visible window is needed. Expected values assume fixed
 * margins and gaps, so changing one of those constants shifts expectations in several tests.
 */
#include "core/ViewFactories.h"
#include "picking/DrawLabel.h"
#include "picking/GalleryArrangement.h"
#include "picking/GalleryGeometry.h"
#include "picking/GalleryKeys.h"
#include "picking/OVGalleryGrid.h"
#include "picking/OVSourceCardButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A viewport width paired with the column count expected for it.
struct VerticalCase {
    double width;
    int columns;
};

// The widths sit on both sides of each switch: 659 and 660 for two to three columns, 879 and 880
// for three to four. Width 400 shows that two columns remain even when each card is well below 220
// wide.
TEST(GalleryGridLayout, VerticalColumnsFollowWidthThresholds) {
    const std::vector<VerticalCase> cases = {{659, 2}, {660, 3}, {879, 3}, {880, 4}, {400, 2}};
    for (const VerticalCase& test : cases) {
        SCOPED_TRACE(test.width);
        const GalleryGridLayout layout = LayOutGalleryGrid(false, 9, test.width, 300);
        // Gaps come off before dividing, and the result is floored so a row can't exceed the
        // viewport. At 660 this is (660 - 20) / 3 = 213.33, so 213, which leaves one unit unused
        // at the right.
        const double c = std::floor((test.width - (test.columns - 1) * 10) / test.columns);
        const double height = std::round(c / 2.1) + 51;
        ASSERT_EQ(layout.cards.size(), 9u);
        // The last card of the first row sits at the right edge; the next starts row two.
        EXPECT_EQ(layout.cards[test.columns - 1],
                  QRectF((c + 10) * (test.columns - 1), 0, c, height));
        EXPECT_EQ(layout.cards[test.columns], QRectF(0, height + 10, c, height));
        // Rounds up, so a partly filled last row still counts: nine cards in two columns take (9 +
        // 1) / 2 = 5 rows.
        const int rows = (9 + test.columns - 1) / test.columns;
        // The height counts a gap after the last row too. At width 659 that is (205 + 10) * 5 =
        // 1075, not 1065. The viewport height of 300 is the lower bound.
        EXPECT_EQ(layout.size, QSizeF(test.width, std::max((height + 10) * rows, 300.0)));
    }
}

TEST(GalleryGridLayout, VerticalCardHeightRoundsToNearest) {
    // 659 wide: c = floor(649 / 2) = 324, 324 / 2.1 = 154.29 -> 154 + 51.
    EXPECT_EQ(LayOutGalleryGrid(false, 1, 659, 10).cards[0], QRectF(0, 0, 324, 205));
    // 451 wide: c = 220, 220 / 2.1 = 104.76 -> 105 + 51.
    EXPECT_EQ(LayOutGalleryGrid(false, 3, 451, 10).cards[2], QRectF(0, 166, 220, 156));
}

TEST(GalleryGridLayout, HorizontalStripScrollsSideways) {
    // At 700 wide, three cards fit across: (700 - 20) / 3 = 226.67, floored to 226. The count
    // across sets only the card width; the five cards stay in one row at the full viewport height
    // of 120.
    const GalleryGridLayout strip = LayOutGalleryGrid(true, 5, 700, 120);
    ASSERT_EQ(strip.cards.size(), 5u);
    EXPECT_EQ(strip.cards[0], QRectF(0, 0, 226, 120));
    EXPECT_EQ(strip.cards[4], QRectF(4 * 236, 0, 226, 120));
    // Unlike the vertical grid, the strip has no trailing gap: 5 * 226 + 4 * 10 = 1170.
    EXPECT_EQ(strip.size, QSizeF(1170, 120));

    // Two across below 680; card width is capped at 335; few cards still fill the width.
    EXPECT_EQ(LayOutGalleryGrid(true, 1, 679, 90).cards[0].width(), 334);
    // Three across would give 1980 / 3 = 660 here, so the cap decides the width.
    EXPECT_EQ(LayOutGalleryGrid(true, 1, 2000, 90).cards[0].width(), 335);
    // Two capped cards need only 2 * 335 + 10 = 680, so the reported width is raised to the
    // viewport's 2000.
    EXPECT_EQ(LayOutGalleryGrid(true, 2, 2000, 90).size, QSizeF(2000, 90));
}

TEST(GalleryGridLayout, EmptyGridKeepsViewportAndLabelsAtTop) {
    for (bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal);
        const GalleryGridLayout layout = LayOutGalleryGrid(horizontal, 0, 500, 320);
        EXPECT_TRUE(layout.cards.empty());
        EXPECT_EQ(layout.size, QSizeF(500, 320));
        // The label is inset by 8 on both sides, 500 - 16 = 484, and its place does not depend on
        // the scroll direction.
        EXPECT_EQ(layout.emptyLabel, QRectF(8, 12, 484, 24));
    }
}

TEST(OVGalleryGrid, ArrangePlacesCardsAndTogglesEmptyLabel) {
    OVGalleryGrid grid(false);
    // Arranging before any card is set must work: the grid takes the whole viewport size and shows
    // its label.
    grid.arrangeForWidth(600, 400);
    EXPECT_EQ(grid.size(), QSize(600, 400));
    EXPECT_FALSE(grid.emptyLabel()->isHidden());
    EXPECT_EQ(grid.emptyLabel()->geometry(), QRect(8, 12, 584, 24));

    QList<OVSourceCardButton*> cards;
    for (int i = 0; i < 5; ++i) {
        cards.append(new OVSourceCardButton(&grid));
    }
    grid.setCards(cards);
    // The new cards get their geometry from this call, so it follows setCards. The viewport is now
    // only 100 tall, which lets the content height of 3 * (191 + 10) = 603 decide the grid's size.
    grid.arrangeForWidth(600, 100);
    // Two columns of 295 x 191 (295 / 2.1 = 140.48 -> 140 + 51), three rows.
    EXPECT_TRUE(grid.emptyLabel()->isHidden());
    EXPECT_EQ(cards[3]->geometry(), QRect(305, 201, 295, 191));
    EXPECT_EQ(cards[4]->geometry(), QRect(0, 402, 295, 191));
    EXPECT_EQ(grid.size(), QSize(600, 603));

    // Cards dropped from the list are hidden and no longer laid out.
    grid.setCards({cards[4]});
    grid.arrangeForWidth(600, 100);
    // A dropped card is still read here, so setCards must hide it without deleting it.
    EXPECT_TRUE(cards[0]->isHidden());
    // The remaining card moves from the third row to the first, because position follows the index
    // in the current list.
    EXPECT_EQ(cards[4]->geometry(), QRect(0, 0, 295, 191));
    EXPECT_EQ(grid.cards().size(), 1);
}

TEST(SourceCardLayout, FooterDependsOnSubtitleAndIsClampedOnFlatCards) {
    // The flags say whether there is a subtitle and an icon. The card is inset by 3 on each side,
    // so 226 x 200 becomes 220 x 194, and the other rectangles are measured from that inner card.
    const SourceCardLayout with = LayOutSourceCard(QSizeF(226, 200), true, false);
    const SourceCardLayout without = LayOutSourceCard(QSizeF(226, 200), false, false);
    EXPECT_EQ(with.card, QRectF(3, 3, 220, 194));
    EXPECT_EQ(with.footer, 45);
    EXPECT_EQ(without.footer, 35);
    // The preview is the card above the footer.
    EXPECT_EQ(with.preview, QRectF(3, 3, 220, 149));
    EXPECT_EQ(without.preview, QRectF(3, 3, 220, 159));
    // Title rises F/2 - 1 (or F/2 - 9) above the card's bottom edge (197); subtitle below it.
    EXPECT_EQ(with.title, QRectF(12, 197 - 21.5 - 19, 203, 19));
    EXPECT_EQ(with.subtitle, QRectF(12, 197 - 6.5 - 15, 203, 15));
    EXPECT_EQ(without.title, QRectF(12, 197 - 8.5 - 19, 203, 19));
    EXPECT_GT(without.title.y(), with.title.y());

    // 60 tall: R is 54, 42 % of it is 22.68.
    const SourceCardLayout flat = LayOutSourceCard(QSizeF(226, 60), true, false);
    // The usual 45 would take most of a 54-high card, so the smaller 22.68 wins. On the 194-high
    // card above, 42 % is 81.48 and the fixed footer applies.
    EXPECT_DOUBLE_EQ(flat.footer, 0.42 * 54);
    EXPECT_DOUBLE_EQ(flat.preview.height(), 54 - 0.42 * 54);
}

TEST(SourceCardLayout, IconBadgeAndTextPlacement) {
    const SourceCardLayout layout = LayOutSourceCard(QSizeF(200, 150), true, true);
    // Icon centred in the 45-point footer whose top is at 147 - 45.
    EXPECT_EQ(layout.icon, QRectF(12, 102 + 10.5, 24, 24));
    EXPECT_EQ(layout.title.x(), 43);
    // The text starts after the icon and stops 8 short of the card's right edge at 197. At 40 wide
    // the same sum is 37 - 43 - 8 = -14, which has to be clamped to 0.
    EXPECT_EQ(layout.title.width(), 197 - 43 - 8);
    // Badge in the top right corner, its check mark dipping downwards in the middle.
    EXPECT_EQ(layout.badge, QRectF(173, 9, 17, 17));
    EXPECT_EQ(layout.check[0], QPointF(177, 17.5));
    EXPECT_EQ(layout.check[1], QPointF(180.5, 20.5));
    EXPECT_EQ(layout.check[2], QPointF(186.5, 13.5));
    // Text never gets a negative width on a very narrow card.
    EXPECT_EQ(LayOutSourceCard(QSizeF(40, 150), false, true).title.width(), 0);
}

TEST(SourceCardLayout, PreviewFitsAspectAndSymbolIsCentred) {
    const QRectF area(3, 3, 220, 110);
    // The smaller of the two scales applies: min(220 / 400, 110 / 100) = 0.55 gives 220 x 55, and
    // the spare 55 of height is split evenly above and below.
    EXPECT_EQ(AspectFit(QSizeF(400, 100), area), QRectF(3, 3 + 27.5, 220, 55));
    EXPECT_EQ(AspectFit(QSizeF(20, 20), area), QRectF(58, 3, 110, 110));  // scales up
    // A source without width has no aspect ratio to scale by, so the result is an empty rectangle
    // that callers can test for.
    EXPECT_TRUE(AspectFit(QSizeF(0, 20), area).isEmpty());
    EXPECT_EQ(CentredSquare(area, 26), QRectF(100, 45, 26, 26));
}

TEST(FilterChipLayout, ImageNearTopTitleAlongBottom) {
    const FilterChipLayout chip = LayOutFilterChip(QSizeF(83, 59));
    EXPECT_EQ(chip.chip, QRectF(2, 2, 79, 55));
    EXPECT_EQ(chip.image, QRectF(41.5 - 15, 7, 30, 30));
    EXPECT_EQ(chip.title, QRectF(5, 57 - 2 - 17, 73, 17));
    // A flatter chip shrinks its image instead of moving it: the top stays at 7 and the centre at
    // 41.5 while the side falls from 30 to 14. At 20 tall no room is left and the image is empty.
    EXPECT_EQ(LayOutFilterChip(QSizeF(83, 40)).image, QRectF(41.5 - 7, 7, 14, 14));
    EXPECT_TRUE(LayOutFilterChip(QSizeF(83, 20)).image.isEmpty());
}

// Builds a left-button event. The held buttons must be empty on release, since Qt reports the
// state after the event there, while a press or double click includes the button.
QMouseEvent MouseEvent(QEvent::Type type, const QPointF& at) {
    return QMouseEvent(type, at, at, Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                       Qt::NoModifier);
}

TEST(OVSourceCardButton, DoubleClickChoosesThenConfirms) {
    OVSourceCardButton card;
    card.resize(200, 150);
    std::vector<std::string> events;
    // Stands in for the gallery, which marks a card as chosen when it is clicked. The confirm
    // callback records whether that has already happened, so the test sees the order as well as
    // the calls.
    QObject::connect(&card, &QAbstractButton::clicked, [&] {
        events.push_back("clicked");
        card.setChosen(true);
    });
    card.confirm = [&] { events.push_back(card.chosen() ? "confirm-chosen" : "confirm"); };

    const QPointF at(50, 50);
    QMouseEvent press = MouseEvent(QEvent::MouseButtonPress, at);
    QMouseEvent release = MouseEvent(QEvent::MouseButtonRelease, at);
    QApplication::sendEvent(&card, &press);
    QApplication::sendEvent(&card, &release);
    // A single click must not confirm.
    EXPECT_EQ(events, std::vector<std::string>{"clicked"});

    events.clear();
    // Clearing the choice makes the second half prove itself: "confirm-chosen" can appear only if
    // the double click emits clicked again before it confirms.
    card.setChosen(false);
    QMouseEvent second = MouseEvent(QEvent::MouseButtonDblClick, at);
    QMouseEvent secondRelease = MouseEvent(QEvent::MouseButtonRelease, at);
    QApplication::sendEvent(&card, &second);
    QApplication::sendEvent(&card, &secondRelease);
    EXPECT_EQ(events, (std::vector<std::string>{"clicked", "confirm-chosen"}));
}

TEST(OVSourceCardButton, HoverFollowsEnterAndLeave) {
    OVSourceCardButton card;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(card.hovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card, &leave);
    EXPECT_FALSE(card.hovering());
}

TEST(OVSourceCardButton, ChosenCardPaintsBadgeAndPreview) {
    OVSourceCardButton card;
    card.resize(200, 150);
    QPalette palette = card.palette();
    const QColor accent(10, 100, 200);
    palette.setColor(QPalette::Highlight, accent);
    card.setPalette(palette);
    card.setText(QStringLiteral("Terminal"));
    card.setSubtitle(QStringLiteral("Shell"));
    // The 2:1 image nearly fills the preview area, so its centre is sure to lie on red.
    QImage red(40, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    card.setPreview(red);
    card.setChosen(true);

    QImage canvas(card.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    card.render(&canvas);

    // The flags must match what was set on the card, a subtitle but no icon, or the sampled points
    // would not be where the card painted.
    const SourceCardLayout layout = LayOutSourceCard(QSizeF(card.size()), true, false);
    // Inside the badge circle, away from the white check mark.
    const QPoint badge = (layout.badge.topLeft() + QPointF(8.5, 4.5)).toPoint();
    // rgb() leaves out alpha, so only the colour is compared.
    EXPECT_EQ(canvas.pixelColor(badge).rgb(), accent.rgb());
    const QPoint preview = layout.preview.center().toPoint();
    EXPECT_EQ(canvas.pixelColor(preview).rgb(), QColor(Qt::red).rgb());

    // Unchosen, the badge corner shows the preview's background instead of the accent.
    card.setChosen(false);
    // Rendering paints over what is there, so the accent of the first pass has to be cleared
    // before the badge's absence can be checked.
    canvas.fill(Qt::transparent);
    card.render(&canvas);
    EXPECT_NE(canvas.pixelColor(badge).rgb(), accent.rgb());
}

// Text was a third too large for its line boxes, which cut "g" and "p" off at the bottom.
TEST(GalleryText, DesignSizedFontsFitTheirLineBoxes) {
    const SourceCardLayout card = LayOutSourceCard(QSizeF(220, 156), true, true);
    const FilterChipLayout chip = LayOutFilterChip(QSizeF(83, 59));
    struct Case {
        const char* what;
        QFont font;
        double size;  // design size in logical pixels
        double box;   // height of the box it is drawn in
    } cases[] = {
        {"card title", CardTitleFont(), 13, card.title.height()},
        {"card subtitle", CardSubtitleFont(), 11.5, card.subtitle.height()},
        {"chip title", ChipTitleFont(false), 12, chip.title.height()},
        {"active chip title", ChipTitleFont(true), 12, chip.title.height()},
        {"overlay instructions", InstructionFont(), 13, kInstructionLineHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // QFontInfo describes the font actually matched, not the one requested. Its pixel size is
        // a whole number, so 11.5 can't be met exactly and a tolerance is needed.
        EXPECT_NEAR(QFontInfo(c.font).pixelSize(), c.size, 1.0);
        const QFontMetricsF metrics(c.font);
        // Ascent plus descent is the full extent of one line, including the tails of letters such
        // as "g".
        EXPECT_LE(metrics.ascent() + metrics.descent(), c.box);
    }
}

// Strip of 4 desktop cards above a grid of 7 window cards, 3 to a row:
//   0 1 2 3
//   0 1 2
//   3 4 5
//   6
TEST(GalleryKeys, ArrowsMoveTheChoiceAcrossTheStripAndTheGrid) {
    // Each section is a card count and a column count, and a place is a section index and a card
    // index within it. A strip is simply a section with as many columns as cards.
    const std::vector<CardSection> gallery{{4, 4}, {7, 3}};
    struct Case {
        const char* what;
        std::optional<CardPlace> from;
        int key;
        CardPlace to;
    } cases[] = {
        {"no choice yet: the first card", std::nullopt, Qt::Key_Down, {0, 0}},
        {"right along the strip", CardPlace{0, 1}, Qt::Key_Right, {0, 2}},
        {"left stops at the strip's start", CardPlace{0, 0}, Qt::Key_Left, {0, 0}},
        {"right stops at the strip's end", CardPlace{0, 3}, Qt::Key_Right, {0, 3}},
        {"up from the strip stays", CardPlace{0, 2}, Qt::Key_Up, {0, 2}},
        {"down from the strip keeps the column", CardPlace{0, 1}, Qt::Key_Down, {1, 1}},
        {"down from past the grid's columns", CardPlace{0, 3}, Qt::Key_Down, {1, 2}},
        {"down a row", CardPlace{1, 1}, Qt::Key_Down, {1, 4}},
        {"down onto a shorter last row", CardPlace{1, 5}, Qt::Key_Down, {1, 6}},
        {"down from the last row stays", CardPlace{1, 6}, Qt::Key_Down, {1, 6}},
        {"up a row", CardPlace{1, 4}, Qt::Key_Up, {1, 1}},
        {"up from the grid's first row into the strip", CardPlace{1, 2}, Qt::Key_Up, {0, 2}},
        {"right wraps to the next row", CardPlace{1, 2}, Qt::Key_Right, {1, 3}},
        {"left wraps to the row above", CardPlace{1, 3}, Qt::Key_Left, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing optionals makes a missing result a plain test failure instead of a read from
        // an empty optional.
        EXPECT_EQ(MoveCardChoice(gallery, c.from, c.key), std::optional<CardPlace>(c.to));
    }

    // An empty strip is skipped both ways; a gallery without cards has nothing to choose.
    const std::vector<CardSection> noStrip{{0, 0}, {5, 2}};
    // An empty section may have 0 columns, so it must be skipped before any row arithmetic divides
    // by that number.
    EXPECT_EQ(MoveCardChoice(noStrip, std::nullopt, Qt::Key_Right), CardPlace({1, 0}));
    EXPECT_EQ(MoveCardChoice(noStrip, CardPlace{1, 1}, Qt::Key_Up), CardPlace({1, 1}));
    const std::vector<CardSection> wideStrip{{6, 6}, {0, 3}, {2, 2}};
    // Column 5 is clamped to the two-column grid's last one, 1. The way back up starts from column
    // 1 and does not recall the 5.
    EXPECT_EQ(MoveCardChoice(wideStrip, CardPlace{0, 5}, Qt::Key_Down), CardPlace({2, 1}));
    EXPECT_EQ(MoveCardChoice(wideStrip, CardPlace{2, 1}, Qt::Key_Up), CardPlace({0, 1}));
    EXPECT_FALSE(MoveCardChoice({{0, 1}, {0, 3}}, std::nullopt, Qt::Key_Down));
}

// The chosen card's caption was unreadable: its tint replaced the card's background with a
// nearly transparent one, so the window behind showed dark under the text.
TEST(OVSourceCardButton, ChosenCaptionStaysReadableInLightAndDark) {
    struct Case {
        const char* what;
        QColor base, text, accent;
    } cases[] = {
        {"light", QColor(255, 255, 255), QColor(0, 0, 0), QColor(0, 122, 255)},
        {"dark", QColor(30, 30, 30), QColor(255, 255, 255), QColor(10, 132, 255)},
    };
    // Relative luminance and contrast ratio as the accessibility guidelines define them.
    auto luminance = [](const QColor& c) {
        // Undoes the display gamma of one colour channel, because luminance is a weighted sum of
        // linear values.
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    // The lighter colour is the numerator, so argument order doesn't matter. The ratio runs from 1
    // for equal colours to 1.05 / 0.05 = 21 for black on white.
    auto contrast = [&](const QColor& a, const QColor& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OVSourceCardButton card;
        card.resize(220, 156);
        QPalette palette = card.palette();
        palette.setColor(QPalette::Base, c.base);
        palette.setColor(QPalette::WindowText, c.text);
        palette.setColor(QPalette::Highlight, c.accent);
        card.setPalette(palette);
        card.setText(QStringLiteral("Terminal"));
        card.setChosen(true);

        // Drawn into an opaque black surface, as an X window shows what reaches it.
        QImage canvas(card.size(), QImage::Format_RGB32);
        canvas.fill(Qt::black);
        // Leaving out DrawWindowBackground means Qt does not fill behind the card. What the card
        // fails to cover stays black, which in the light case would put black text on a dark
        // ground.
        card.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        const SourceCardLayout layout = LayOutSourceCard(QSizeF(card.size()), false, false);
        // In the footer, right of the short title.
        const QPoint footer(int(layout.card.right()) - 12, int(layout.title.center().y()));
        // The point is 12 inside the card's right edge at the title's height. It lies within the
        // title's box, but "Terminal" is too short to reach it, so the pixel is background and not
        // a glyph.
        const QColor behind = canvas.pixelColor(footer);
        EXPECT_GE(contrast(behind, c.text), 7.0)
            << behind.name().toStdString() << " under " << c.text.name().toStdString();
    }
}

}  // namespace

// Compares the layout without window sections, selected by the last argument, with the usual one.
// The strip then runs from 39 below the top to 66 above the bottom, with side margins of 20: 800 -
// 40 = 760.
TEST(GalleryArrangement, WithoutWindowSectionsTheStripReachesTheBottomBar) {
    const GalleryButtonWidths buttons{100, 60, 60};
    const GalleryArrangement full = LayOutGallery(QSizeF(800, 600), 3, 120, 10, buttons);
    const GalleryArrangement compact =
        LayOutGallery(QSizeF(800, kCompactGalleryHeight), 1, 120, 10, {0, 60, 60}, false);
    EXPECT_EQ(compact.targetScroll, QRectF(20, 39, 760, kCompactGalleryHeight - 39 - 66));
    EXPECT_LT(compact.targetScroll.bottom(), compact.divider3.top());
    EXPECT_GE(compact.targetScroll.height(), full.targetScroll.height())
        << "the cards keep at least their usual height";
    // The region button is hidden by giving it width 0. Its gap must vanish as well, leaving just
    // the 8 between the summary and the cancel button.
    EXPECT_EQ(compact.summary.right(), compact.cancelButton.left() - 8)
        << "a hidden region button leaves its room to the summary";
}
