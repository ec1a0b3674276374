#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

/// Where the release service is and the key its answers are signed with.
struct ServiceConfiguration {
    QVariant endpoint;  ///< the configured base address, as written (see OVServiceEndpoint)
    QString publicKey;  ///< Base64 of the X9.63 uncompressed public point
};

/// The path, below a system configuration folder, of a packager's service configuration.
inline const QString kServiceConfigurationFile = QStringLiteral("overpane/update-service.json");

/// The configuration shipped inside the application (the build's resource).
inline const QString kShippedServiceConfiguration = QStringLiteral(":/update/update-service.json");

/// The system configuration folders, most important first: $XDG_CONFIG_DIRS, else /etc/xdg.
QStringList SystemConfigurationFolders();

/// Reads the configuration: the first of the folders holding kServiceConfigurationFile replaces
/// the shipped one. A JSON object with the string keys "endpoint" and "public"; a file that
/// cannot be read or parsed gives an empty configuration (no service), never the shipped one.
ServiceConfiguration ReadServiceConfiguration(
    const QStringList& folders, const QString& shipped = kShippedServiceConfiguration);

/// The configuration in that JSON text; empty when the text is not a JSON object.
ServiceConfiguration ParseServiceConfiguration(const QByteArray& text);
