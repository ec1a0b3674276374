#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

/// The user-visible text for an English key, in the language of the "language" setting; the key
/// itself when the chosen table has no entry.
QString T(const QString& key);

/// Fills "%@" (any value as text), "%ld"/"%d"/"%lld"/"%lu" (integers) and "%.0f" to "%.9f"
/// (reals, in the user's locale) placeholders in order, or by position as in "%2$@"; "%%" is a
/// percent sign. A missing argument reads as empty.
QString Format(const QString& format, const QVariantList& arguments);

/// The language folder ("de", without ".lproj") to use: the setting when it names a folder that
/// exists, else the first preferred language (or its shorter forms: "zh-Hans-CN", "zh-Hans",
/// "zh") that has one; empty when none has.
QString ResolveLanguageFolder(const QString& setting, const QStringList& preferredLanguages,
                              const std::function<bool(const QString&)>& folderExists);

/// The user's preferred languages from the POSIX environment, most wanted first, as language
/// tags ("pt-BR", "zh-Hant"): the LANGUAGE list, then the first of LC_ALL, LC_MESSAGES and LANG
/// that is set. LANGUAGE is ignored under the "C" or "POSIX" locale, as gettext does; Chinese
/// regions name their script (zh_TW and zh_HK are "zh-Hant", zh_CN, zh_SG and plain zh
/// "zh-Hans"). `variable` reads one environment variable.
QStringList PreferredLanguagesFromEnvironment(const std::function<QString(const char*)>& variable);

/// The language tag of one POSIX locale name ("pt_BR.UTF-8@euro" is "pt-BR"); empty for the
/// "C" and "POSIX" locales and for an empty name.
QString LanguageTagForLocale(const QString& locale);

/// Marks an English text that is translated later, where it is shown, so that the check of the
/// translation tables finds it among the texts the sources use.
constexpr const char* TextKey(const char* english) {
    return english;
}

/// The translations shipped for a language folder, read once; null when there is no such folder.
std::shared_ptr<const QHash<QString, QString>> LocalizationTable(const QString& folder);

/// Makes the compiled-in resources (tables, symbols, icons) available; cheap after the first call.
void LoadBundledResources();

/// The language folders shipped with the application, sorted.
QStringList AvailableLanguageFolders();
