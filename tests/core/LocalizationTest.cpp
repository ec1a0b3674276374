/*
 * Checks the steps that lead from a strings table to a translated text: parsing the table, filling
 * placeholders, choosing a language folder and looking up the key. Parsing, formatting and
 * language choice are tested as plain functions on literal input; the folder check and the
 * environment are passed in as lambdas, so those results do not depend on the machine. The tests
 * of T use the application's own tables and switch language through scoped defaults, so they rest
 * on the shipped wording. The fallback test reads the real environment and works out its expected
 * text the same way.
 */
#include "core/Localization.h"
#include "core/LocalizationStrings.h"
#include "core/SharedHelpers.h"
#include "core/TestDefaults.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QLocale>
#include <QSet>

namespace {

TEST(StringsTable, readsEntriesCommentsAndEscapes) {
    // Escapes are read twice: \\n here reaches the parser as a backslash and an n. The text opens
    // with a UTF-8 byte order mark, which must not become part of the first token. The c of "Rück"
    // is written \x63 because a plain c is a hex digit and would be taken into the \xBC before it.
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
    // "Plain" occurs twice in the text and once here: a repeated key is no error, and the last
    // value replaces the first.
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
        // Compares just the start, leaving the rest of the message free. A text wrongly accepted
        // has an empty error and fails here too.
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
    // Integer placeholders cut the fraction, so 2.9 gives 2, while %.0f rounds, so 599.6 gives
    // 600. Positions count from 1: %2$@ takes the second argument. A placeholder without an
    // argument becomes empty, and an unknown one such as %q stays as written.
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
    // A setting with a folder wins outright; otherwise the preferred languages are tried in order,
    // each shortened until a folder fits. "fr-CA" becomes "fr", and "zh-Hans-CN" loses just its
    // region. "pt_BR" finds nothing here, so "de" is next. The result is empty when no language
    // fits.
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

TEST(PreferredLanguagesFromEnvironment, followsLanguageThenTheLocaleVariables) {
    struct Case {
        QHash<QString, QString> environment;
        QStringList expected;
    };
    // LC_ALL outranks LC_MESSAGES, which outranks LANG, and the winner decides alone: LC_ALL=POSIX
    // gives no languages although LANG is German. LANGUAGE entries go before the locale's own
    // language, and the empty item in "pt_BR:es::en" is skipped. Encoding and modifier are cut
    // off. Chinese is named by script: TW and HK give zh-Hant; CN, SG and a bare zh give zh-Hans.
    const std::vector<Case> cases = {
        {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
        {{{"LANG", "pt_BR.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, {"ru-RU"}},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU"}, {"LC_ALL", "ja_JP.eucJP"}}, {"ja-JP"}},
        {{{"LANG", "fr_FR.UTF-8@euro"}, {"LANGUAGE", "pt_BR:es::en"}},
         {"pt-BR", "es", "en", "fr-FR"}},
        // gettext ignores LANGUAGE under the C locale; so do we.
        {{{"LANG", "C"}, {"LANGUAGE", "de"}}, {}},
        {{{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, {}},
        {{}, {}},
        {{{"LANG", "zh_TW.UTF-8"}}, {"zh-Hant"}},
        {{{"LANG", "zh_HK.UTF-8"}}, {"zh-Hant"}},
        {{{"LANG", "zh_CN.GB2312"}}, {"zh-Hans"}},
        {{{"LANG", "zh_SG.UTF-8"}}, {"zh-Hans"}},
        {{{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "zh:zh_TW"}}, {"zh-Hans", "zh-Hant", "en-GB"}},
    };
    const QSet<QString> shipped = {"en", "de", "pt", "zh-Hans", "zh-Hant", "ja", "ru", "fr", "es"};
    for (const Case& c : cases) {
        // A variable missing from the map reads as an empty string, so unset and empty are the
        // same to the function.
        const QStringList languages = PreferredLanguagesFromEnvironment(
            [&](const char* name) { return c.environment.value(QString::fromLatin1(name)); });
        EXPECT_EQ(languages, c.expected) << languages.join(',').toStdString();
    }
    // pt_BR finds the Portuguese table, de_AT the German one.
    const auto exists = [&](const QString& name) { return shipped.contains(name); };
    EXPECT_EQ(ResolveLanguageFolder("auto", {"pt-BR"}, exists), "pt");
    EXPECT_EQ(ResolveLanguageFolder("auto", {"de-AT", "en"}, exists), "de");
}

TEST(T, followsTheLanguageSettingOnEveryCall) {
    ScopedTestDefaults defaults(QStringLiteral("de"));
    EXPECT_EQ(T(QStringLiteral("Window")), QStringLiteral("Fenster"));
    EXPECT_EQ(CreationTitle(0), QStringLiteral("Neues Float (Fenster)"));

    // Nothing is reloaded between the setting and the next lookup, so T has to consult the setting
    // itself; a table kept from the first call would still answer in German.
    defaults.defaults().setString(kLanguageKey, QStringLiteral("fr"));
    EXPECT_EQ(T(QStringLiteral("Window")), QStringLiteral("Fenêtre"));

    defaults.defaults().setString(kLanguageKey, QStringLiteral("en"));
    EXPECT_EQ(CreationTitle(2), QStringLiteral("New Region float"));
}

TEST(T, returnsAMissingKeyUnchanged) {
    ScopedTestDefaults defaults(QStringLiteral("de"));
    // The placeholder stays in the text too: T looks up and does not format.
    EXPECT_EQ(T(QStringLiteral("No such text ☃ %@")), QStringLiteral("No such text ☃ %@"));
}

TEST(T, languageWithoutAFolderFallsBackToTheSystemChoice) {
    ScopedTestDefaults defaults(QStringLiteral("xx"));
    // Read while the setting is still "xx", then compared with what "auto" gives.
    const QString fallen = T(QStringLiteral("Window"));
    defaults.defaults().setString(kLanguageKey, QStringLiteral("auto"));
    EXPECT_EQ(fallen, T(QStringLiteral("Window")));
    const QString systemFolder = ResolveLanguageFolder(
        QStringLiteral("auto"), PreferredLanguagesFromEnvironment([](const char* name) {
            return qEnvironmentVariable(name);
        }),
        [](const QString& name) { return LocalizationTable(name) != nullptr; });
    const auto table = LocalizationTable(systemFolder);
    // The system may resolve to no folder, for instance under the C locale, and then no table is
    // found. The key itself is the expected text in that case, so the test holds in any
    // environment.
    EXPECT_EQ(fallen, table ? table->value(QStringLiteral("Window")) : QStringLiteral("Window"));
}

}  // namespace
