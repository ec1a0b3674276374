// The shipped translation tables against each other and against the sources: every language the
// "language" setting offers has a table, every table has every text the sources look up, and no
// translation drops, adds or reorders a placeholder.
#include "core/Localization.h"
#include "core/LocalizationStrings.h"
#include "core/RegisteredDefaults.h"
#include "platform/HotkeyKeys.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFile>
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

/// The languages the "language" setting offers, without "auto".
QStringList OfferedLanguages() {
    QStringList languages = SettingRangeFor(kLanguageKey)->choices;
    languages.removeAll(QStringLiteral("auto"));
    languages.sort();
    return languages;
}

/// The placeholders of a text as "position:kind", sorted: "%@ of %ld" gives "1:@", "2:d";
/// "%2$@" gives "2:@"; Qt's "%1" gives "1:arg". Integer widths count as one kind.
QStringList Placeholders(const QString& text) {
    static const QRegularExpression kPlaceholder(
        QStringLiteral(R"(%%|%(?:(\d+)\$)?(@|l{0,2}[diu]|\.\d+f)|%(\d+))"));
    QStringList found;
    int next = 0;
    for (const auto& match : kPlaceholder.globalMatch(text)) {
        if (match.captured(0) == QLatin1String("%%")) {
            continue;
        }
        if (!match.captured(3).isEmpty()) {
            found.append(match.captured(3) + QStringLiteral(":arg"));
            continue;
        }
        QString kind = match.captured(2);
        if (kind != QLatin1String("@") && !kind.startsWith(QLatin1Char('.'))) {
            kind = QStringLiteral("d");
        }
        const int position = match.captured(1).isEmpty() ? ++next : match.captured(1).toInt();
        found.append(QStringLiteral("%1:%2").arg(position).arg(kind));
    }
    found.sort();
    return found;
}

/// The text of C++ string literals as the compiler joins and reads them (the escapes our
/// sources use).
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

/// Every text the sources under `root` look up with T or mark with TextKey, and where.
QHash<QString, QString> KeysTheSourcesUse(const QString& root) {
    // T( or TextKey(, perhaps QStringLiteral( or u, then one or more adjacent literals.
    static const QRegularExpression kLookup(QStringLiteral(
        R"re((?<![A-Za-z0-9_:])(?:T|TextKey)\(\s*(?:QStringLiteral\(\s*)?((?:u?"(?:[^"\\]|\\.)*"\s*)+)[),])re"));
    static const QRegularExpression kLiteral(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QHash<QString, QString> used;
    QDirIterator files(root + QStringLiteral("/src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto& match : kLookup.globalMatch(source)) {
            QString key;
            for (const auto& part : kLiteral.globalMatch(match.captured(1))) {
                key += Unescape(part.captured(1));
            }
            used.insert(key, file.fileName().mid(root.size() + 1));
        }
    }
    // Key names come from the shortcut key table, below the floor of the translations. Function
    // keys read "F5" in every language.
    static const QRegularExpression kFunctionKey(QStringLiteral("^F\\d+$"));
    for (const HotkeyKey& key : HotkeyKeyTable()) {
        if (key.name != nullptr && !kFunctionKey.match(QString::fromLatin1(key.name)).hasMatch()) {
            used.insert(QString::fromLatin1(key.name),
                        QStringLiteral("src/platform/HotkeyKeys.cpp"));
        }
    }
    return used;
}

TEST(TranslationTables, everyOfferedLanguageHasEveryTextWithTheSamePlaceholders) {
    EXPECT_EQ(AvailableLanguageFolders(), OfferedLanguages());
    const QHash<QString, QString> english = ShippedTable(QStringLiteral("en"));
    ASSERT_FALSE(english.isEmpty());
    for (auto it = english.constBegin(); it != english.constEnd(); ++it) {
        EXPECT_EQ(it.key(), it.value()) << "English text differs from its key";
    }
    for (const QString& folder : OfferedLanguages()) {
        const QHash<QString, QString> translated = ShippedTable(folder);
        for (auto it = english.constBegin(); it != english.constEnd(); ++it) {
            EXPECT_TRUE(translated.contains(it.key()))
                << folder.toStdString() << " lacks \"" << it.key().toStdString() << "\"";
        }
        for (auto it = translated.constBegin(); it != translated.constEnd(); ++it) {
            EXPECT_TRUE(english.contains(it.key()))
                << folder.toStdString() << " translates an unknown text \""
                << it.key().toStdString() << "\"";
            EXPECT_FALSE(it.value().trimmed().isEmpty())
                << folder.toStdString() << " leaves \"" << it.key().toStdString() << "\" empty";
            EXPECT_EQ(Placeholders(it.value()), Placeholders(it.key()))
                << folder.toStdString() << ": \"" << it.key().toStdString() << "\" -> \""
                << it.value().toStdString() << "\"";
        }
    }
}

TEST(TranslationTables, englishHasEveryTextTheSourcesLookUp) {
    const QString root = qEnvironmentVariable("OVPANE_TEST_SOURCE_DIR");
    ASSERT_FALSE(root.isEmpty()) << "OVPANE_TEST_SOURCE_DIR must name the source tree";
    const QHash<QString, QString> used = KeysTheSourcesUse(root);
    const QHash<QString, QString> english = ShippedTable(QStringLiteral("en"));
    for (auto it = used.constBegin(); it != used.constEnd(); ++it) {
        EXPECT_TRUE(english.contains(it.key())) << "en.lproj lacks \"" << it.key().toStdString()
                                                << "\" used in " << it.value().toStdString();
    }
    // The scan itself works: single, split and marked texts are found.
    EXPECT_TRUE(used.contains(QStringLiteral("New %@ float")));
    EXPECT_TRUE(used.contains(QStringLiteral("Window")));   // marked in a table
    EXPECT_TRUE(used.contains(QStringLiteral("Page Up")));  // a key name
    EXPECT_TRUE(used.contains(QStringLiteral("Source window closed")));
}

TEST(TranslationTables, placeholdersCompareByPositionAndKind) {
    EXPECT_EQ(Placeholders("%@ · %ld × %ld"), Placeholders("%1$@: %2$d × %3$lu"));
    EXPECT_EQ(Placeholders("%2$@ vor %1$@"), Placeholders("%@ before %@"));
    EXPECT_NE(Placeholders("%ld of %@"), Placeholders("%@ of %ld"));  // reordered without positions
    EXPECT_NE(Placeholders("%.0f %%"), Placeholders("%.1f %%"));
    EXPECT_NE(Placeholders("%1 windows, %2 displays"), Placeholders("%1 Fenster"));
    EXPECT_EQ(Placeholders("100%% sure"), QStringList());
}

}  // namespace
