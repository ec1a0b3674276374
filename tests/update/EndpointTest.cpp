#include "update/OVServiceEndpoint.h"
#include "update/ServiceConfiguration.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct EndpointCase {
    const char* why;
    QVariant value;
    bool accepted;
};

TEST(ServiceEndpoint, acceptsHttpsAnywhereAndPlainHttpOnlyTo127001) {
    const EndpointCase cases[] = {
        {"loopback over http with a port", QStringLiteral("http://127.0.0.1:8080"), true},
        {"loopback over http with a slash", QStringLiteral("http://127.0.0.1:8080/"), true},
        {"loopback without a port", QStringLiteral("http://127.0.0.1"), true},
        {"https host", QStringLiteral("https://updates.example"), true},
        {"https host with a slash and a port", QStringLiteral("https://updates.example:8443/"),
         true},
        {"the name localhost over http", QStringLiteral("http://localhost:8080"), false},
        {"another host over http", QStringLiteral("http://updates.example/"), false},
        {"another loopback address over http", QStringLiteral("http://127.0.0.2:8080"), false},
        {"a path", QStringLiteral("https://updates.example/v1/"), false},
        {"a query", QStringLiteral("https://updates.example/?channel=beta"), false},
        {"an empty query", QStringLiteral("https://updates.example/?"), false},
        {"a fragment", QStringLiteral("https://updates.example/#top"), false},
        {"a user name", QStringLiteral("https://user@updates.example/"), false},
        {"an empty user name", QStringLiteral("https://@updates.example/"), false},
        {"a password", QStringLiteral("https://user:secret@updates.example/"), false},
        {"port 0", QStringLiteral("https://updates.example:0/"), false},
        {"port 70000", QStringLiteral("https://updates.example:70000/"), false},
        {"port 65535", QStringLiteral("https://updates.example:65535/"), true},
        {"another scheme", QStringLiteral("ftp://updates.example/"), false},
        {"no host", QStringLiteral("https:///"), false},
        {"no scheme", QStringLiteral("updates.example"), false},
        {"empty text", QStringLiteral(""), false},
        {"a number", QVariant(8080), false},
        {"nothing", QVariant(), false},
    };
    for (const EndpointCase& c : cases) {
        EXPECT_EQ(OVServiceEndpoint(c.value).has_value(), c.accepted) << c.why;
    }
}

TEST(ServiceEndpoint, requestsGoBelowTheEndpoint) {
    const QUrl endpoint = *OVServiceEndpoint(QStringLiteral("https://updates.example"));
    EXPECT_EQ(endpoint.resolved(QUrl(QStringLiteral("v1/updates/latest"))).toString(),
              QStringLiteral("https://updates.example/v1/updates/latest"));
}

class ServiceConfigurationTest : public ::testing::Test {
  protected:
    void write(const QString& folder, const QByteArray& text) {
        const QString path = QDir(folder).filePath(kServiceConfigurationFile);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTemporaryDir first;
    QTemporaryDir second;
};

TEST_F(ServiceConfigurationTest, theDefaultBuildShipsNoEndpoint) {
    ASSERT_TRUE(QFile::exists(kShippedServiceConfiguration));  // the resource is built in
    const ServiceConfiguration shipped = ReadServiceConfiguration({first.path()});
    EXPECT_FALSE(OVServiceEndpoint(shipped.endpoint).has_value());
}

TEST_F(ServiceConfigurationTest, aPackagersFileReplacesTheShippedOneFirstFolderFirst) {
    write(second.path(), R"({"endpoint": "https://second.example/", "public": "BBBB"})");
    ServiceConfiguration read = ReadServiceConfiguration({first.path(), second.path()});
    EXPECT_EQ(read.endpoint.toString(), QStringLiteral("https://second.example/"));
    EXPECT_EQ(read.publicKey, QStringLiteral("BBBB"));

    write(first.path(), R"({"endpoint": "https://first.example/", "public": "AAAA"})");
    read = ReadServiceConfiguration({first.path(), second.path()});
    EXPECT_EQ(read.endpoint.toString(), QStringLiteral("https://first.example/"));
    EXPECT_EQ(read.publicKey, QStringLiteral("AAAA"));
}

TEST_F(ServiceConfigurationTest, aDamagedFileMeansNoServiceNotTheShippedOne) {
    write(first.path(), "{\"endpoint\": \"https://first.example/\"");
    write(second.path(), R"({"endpoint": "https://second.example/", "public": "BBBB"})");
    const ServiceConfiguration read = ReadServiceConfiguration(
        {first.path(), second.path()}, second.filePath(kServiceConfigurationFile));
    EXPECT_FALSE(OVServiceEndpoint(read.endpoint).has_value());
    EXPECT_TRUE(read.publicKey.isEmpty());
}

TEST(SystemConfigurationFolders, followXdgConfigDirsElseEtcXdg) {
    const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_DIRS", "/opt/vendor/xdg:relative/dir::/etc/xdg");
    EXPECT_EQ(SystemConfigurationFolders(),
              (QStringList{QStringLiteral("/opt/vendor/xdg"), QStringLiteral("/etc/xdg")}));
    qunsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(SystemConfigurationFolders(), QStringList{QStringLiteral("/etc/xdg")});
    if (!saved.isNull()) {
        qputenv("XDG_CONFIG_DIRS", saved);
    }
}

}  // namespace
