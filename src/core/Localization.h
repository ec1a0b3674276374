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

/// The translations shipped for a language folder, read once; null when there is no such folder.
std::shared_ptr<const QHash<QString, QString>> LocalizationTable(const QString& folder);

/// Makes the compiled-in resources (tables, symbols, icons) available; cheap after the first call.
void LoadBundledResources();

/// The language folders shipped with the application, sorted.
QStringList AvailableLanguageFolders();
