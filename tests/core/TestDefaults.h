#pragma once

#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"

#include <QTemporaryDir>
#include <memory>

// Installs a process store in a temporary folder, with the registered table and a language, so
// that T() and everything reading the user's defaults never touch the real settings file.
class ScopedTestDefaults {
  public:
    explicit ScopedTestDefaults(const QString& language = QStringLiteral("en")) {
        auto defaults = std::make_unique<UserDefaults>(_dir.filePath(QStringLiteral("d.json")));
        defaults->load();
        defaults->registerDefaults(RegisteredDefaultValues());
        defaults->setString(kLanguageKey, language);
        _defaults = defaults.get();
        UserDefaults::setStandard(std::move(defaults));
    }
    ~ScopedTestDefaults() { UserDefaults::setStandard(nullptr); }
    ScopedTestDefaults(const ScopedTestDefaults&) = delete;
    ScopedTestDefaults& operator=(const ScopedTestDefaults&) = delete;

    UserDefaults& defaults() { return *_defaults; }

  private:
    QTemporaryDir _dir;
    UserDefaults* _defaults = nullptr;
};
