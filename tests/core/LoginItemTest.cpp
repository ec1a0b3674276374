// The login item at the first launch and the "Start at login" switch, over the simulated
// login-item service and settings files in all the states a user's folder can be in.
#include "core/LoginItem.h"
#include "core/RegisteredDefaults.h"
#include "core/UserDefaults.h"
#include "platform/sim/SimLoginItems.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// What a user's settings folder can hold before a launch.
enum class Folder { Empty, NoKeys, SomeSetting, Prepared, Damaged, Unreadable };

// Makes the settings file at `path` as the application would have left it.
void Prepare(const QString& path, Folder folder) {
    UserDefaults writer(path);
    writer.load();
    switch (folder) {
        case Folder::Empty:
            return;
        case Folder::NoKeys:
            writer.setInteger(kFpsKey, 5);
            writer.removeObject(kFpsKey);
            return;
        case Folder::SomeSetting:
            writer.setInteger(kFpsKey, 5);
            return;
        case Folder::Prepared:
            writer.setBool(kLoginItemInitializedKey, true);
            return;
        case Folder::Damaged: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{not json");
            return;
        }
        case Folder::Unreadable:
            QDir().mkpath(path);  // a folder where the file should be cannot be read
            return;
    }
}

TEST(LoginItemTest, onlyATrulyFirstLaunchMakesTheApplicationStartAtLogin) {
    struct Case {
        const char* name;
        Folder folder;
        QString bundle;
        LoginItemStatus status;
        int registers;
    };
    const QString app = QStringLiteral("local.ovpane.Overpane");
    const Case cases[] = {
        {"first launch", Folder::Empty, app, LoginItemStatus::NotRegistered, 1},
        {"a settings file without keys", Folder::NoKeys, app, LoginItemStatus::NotRegistered, 1},
        {"settings stored: an upgrade", Folder::SomeSetting, app, LoginItemStatus::NotRegistered,
         0},
        {"already prepared", Folder::Prepared, app, LoginItemStatus::NotRegistered, 0},
        {"a damaged file, kept aside", Folder::Damaged, app, LoginItemStatus::NotRegistered, 0},
        {"an unreadable file", Folder::Unreadable, app, LoginItemStatus::NotRegistered, 0},
        {"already a login item", Folder::Empty, app, LoginItemStatus::Enabled, 0},
        {"no application identifier", Folder::Empty, QString(), LoginItemStatus::NotRegistered, 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        Prepare(path, c.folder);
        UserDefaults defaults(path);
        defaults.load();
        SimLoginItems service;
        service.setStatus(c.status);
        OVPrepareLoginItemForFirstLaunch(defaults, c.bundle, service);
        EXPECT_EQ(service.registerCount(), c.registers) << c.name;
        if (!c.bundle.isEmpty()) {
            EXPECT_TRUE(defaults.boolForKey(kLoginItemInitializedKey)) << c.name;
        }
        // The next launch (the same folder, read again) never registers.
        UserDefaults next(path);
        next.load();
        OVPrepareLoginItemForFirstLaunch(next, c.bundle, service);
        EXPECT_EQ(service.registerCount(), c.registers) << c.name;
    }
}

TEST(LoginItemTest, theSwitchCallsTheServiceOnlyForAChange) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    defaults.load();
    SimLoginItems service;
    PlatformError error;
    EXPECT_TRUE(OVSetLoginItemEnabled(defaults, service, false, &error));  // not registered
    EXPECT_EQ(service.unregisterCount(), 0);
    EXPECT_TRUE(defaults.boolForKey(kLoginItemInitializedKey));
    EXPECT_TRUE(OVSetLoginItemEnabled(defaults, service, true, &error));
    EXPECT_TRUE(OVSetLoginItemEnabled(defaults, service, true, &error));  // already enabled
    EXPECT_EQ(service.registerCount(), 1);

    service.setUnregisterError(
        PlatformError{QStringLiteral("LoginItemErrorDomain"), 1, QStringLiteral("No access"), {}});
    EXPECT_FALSE(OVSetLoginItemEnabled(defaults, service, false, &error));
    EXPECT_EQ(error.localizedDescription, QStringLiteral("No access"));
}

}  // namespace
