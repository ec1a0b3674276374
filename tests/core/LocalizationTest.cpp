#include "core/Localization.h"
#include "core/LocalizationStrings.h"
#include "core/SharedHelpers.h"
#include "core/TestDefaults.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

namespace {

QHash<QString, QString> ShippedTable(const QString& folder) {
    QFile file(QStringLiteral(":/lproj/%1.lproj/Localizable.strings").arg(folder));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << folder.toStdString();
    const StringsTableResult result = ParseStringsTable(file.readAll());
    EXPECT_EQ(result.error, QString()) << folder.toStdString();
    return result.entries;
}

// The placeholders of a text, in order, so a translation cannot drop or add one.
QStringList Placeholders(const QString& text) {
    static const QRegularExpression kPlaceholder(
        QStringLiteral("%(\\d+\\$)?(@|l{0,2}[diu])|%(\\d+)"));
    QStringList found;
    for (const auto& match : kPlaceholder.globalMatch(text)) {
        found.append(match.captured(2) + match.captured(3));
    }
    found.sort();
    return found;
}

// The contents of a C++ string literal as the compiler reads it (the escapes our sources use).
QString Unescape(const QString& literal) {
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] == QLatin1Char('\\') && i + 1 < literal.size()) {
            const QChar next = literal[++i];
            out.append(next == QLatin1Char('n')   ? QChar('\n')
                       : next == QLatin1Char('t') ? QChar('\t')
                                                  : next);
        } else {
            out.append(literal[i]);
        }
    }
    return out;
}

TEST(StringsTable, readsEntriesCommentsAndEscapes) {
    const QByteArray text =
        "\xEF\xBB\xBF/* a comment \"with\" = quotes; */\n"
        "\"Plain\" = \"Schlicht\";\n"
        "// a line comment\n"
        "\"Quote \\\"q\\\"\" = \"Zitat \\\"z\\\"\";\n"
        "\"Two\\nlines\\tand tab\" = \"Zwei\\nZeilen\\tund Tab\";\n"
        "\"Back\\\\slash\" = \"R\xC3\xBC\x63k\\\\strich \\U00e9\";\n"
        "unquoted_key = \"Wert\" ;\n"
        "\"Plain\"=\"Later wins\";";
    const StringsTableResult result = ParseStringsTable(text);
    EXPECT_EQ(result.error, QString());
    const QHash<QString, QString> expected = {
        {QStringLiteral("Plain"), QStringLiteral("Later wins")},
        {QStringLiteral("Quote \"q\""), QStringLiteral("Zitat \"z\"")},
        {QStringLiteral("Two\nlines\tand tab"), QStringLiteral("Zwei\nZeilen\tund Tab")},
        {QStringLiteral("Back\\slash"), QStringLiteral("Rück\\strich é")},
        {QStringLiteral("unquoted_key"), QStringLiteral("Wert")},
    };
    EXPECT_EQ(result.entries, expected);
}

TEST(StringsTable, reportsTheLineOfMalformedText) {
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"\"a\" = \"b\"\n\"c\" = \"d\";", QStringLiteral("line 2")},  // missing ';'
        {"\"a\" \"b\";", QStringLiteral("line 1")},                   // missing '='
        {"\"a\" = \"b;\n\n", QStringLiteral("line 1")},               // string not closed
        {"\"a\" = \"b\";\n/* open", QStringLiteral("line 2")},        // comment not closed
        {"\"a\" = \"\\U12\";", QStringLiteral("line 1")},             // short escape
        {"= \"b\";", QStringLiteral("line 1")},                       // no key
    };
    for (const auto& [text, line] : cases) {
        const StringsTableResult result = ParseStringsTable(text);
        EXPECT_TRUE(result.error.startsWith(line))
            << text.constData() << " -> " << result.error.toStdString();
    }
}

TEST(Format, fillsPlaceholdersInOrderOrByPosition) {
    struct Case {
        const char* format;
        QVariantList arguments;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"New %@ float", {QStringLiteral("Window")}, "New Window float"},
        {"%@ · %ld × %ld", {QStringLiteral("DELL"), 1920, 1080}, "DELL · 1920 × 1080"},
        {"%2$@ before %1$@", {QStringLiteral("a"), QStringLiteral("b")}, "b before a"},
        {"%d / %lld / %lu", {1, qint64(-2), 3u}, "1 / -2 / 3"},
        {"%ld items", {2.9}, "2 items"},
        {"%@ · %.0f × %.0f", {QStringLiteral("Window"), 800.4, 599.6}, "Window · 800 × 600"},
        {"%2$.0f then %1$.0f", {1.0, 2.6}, "3 then 1"},
        {"100%% sure", {}, "100% sure"},
        {"%@ and %@", {QStringLiteral("x")}, "x and "},
        {"odd %q and trailing %", {}, "odd %q and trailing %"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.expected))
            << c.format;
    }
}

TEST(ResolveLanguageFolder, choosesTheSettingElseThePreferredLanguages) {
    const QSet<QString> shipped = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                   QStringLiteral("zh-Hans")};
    const auto exists = [&](const QString& name) { return shipped.contains(name); };
    struct Case {
        const char* setting;
        QStringList preferred;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"de", {QStringLiteral("fr-FR")}, "de"},
        {"auto", {QStringLiteral("fr-FR"), QStringLiteral("en")}, "fr"},
        // A language without a folder follows the system's choice, not English alone.
        {"xx", {QStringLiteral("fr-CA"), QStringLiteral("en")}, "fr"},
        {"", {QStringLiteral("zh-Hans-CN")}, "zh-Hans"},
        {"auto", {QStringLiteral("pt_BR"), QStringLiteral("de")}, "de"},
        {"auto", {QStringLiteral("ja-JP")}, ""},
        {"auto", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveLanguageFolder(QString::fromLatin1(c.setting), c.preferred, exists),
                  QString::fromLatin1(c.expected))
            << c.setting << " " << c.preferred.join(QLatin1Char(',')).toStdString();
    }
}

TEST(T, followsTheLanguageSettingOnEveryCall) {
    ScopedTestDefaults defaults(QStringLiteral("de"));
    EXPECT_EQ(T(QStringLiteral("Window")), QStringLiteral("Fenster"));
    EXPECT_EQ(CreationTitle(0), QStringLiteral("Neues Float (Fenster)"));

    defaults.defaults().setString(kLanguageKey, QStringLiteral("fr"));
    EXPECT_EQ(T(QStringLiteral("Window")), QStringLiteral("Fenêtre"));

    defaults.defaults().setString(kLanguageKey, QStringLiteral("en"));
    EXPECT_EQ(CreationTitle(2), QStringLiteral("New Region float"));
}

TEST(T, returnsAMissingKeyUnchanged) {
    ScopedTestDefaults defaults(QStringLiteral("de"));
    EXPECT_EQ(T(QStringLiteral("No such text ☃ %@")), QStringLiteral("No such text ☃ %@"));
}

TEST(T, languageWithoutAFolderFallsBackToTheSystemChoice) {
    ScopedTestDefaults defaults(QStringLiteral("xx"));
    const QString fallen = T(QStringLiteral("Window"));
    defaults.defaults().setString(kLanguageKey, QStringLiteral("auto"));
    EXPECT_EQ(fallen, T(QStringLiteral("Window")));
    const QString systemFolder = ResolveLanguageFolder(
        QStringLiteral("auto"), QLocale::system().uiLanguages(),
        [](const QString& name) { return LocalizationTable(name) != nullptr; });
    const auto table = LocalizationTable(systemFolder);
    EXPECT_EQ(fallen, table ? table->value(QStringLiteral("Window")) : QStringLiteral("Window"));
}

TEST(ShippedTables, parseAndTranslateTheCoreTextsWithTheSamePlaceholders) {
    EXPECT_EQ(AvailableLanguageFolders(),
              (QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr")}));
    const QHash<QString, QString> english = ShippedTable(QStringLiteral("en"));
    for (auto it = english.constBegin(); it != english.constEnd(); ++it) {
        EXPECT_EQ(it.key(), it.value()) << "English text differs from its key";
    }
    const QStringList core = {QStringLiteral("Window"),
                              QStringLiteral("Desktop"),
                              QStringLiteral("Region"),
                              QStringLiteral("Display"),
                              QStringLiteral("Application"),
                              QStringLiteral("New %@ float"),
                              QStringLiteral("Pin the current desktop"),
                              QStringLiteral("A selected part of a window or desktop"),
                              QStringLiteral("Choose a desktop, display, window or application"),
                              QStringLiteral("OK"),
                              QStringLiteral("Unknown source kind %ld.")};
    for (const QString& folder : {QStringLiteral("de"), QStringLiteral("fr")}) {
        const QHash<QString, QString> translated = ShippedTable(folder);
        for (const QString& key : core) {
            EXPECT_TRUE(translated.contains(key))
                << folder.toStdString() << " lacks " << key.toStdString();
        }
        for (auto it = translated.constBegin(); it != translated.constEnd(); ++it) {
            EXPECT_TRUE(english.contains(it.key()))
                << folder.toStdString() << " translates an unknown key " << it.key().toStdString();
            EXPECT_EQ(Placeholders(it.value()), Placeholders(it.key()))
                << folder.toStdString() << ": " << it.key().toStdString();
        }
    }
}

TEST(ShippedTables, englishHasEveryKeyTheSourcesLookUp) {
    const QByteArray root = qgetenv("OVPANE_TEST_SOURCE_DIR");
    ASSERT_FALSE(root.isEmpty()) << "OVPANE_TEST_SOURCE_DIR must name the source tree";
    static const QRegularExpression kLookup(QStringLiteral(
        R"re((?<![A-Za-z0-9_])T\(\s*(?:QStringLiteral\(\s*)?u?"((?:[^"\\]|\\.)*)"\s*\)?\s*\))re"));
    const QHash<QString, QString> english = ShippedTable(QStringLiteral("en"));

    QStringList used;
    QDirIterator files(QString::fromLocal8Bit(root) + QStringLiteral("/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto& match : kLookup.globalMatch(source)) {
            const QString key = Unescape(match.captured(1));
            used.append(key);
            EXPECT_TRUE(english.contains(key)) << "en.lproj lacks \"" << key.toStdString()
                                               << "\" used in " << file.fileName().toStdString();
        }
    }
    // The scan itself works: it finds lookups we know are there.
    EXPECT_TRUE(used.contains(QStringLiteral("New %@ float")));
    EXPECT_TRUE(used.contains(QStringLiteral("OK")));
}

}  // namespace
