/*
 * Starts the programs the end-to-end tests need, drives them with xdotool and the instance's
 * socket, and reads back what the X server holds to check the result. State is observed rather
 * than signalled: WaitUntil repeats a condition until it holds or time runs out, and the helpers
 * for starting, moving and settling build on it. The X queries open a fresh connection per
 * question, so they share no state and see the server as any other client would. The process
 * wrappers own their child and stop it, first by request and then by force. An AppEnvironment ties
 * one instance to its folders, and the same one has to be passed to start it and to question it.
 */
#include "E2ESupport.h"

#include "app/SingleInstance.h"

#include <gtest/gtest.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include <signal.h>
#include <cstdlib>
#include <cstring>

QString BinaryFromEnvironment(const char* variable) {
    return qEnvironmentVariable(variable);
}

// Looks at the variable only and opens no connection, so a display that is named but unreachable
// still counts here.
bool HaveDisplay() {
    return !qEnvironmentVariable("DISPLAY").isEmpty();
}

// The condition is checked before the clock, so it runs at least once, and once more after the
// last pause. The limit is looked at only between checks: a slow `done`, such as one that starts a
// process, can overrun it.
bool WaitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > qint64(seconds * 1000)) {
            return false;
        }
        // Events are handled on each round so that Qt objects of the test process keep working
        // while it waits. The sleep then keeps the loop from spinning when no events are pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

TestWindow::TestWindow(QStringList arguments) {
    _process.setProgram(BinaryFromEnvironment("OVPANE_TEST_WINDOW"));
    _process.setArguments(arguments);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start();
    // On a failed start `_id` stays 0 and `_ids` empty, which is how a test notices.
    if (!_process.waitForStarted(10000)) {
        return;
    }
    std::size_t count = 1;
    const int windows = arguments.indexOf(QStringLiteral("--windows"));
    if (windows >= 0 && windows + 1 < arguments.size()) {
        // The constructor waits for as many numbers as the process was told to open: "--windows 3"
        // waits for three. Text that is no number converts to 0 and is raised to 1.
        count = std::size_t(std::max(1, arguments.at(windows + 1).toInt()));
    }
    readIds(count);
    _id = _ids.empty() ? 0 : _ids.front();
}

// The process prints one decimal window number per line. Output can arrive cut anywhere, so only
// whole lines are taken and the rest stays in `_unread` for the next read or call:
// "4194305\n41943" adds 4194305 and keeps "41943".
void TestWindow::readIds(std::size_t count) {
    WaitUntil(
        [&] {
            _process.waitForReadyRead(50);
            _unread += _process.readAll();
            while (_unread.contains('\n')) {
                const qsizetype end = _unread.indexOf('\n');
                _ids.push_back(_unread.left(end).trimmed().toUInt());
                _unread.remove(0, end + 1);
            }
            // `count` is the total in `_ids`, not the number of new ones. The check for an ended
            // process saves waiting out the 20 seconds after a crash.
            return _ids.size() >= count || _process.state() == QProcess::NotRunning;
        },
        20);
}

std::uint32_t TestWindow::openAnother() {
    const std::size_t known = _ids.size();
    // The state is checked before the signal because the process id is 0 when nothing runs, and
    // kill with 0 would signal the test's own process group.
    if (_process.state() != QProcess::Running || kill(pid_t(pid()), SIGUSR1) != 0) {
        return 0;
    }
    // One more than known, as `_ids` keeps the earlier windows. If the wait fails, the size is
    // unchanged and 0 is returned instead of an old number.
    readIds(known + 1);
    return _ids.size() > known ? _ids.back() : 0;
}

TestWindow::~TestWindow() {
    close();
}

void TestWindow::close() {
    // Makes a second call harmless: a test may close the window itself and the destructor calls
    // this again.
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
}

QProcessEnvironment AppEnvironment::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both folders replace the user's own, so a run neither reads the user's settings nor meets an
    // instance the user has running.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("OVPANE_PLATFORM"));
    return env;
}

RunResult RunOverpane(const QStringList& arguments, const QProcessEnvironment& environment,
                      double seconds) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(BinaryFromEnvironment("OVPANE_BINARY"), arguments);
    RunResult result;
    // A run that does not finish is killed and reaped before `process` goes away. Its output is
    // dropped and `exitCode` keeps its initial -1.
    if (!process.waitForFinished(int(seconds * 1000))) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out";
        return result;
    }
    // After a crash the exit code means nothing, so -1 stands in for it and cannot pass for a
    // status of 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// `out` is left as it was on a timeout, but is filled even when xdotool ends with an error, so
// check the result before using it.
bool RunXdotool(const QStringList& arguments, QByteArray* out) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out != nullptr) {
        *out = process.readAllStandardOutput();
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

namespace {

/// One connection to the display for one question, closed when this goes away.
class Connection {
  public:
    // xcb_connect returns an object even when it fails, never null. That is why `ok` asks for the
    // error state and the destructor disconnects in either case.
    Connection() : _c(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(_c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    /// The connection; check `ok` first.
    xcb_connection_t* get() const { return _c; }
    /// True when the display could be opened.
    bool ok() const { return xcb_connection_has_error(_c) == 0; }
    /// The first screen's root window.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root; }
    /// The atom of a name, XCB_ATOM_NONE when it cannot be had.
    xcb_atom_t atom(const char* name) const {
        // The 0 asks the server to create the atom if the name is new, so an unknown name still
        // gets a valid atom. Replies from xcb are allocated with malloc and the caller has to free
        // them.
        auto* reply = xcb_intern_atom_reply(
            _c, xcb_intern_atom(_c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

  private:
    xcb_connection_t* _c;
};

}  // namespace

QImage Grab(std::uint32_t window, const QRect& area) {
    Connection c;
    if (!c.ok()) {
        return {};
    }
    // The size is needed first: the server refuses an image request that reaches outside the
    // window, so the area has to be clipped to it.
    auto* geometry = xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr);
    if (geometry == nullptr) {
        return {};
    }
    const QRect bounds(0, 0, geometry->width, geometry->height);
    const bool deep = geometry->depth >= 24;
    std::free(geometry);
    // In a 200x150 window, an area at (180,100) of 50x100 is cut to 20x50. An area wholly outside
    // becomes empty and yields a null image.
    const QRect part = area.isEmpty() ? bounds : area.intersected(bounds);
    if (!deep || part.isEmpty()) {
        return {};
    }
    auto* reply = xcb_get_image_reply(
        c.get(),
        xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(part.x()),
                      std::int16_t(part.y()), std::uint16_t(part.width()),
                      std::uint16_t(part.height()), ~0u),
        nullptr);
    QImage image;
    // Depths 24 and 32 both come as 32 bits a pixel on the servers the tests run on.
    if (reply != nullptr && xcb_get_image_data_length(reply) == part.width() * part.height() * 4) {
        // This QImage only borrows the reply's memory. The deep copy is what lets the picture
        // outlive the free below.
        image = QImage(xcb_get_image_data(reply), part.width(), part.height(), part.width() * 4,
                       QImage::Format_RGB32)
                    .copy();
    }
    std::free(reply);
    return image;
}

QImage GrabRoot(const QRect& area) {
    Connection c;
    return c.ok() ? Grab(c.root(), area) : QImage();
}

// Alpha is not compared. An invalid colour has channels of 0 and so counts as black. With a
// tolerance of 8, (255,0,0) and (248,5,0) are near, as the differences are 7, 5 and 0.
bool Near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool IsRedirected(std::uint32_t window) {
    Connection c;
    if (!c.ok()) {
        return false;
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c.get());
    // The checked request waits for the server's verdict. Naming the pixmap also fails for a
    // window that is not viewable, so false alone does not prove that the window is not
    // redirected.
    xcb_generic_error_t* error = xcb_request_check(
        c.get(), xcb_composite_name_window_pixmap_checked(c.get(), window, pixmap));
    const bool named = error == nullptr;
    std::free(error);
    if (named) {
        xcb_free_pixmap(c.get(), pixmap);
    }
    return named;
}

bool IsViewable(std::uint32_t window) {
    Connection c;
    if (!c.ok()) {
        return false;
    }
    auto* reply = xcb_get_window_attributes_reply(
        c.get(), xcb_get_window_attributes(c.get(), window), nullptr);
    // A window that is mapped inside an unmapped parent has another map state and gives false, as
    // does one that no longer exists.
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

QRect RootGeometry(std::uint32_t window) {
    Connection c;
    if (!c.ok()) {
        return {};
    }
    auto* geometry = xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr);
    // The position in the geometry reply is relative to the parent, which is often the window
    // manager's frame. Translating the window's own origin gives its place on the screen: at
    // (4,20) in a frame at (300,200) it is (304,220).
    auto* at = xcb_translate_coordinates_reply(
        c.get(), xcb_translate_coordinates(c.get(), window, c.root(), 0, 0), nullptr);
    QRect rect;
    // The window can vanish between the two requests, so each reply is checked.
    if (geometry != nullptr && at != nullptr) {
        rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }
    std::free(geometry);
    std::free(at);
    return rect;
}

std::optional<std::uint32_t> CardinalProperty(std::uint32_t window, const char* property) {
    Connection c;
    if (!c.ok()) {
        return std::nullopt;
    }
    // The length of 1 is in units of 32 bits, thus one value. A property that is not set still
    // gets a reply, but with format 0, which the check below turns into none rather than 0.
    auto* reply = xcb_get_property_reply(
        c.get(), xcb_get_property(c.get(), 0, window, c.atom(property), XCB_ATOM_ANY, 0, 1),
        nullptr);
    std::optional<std::uint32_t> value;
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
}

bool CompositorRunning() {
    return SelectionOwned("_NET_WM_CM_S0");
}

bool SelectionOwned(const char* name) {
    Connection c;
    if (!c.ok()) {
        return false;
    }
    const xcb_atom_t selection = c.atom(name);
    auto* reply = xcb_get_selection_owner_reply(
        c.get(), xcb_get_selection_owner(c.get(), selection), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

QString Number(qint64 value) {
    return QString::number(value);
}

bool MovePointer(const QPoint& to) {
    // xdotool's own --sync never returns when the pointer is there already, so poll instead.
    const QByteArray expected = QStringLiteral("x:%1 y:%2 ").arg(to.x()).arg(to.y()).toLatin1();
    // The trailing space in the expected text ends the number: without it, a target of y 79 would
    // also match a pointer at y 797.
    return RunXdotool({"mousemove", Number(to.x()), Number(to.y())}) && WaitUntil([&] {
               QByteArray out;
               return RunXdotool({"getmouselocation"}, &out) && out.startsWith(expected);
           });
}

// Clicks only once the pointer has been seen at the point, so that the click cannot land where it
// was before.
bool Click(const QPoint& at, int button) {
    return MovePointer(at) && RunXdotool({"click", Number(button)});
}

std::optional<QJsonObject> AskInstance(const AppEnvironment& app, const QJsonObject& request) {
    return SingleInstance::sendTo(SingleInstance::socketPathIn(app.runtime.path()), request, 10000);
}

// Returns without waiting for the program; call `running` before relying on it.
DesktopHelper::DesktopHelper(const QString& program, const QStringList& arguments,
                             const char* selection)
    : _selection(selection) {
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(program, arguments);
}

DesktopHelper::~DesktopHelper() {
    _process.terminate();
    if (!_process.waitForFinished(10000)) {
        _process.kill();
        _process.waitForFinished();
    }
    // The server may still name an owner just after the process ends. Waiting here keeps the next
    // test from taking this helper for a running one.
    WaitUntil([this] { return !SelectionOwned(_selection.constData()); });
}

bool DesktopHelper::running() {
    return _process.waitForStarted(10000) && WaitUntil([this] {
               // An ended process stops the wait early, and the last check then turns that into
               // false.
               return _process.state() == QProcess::NotRunning ||
                      SelectionOwned(_selection.constData());
           }) &&
           _process.state() == QProcess::Running;
}

bool InputIsFree() {
    Connection c;
    if (!c.ok()) {
        return false;
    }
    // Tries the grabs for real, since the server has no request that only asks. The root window is
    // always viewable, so a hidden window cannot be the cause of a refusal.
    auto* pointer = xcb_grab_pointer_reply(
        c.get(),
        xcb_grab_pointer(c.get(), 0, c.root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    auto* keyboard =
        xcb_grab_keyboard_reply(c.get(),
                                xcb_grab_keyboard(c.get(), 0, c.root(), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr);
    const bool free = pointer != nullptr && pointer->status == XCB_GRAB_STATUS_SUCCESS &&
                      keyboard != nullptr && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(pointer);
    std::free(keyboard);
    // Both are released whatever the outcome, or this check would itself block the input of the
    // tests that follow. The flush sends the requests, which xcb would otherwise keep in its
    // buffer.
    xcb_ungrab_pointer(c.get(), XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c.get(), XCB_CURRENT_TIME);
    xcb_flush(c.get());
    return free;
}

bool StartInstance(QProcess& instance, const AppEnvironment& app, const QStringList& arguments) {
    instance.setProcessEnvironment(app.environment());
    instance.setProcessChannelMode(QProcess::ForwardedChannels);
    instance.start(BinaryFromEnvironment("OVPANE_BINARY"), arguments);
    const QDir runtime(app.runtime.path());
    // The socket file appearing in the runtime folder is the sign of readiness. Qt lists sockets
    // only with QDir::System; without it the list would stay empty and the wait would time out.
    return instance.waitForStarted(10000) && WaitUntil([&] {
               return instance.state() == QProcess::NotRunning ||
                      !runtime.entryList({"overpane-*.socket"}, QDir::System).isEmpty();
           }) &&
           instance.state() == QProcess::Running;
}

void StopInstanceCleanly(QProcess& instance) {
    // Lets a fixture call this from its teardown even if the instance was never started or was
    // stopped before.
    if (instance.state() == QProcess::NotRunning) {
        return;
    }
    instance.terminate();
    const bool ended = instance.waitForFinished(20000);
    // These checks record a failure and go on, so that a process that hangs still reaches the kill
    // below.
    EXPECT_TRUE(ended);
    EXPECT_EQ(instance.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(instance.exitCode(), 0);
    if (!ended) {
        instance.kill();
        instance.waitForFinished();
    }
}

QJsonArray ListedFloats(const AppEnvironment& app) {
    // Starts a second process for each call, which is slow inside a polling loop. Output that is
    // not a JSON array gives an empty list.
    const RunResult run = RunOverpane({"--list-floats"}, app.environment());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).array();
}

QRect RectOf(const QJsonValue& value) {
    const QJsonArray r = value.toArray();
    return r.size() == 4 ? QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt()) : QRect();
}

/// Share of the pixels of an image within a few levels of a colour.
double ShareOf(const QImage& image, const QColor& colour) {
    // Guards the division below. For a 200x150 image, 15000 hits of 30000 pixels give 0.5.
    if (image.isNull() || image.width() * image.height() == 0) {
        return 0;
    }
    qint64 hits = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            hits += Near(image.pixelColor(x, y), colour, 24) ? 1 : 0;
        }
    }
    return double(hits) / double(image.width() * image.height());
}

QJsonObject SettledAlert(const std::function<QJsonObject()>& inspect) {
    QJsonObject last;
    QJsonObject alert;
    WaitUntil([&] {
        // Cleared on each round so that a box that has closed since is not returned from an
        // earlier answer.
        alert = {};
        for (const QJsonValue& w : inspect().value("windows").toArray()) {
            if (w.toObject().contains("message")) {
                alert = w.toObject();
            }
        }
        // Settled means the same rectangle in two checks in a row, so a box at a new place needs
        // at least one more round. If time runs out, the box from the last round is returned even
        // if it was still moving or inactive.
        const bool settled = !alert.isEmpty() && alert.value("active").toBool() &&
                             alert.value("rect") == last.value("rect");
        last = alert;
        return settled;
    });
    return alert;
}

QJsonObject Inspect(const AppEnvironment& app) {
    // No answer becomes an empty object, so callers can look up values in it without a check and
    // get defaults.
    return AskInstance(app, {{"command", "inspect"}}).value_or(QJsonObject());
}

QJsonObject InspectedWindow(const QJsonObject& inspected, const QString& name) {
    for (const QJsonValue& w : inspected.value("windows").toArray()) {
        if (w.toObject().value("name").toString() == name) {
            return w.toObject();
        }
    }
    return {};
}

bool DestroyWindow(std::uint32_t window) {
    Connection c;
    if (!c.ok()) {
        return false;
    }
    // The checked request waits until the server has handled it, so on true the window is already
    // gone when this returns.
    xcb_generic_error_t* error =
        xcb_request_check(c.get(), xcb_destroy_window_checked(c.get(), window));
    const bool destroyed = error == nullptr;
    std::free(error);
    return destroyed;
}

std::vector<std::pair<qint64, QByteArray>> ChildProcesses(qint64 pid) {
    std::vector<std::pair<qint64, QByteArray>> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        // A process can end between the listing and this read; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // After the name in parentheses: state, then the parent's id.
        const QByteArray text = stat.readAll();
        // The name may itself hold spaces and parentheses, so the split starts after the last one.
        // "42 (a) b) S 7 1" leaves "S 7 1", where field 1 is the parent, 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(candidate));
            command.open(QIODevice::ReadOnly);
            // The arguments are separated and ended by zero bytes, which become spaces, and the
            // trim drops the last. A zombie has an empty command line but is still listed.
            children.emplace_back(candidate, command.readAll().replace('\0', ' ').trimmed());
        }
    }
    return children;
}

int OpenDescriptors(qint64 pid) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    if (!fds.exists()) {
        return -1;
    }
    // Descriptors of sockets and pipes are links to names that are no real paths. Qt treats such
    // broken links as system entries, so without QDir::System they would be missing from the
    // count.
    return int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}
