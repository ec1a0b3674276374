/*
 * Runs the settings store against real files in a temporary folder, mostly writing through one
 * UserDefaults and reading back through another on the same path, so that the file is tested and
 * not just memory. The fixture hands out stores that have already loaded, because a store refuses
 * to save before it has read its file. Cases about permissions do their work on a helper thread
 * without root's override. Damaged files are compared byte for byte with the copies kept aside,
 * and signals are gathered in lists so that their number and order can be checked.
 */
#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>
#include <limits>
#include <thread>

namespace {

// Root ignores file permissions; dropping the override on one thread (capabilities are per
// thread) lets the permission cases run as they would for an ordinary user.
void RunWithoutPermissionOverride(const std::function<void()>& work) {
    // The thread exists only to carry the reduced rights: they end with it, and the test's own
    // thread keeps what it had.
    std::thread worker([&] {
        // A pid of 0 means the calling thread. Version 3 describes 64 capabilities as two 32-bit
        // words, which is why data has two elements.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        // When the capabilities can't be read, the work still runs, with the rights the process
        // has. For an ordinary user, clearing these bits changes nothing.
        if (syscall(SYS_capget, &header, data) == 0) {
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                // The quotient picks the word and the remainder the bit. The two capabilities are
                // numbers 1 and 2, so both are cleared in data[0], with the masks 1 << 1 and 1 <<
                // 2.
                data[cap / 32].effective &= ~(1u << (cap % 32));
            }
            syscall(SYS_capset, &header, data);
        }
        // Runs on the worker, so results come back through variables the caller captured by
        // reference.
        work();
    });
    // Waiting here makes the call synchronous: the captured variables are set, and no longer in
    // use by the worker, when the caller goes on.
    worker.join();
}

// Equal in value and in type, all the way down.
bool SameTyped(const QVariant& a, const QVariant& b) {
    // The type has to be compared first because QVariant's own == converts between numbers: an
    // integer 1 and a real 1.0 would pass as equal.
    if (a.typeId() != b.typeId()) {
        return false;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size()) {
            return false;
        }
        // Elements go through this function again instead of the list's ==, which would accept 1
        // for 1.0 inside a list.
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!SameTyped(x[i], y[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // A QVariantMap lists its keys in sorted order, so equal key sets give equal lists however
        // the maps were filled. After this check every key of x is known to be in y.
        if (x.keys() != y.keys()) {
            return false;
        }
        for (const QString& key : x.keys()) {
            if (!SameTyped(x[key], y[key])) {
                return false;
            }
        }
        return true;
    }
    if (a.typeId() == QMetaType::QDateTime) {
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch() &&
               b.toDateTime().timeSpec() == Qt::UTC;
    }
    return a == b;
}

// A file that is missing or can't be opened reads as empty, so comparisons that expect content
// fail on it.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed on return, so a store that loads next sees all
// the bytes. The folder must exist already, and a failed ASSERT leaves only this helper, not the
// test that called it.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Googletest builds a new fixture for each test, so every test starts with an empty folder and no
// settings file.
class UserDefaultsTest : public ::testing::Test {
  protected:
    // The subfolder is not there at first. A store creates it when it saves, but a test that
    // writes the file by hand before any save has to make it with mkpath.
    QString path() const { return _dir.filePath(QStringLiteral("overpane/defaults.json")); }
    // Opens another independent store on the same file. An empty string from load means success,
    // and a file that doesn't exist yet counts as success too. Tests that expect a load error
    // construct the store themselves.
    std::unique_ptr<UserDefaults> open() {
        auto defaults = std::make_unique<UserDefaults>(path());
        EXPECT_EQ(defaults->load(), QString());
        return defaults;
    }
    // Lists the settings file itself along with anything next to it, such as copies kept aside or
    // leftovers of a save. Hidden files are not listed.
    QStringList filesBeside() const {
        return QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files);
    }

    // Removed with its contents when the test ends, which for an ordinary user needs a writable
    // folder. Tests that take that permission away give it back.
    QTemporaryDir _dir;
};

// Each value is checked twice: right after it is set, when the store must already hold the
// canonical form, and again from a second store that knows only the file.
TEST_F(UserDefaultsTest, everyTypeComesBackExactlyAfterReload) {
    // The zone is a fixed offset of 3600 s, so 05:06:07.891 here is 04:06:07.891 UTC, the form
    // expected back. The odd milliseconds would reveal a date saved in whole seconds.
    const QDateTime inParis(QDate(2025, 3, 4), QTime(5, 6, 7, 891), QTimeZone(3600));
    // An integer 1 beside a real 1.0 shows that the kind of number survives inside containers as
    // well.
    const QVariantMap nested{{QStringLiteral("when"), inParis},
                             {QStringLiteral("list"), QVariantList{1, 1.0, QStringLiteral("a")}}};
    struct Case {
        const char* key;
        QVariant stored;
        QVariant expected;  // the canonical form the store keeps
    };
    // Integers widen to qint64, string lists become variant lists and hashes become maps. The
    // largest qint64, 9223372036854775807, would come back as ...808 if it passed through a
    // double. The bytes get an explicit length of 4 because they begin with a zero, where a C
    // string would end, and they are not valid UTF-8, so they can't be kept as plain text.
    const std::vector<Case> cases = {
        {"flag", true, true},
        {"int", 7, QVariant::fromValue<qint64>(7)},
        {"max", QVariant::fromValue(std::numeric_limits<qint64>::max()),
         QVariant::fromValue(std::numeric_limits<qint64>::max())},
        {"min", QVariant::fromValue(std::numeric_limits<qint64>::min()),
         QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {"one", 1.0, 1.0},
        {"tenth", 0.1, 0.1},
        {"huge", -2.5e300, -2.5e300},
        {"text", QStringLiteral("Grüße · \"quoted\"\n"), QStringLiteral("Grüße · \"quoted\"\n")},
        {"empty", QString(), QString()},
        {"date", inParis, inParis.toUTC()},
        {"data", QByteArray("\0\xff\x01z", 4), QByteArray("\0\xff\x01z", 4)},
        {"strings", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"array", QVariantList{1, 1.0, QVariantList{true}, nested},
         QVariantList{
             QVariant::fromValue<qint64>(1), 1.0, QVariantList{true},
             QVariantMap{{QStringLiteral("when"), inParis.toUTC()},
                         {QStringLiteral("list"), QVariantList{QVariant::fromValue<qint64>(1), 1.0,
                                                               QStringLiteral("a")}}}}},
        {"hash", QVariantHash{{QStringLiteral("k"), 2.5}}, QVariantMap{{QStringLiteral("k"), 2.5}}},
        {"emptyList", QVariantList(), QVariantList()},
    };
    {
        // The inner scope destroys this store before the file is read again, so nothing of its
        // memory can help the second one.
        auto defaults = open();
        for (const Case& c : cases) {
            ASSERT_TRUE(defaults->setObject(QString::fromLatin1(c.key), c.stored))
                << c.key << ": " << defaults->lastError().toStdString();
            EXPECT_TRUE(SameTyped(defaults->objectForKey(QString::fromLatin1(c.key)), c.expected))
                << c.key << " in memory";
        }
    }
    auto reloaded = open();
    // The keys are all different, so the count also shows that the store adds no entries of its
    // own.
    EXPECT_EQ(reloaded->persistentKeyCount(), static_cast<int>(cases.size()));
    for (const Case& c : cases) {
        EXPECT_TRUE(SameTyped(reloaded->objectForKey(QString::fromLatin1(c.key)), c.expected))
            << c.key << " after reload: "
            << reloaded->objectForKey(QString::fromLatin1(c.key)).toString().toStdString();
    }
}

// Registered values are a fallback for reading. They are not counted as persistent and don't reach
// the file, even when another key is saved.
TEST_F(UserDefaultsTest, registeredValuesAnswerReadsButAreNeverWritten) {
    auto defaults = open();
    defaults->registerDefaults(RegisteredDefaultValues());
    ASSERT_TRUE(defaults->setBool(kPinnedKey, false));

    // Only the pinned flag has been stored, so the 30 and the "auto" can come only from the
    // registered table.
    EXPECT_EQ(defaults->integerForKey(kFpsKey), 30);
    EXPECT_EQ(defaults->stringForKey(kLanguageKey), QStringLiteral("auto"));
    EXPECT_FALSE(defaults->boolForKey(kPinnedKey));
    EXPECT_FALSE(defaults->hasPersistentValue(kFpsKey));
    EXPECT_EQ(defaults->persistentKeyCount(), 1);

    // Parsed without the store, since the store's own reads would mix in the registered values and
    // hide one that had been written by mistake.
    const QJsonObject file = QJsonDocument::fromJson(ReadAll(path())).object();
    EXPECT_EQ(file.value(QStringLiteral("values")).toObject().keys(), QStringList{kPinnedKey});

    // A stored value hides the registered one until it is removed again.
    ASSERT_TRUE(defaults->setInteger(kFpsKey, 5));
    EXPECT_EQ(defaults->integerForKey(kFpsKey), 5);
    ASSERT_TRUE(defaults->removeObject(kFpsKey));
    EXPECT_EQ(defaults->integerForKey(kFpsKey), 30);
    // A fresh store shows that the removal reached the file: the frame rate is gone and the pinned
    // flag is the one key left.
    EXPECT_EQ(open()->persistentKeyCount(), 1);
}

// Numbers and flags convert into each other, but text is not parsed and numbers are not turned
// into text. A read of the wrong kind gives the empty value of the type asked for.
TEST_F(UserDefaultsTest, typedReadsConvertOnlyBetweenNumbersAndFlags) {
    auto defaults = open();
    struct Case {
        const char* key;
        QVariant value;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        QString asString;
    };
    // Reals are cut toward zero, so 2.9 reads as 2 and -2.9 as -2. A real beyond the integer range
    // stops at its end: 1e300 reads as the largest qint64. As a flag, every number here except 0
    // is true, while the text "YES" is false.
    const std::vector<Case> cases = {
        {"yesText", QStringLiteral("YES"), false, 0, 0.0, QStringLiteral("YES")},
        {"numberText", QStringLiteral("12"), false, 0, 0.0, QStringLiteral("12")},
        {"two", 2, true, 2, 2.0, QString()},
        {"zero", 0, false, 0, 0.0, QString()},
        {"real", 2.9, true, 2, 2.9, QString()},
        {"negativeReal", -2.9, true, -2, -2.9, QString()},
        {"tooBig", 1e300, true, std::numeric_limits<qint64>::max(), 1e300, QString()},
        {"flag", true, true, 1, 1.0, QString()},
        {"list", QVariantList{1}, false, 0, 0.0, QString()},
        {"missing", QVariant(), false, 0, 0.0, QString()},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // An invalid value marks the case that is not stored, so the same checks also cover a key
        // that doesn't exist.
        if (c.value.isValid()) {
            ASSERT_TRUE(defaults->setObject(key, c.value));
        }
        EXPECT_EQ(defaults->boolForKey(key), c.asBool) << c.key;
        EXPECT_EQ(defaults->integerForKey(key), c.asInteger) << c.key;
        EXPECT_DOUBLE_EQ(defaults->doubleForKey(key), c.asDouble) << c.key;
        EXPECT_EQ(defaults->stringForKey(key), c.asString) << c.key;
    }
    // The remaining getters follow the same rule: an integer is no date, text is no data and a
    // list is no dictionary, so each answers invalid or empty.
    EXPECT_FALSE(defaults->dateForKey(QStringLiteral("two")).isValid());
    EXPECT_TRUE(defaults->dataForKey(QStringLiteral("yesText")).isEmpty());
    EXPECT_TRUE(defaults->arrayForKey(QStringLiteral("missing")).isEmpty());
    EXPECT_TRUE(defaults->dictionaryForKey(QStringLiteral("list")).isEmpty());
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("missing")).isValid());
}

// A refusal must be visible and complete: the setter returns false, the error names the key,
// nothing is kept under it and the file stays as it was.
TEST_F(UserDefaultsTest, valuesItCannotKeepAreRefusedNotDropped) {
    auto defaults = open();
    ASSERT_TRUE(defaults->setString(QStringLiteral("kept"), QStringLiteral("x")));
    const QByteArray before = ReadAll(path());
    // The nested case holds a good integer next to a point, and the whole list is refused rather
    // than saved without the point. The last value is above the largest qint64, the widest integer
    // the store keeps.
    const std::vector<std::pair<const char*, QVariant>> refused = {
        {"point", QPoint(1, 2)},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"nested", QVariantList{1, QPoint(3, 4)}},
        {"invalidDate", QDateTime()},
        {"tooLarge", QVariant::fromValue(std::numeric_limits<quint64>::max())},
    };
    for (const auto& [key, value] : refused) {
        EXPECT_FALSE(defaults->setObject(QString::fromLatin1(key), value)) << key;
        EXPECT_TRUE(defaults->lastError().contains(QString::fromLatin1(key))) << key;
        EXPECT_FALSE(defaults->hasPersistentValue(QString::fromLatin1(key))) << key;
    }
    EXPECT_TRUE(defaults->lastError().isEmpty() == false);
    // Comparing bytes also rules out a refusal that saves the unchanged settings again.
    EXPECT_EQ(ReadAll(path()), before);
}

TEST_F(UserDefaultsTest, damagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    // The cases go from text that doesn't parse, through a wrong top level or header, to single
    // bad values. One bad value condemns the whole file, even deep inside an array, as with the
    // number 1 under a "bool" tag. A file of zero bytes is damaged, unlike a missing one, which is
    // a normal first start.
    const std::vector<std::pair<const char*, QByteArray>> damaged = {
        {"not JSON", "this is not json"},
        {"cut short", R"({"format":"overpane-defaults","version":1,"values":{"a":{"bool":tr)"},
        {"empty", ""},
        {"array at top", "[1,2]"},
        {"other format", R"({"format":"other","version":1,"values":{}})"},
        {"newer version", R"({"format":"overpane-defaults","version":2,"values":{}})"},
        {"untagged value", R"({"format":"overpane-defaults","version":1,"values":{"a":true}})"},
        {"unknown tag",
         R"({"format":"overpane-defaults","version":1,"values":{"a":{"colour":1}}})"},
        {"fractional integer",
         R"({"format":"overpane-defaults","version":1,"values":{"a":{"integer":1.5}}})"},
        {"bad date",
         R"({"format":"overpane-defaults","version":1,"values":{"a":{"date":"yesterday"}}})"},
        {"bad data", R"({"format":"overpane-defaults","version":1,"values":{"a":{"data":"!!"}}})"},
        {"bad nested",
         R"({"format":"overpane-defaults","version":1,"values":{"a":{"array":[{"bool":1}]}}})"},
    };
    // No store has saved yet, so the folder has to be made before the first file is written by
    // hand.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    for (const auto& [name, bytes] : damaged) {
        // Clears the previous case's kept copy and the new settings file its last step wrote.
        // Otherwise the count of exactly one file below would fail from the second case on.
        for (const QString& old : filesBeside()) {
            QFile::remove(QFileInfo(path()).absoluteDir().filePath(old));
        }
        WriteAll(path(), bytes);
        UserDefaults defaults(path());
        const QString error = defaults.load();
        EXPECT_TRUE(error.contains(QStringLiteral("damaged"))) << name;
        EXPECT_EQ(defaults.persistentKeyCount(), 0) << name;
        // The damaged file is moved, not copied: its old path stays free until the next save.
        EXPECT_FALSE(QFile::exists(path())) << name;

        const QStringList files = filesBeside();
        ASSERT_EQ(files.size(), 1) << name;
        EXPECT_TRUE(files.first().startsWith(QStringLiteral("defaults.json.damaged-"))) << name;
        EXPECT_TRUE(error.contains(files.first())) << name;
        const QString aside = QFileInfo(path()).absoluteDir().filePath(files.first());
        // The copy must match byte for byte, so that the user can still rescue settings from it.
        EXPECT_EQ(ReadAll(aside), bytes) << name;

        // The store goes on working, and the kept copy stays untouched.
        EXPECT_TRUE(defaults.setBool(QStringLiteral("after"), true)) << name;
        EXPECT_EQ(ReadAll(aside), bytes) << name;
    }
}

// Two damaged files met back to back must be kept under different names, or the second move would
// overwrite the first copy.
TEST_F(UserDefaultsTest, secondDamagedFileInTheSameSecondDoesNotReplaceTheFirst) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    WriteAll(path(), "first");
    // A temporary store is enough, since load alone moves the damaged file away and frees the path
    // for the next one.
    UserDefaults(path()).load();
    WriteAll(path(), "second");
    UserDefaults(path()).load();
    QList<QByteArray> kept;
    for (const QString& name : filesBeside()) {
        kept.append(ReadAll(QFileInfo(path()).absoluteDir().filePath(name)));
    }
    // The folder is listed by file name, which need not follow the order of the contents, so the
    // contents are sorted before comparing.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"first", "second"}));
}

// A file that can't be read may still be perfectly good, so it is handled differently from a
// damaged one: it stays in place and the store stops saving.
TEST_F(UserDefaultsTest, unreadableFileMakesTheStoreReadOnlyAndLeavesTheFileAlone) {
    {
        auto defaults = open();
        ASSERT_TRUE(defaults->setInteger(kFpsKey, 15));
    }
    const QByteArray before = ReadAll(path());
    // Mode 0 denies reading even to the owner, once the root override is gone.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0), 0);

    UserDefaults defaults(path());
    QString error;
    // Only the load runs without the override. The file is made readable again straight after it,
    // so that the test can compare its content.
    RunWithoutPermissionOverride([&] { error = defaults.load(); });
    ::chmod(QFile::encodeName(path()).constData(), 0644);

    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(QFileInfo(path()).fileName()));
    EXPECT_TRUE(defaults.isReadOnly());
    // The permissions are back to normal by now, so this refusal comes from the store remembering
    // the failed load and not from the file system.
    EXPECT_FALSE(defaults.setInteger(kFpsKey, 60));
    EXPECT_FALSE(defaults.lastError().isEmpty());
    // The change holds for this run, but the file keeps the user's settings.
    EXPECT_EQ(defaults.integerForKey(kFpsKey), 60);
    EXPECT_EQ(ReadAll(path()), before);
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("defaults.json")});
}

TEST_F(UserDefaultsTest, failedWriteLeavesThePreviousFileWhole) {
    auto defaults = open();
    ASSERT_TRUE(defaults->setString(QStringLiteral("name"), QStringLiteral("before")));
    const QByteArray before = ReadAll(path());
    const QString folder = QFileInfo(path()).absolutePath();
    // Mode 0555 on the folder forbids creating, renaming or removing files in it, but not writing
    // into one that exists. A save that rewrote the settings file in place could still get through
    // and put the old content at risk.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    // Starts as true, so the check below passes only if the setter ran and reported failure.
    bool saved = true;
    RunWithoutPermissionOverride(
        [&] { saved = defaults->setString(QStringLiteral("name"), QStringLiteral("after")); });
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(defaults->lastError().contains(QStringLiteral("could not save")));
    EXPECT_EQ(ReadAll(path()), before);
    // The failed save must not leave a partly written file beside the real one.
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("defaults.json")});
}

TEST_F(UserDefaultsTest, nothingIsWrittenBeforeTheFileWasRead) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    WriteAll(path(), "precious");
    // Load is left out on purpose. The store can't know what the file holds, so it must neither
    // replace it nor move it aside, although this content would count as damaged once read.
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.setBool(QStringLiteral("a"), true));
    EXPECT_FALSE(defaults.lastError().isEmpty());
    EXPECT_EQ(ReadAll(path()), QByteArray("precious"));
}

TEST_F(UserDefaultsTest, changedIsSignalledOnlyWhenTheReadValueChanges) {
    auto defaults = open();
    defaults->registerDefaults({{kFpsKey, 30}});
    QStringList seen;
    QObject::connect(defaults.get(), &UserDefaults::changed,
                     [&](const QString& key) { seen.append(key); });

    defaults->setInteger(kFpsKey, 30);  // same as registered: stored, but reads the same
    defaults->setInteger(kFpsKey, 30);
    defaults->setDouble(kFpsKey, 30.0);  // a real is a different value from an integer
    defaults->setInteger(kFpsKey, 5);
    defaults->removeObject(kFpsKey);
    defaults->removeObject(kFpsKey);
    // The three signals are 30 becoming 30.0, 30.0 becoming 5, and 5 falling back to the
    // registered 30. The second removal finds nothing stored and changes nothing.
    EXPECT_EQ(seen, (QStringList{kFpsKey, kFpsKey, kFpsKey}));
}

// Fault: every save wrote this store's whole view, dropping what others had written since.
TEST_F(UserDefaultsTest, twoStoresOnOneFileKeepEachOthersChanges) {
    {
        auto seed = open();
        ASSERT_TRUE(seed->setString(QStringLiteral("shared"), QStringLiteral("seed")));
        ASSERT_TRUE(seed->setBool(QStringLiteral("doomed"), true));
    }
    // Both stores load before either saves, so each starts with the same view and then holds
    // values that the other makes stale.
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first->setInteger(QStringLiteral("first"), 1));
    ASSERT_TRUE(first->removeObject(QStringLiteral("doomed")));
    // The second never touched "doomed": its save must neither keep nor bring it back.
    ASSERT_TRUE(second->setInteger(QStringLiteral("second"), 2));
    // This save comes after the second store's, so it must also keep the key "second", which this
    // store had not seen when it loaded.
    ASSERT_TRUE(first->setString(QStringLiteral("shared"), QStringLiteral("first")));

    auto reader = open();
    EXPECT_EQ(reader->integerForKey(QStringLiteral("first")), 1);
    EXPECT_EQ(reader->integerForKey(QStringLiteral("second")), 2);
    EXPECT_EQ(reader->stringForKey(QStringLiteral("shared")), QStringLiteral("first"));
    EXPECT_FALSE(reader->hasPersistentValue(QStringLiteral("doomed")));
    // The three are "shared", "first" and "second".
    EXPECT_EQ(reader->persistentKeyCount(), 3);
    // A save also shows each store what the other wrote.
    EXPECT_EQ(second->integerForKey(QStringLiteral("first")), 1);
    EXPECT_EQ(first->integerForKey(QStringLiteral("second")), 2);
}

// Fault: a key added to the file while the application ran was gone after its next save.
TEST_F(UserDefaultsTest, keyAddedFromOutsideSurvivesASave) {
    auto defaults = open();
    ASSERT_TRUE(defaults->setInteger(kFpsKey, 15));
    // Listening starts after the first save, so that change is not in the list.
    QStringList seen;
    QObject::connect(defaults.get(), &UserDefaults::changed,
                     [&](const QString& key) { seen.append(key); });

    // As an editor would write it, next to what the store wrote.
    QJsonObject file = QJsonDocument::fromJson(ReadAll(path())).object();
    // QJsonObject has value semantics: this is a copy, and the changed copy has to be put back
    // into the file object below.
    QJsonObject values = file.value(QStringLiteral("values")).toObject();
    // Values in the file carry their type as a tag. A bare "kept" would make the whole file count
    // as damaged.
    values.insert(QStringLiteral("outside"), QJsonObject{{QStringLiteral("string"), "kept"}});
    file.insert(QStringLiteral("values"), values);
    WriteAll(path(), QJsonDocument(file).toJson());

    ASSERT_TRUE(defaults->setInteger(kFpsKey, 60));
    auto reader = open();
    EXPECT_EQ(reader->stringForKey(QStringLiteral("outside")), QStringLiteral("kept"));
    EXPECT_EQ(reader->integerForKey(kFpsKey), 60);
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("outside")), QStringLiteral("kept"));
    // The key that was set is signalled first, then the one the save found in the file, so
    // listeners also learn of changes from outside.
    EXPECT_EQ(seen, (QStringList{kFpsKey, QStringLiteral("outside")}));
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("defaults.json")});
}

TEST_F(UserDefaultsTest, fileDamagedWhileRunningIsKeptAsideWhenSaving) {
    auto defaults = open();
    ASSERT_TRUE(defaults->setInteger(kFpsKey, 15));
    QStringList told;
    QObject::connect(defaults.get(), &UserDefaults::problem,
                     [&](const QString& text) { told.append(text); });
    // The store has already loaded, so it meets the damage only when it next saves.
    WriteAll(path(), "garbage");

    // The save succeeds in spite of the damage. The problem signal is then the only sign that the
    // old file was set aside.
    ASSERT_TRUE(defaults->setBool(kPinnedKey, false));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("damaged")));
    // Two files are expected now, the new settings file and the copy. Taking the first out of the
    // list leaves the copy, whatever its exact name.
    QStringList aside = filesBeside();
    aside.removeOne(QStringLiteral("defaults.json"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadAll(QFileInfo(path()).absoluteDir().filePath(aside.first())), "garbage");
    // What the store knew of the file is written again with the change.
    auto reader = open();
    EXPECT_EQ(reader->integerForKey(kFpsKey), 15);
    EXPECT_TRUE(reader->hasPersistentValue(kPinnedKey));
}

// Fault: nothing told the user that settings were not being saved.
TEST_F(UserDefaultsTest, failingSavesTellOnceUntilOneWorks) {
    auto defaults = open();
    ASSERT_TRUE(defaults->setInteger(kFpsKey, 15));
    QStringList told;
    QObject::connect(defaults.get(), &UserDefaults::problem,
                     [&](const QString& text) { told.append(text); });
    const QString folder = QFileInfo(path()).absolutePath();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    int failed = 0;
    RunWithoutPermissionOverride([&] {
        // Two settings and a removal fail in a row. All three report it to their caller, but the
        // user is told only once.
        failed += int(!defaults->setInteger(kFpsKey, 60));
        failed += int(!defaults->setBool(kPinnedKey, false));
        failed += int(!defaults->removeObject(kFpsKey));
    });
    EXPECT_EQ(failed, 3);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QStringLiteral("could not save")));

    // Once saving works again, the changes that failed are written too.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // Only "later" is set here, yet the file must catch up with everything that failed before: the
    // pinned flag appears, and the 15 saved at the start disappears because the last change to
    // that key was its removal.
    ASSERT_TRUE(defaults->setString(QStringLiteral("later"), QStringLiteral("x")));
    auto reader = open();
    EXPECT_FALSE(reader->hasPersistentValue(kFpsKey));
    EXPECT_TRUE(reader->hasPersistentValue(kPinnedKey));
    EXPECT_EQ(filesBeside(), QStringList{QStringLiteral("defaults.json")});

    // A new run of failures tells again, once.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    RunWithoutPermissionOverride([&] {
        defaults->setInteger(kFpsKey, 5);
        defaults->setInteger(kFpsKey, 1);
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // One message for each run of failures: the save that worked in between made the next failure
    // news again.
    EXPECT_EQ(told.size(), 2);
}

TEST_F(UserDefaultsTest, standardIsTheInstalledStore) {
    auto installed = std::make_unique<UserDefaults>(path());
    // Taken before the move, which leaves the unique_ptr empty.
    UserDefaults* raw = installed.get();
    UserDefaults::setStandard(std::move(installed));
    EXPECT_EQ(&UserDefaults::standard(), raw);
    // The installed store is process-wide and points into this test's folder, so it must not stay
    // installed for later tests.
    UserDefaults::setStandard(nullptr);
    // Only the end of the path is checked, because what comes before it depends on the user and
    // the environment.
    EXPECT_TRUE(
        UserDefaults::defaultFilePath().endsWith(QStringLiteral("/overpane/defaults.json")));
}

}  // namespace
