// Showing the saved release: the file manager's ShowItems on the session bus when one answers,
// else the folder opened. Runs on a private bus started here.
#include "update/FileManagerReveal.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace {

/// Stands in for a file manager: remembers what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QStringList shown;
  public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

/// Receives the locations QDesktopServices is asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(RevealInFileManager, asksTheFileManagerElseOpensTheFolder) {
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted()) << "dbus-daemon (package dbus-daemon) is needed";
    ASSERT_TRUE(WaitUntil([&] { return bus.canReadLine(); }));
    const QByteArray address = bus.readLine().trimmed();
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("overpane_1.2.0_amd64.deb"));
    OpenedUrls urls;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");

    // Nobody offers the file manager interface: the folder opens.
    RevealInFileManager(file);
    ASSERT_TRUE(WaitUntil([&] { return !urls.opened.isEmpty(); }));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});

    // A file manager on the bus shows the file itself.
    QDBusConnection manager =
        QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fm"));
    FakeFileManager fake;
    ASSERT_TRUE(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    RevealInFileManager(file);
    ASSERT_TRUE(WaitUntil([&] { return !fake.shown.isEmpty(); }));
    EXPECT_EQ(fake.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_EQ(urls.opened.size(), 1);

    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
    bus.kill();
    bus.waitForFinished();
    if (saved.isNull()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

}  // namespace

#include "FileManagerRevealTest.moc"
