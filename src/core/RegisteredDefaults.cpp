#include "core/RegisteredDefaults.h"

#include "core/UserDefaults.h"

QVariantMap RegisteredDefaultValues() {
    return {
        {kAppearanceKey, QStringLiteral("auto")},
        {kFpsKey, QVariant::fromValue<qint64>(30)},
        {kHideDockWhenMainClosedKey, false},
        {kHideMenuBarIconKey, false},
        {kKeepRenderingKey, true},
        {kLanguageKey, QStringLiteral("auto")},
        {kOpacityKey, 1.0},
        {kPinnedKey, true},
        {kRadiusKey, 12.0},
        {kSpacesKey, true},
    };
}

void RegisterDefaults() {
    UserDefaults::standard().registerDefaults(RegisteredDefaultValues());
}
