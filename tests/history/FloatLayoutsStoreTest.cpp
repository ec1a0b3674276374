// Saved layouts in the settings store: saving, replacing, reading back after a restart, removing,
// and damaged entries left out while the others load.

#include "core/TestDefaults.h"
#include "history/FloatLayouts.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// These tests save layouts through the store, load them again and compare whole values.
// WindowEntry and Layout build the same data for the same arguments, so an expected layout is
// simply built a second time. The damage test encodes one good layout and breaks a single value
// per copy, so each rejection has one cause. Reading yields the usable layouts and the names of
// the damaged ones, and the stored value stays untouched until dropDamaged() is called.
OVHistoryEntry WindowEntry(qint64 window) {
    return {{kHistoryID, QStringLiteral("ENTRY-%1").arg(window)},
            {kHistoryKind, QVariant::fromValue<qint64>(0)},
            {kHistoryName, QStringLiteral("Window %1").arg(window)},
            {kHistorySize, QVariantList{800.0, 600.0}},
            {kHistoryCrop, QStringLiteral("{{0, 0}, {0, 0}}")},
            {kHistoryLogin, QString()},
            {kHistoryWindow, QVariant::fromValue<qint64>(window)},
            {kHistoryKey, QVariantList{QVariant::fromValue<qint64>(0), window}}};
}

FloatLayout Layout(const QString& name, int floats) {
    FloatLayout layout;
    layout.name = name;
    // A fixed time rather than the current one, since it takes part in the comparison of layouts.
    layout.saved = QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < floats; ++i) {
        FloatLayoutItem item;
        item.entry = WindowEntry(100 + i);
        item.frame = QRectF(10 + 320 * i, 20.5, 300, 225);
        item.fps = 15;
        item.opacity = 0.6;
        item.zoom = 2.5;
        item.zoomOffset = QPointF(0.25, -0.125);
        // The second float alone lets clicks through, so a layout of two or more carries both
        // values of the flag.
        item.clickThrough = i == 1;
        layout.floats.push_back(item);
    }
    return layout;
}

TEST(FloatLayoutsStore, savedLayoutsComeBackAfterARestartInTheirOrder) {
    ScopedTestDefaults settings;
    const QString path = settings.defaults().filePath();
    {
        FloatLayouts store(settings.defaults());
        QString error;
        ASSERT_TRUE(store.save(Layout("Work", 3), &error)) << error.toStdString();
        ASSERT_TRUE(store.save(Layout("Evening", 1), &error));
        // Saving under an existing name replaces the floats, now 2 instead of 3, but keeps the
        // position, so Work still comes before Evening.
        ASSERT_TRUE(store.save(Layout("Work", 2), &error)) << "replaced in its place";
        EXPECT_EQ(store.names(), (QStringList{"Work", "Evening"}));
    }
    // A second settings object on the same file stands for the restart; it knows just what the
    // saves above wrote to disk.
    UserDefaults restarted(path);
    ASSERT_TRUE(restarted.load().isEmpty());
    FloatLayouts store(restarted);
    EXPECT_TRUE(store.damaged().isEmpty());
    EXPECT_EQ(store.names(), (QStringList{"Work", "Evening"}));
    EXPECT_EQ(store.layout("Work"), Layout("Work", 2));
    EXPECT_FALSE(store.layout("work")) << "names are matched exactly";

    EXPECT_TRUE(store.remove("Work"));
    EXPECT_FALSE(store.remove("Work"));
    // A store made anew from the same settings shows that the removal reached them and not just
    // the first store's own list.
    EXPECT_EQ(FloatLayouts(restarted).names(), QStringList{"Evening"});
    EXPECT_TRUE(store.remove("Evening"));
    EXPECT_FALSE(restarted.hasPersistentValue(kFloatLayoutsKey)) << "nothing left, nothing kept";
}

TEST(FloatLayoutsStore, refusesANamelessOrEmptyLayout) {
    ScopedTestDefaults settings;
    FloatLayouts store(settings.defaults());
    QString error;
    // A name of blanks counts as no name.
    EXPECT_FALSE(store.save(Layout("  ", 1), &error));
    EXPECT_EQ(error, QStringLiteral("A layout needs a name."));
    EXPECT_FALSE(store.save(Layout("Empty", 0), &error));
    EXPECT_EQ(error, QStringLiteral("There are no floats to save."));
    EXPECT_TRUE(store.names().isEmpty());
}

TEST(FloatLayoutsStore, damagedEntriesAreLeftOutAndTheOthersLoad) {
    const QVariantMap good = FloatLayoutsValue({Layout("Good", 2)}).front().toMap();
    // Copies the good layout under a new name and changes one key of its first float. The nested
    // lists and maps come out of a QVariant as copies, so each changed level has to be put back
    // into the one above it.
    auto withFloat = [&](const QString& name, const QString& key, const QVariant& value) {
        QVariantMap layout = good;
        layout["name"] = name;
        QVariantList floats = layout["floats"].toList();
        QVariantMap first = floats[0].toMap();
        first[key] = value;
        floats[0] = first;
        layout["floats"] = floats;
        return QVariant(layout);
    };
    QVariantMap noFloats = good;
    noFloats["name"] = QStringLiteral("Empty");
    noFloats["floats"] = QVariantList();
    QVariantMap badEntry = withFloat("Bad entry", "entry", QVariantMap{{"id", 1}}).toMap();
    const QVariantList stored = {
        good,
        QStringLiteral("not a layout"),
        withFloat("Bad frame", "frame", QVariantList{0, 0, -5, 10}),
        withFloat("Bad rate", "fps", 2.5),
        withFloat("Bad opacity", "opacity", 0.05),
        withFloat("Bad zoom", "zoom", 40),
        withFloat("Bad pan", "zoomOffset", QVariantList{0}),
        withFloat("Bad flag", "clickThrough", 1),
        badEntry,
        noFloats,
        good,  // the same name again
    };
    const ReadFloatLayouts read = ReadFloatLayoutsValue(stored);
    ASSERT_EQ(read.layouts.size(), 1u);
    EXPECT_EQ(read.layouts.front(), Layout("Good", 2));
    // An entry without a readable name is listed by its position counted from 1, hence #2. The
    // second Good is itself intact but listed as damaged, because names are unique and the first
    // one wins.
    EXPECT_EQ(read.damaged, (QStringList{"#2", "Bad frame", "Bad rate", "Bad opacity", "Bad zoom",
                                         "Bad pan", "Bad flag", "Bad entry", "Empty", "Good"}));
    // A value that is not a list at all counts as one damaged entry, while a missing value,
    // checked last, is simply an empty store.
    EXPECT_EQ(ReadFloatLayoutsValue(QStringLiteral("garbage")).damaged.size(), 1);
    EXPECT_EQ(ReadFloatLayoutsValue(
                  QVariantList{withFloat("Far", "frame", QVariantList{0, 0, qInf(), 9})})
                  .damaged,
              QStringList{"Far"});
    EXPECT_TRUE(ReadFloatLayoutsValue(QVariant()).damaged.isEmpty());

    // Loading leaves the store as it is until the user has been told.
    ScopedTestDefaults settings;
    settings.defaults().setObject(kFloatLayoutsKey, stored);
    FloatLayouts store(settings.defaults());
    EXPECT_EQ(store.names(), QStringList{"Good"});
    // Eleven entries are still stored although one loads. dropDamaged() then writes back the good
    // layout alone, which leaves one.
    EXPECT_EQ(settings.defaults().arrayForKey(kFloatLayoutsKey).size(), stored.size());
    store.dropDamaged();
    EXPECT_TRUE(store.damaged().isEmpty());
    EXPECT_EQ(settings.defaults().arrayForKey(kFloatLayoutsKey).size(), 1);
}

}  // namespace
