// A PipeWire daemon of the test's own, for tests and benchmarks of screen-cast streams.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

/// Runs dbus-daemon, pipewire and wireplumber (which links a consumer to the node it names)
/// under a runtime folder of its own, so no other daemon on the machine is touched. The calling
/// process's PIPEWIRE_RUNTIME_DIR points at it while it runs.
class PrivatePipeWire {
  public:
    PrivatePipeWire() = default;
    /// Ends the three programs, newest first.
    ~PrivatePipeWire();

    /// Starts the daemons and waits until the session manager is there; why not, or nothing.
    std::optional<QString> start();
    /// The environment a client program of this daemon needs.
    QProcessEnvironment environment() const { return _environment; }
    /// A new socket connected to the daemon, as the desktop portal hands one out; -1 on failure.
    int connectSocket() const;
    /// Where the daemons' output goes.
    QString logFolder() const { return _dir.path(); }

  private:
    std::optional<QString> launch(const QString& program, const QStringList& arguments);

    QTemporaryDir _dir;
    QProcessEnvironment _environment;
    std::vector<std::unique_ptr<QProcess>> _processes;
};
