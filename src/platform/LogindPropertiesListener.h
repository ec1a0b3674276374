#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

/// Receives a logind session's PropertiesChanged signal (D-Bus needs a slot to deliver to) and
/// hands each change on to a closure, on the thread the listener lives in.
class LogindPropertiesListener : public QObject {
    Q_OBJECT
  public:
    /// `changed` gets the changed properties and the names of invalidated ones.
    explicit LogindPropertiesListener(
        std::function<void(const QVariantMap&, const QStringList&)> changed);

  public slots:
    /// The D-Bus signal's slot.
    void propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                           const QStringList& invalidated);

  private:
    std::function<void(const QVariantMap&, const QStringList&)> _changed;
};
