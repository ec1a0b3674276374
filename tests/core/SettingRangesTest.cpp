// Every setting the application reads is brought into the range its pages offer, whatever the
// file holds; window frames are fitted onto the screens.

#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QTemporaryDir>
#include <limits>

namespace {

// Gives the type before the value for failure messages, because a qint64 1 and a double 1.0 would
// otherwise print alike.
QString Describe(const QVariant& value) {
    return QString::fromLatin1(value.typeName() ? value.typeName() : "invalid") + QLatin1Char(' ') +
           value.toString();
}

// Fault: values were used as stored, so "radius" 20000 built gigabytes of corner images and
// "fps" 2^63-1 captured as fast as the machine could.
TEST(SettingRangesTest, everyReadValueIsClampedToItsRange) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    // The directory is new and holds no file yet; load() must report that as success, which is an
    // empty message.
    ASSERT_EQ(defaults.load(), QString());
    // These values answer for keys with nothing stored, such as 30 for the frame rate.
    defaults.registerDefaults(RegisteredDefaultValues());

    const qint64 huge = std::numeric_limits<qint64>::max();
    const QVariant none;
    // Numeric ranges move a number to the nearest bound: a frame rate of -5 reads 1, a huge one
    // reads 60, and 25.9 is cut to 25. A value of the wrong type has no nearest bound and falls
    // back instead, so the string "60" reads 30, not 60.
    const struct {
        QString key;
        QVariant stored;  // invalid: nothing stored
        // Settings that are a choice do not move to the nearest entry: placement 9 and placement
        // 2.5 both read 0, while 4.0 is accepted as 4. An unknown appearance such as "blue" reads
        // "dark", yet with nothing stored it reads "auto", so the two fallbacks differ. For
        // switches, a number counts as true unless it is 0.
        QVariant effective;
    } cases[] = {
        {kFpsKey, QVariant::fromValue(huge), QVariant::fromValue<qint64>(60)},
        {kFpsKey, QVariant::fromValue<qint64>(-5), QVariant::fromValue<qint64>(1)},
        {kFpsKey, QVariant::fromValue<qint64>(0), QVariant::fromValue<qint64>(1)},
        {kFpsKey, QVariant::fromValue<qint64>(25), QVariant::fromValue<qint64>(25)},
        {kFpsKey, 25.9, QVariant::fromValue<qint64>(25)},
        {kFpsKey, 1e300, QVariant::fromValue<qint64>(60)},
        {kFpsKey, QStringLiteral("60"), QVariant::fromValue<qint64>(30)},
        {kFpsKey, true, QVariant::fromValue<qint64>(30)},
        {kFpsKey, none, QVariant::fromValue<qint64>(30)},
        {kRadiusKey, 20000.0, 24.0},
        {kRadiusKey, -3.0, 0.0},
        {kRadiusKey, QVariant::fromValue<qint64>(18), 18.0},
        {kRadiusKey, QStringLiteral("big"), 12.0},
        {kOpacityKey, 0.0, 0.2},
        {kOpacityKey, QVariant::fromValue<qint64>(7), 1.0},
        {kOpacityKey, 0.5, 0.5},
        {kOpacityKey, QVariantList{0.5}, 1.0},
        {kPlacementKey, QVariant::fromValue<qint64>(9), QVariant::fromValue<qint64>(0)},
        {kPlacementKey, QVariant::fromValue<qint64>(-1), QVariant::fromValue<qint64>(0)},
        {kPlacementKey, QVariant::fromValue<qint64>(3), QVariant::fromValue<qint64>(3)},
        {kPlacementKey, 4.0, QVariant::fromValue<qint64>(4)},
        {kPlacementKey, 2.5, QVariant::fromValue<qint64>(0)},
        {kPlacementKey, QVariant::fromValue(huge), QVariant::fromValue<qint64>(0)},
        {kPlacementKey, none, QVariant::fromValue<qint64>(0)},
        {kFloatHistoryLimitKey, QVariant::fromValue<qint64>(7), QVariant::fromValue<qint64>(10)},
        {kFloatHistoryLimitKey, QVariant::fromValue<qint64>(20), QVariant::fromValue<qint64>(20)},
        {kFloatHistoryLimitKey, 1e9, QVariant::fromValue<qint64>(10)},
        {kAppearanceKey, QStringLiteral("light"), QStringLiteral("light")},
        {kAppearanceKey, QStringLiteral("blue"), QStringLiteral("dark")},
        {kAppearanceKey, QVariant::fromValue<qint64>(5), QStringLiteral("dark")},
        {kAppearanceKey, none, QStringLiteral("auto")},
        {kLanguageKey, QStringLiteral("de"), QStringLiteral("de")},
        {kLanguageKey, QStringLiteral("xx"), QStringLiteral("auto")},
        {kLanguageKey, true, QStringLiteral("auto")},
        {kPinnedKey, QStringLiteral("YES"), true},
        {kPinnedKey, false, false},
        {kPinnedKey, QVariant::fromValue<qint64>(0), false},
        {kKeepRenderingKey, QDateTime::currentDateTimeUtc(), true},
        {kHideMenuBarIconKey, QVariant::fromValue<qint64>(2), true},
        {kAutoUpdatesKey, QStringLiteral("yes"), false},
    };
    for (const auto& c : cases) {
        // Storing an invalid value leaves the key without a stored one, so the rows with none see
        // the registered value even though earlier rows wrote to the same key.
        ASSERT_TRUE(defaults.setObject(c.key, c.stored)) << c.key.toStdString();
        const QVariant effective = SettingValue(defaults, c.key);
        // The type is compared separately because QVariant can treat numbers of different types as
        // equal, so an integer 24 could pass for the expected double 24.0.
        EXPECT_EQ(effective.typeId(), c.effective.typeId())
            << c.key.toStdString() << " = " << Describe(c.stored).toStdString();
        EXPECT_EQ(effective, c.effective)
            << c.key.toStdString() << " = " << Describe(c.stored).toStdString() << " reads "
            << Describe(effective).toStdString();
        // Reading never rewrites what the user stored.
        EXPECT_EQ(defaults.hasPersistentValue(c.key), c.stored.isValid());
    }
    // The last table row for each of these two keys stored nothing, so the typed readers return
    // the fallbacks here.
    EXPECT_EQ(SettingInteger(defaults, kPlacementKey), 0);
    EXPECT_EQ(SettingString(defaults, kAppearanceKey), QStringLiteral("auto"));
}

// JSON has no NaN or infinity, so these values go straight to ClampSetting. An infinity still has
// a nearest bound in a numeric range, so minus infinity gives opacity 0.2. NaN has none and gives
// the fallback, such as radius 12. Placement is a choice, so infinity gives 0 there.
TEST(SettingRangesTest, valuesTheFileCannotHoldAreClampedToo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ClampSetting(*SettingRangeFor(kRadiusKey), nan), QVariant(12.0));
    EXPECT_EQ(ClampSetting(*SettingRangeFor(kOpacityKey), -inf), QVariant(0.2));
    EXPECT_EQ(ClampSetting(*SettingRangeFor(kFpsKey), nan), QVariant::fromValue<qint64>(30));
    EXPECT_EQ(ClampSetting(*SettingRangeFor(kFpsKey), inf), QVariant::fromValue<qint64>(60));
    EXPECT_EQ(ClampSetting(*SettingRangeFor(kPlacementKey), inf), QVariant::fromValue<qint64>(0));
    EXPECT_EQ(ClampSetting(*SettingRangeFor(kPinnedKey), nan), QVariant(true));
    // Every registered value is already in its range.
    const QVariantMap registered = RegisteredDefaultValues();
    for (auto it = registered.constBegin(); it != registered.constEnd(); ++it) {
        // Stops the test before the pointer is dereferenced below. A default registered without a
        // range fails here.
        ASSERT_NE(SettingRangeFor(it.key()), nullptr) << it.key().toStdString();
        EXPECT_EQ(ClampSetting(*SettingRangeFor(it.key()), it.value()), it.value())
            << it.key().toStdString();
    }
}

// Fault: a stored frame of 100000 pixels opened a 32767-pixel window.
TEST(SettingRangesTest, storedWindowFramesAreFittedOntoTheScreens) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    ASSERT_EQ(defaults.load(), QString());
    // A 1920 x 1080 screen and a 1280 x 1024 one to its right.
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // The stored key carries the prefix, while SettingWindowFrame is given the bare name "Test".
    const QString key = kWindowFramePrefix + QStringLiteral("Test");
    // Rows are x, y, width and height. The size is first cut to the chosen screen, then the
    // position is moved until the frame lies inside it. For 2000, 100, 1500, 900 the width becomes
    // 1280, which forces x back to 1920, while y stays because 100 + 900 fits into 1024. For x
    // 99999 and width 400 the result is 1920 + 1280 - 400 = 2800. A width that is zero, negative
    // or not a number, or a list of three entries, yields no frame.
    const struct {
        QVariantList stored;
        std::optional<QRect> fitted;
    } cases[] = {
        {{100, 100, 800, 600}, QRect(100, 100, 800, 600)},
        {{0, 0, 100000, 100000}, QRect(0, 0, 1920, 1080)},
        {{2000, 100, 1500, 900}, QRect(1920, 100, 1280, 900)},  // held to its own screen
        {{-5000, -5000, 400, 300}, QRect(0, 0, 400, 300)},      // nearest screen
        {{99999, 50, 400, 300}, QRect(2800, 50, 400, 300)},
        {{1e300, -1e300, 1e300, 1e300}, QRect(1920, 0, 1280, 1024)},
        {{100, 100, 0, 600}, std::nullopt},
        {{100, 100, -800, 600}, std::nullopt},
        {{100, 100, QStringLiteral("wide"), 600}, std::nullopt},
        {{100, 100, 800}, std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(defaults.setObject(key, c.stored));
        EXPECT_EQ(SettingWindowFrame(defaults, QStringLiteral("Test"), screens), c.fitted)
            << QVariant(c.stored).toStringList().join(QLatin1Char(',')).toStdString();
    }
    // Without screens there is nothing to fit onto, so even an oversized frame comes back
    // unchanged.
    EXPECT_EQ(FitFrameOntoScreens(QRect(5, 5, 50000, 50), {}), QRect(5, 5, 50000, 50));
}

}  // namespace
