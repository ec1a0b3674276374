// The history store: limits, loading and its checks, recording with identity keys, open floats,
// the rectangle text, and the tokens that tie an entry to one login and one process.

#include "HistoryFixture.h"
#include "catalogue/Spaces.h"
#include "core/RegisteredDefaults.h"
#include "history/HistoryTokens.h"

#include <QUuid>

namespace {

// Wraps whole numbers as qint64, the type they have after the settings are read from their file. A
// plain literal would become an int variant, and comparing types or values with stored data would
// then test something else.
QVariant Int(qint64 value) {
    return QVariant::fromValue<qint64>(value);
}

// A well-formed stored entry of kind Display, numbered so that entries differ.
QVariantMap StoredEntry(int n) {
    return {{kHistoryID, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {kHistoryKind, Int(3)},
            {kHistoryName, QStringLiteral("Display %1").arg(n)},
            {kHistorySize, QVariantList{1600.0, 1000.0}},
            {kHistoryCrop, QStringLiteral("{{0, 0}, {0, 0}}")},
            {kHistoryLogin, QString()},
            {kHistoryDisplayID, Int(n)},
            {kHistoryDisplay, QStringLiteral("UUID-%1").arg(n)},
            {kHistoryKey, QVariantList{Int(3), QStringLiteral("UUID-%1").arg(n)}}};
}

// The store keeps the newest entry first, so "Display 0" is the newest of the list and the last
// number the oldest.
QVariantList StoredEntries(int count) {
    QVariantList list;
    for (int n = 0; n < count; ++n) {
        list.append(StoredEntry(n));
    }
    return list;
}

// Adds nothing to the fixture; it gives the store's tests a suite name of their own.
class HistoryStoreTest : public HistoryTest {};

TEST_F(HistoryStoreTest, theLimitIsOneOfTheAllowedNumbersElse10) {
    EXPECT_EQ(OVHistoryLimits(), (QList<qint64>{0, 5, 10, 20, 50}));
    struct Case {
        QVariant stored;
        qint64 expected;
    };
    // A stored limit counts when it is a number equal to one of those offered. 20.0 is accepted as
    // 20, whereas 20.5 and 7 are not offered. The text "20" and the value true are refused for
    // their type, even though Qt could convert both to numbers.
    const std::vector<Case> cases = {
        {QVariant(), 10}, {Int(7), 10},  {QStringLiteral("20"), 10},
        {true, 10},       {Int(20), 20}, {20.0, 20},
        {20.5, 10},       {Int(0), 0},   {Int(50), 50},
    };
    for (const Case& c : cases) {
        settings.defaults().setObject(kFloatHistoryLimitKey, c.stored);
        // The limit is read when a store is made, so each case needs a fresh one.
        EXPECT_EQ(reopen()->limit(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(HistoryStoreTest, thirtyStoredEntriesUnderLimit20LoadTwentyAndTheNextWriteStoresTwenty) {
    settings.defaults().setInteger(kFloatHistoryLimitKey, 20);
    settings.defaults().setObject(kFloatHistoryKey, StoredEntries(30));
    // Through the file, as at a restart: the limit comes back a number, not a text.
    UserDefaults reloaded(settings.defaults().filePath());
    ASSERT_TRUE(reloaded.load().isEmpty());
    // A limit that came back as text would be refused and replaced by 10, and the store would then
    // load ten entries instead of twenty.
    EXPECT_EQ(reloaded.objectForKey(kFloatHistoryLimitKey).typeId(), QMetaType::LongLong);
    OVHistory history(reloaded);
    ASSERT_EQ(history.entries().size(), 20);
    // The surplus is cut from the end: 0 to 19 stay, and the ten oldest are left out.
    EXPECT_EQ(history.entries().front().value(kHistoryName).toString(), "Display 0");
    EXPECT_EQ(history.entries().back().value(kHistoryName).toString(), "Display 19");
    EXPECT_EQ(reloaded.arrayForKey(kFloatHistoryKey).size(), 30) << "loading writes nothing";
    // The cut happened in memory alone until here. persist() writes the shortened list, and the
    // ten older entries are gone from the settings from then on.
    history.persist();
    EXPECT_EQ(reloaded.arrayForKey(kFloatHistoryKey).size(), 20);
}

TEST_F(HistoryStoreTest, damagedEntriesAreDroppedAndTheOthersLoad) {
    // Builds an otherwise valid entry with one key replaced, or removed when the value is invalid.
    // All of them are named "Display 9", so one that slipped through would show up by that name.
    auto with = [](const QString& key, const QVariant& value) {
        QVariantMap entry = StoredEntry(9);
        if (value.isValid()) {
            entry.insert(key, value);
        } else {
            entry.remove(key);
        }
        return entry;
    };
    QVariantMap bare = StoredEntry(8);
    bare.remove(kHistoryDisplayID);
    bare.remove(kHistoryDisplay);
    // Each item breaks one rule. The kinds in use run from 0 to 4, so 5 and -1 are out of range,
    // and the text "3" has the wrong type. A size is exactly two numbers. Window, process and
    // desktop UUID may be missing, but when present must have the right type. Login and id are
    // required.
    const QVariantList damaged = {
        with(kHistoryKind, Int(5)),
        with(kHistoryKind, Int(-1)),
        with(kHistoryKind, QStringLiteral("3")),
        with(kHistorySize, QVariantList{1.0, 2.0, 3.0}),
        with(kHistorySize, QVariantList{1.0, QStringLiteral("2")}),
        with(kHistoryKey, QStringLiteral("key")),
        with(kHistoryWindow, QStringLiteral("12")),
        with(kHistoryPID, true),
        with(kHistorySpaceUUID, Int(4)),
        with(kHistoryLogin, QVariant()),
        with(kHistoryID, Int(1)),
        QStringLiteral("not an entry"),
    };
    // One good entry stands before the twelve damaged ones and one after them, which shows that
    // loading neither stops at a bad entry nor gives up the list.
    QVariantList stored = {StoredEntry(1)};
    stored.append(damaged);
    stored.append(bare);  // none of the optional keys: still an entry
    settings.defaults().setObject(kFloatHistoryKey, stored);
    const auto history = reopen();
    ASSERT_EQ(history->entries().size(), 2);
    EXPECT_EQ(history->entries()[0].value(kHistoryName).toString(), "Display 1");
    EXPECT_EQ(history->entries()[1].value(kHistoryName).toString(), "Display 8");

    // A value that is not a list counts as an empty history, not as an error.
    settings.defaults().setObject(kFloatHistoryKey, QStringLiteral("not a list"));
    EXPECT_TRUE(reopen()->entries().isEmpty());
}

TEST_F(HistoryStoreTest, lowerLimitKeepsTheNewestAndZeroErasesTheList) {
    settings.defaults().setObject(kFloatHistoryKey, StoredEntries(12));
    settings.defaults().setInteger(kFloatHistoryLimitKey, 20);
    const auto history = reopen();
    int refits = 0;
    history->setLayoutChanged([&] { ++refits; });
    // 3 is not among the offered numbers. The call must leave limit and entries alone and must not
    // report a change of layout either.
    history->setLimit(3);  // not offered: nothing
    EXPECT_EQ(history->limit(), 20);
    EXPECT_EQ(refits, 0);
    // Twelve entries shrink to five, and both the list and the new limit are written before the
    // call returns. The layout callback runs once for the whole change.
    history->setLimit(5);
    EXPECT_EQ(history->entries().size(), 5);
    EXPECT_EQ(settings.defaults().arrayForKey(kFloatHistoryKey).size(), 5);
    EXPECT_EQ(settings.defaults().objectForKey(kFloatHistoryLimitKey), Int(5));
    EXPECT_EQ(history->entries().front().value(kHistoryName).toString(), "Display 0");
    EXPECT_EQ(refits, 1);
    history->setLimit(0);
    EXPECT_TRUE(settings.defaults().arrayForKey(kFloatHistoryKey).isEmpty());
    // A new store finds nothing, so the entries were erased and not merely hidden while the limit
    // is 0.
    EXPECT_TRUE(reopen()->entries().isEmpty());
}

TEST_F(HistoryStoreTest, theSameWindowTwiceLeavesOneEntryWithTheFirstIdAtTheFront) {
    const ShareableWindow a = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const ShareableWindow b = addWindow(502, QRectF(40, 40, 400, 300), Qt::blue);
    const auto history = reopen();
    // The second argument is the open float and the third the entry being restored. Passing
    // neither records the source as closed and new.
    history->recordSource(windowSource(a), nullptr, std::nullopt);
    const QString firstID = history->entries().front().value(kHistoryID).toString();
    // A UUID without braces has 32 digits and 4 hyphens, 36 characters.
    EXPECT_EQ(firstID.size(), 36);
    EXPECT_EQ(firstID, firstID.toUpper());
    // Recording the other window in between pushes the first one back to second place, so that its
    // return to the front can be seen.
    history->recordSource(windowSource(b), nullptr, std::nullopt);
    history->recordSource(windowSource(a), nullptr, std::nullopt);
    ASSERT_EQ(history->entries().size(), 2);
    // The second recording of the window takes over the id of the entry it replaces. Whatever
    // refers to the entry by id therefore stays valid.
    EXPECT_EQ(history->entries().front().value(kHistoryID).toString(), firstID);
    EXPECT_EQ(history->entries().front().value(kHistoryWindow), Int(a.windowID));

    // Stored and read back at a restart, its key still equals the key recorded now.
    const auto restarted = reopen();
    restarted->recordSource(windowSource(a), nullptr, std::nullopt);
    EXPECT_EQ(restarted->entries().size(), 2);
    EXPECT_EQ(restarted->entries().front().value(kHistoryID).toString(), firstID);
}

TEST_F(HistoryStoreTest, cropsAndSizesOfOneWindowAreEntriesOfTheirOwn) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const auto history = reopen();
    history->recordSource(windowSource(window, QRectF(10, 20, 300, 200)), nullptr, std::nullopt);
    // Same window, same size, same process: the crop is all that differs, and it is enough for a
    // second entry.
    history->recordSource(windowSource(window, QRectF(0, 0, 100, 100)), nullptr, std::nullopt);
    EXPECT_EQ(history->entries().size(), 2) << "two crops, two entries";
    scene().setWindowBounds(window.windowID, QRectF(10, 10, 900, 600));
    // The earlier value still describes a window 800 wide, so listed() fetches it anew at 900. The
    // crop equals that of the first entry, which leaves the size as the reason for a third.
    history->recordSource(windowSource(listed(window.windowID), QRectF(10, 20, 300, 200)), nullptr,
                          std::nullopt);
    EXPECT_EQ(history->entries().size(), 3) << "the size is part of the identity";
    EXPECT_EQ(history->entries().front().value(kHistoryCrop).toString(), "{{10, 20}, {300, 200}}");
    EXPECT_EQ(history->entries().front().value(kHistorySize), (QVariantList{900.0, 600.0}));
}

TEST_F(HistoryStoreTest, restoringMovesTheEntryToTheFrontUnchangedAndMarksItOpenUntilClosed) {
    const ShareableWindow a = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const auto history = reopen();
    history->recordSource(windowSource(a), nullptr, std::nullopt);
    history->recordSource(displaySource(OVSourceKind::Display), nullptr, std::nullopt);
    // The window was recorded before the display, so it stands at the back and has somewhere to
    // move to.
    const OVHistoryEntry restored = history->entries().back();
    EXPECT_FALSE(history->isEntryOpen(restored));

    // The store accepts any shared object as a float. Its content does not matter here, only which
    // object it is and whether it still exists.
    auto floating = std::make_shared<int>(1);
    // A restore passes the entry itself, so no source is needed to build one.
    history->recordSource(nullptr, floating, restored);
    ASSERT_EQ(history->entries().size(), 2);
    // The whole map is compared: the id and the stored values must survive the move, not just the
    // identity key.
    EXPECT_EQ(history->entries().front(), restored);
    EXPECT_TRUE(history->isEntryOpen(restored));
    EXPECT_FALSE(history->isEntryOpen(history->entries().back()));
    history->floatClosed(floating);
    EXPECT_FALSE(history->isEntryOpen(restored));

    history->recordSource(nullptr, floating, restored);
    // This is the last reference the test holds. If the store owned the float as well, the object
    // would live on and the entry would look open for good.
    floating.reset();  // freed without a close report
    EXPECT_FALSE(history->isEntryOpen(restored));
}

TEST_F(HistoryStoreTest, limitZeroRecordsNothing) {
    settings.defaults().setInteger(kFloatHistoryLimitKey, 0);
    const auto history = reopen();
    auto floating = std::make_shared<int>(1);
    // A live float is passed on purpose: with the history off, not even the mark that an entry is
    // open may be kept.
    history->recordSource(displaySource(OVSourceKind::Display), floating, std::nullopt);
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_FALSE(history->isEntryOpen(
        HistoryEntryForSource(displaySource(OVSourceKind::Display).get()).value()));
    // Not so much as an empty list is written.
    EXPECT_FALSE(settings.defaults().hasPersistentValue(kFloatHistoryKey));
}

TEST_F(HistoryStoreTest, eachGroupOfSourcesHasItsIdentityKey) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    // One application has neither bundle nor path and the other has both, which leads to the two
    // forms of an application's key.
    scene().addApplication({777, QString(), QStringLiteral("Bare"), false});
    scene().addApplication({778,
                            QStringLiteral("org.tool"),
                            QStringLiteral("Tool"),
                            false,
                            {},
                            QStringLiteral("/usr/bin/tool")});
    const QString login = LoginToken();
    // An empty token would make the expected keys below prove nothing, so both tokens are asserted
    // first.
    ASSERT_FALSE(login.isEmpty());
    const QString process = ProcessToken(501);
    ASSERT_FALSE(process.isEmpty());
    const QString uuid = DisplayUUID(display);
    const QString spaceUUID = OVSpaceIdentifiers(display).at(desktop);
    struct Case {
        const char* what;
        std::shared_ptr<OVSource> source;
        QVariantList key;
    };
    // The kind says display, but no display is set. The key then falls back to a fixed word after
    // the kind.
    auto unidentified = std::make_shared<OVSource>();
    unidentified->setKind(OVSourceKind::Display);
    // Each key starts with the kind's number. Windows and applications without a bundle or path
    // add the login and process tokens, so they match within one login and one instance. Displays,
    // desktops and bundled applications are known by UUID, or by bundle and path, and still match
    // after a new login. A region adds its crop and the size it was cut from.
    const std::vector<Case> cases = {
        {"window",
         windowSource(window),
         {Int(0), login, Int(window.windowID), Int(501), process,
          QStringLiteral("{{0, 0}, {0, 0}}"), QVariantList{800.0, 600.0}}},
        {"application with a bundle",
         applicationSource(778),
         {Int(4), QStringLiteral("org.tool"), QStringLiteral("/usr/bin/tool")}},
        {"application without bundle or path",
         applicationSource(777),
         {Int(4), login, Int(777), ProcessToken(777)}},
        {"display", displaySource(OVSourceKind::Display), {Int(3), uuid}},
        {"desktop", displaySource(OVSourceKind::Desktop, desktop), {Int(1), uuid, spaceUUID}},
        {"region of a desktop",
         displaySource(OVSourceKind::Region, desktop, QRectF(5, 6, 70, 80)),
         {Int(2), uuid, spaceUUID, QStringLiteral("{{5, 6}, {70, 80}}"),
          QVariantList{1600.0, 1000.0}}},
        {"nothing to identify", unidentified, {Int(3), QStringLiteral("unidentified")}},
    };
    for (const Case& c : cases) {
        const std::optional<OVHistoryEntry> entry = HistoryEntryForSource(c.source.get());
        ASSERT_TRUE(entry) << c.what;
        // Keys are compared by value, so the integer type behind a number does not matter.
        EXPECT_TRUE(SameIdentity(entry->value(kHistoryKey), c.key)) << c.what;
        // A freshly recorded entry has to pass the check used on loading; otherwise it would
        // vanish at the next start.
        EXPECT_TRUE(IsValidHistoryEntry(*entry)) << c.what;
    }
    EXPECT_EQ(HistoryEntryForSource(nullptr), std::nullopt);
}

TEST(HistoryIdentity, textsNeverEqualNumbersAndNumbersCompareByValue) {
    struct Case {
        QVariant a, b;
        bool same;
    };
    // Lists are compared item by item and must be equally long; a list of one item is not the item
    // itself. A boolean is no number, so true differs from 1. The unsigned 2^63 does not fit a
    // signed 64-bit integer and must not be taken for a negative number through wrapping.
    const std::vector<Case> cases = {
        {Int(5), 5.0, true},
        {Int(5), QStringLiteral("5"), false},
        {QStringLiteral("a"), QStringLiteral("a"), true},
        {QVariantList{800.0, 600.0}, QVariantList{Int(800), Int(600)}, true},
        {QVariantList{800.0, 600.0}, QVariantList{800.0, 600.5}, false},
        {QVariantList{Int(1)}, QVariantList{Int(1), Int(2)}, false},
        {QVariant::fromValue<quint64>(1ull << 63), Int(-1), false},
        {true, Int(1), false},
        {QVariantList{QStringLiteral("x")}, QStringLiteral("x"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameIdentity(c.a, c.b), c.same)
            << c.a.toString().toStdString() << " / " << c.b.toString().toStdString();
        // The order of the two values must not matter, as either may be the stored one.
        EXPECT_EQ(SameIdentity(c.b, c.a), c.same);
    }
}

TEST(HistoryRectText, writesShortestNumbersAndReadsLeniently) {
    EXPECT_EQ(HistoryRectText(QRectF(10, 20, 300, 200)), "{{10, 20}, {300, 200}}");
    // Negative zero is written as 0, so it cannot make two equal crops differ as texts. One third
    // needs 16 digits to read back as the same double, and 1e21 switches to an exponent.
    EXPECT_EQ(HistoryRectText(QRectF(-0.0, 0.5, 1.0 / 3, 1e21)),
              "{{0, 0.5}, {0.3333333333333333, 1e+21}}");
    struct Case {
        const char* text;
        QRectF rect;
    };
    // The reader takes the first four numbers wherever they stand and skips the text between them.
    // Missing ones become 0: "{10,20,30}" gets height 0. In the fourth case +2.5e1 gives 25 and
    // the fifth number, 99, is ignored. 1e999 is too large for a double and counts as 0 without
    // shifting the others.
    const std::vector<Case> cases = {
        {"{{10, 20}, {300, 200}}", QRectF(10, 20, 300, 200)},
        {"{{0, 0.5}, {0.3333333333333333, 1e+21}}", QRectF(0, 0.5, 1.0 / 3, 1e21)},
        {"{10,20,30}", QRectF(10, 20, 30, 0)},
        {"x=-4 y=+2.5e1 .5 7 99", QRectF(-4, 25, 0.5, 7)},
        {"1e999 2 3 4", QRectF(0, 2, 3, 4)},
        {"", QRectF()},
        {"garbage", QRectF()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HistoryRectFromText(QString::fromLatin1(c.text)), c.rect) << c.text;
    }
}

TEST_F(HistoryStoreTest, tokensTieEntriesToTheLoginAndTheProcessInstance) {
    scene().addApplication({601,
                            QStringLiteral("org.a"),
                            QStringLiteral("A"),
                            false,
                            {},
                            QStringLiteral("/opt/a/bin/a")});
    const QString first = ProcessToken(601);
    EXPECT_FALSE(first.isEmpty());
    // The process was not ended in between, so it is the same instance and keeps its token,
    // although no path is given this time.
    scene().addApplication({601, QStringLiteral("org.a"), QStringLiteral("A"), false});
    EXPECT_EQ(ProcessToken(601), first) << "the same program told again";
    scene().terminateApplication(601);
    // A process that is not running has no token, and an empty text says so.
    EXPECT_EQ(ProcessToken(601), "");
    scene().addApplication({601, QStringLiteral("org.a"), QStringLiteral("A"), false});
    // Process ids are used again by the system. A token that stayed the same here would let an old
    // entry match an unrelated process.
    EXPECT_NE(ProcessToken(601), first) << "a relaunch under a reused id";
    EXPECT_EQ(ProcessToken(0), "");
    EXPECT_EQ(ApplicationPath(601), "");
    // UUIDs are put in upper case, so keys compare equal however the platform writes them.
    EXPECT_EQ(DisplayUUID(display), scene().displayUUID(display)->toUpper());
    EXPECT_EQ(DisplayUUID(4242), "");

    scene().setLoginSession(LoginSessionIdentity{QStringLiteral("boot-a"), 7});
    const QString login = LoginToken();
    scene().setLoginSession(LoginSessionIdentity{QStringLiteral("boot-b"), 8});
    // The session changed underneath, yet the token is kept, and entries recorded during one run
    // agree with each other.
    EXPECT_EQ(LoginToken(), login) << "read once per run";
    // A new login is a new run: the token it reads differs.
    auto next = std::make_unique<SimPlatform>();
    // The session is set before the platform is installed, so the first read on the new platform
    // already sees it. The token is the boot text, a slash and the session number.
    next->scene().setLoginSession(LoginSessionIdentity{QStringLiteral("boot-b"), 8});
    InstallPlatform(std::move(next));
    EXPECT_EQ(LoginToken(), "boot-b/8");
    EXPECT_NE(LoginToken(), login);
    auto none = std::make_unique<SimPlatform>();
    none->scene().setLoginSession(std::nullopt);
    InstallPlatform(std::move(none));
    // Without a login session the token is empty, not an error.
    EXPECT_EQ(LoginToken(), "");
}

}  // namespace
