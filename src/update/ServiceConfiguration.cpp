/*
 * Finds and parses the JSON that says where the release service is and which key its answers are
 * checked with. The first folder holding the file decides, and the shipped resource is read only
 * when no folder has one. Existence alone ends that search, so an unreadable override switches the
 * service off instead of being passed over.
 */
#include "update/ServiceConfiguration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

/// A configuration file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaximumConfigurationSize = 64 * 1024;

ServiceConfiguration ReadFile(const QString& path) {
    QFile file(path);
    // A file of exactly 65536 bytes is still read; one byte more gives an empty configuration.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumConfigurationSize) {
        return {};
    }
    return ParseServiceConfiguration(file.read(kMaximumConfigurationSize));
}

}  // namespace

QStringList SystemConfigurationFolders() {
    QStringList folders;
    for (const QString& folder :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // XDG base directories ignore relative entries.
        if (QDir::isAbsolutePath(folder)) {
            folders.append(folder);
        }
    }
    if (folders.isEmpty()) {
        folders.append(QStringLiteral("/etc/xdg"));
    }
    return folders;
}

ServiceConfiguration ParseServiceConfiguration(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        return {};
    }
    const QJsonObject object = document.object();
    ServiceConfiguration configuration;
    // Kept as a variant so that OVServiceEndpoint judges the value whatever its JSON type; a
    // missing key gives an invalid variant.
    configuration.endpoint = object.value(QLatin1String("endpoint")).toVariant();
    configuration.publicKey = object.value(QLatin1String("public")).toString();
    return configuration;
}

ServiceConfiguration ReadServiceConfiguration(const QStringList& folders, const QString& shipped) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(kServiceConfigurationFile);
        if (QFileInfo::exists(path)) {
            return ReadFile(path);
        }
    }
    return ReadFile(shipped);
}
