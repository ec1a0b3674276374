#pragma once

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    /// The numbers of all its windows (--windows N), in the order they were opened.
    const std::vector<std::uint32_t>& ids() const { return _ids; }
    /// Has the process open one more window; its number, 0 when none came.
    std::uint32_t openAnother();
    /// The process id of the window's owner.
    qint64 pid() const { return _process.processId(); }
    /// Ends the window's process and waits for it.
    void close();

  private:
    /// Reads window numbers until `count` are known or the process ends.
    void readIds(std::size_t count);

    QProcess _process;
    std::uint32_t _id = 0;
    std::vector<std::uint32_t> _ids;
    QByteArray _unread;
};

/// Destroys a window of any client, as a client that ends a window does.
bool DestroyWindow(std::uint32_t window);

/// The processes whose parent is `pid` (zombies included): their ids and command lines.
std::vector<std::pair<qint64, QByteArray>> ChildProcesses(qint64 pid);

/// How many file descriptors the process has open; -1 when it cannot be read.
int OpenDescriptors(qint64 pid);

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

/// Runs xdotool to completion; true when it succeeded. Its standard output goes to `out`.
bool RunXdotool(const QStringList& arguments, QByteArray* out = nullptr);

/// The pixels of a window as the server holds them, alpha ignored; `area` (window coordinates)
/// limits them, the whole window when empty. Null when the window cannot be read.
QImage Grab(std::uint32_t window, const QRect& area = QRect());

/// What the screen shows in an area (root coordinates): every window on top, as composed.
QImage GrabRoot(const QRect& area);

/// True when no channel of the two colours differs by more than `tolerance`.
bool Near(const QColor& a, const QColor& b, int tolerance = 8);

/// True when some client keeps the window redirected off-screen: only then can its pixmap be named.
bool IsRedirected(std::uint32_t window);

/// True when the window and all its ancestors are mapped.
bool IsViewable(std::uint32_t window);

/// The window's rectangle in root coordinates; empty when there is no such window.
QRect RootGeometry(std::uint32_t window);

/// The first 32-bit value of a window property; none when it is not set.
std::optional<std::uint32_t> CardinalProperty(std::uint32_t window, const char* property);

/// True while a compositing manager owns the screen (the _NET_WM_CM_S0 selection).
bool CompositorRunning();

/// True when this client could take the pointer and the keyboard: no other client grabs them.
bool InputIsFree();

/// True while some client owns the named selection (e.g. "_NET_SYSTEM_TRAY_S0", a tray host).
bool SelectionOwned(const char* name);

/// A number as an xdotool argument.
QString Number(qint64 value);

/// Moves the pointer there and waits until it is there.
bool MovePointer(const QPoint& to);

/// A click of a mouse button (1 left, 3 right) at a point of the screen.
bool Click(const QPoint& at, int button = 1);

/// Starts the application with these folders and arguments in `instance`; true once it takes
/// requests on its socket.
bool StartInstance(QProcess& instance, const AppEnvironment& app, const QStringList& arguments);

/// Ends a running instance with SIGTERM and expects a clean exit: termination closes the floats
/// and must end the process with status 0. Kills it when it does not end.
void StopInstanceCleanly(QProcess& instance);

/// The running instance's floats as --list-floats prints them.
QJsonArray ListedFloats(const AppEnvironment& app);

/// Sends a request to the instance that runs with these folders, as a second start would; none
/// when no instance answers.
std::optional<QJsonObject> AskInstance(const AppEnvironment& app, const QJsonObject& request);

/// A desktop helper program (a compositing manager, a tray host) running for the life of this
/// object; it is up once it owns its selection.
class DesktopHelper {
  public:
    /// Starts the program with the arguments; `selection` is the one it takes when ready.
    DesktopHelper(const QString& program, const QStringList& arguments, const char* selection);
    /// Stops the program and waits until its selection is free.
    ~DesktopHelper();
    DesktopHelper(const DesktopHelper&) = delete;
    DesktopHelper& operator=(const DesktopHelper&) = delete;

    /// Waits until it owns its selection; false when it did not come up.
    bool running();

  private:
    QProcess _process;
    QByteArray _selection;
};

/// The rectangle of a JSON array [x, y, width, height]; empty when it is not one.
QRect RectOf(const QJsonValue& value);

/// Share of the pixels of an image within a few levels of a colour.
double ShareOf(const QImage& image, const QColor& colour);

/// The open message box that `inspect` (the instance's inspect answer) lists, once it is active
/// and no longer moving; empty when none came.
QJsonObject SettledAlert(const std::function<QJsonObject()>& inspect);

/// What the instance running with these folders shows now (its inspect answer); empty when none.
QJsonObject Inspect(const AppEnvironment& app);

/// The visible top-level window with that object name in an inspect answer; empty when none.
QJsonObject InspectedWindow(const QJsonObject& inspected, const QString& name);
