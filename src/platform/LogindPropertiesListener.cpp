/*
 * Passes on property changes of logind's session interface only: PropertiesChanged names the
 * interface it concerns in its first argument, and changes of other interfaces are dropped here.
 */
#include "platform/LogindPropertiesListener.h"

LogindPropertiesListener::LogindPropertiesListener(
    std::function<void(const QVariantMap&, const QStringList&)> changed)
    : _changed(std::move(changed)) {}

void LogindPropertiesListener::propertiesChanged(const QString& interfaceName,
                                                 const QVariantMap& changed,
                                                 const QStringList& invalidated) {
    if (interfaceName == QLatin1String("org.freedesktop.login1.Session")) {
        _changed(changed, invalidated);
    }
}
