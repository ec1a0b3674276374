#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

/// What the "appearance" setting asks for.
enum class AppearanceMode { Auto, Light, Dark };

/// Reads the setting: "auto" follows the desktop, "light" is light, any other value dark.
AppearanceMode AppearanceModeFor(const QString& setting);
/// The light palette of the application.
QPalette LightPalette();
/// The dark palette of the application.
QPalette DarkPalette();
/// The portal's "color-scheme" number in the output of a `gdbus` call or monitor line
/// ("(<<uint32 1>>,)"); none when the text holds no answer.
std::optional<uint> ParsePortalColorScheme(const QString& output);

/// Asks the desktop portal (org.freedesktop.portal.Settings over the session bus) whether the
/// desktop prefers dark, and follows its SettingChanged signal once the portal has answered.
/// The bus is reached through the `gdbus` tool, so nothing here links the D-Bus library; without
/// the tool, a session bus or a portal the answer is light.
class PortalColorScheme : public QObject {
    Q_OBJECT
  public:
    /// A reader that runs `gdbus` from the PATH.
    explicit PortalColorScheme(QObject* parent = nullptr);
    ~PortalColorScheme() override;

    /// Asks once; `answered` gets true for dark, false otherwise (also on failure or timeout).
    void read(std::function<void(bool dark)> answered);
    /// After a successful read, watches for changes; each new answer reaches `changed`.
    void setChanged(std::function<void(bool dark)> changed) { _changed = std::move(changed); }
    /// Runs that program instead of `gdbus` (tests); it gets the same arguments.
    void setProgram(const QString& program) { _program = program; }
    /// Milliseconds a read may take before it counts as light.
    void setTimeout(int milliseconds) { _timeout = milliseconds; }

  private:
    void follow();

    QString _program = QStringLiteral("gdbus");
    int _timeout = 1500;
    quint64 _generation = 0;
    QPointer<QProcess> _reading;
    QPointer<QProcess> _monitor;
    std::function<void(bool)> _changed;
};

/// Applies the "appearance" setting to the whole application: the Fusion style with the light or
/// the dark palette; "auto" takes the portal's answer (light until it comes).
class Appearance : public QObject {
    Q_OBJECT
  public:
    /// Reads the setting from these defaults whenever `apply` runs.
    explicit Appearance(UserDefaults& defaults, QObject* parent = nullptr);

    /// Applies the current setting; "auto" also asks the portal again.
    void apply();
    /// True while the dark palette is applied.
    bool isDark() const { return _dark; }
    /// The portal reader, for tests to point at another program.
    PortalColorScheme& portal() { return _portal; }

  signals:
    /// The palette changed between light and dark.
    void changed(bool dark);

  private:
    void use(bool dark);

    UserDefaults& _defaults;
    PortalColorScheme _portal;
    bool _dark = false;
    bool _applied = false;
    bool _portalDark = false;
};
