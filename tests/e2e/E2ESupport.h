#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

/// Path of a built binary named by an environment variable set by the test runner.
QString BinaryFromEnvironment(const char* variable);

/// True when the tests run under an X server.
bool HaveDisplay();

/// Waits, polling the Qt event loop, until `done` holds or `seconds` pass.
bool WaitUntil(const std::function<bool()>& done, double seconds = 20.0);

/// A window of known colours in its own process, closed when this goes away.
class TestWindow {
  public:
    explicit TestWindow(QStringList arguments);
    ~TestWindow();
    /// The window's number, 0 when it did not come up.
    std::uint32_t id() const { return _id; }
    /// The process id of the window's owner.
    qint64 pid() const { return _process.processId(); }
    /// Ends the window's process and waits for it.
    void close();

  private:
    QProcess _process;
    std::uint32_t _id = 0;
};

/// Private settings and runtime folders for one run of the application.
struct AppEnvironment {
    QTemporaryDir config;
    QTemporaryDir runtime;
    /// The environment for a child process using these folders.
    QProcessEnvironment environment() const;
};

/// Runs `overpane` with arguments to completion; returns exit code, standard output and error.
struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
RunResult RunOverpane(const QStringList& arguments, const QProcessEnvironment& environment,
                      double seconds = 30.0);
