#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

/// The desktop portal's colour-scheme setting over the session bus: one asynchronous read, and
/// its SettingChanged signal (D-Bus needs a slot to deliver to). Lives on the main thread.
class PortalColorScheme : public QObject {
    Q_OBJECT
  public:
    /// Watches for changes; `changed` runs on each change of the colour scheme.
    explicit PortalColorScheme(std::function<void()> changed);

    /// Reads the setting; `answer` gets true for dark, false for light or no preference, none
    /// without a session bus or a portal, or when the portal does not answer in time.
    void read(std::function<void(std::optional<bool> dark)> answer);

  public slots:
    /// The portal's SettingChanged signal.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    std::function<void()> _changed;
};

/// True for the portal's "prefer dark" (1) in a Read answer, whose value may come wrapped in
/// variants more than once; false for any other number; none when it holds no number.
std::optional<bool> PortalPrefersDark(const QVariant& value);
