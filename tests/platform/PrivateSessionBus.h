// A private D-Bus daemon for one test suite: nothing activatable on it, so the only services on
// it are those the test registers.
#pragma once

#include "support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

/// A dbus-daemon of the test's own, listening in a temporary folder, without service activation.
class PrivateSessionBus {
  public:
    /// Starts the daemon; address() is empty when it could not start.
    PrivateSessionBus() {
        if (!_folder.isValid()) {
            return;
        }
        // No <servicedir>: a portal installed on this machine must not be started behind the test.
        const QString config = _folder.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(QStringLiteral("<busconfig><type>session</type>"
                                  "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                  "<allow receive_sender=\"*\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                       .arg(_folder.path())
                       .toUtf8());
        file.close();
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!_daemon.waitForStarted() || !WaitUntil([&] { return _daemon.canReadLine(); })) {
            return;
        }
        _address = QString::fromUtf8(_daemon.readLine().trimmed());
    }
    ~PrivateSessionBus() {
        _daemon.kill();
        _daemon.waitForFinished();
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    /// The bus address to connect to.
    const QString& address() const { return _address; }

  private:
    QTemporaryDir _folder;
    QProcess _daemon;
    QString _address;
};
