#pragma once

#include <QObject>
#include <QPalette>
#include <QString>


class UserDefaults;
class Workspace;

/// What the "appearance" setting asks for.
enum class AppearanceMode { Auto, Light, Dark };

/// Reads the setting: "auto" follows the desktop, "light" is light, any other value dark.
AppearanceMode AppearanceModeFor(const QString& setting);
/// The light palette of the application.
QPalette LightPalette();
/// The dark palette of the application.
QPalette DarkPalette();
/// Applies the "appearance" setting to the whole application: the Fusion style with the light or
/// the dark palette; "auto" follows the desktop's preference (light until it answers).
class Appearance : public QObject {
    Q_OBJECT
  public:
    /// Reads the setting from these defaults whenever `apply` runs; asks and follows the
    /// workspace for the desktop's preference.
    Appearance(UserDefaults& defaults, Workspace& workspace, QObject* parent = nullptr);
    ~Appearance() override;

    /// Applies the current setting; "auto" also asks the desktop again.
    void apply();
    /// True while the dark palette is applied.
    bool isDark() const { return _dark; }

  signals:
    /// The palette changed between light and dark.
    void changed(bool dark);

  private:
    void use(bool dark);

    UserDefaults& _defaults;
    Workspace& _workspace;
    int _observation = 0;
    bool _dark = false;
    bool _applied = false;
    bool _desktopDark = false;
};
