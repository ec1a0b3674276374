// The home view's cards: their frames, shortcut texts, the pressed background and the choice.

#include "core/TestDefaults.h"
#include "ui/Appearance.h"
#include "ui/OVHome.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

namespace {

// The colour of a card's background at a point clear of its icon and texts.
QColor BackgroundOf(OVSourceCard* card) {
    // A new QImage holds uninitialised pixels; filling it first makes a point the card leaves
    // unpainted read as transparent.
    QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card->render(&image);
    // Halfway down the 96 high card and 8 in from its left edge.
    return image.pixelColor(8, 48);
}

// Sends a left button event straight to the widget and returns once it is handled, so the caller
// can check the result at once. The buttons argument is the state after the event: left is still
// held on a press, and nothing is held on a release.
void Mouse(QWidget* widget, QEvent::Type type) {
    const QPointF at(30, 30);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class HomeViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home.setPalette(LightPalette());
        // The card frames expected below follow from this width of 700.
        home.resize(700, 312);
        home.show();
        QApplication::processEvents();
    }

    // Declared before home, so the test settings are in place when the view is built and outlive
    // it.
    ScopedTestDefaults settings;
    OVHome home;
};

TEST_F(HomeViewTest, cardsSitSideBySideAtY199) {
    ASSERT_EQ(home.cards().size(), 2u);
    EXPECT_EQ(home.cards()[0]->geometry(), QRect(0, 199, 344, 96));
    EXPECT_EQ(home.cards()[1]->geometry(), QRect(356, 199, 344, 96));
    EXPECT_EQ(home.cards()[0]->objectName(), QStringLiteral("home-card-0"));
    // The suffix is the card's kind, not its position: the second card is kind 2, the same number
    // that keys its shortcut and is passed to the choose callback.
    EXPECT_EQ(home.cards()[1]->objectName(), QStringLiteral("home-card-2"));
    EXPECT_EQ(home.cards()[1]->text(), QStringLiteral("New Region float"));
    EXPECT_EQ(home.sizeHint().height(), 312);
}

TEST_F(HomeViewTest, eachCardShowsTheShortcutOfItsKindOrNone) {
    home.setShortcuts({{2, QStringLiteral("Super+Shift+R")}});
    EXPECT_FALSE(home.cards()[0]->shortcut().has_value());
    EXPECT_EQ(home.cards()[1]->shortcut(), QStringLiteral("Super+Shift+R"));
    // Each call replaces the whole set, so an empty one clears the text shown before.
    home.setShortcuts({});
    EXPECT_FALSE(home.cards()[1]->shortcut().has_value());
}

TEST_F(HomeViewTest, aPressedCardDrawsThePressedBackgroundUntilReleased) {
    std::vector<qint64> chosen;
    home.setChoose([&](qint64 kind) { chosen.push_back(kind); });
    OVSourceCard* card = home.cards()[1];
    EXPECT_EQ(BackgroundOf(card), QColor(0xF8, 0xF9, 0xFC));

    Mouse(card, QEvent::MouseButtonPress);
    EXPECT_EQ(BackgroundOf(card), QColor(0xDC, 0xEC, 0xFF));
    EXPECT_TRUE(chosen.empty()) << "a press alone chooses nothing";

    Mouse(card, QEvent::MouseButtonRelease);
    EXPECT_EQ(BackgroundOf(card), QColor(0xF8, 0xF9, 0xFC));
    // One press and release gives exactly one call, with the kind and not the index 1.
    EXPECT_EQ(chosen, std::vector<qint64>{2});
}

TEST_F(HomeViewTest, theDarkPaletteDrawsTheDarkValues) {
    // Replaces the light palette from SetUp on a view already shown, so the card has to take its
    // colours from the current palette.
    home.setPalette(DarkPalette());
    EXPECT_EQ(BackgroundOf(home.cards()[0]), QColor(0x24, 0x27, 0x2C));
}

}  // namespace
