/*
 * Turns English keys into the user's language and fills placeholders in the result. T reads the
 * language setting on each call, lets ResolveLanguageFolder choose between it and the
 * environment's languages, and looks the key up in the table from LocalizationTable. Tables stay
 * in memory behind a mutex, and testing whether a folder exists already loads its table. The
 * resources must be registered before a path under ":/lproj" is opened, so the functions that open
 * one call LoadBundledResources first.
 */
#include "core/Localization.h"

#include "core/LocalizationStrings.h"
#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <mutex>

namespace {

QString TablePath(const QString& folder) {
    return QStringLiteral(":/lproj/%1.lproj/Localizable.strings").arg(folder);
}

QString ArgumentText(const QVariantList& arguments, qsizetype index, bool integer) {
    if (index < 0 || index >= arguments.size()) {
        return {};
    }
    const QVariant& argument = arguments.at(index);
    if (!integer) {
        return argument.toString();
    }
    // QVariant would round a real to the nearest integer; this cuts toward zero, so 2.7 gives 2
    // and -2.7 gives -2.
    if (argument.typeId() == QMetaType::Double || argument.typeId() == QMetaType::Float) {
        return QString::number(static_cast<qint64>(std::trunc(argument.toDouble())));
    }
    return QString::number(argument.toLongLong());
}

}  // namespace

// Q_INIT_RESOURCE declares the registration function, so it must be used outside a namespace.
static void InitResources() {
    Q_INIT_RESOURCE(resources);
}

// Copies the text in one pass. A recognized placeholder sets `i` to its last character, and the
// loop's own step then moves past it.
QString Format(const QString& format, const QVariantList& arguments) {
    QString out;
    out.reserve(format.size());
    // Counts only placeholders without a position: in "%2$@ %@" the first takes argument 1 and the
    // second argument 0.
    qsizetype next = 0;
    const qsizetype length = format.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= length) {
            out.append(c);
            continue;
        }
        qsizetype j = i + 1;
        if (format.at(j) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            i = j;
            continue;
        }
        // Optional position: digits followed by '$'.
        qsizetype position = -1;
        qsizetype digitsEnd = j;
        while (digitsEnd < length && format.at(digitsEnd).isDigit()) {
            ++digitsEnd;
        }
        // Digits are a position only when '$' follows; "%2$@" gives 1, counted from zero.
        // Otherwise `j` stays on the first digit.
        if (digitsEnd > j && digitsEnd < length && format.at(digitsEnd) == QLatin1Char('$')) {
            position = format.mid(j, digitsEnd - j).toLongLong() - 1;
            j = digitsEnd + 1;
        }
        if (j < length && format.at(j) == QLatin1Char('@')) {
            out.append(ArgumentText(arguments, position >= 0 ? position : next++, false));
            i = j;
            continue;
        }
        // "%.Nf": a real with N decimals (one digit), in the user's locale.
        if (j + 2 < length && format.at(j) == QLatin1Char('.') && format.at(j + 1).isDigit() &&
            format.at(j + 2) == QLatin1Char('f')) {
            const qsizetype index = position >= 0 ? position : next++;
            // A missing real adds nothing, whereas converting an absent value would show a zero.
            // With "%.2f", 3.14159 reads "3.14" in an English locale and "3,14" in a German one.
            if (index < arguments.size()) {
                out.append(QLocale().toString(arguments.at(index).toDouble(), 'f',
                                              format.at(j + 1).digitValue()));
            }
            i = j + 2;
            continue;
        }
        // Up to two l's are skipped without effect, since the argument carries its own type and is
        // read as a 64-bit integer anyway.
        qsizetype k = j;
        while (k < length && format.at(k) == QLatin1Char('l') && k - j < 2) {
            ++k;
        }
        if (k < length && QStringLiteral("diu").contains(format.at(k))) {
            out.append(ArgumentText(arguments, position >= 0 ? position : next++, true));
            i = k;
            continue;
        }
        // Only the percent sign is added here; the characters after it follow as ordinary text, so
        // "%5d" comes out unchanged.
        out.append(c);  // not a placeholder this formatter knows: keep it as written
    }
    return out;
}

QString ResolveLanguageFolder(const QString& setting, const QStringList& preferredLanguages,
                              const std::function<bool(const QString&)>& folderExists) {
    // A setting that names no existing folder is treated like "auto" and falls through to the
    // preferred languages.
    if (!setting.isEmpty() && setting != QLatin1String("auto") && folderExists(setting)) {
        return setting;
    }
    for (QString language : preferredLanguages) {
        language.replace(QLatin1Char('_'), QLatin1Char('-'));
        // "zh-Hans-CN" tries "zh-Hans-CN", then "zh-Hans", then "zh".
        while (!language.isEmpty()) {
            if (folderExists(language)) {
                return language;
            }
            // Each language is shortened to its end before the next is tried: with folders "pt"
            // and "de", the list "pt-BR", "de" gives "pt". The empty string ends the inner loop.
            const qsizetype dash = language.lastIndexOf(QLatin1Char('-'));
            language = dash > 0 ? language.left(dash) : QString();
        }
    }
    return {};
}

QString LanguageTagForLocale(const QString& locale) {
    QString name = locale;
    // "de_DE.UTF-8@euro": the codeset and the modifier say nothing about the language.
    name = name.left(name.indexOf(QLatin1Char('@')));
    // indexOf() gives -1 when the sign is absent, and left(-1) returns the whole text, so a plain
    // name passes unchanged.
    name = name.left(name.indexOf(QLatin1Char('.')));
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        return {};
    }
    QStringList parts = name.split(QRegularExpression(QStringLiteral("[_-]")), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return {};
    }
    parts[0] = parts[0].toLower();
    if (parts[0] == QLatin1String("zh")) {
        // "zh_Hant_HK" leaves "HANT-HK" and is recognized by its script, "zh_TW" leaves "TW" and
        // is recognized by its region.
        const QString rest = parts.mid(1).join(QLatin1Char('-')).toUpper();
        // Traditional characters in Taiwan, Hong Kong and Macau; simplified elsewhere.
        const bool traditional = rest.contains(QLatin1String("HANT")) ||
                                 rest == QLatin1String("TW") || rest == QLatin1String("HK") ||
                                 rest == QLatin1String("MO");
        return traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
    }
    return parts.join(QLatin1Char('-'));
}

QStringList PreferredLanguagesFromEnvironment(const std::function<QString(const char*)>& variable) {
    QString locale;
    // The first variable that is not empty decides, even if it is "C": LC_ALL "C" with LANG
    // "de_DE" gives an empty list.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = variable(name);
        if (!locale.isEmpty()) {
            break;
        }
    }
    const QString localeTag = LanguageTagForLocale(locale);
    QStringList languages;
    if (!localeTag.isEmpty()) {
        for (const QString& entry : variable("LANGUAGE").split(QLatin1Char(':'))) {
            const QString tag = LanguageTagForLocale(entry);
            if (!tag.isEmpty() && !languages.contains(tag)) {
                languages.append(tag);
            }
        }
        // The locale's own language comes last, as a fallback: LANGUAGE "pt_BR:pt" with LANG
        // "de_DE.UTF-8" gives "pt-BR", "pt", "de-DE".
        if (!languages.contains(localeTag)) {
            languages.append(localeTag);
        }
    }
    return languages;
}

void LoadBundledResources() {
    // The compiled-in resources live in a static library, whose registration the linker drops
    // unless something names it.
    static std::once_flag once;
    std::call_once(once, [] { InitResources(); });
}

std::shared_ptr<const QHash<QString, QString>> LocalizationTable(const QString& folder) {
    LoadBundledResources();
    // A memo of read-only resources: each table is parsed once per process.
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const QHash<QString, QString>>> tables;
    // An empty name is what ResolveLanguageFolder returns when nothing fits, and a slash would
    // make the path point into another folder.
    if (folder.isEmpty() || folder.contains(QLatin1Char('/'))) {
        return nullptr;
    }
    // Held while parsing too, so two threads asking for the same folder do not both read it.
    std::lock_guard guard(lock);
    auto cached = tables.constFind(folder);
    if (cached != tables.constEnd()) {
        return cached.value();
    }
    std::shared_ptr<const QHash<QString, QString>> table;
    QFile file(TablePath(folder));
    if (file.open(QIODevice::ReadOnly)) {
        // A damaged table still gives the entries before the damage; the rest read as English.
        table = std::make_shared<const QHash<QString, QString>>(
            ParseStringsTable(file.readAll()).entries);
    }
    // A missing table is stored as null as well, so later probes for that folder do not try the
    // file again.
    tables.insert(folder, table);
    return table;
}

QStringList AvailableLanguageFolders() {
    LoadBundledResources();
    QStringList folders;
    const QStringList entries =
        QDir(QStringLiteral(":/lproj")).entryList({QStringLiteral("*.lproj")}, QDir::Dirs);
    for (const QString& entry : entries) {
        // Six is the length of ".lproj": "de.lproj" becomes "de".
        folders.append(entry.chopped(6));
    }
    folders.sort();
    return folders;
}

QString T(const QString& key) {
    // The environment is read once: a running process does not see it change.
    static const QStringList preferred = PreferredLanguagesFromEnvironment(
        [](const char* name) { return qEnvironmentVariable(name); });
    // Read on every call, so a changed setting applies to the next text asked for; texts fetched
    // earlier stay as they are.
    const QString setting = SettingString(UserDefaults::standard(), kLanguageKey);
    const QString folder = ResolveLanguageFolder(
        setting, preferred, [](const QString& name) { return LocalizationTable(name) != nullptr; });
    const auto table = LocalizationTable(folder);
    // Without a matching folder the name is empty and the table null, which leaves the English key
    // as the text.
    if (!table) {
        return key;
    }
    return table->value(key, key);
}
