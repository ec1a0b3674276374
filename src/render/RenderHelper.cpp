/*
 * Switches occlusion notifications off for the windows named by the newest input line and back on
 * for those no longer named. Each line is read with a size limit, parsed into a set, and applied
 * by releasing first and requesting second. A map of switched windows and their owners carries
 * over from line to line, so only differences reach the window server. The end of input counts as
 * an empty set; a few more release rounds follow if needed, and the exit status tells whether the
 * map was emptied.
 */
#include "render/RenderHelper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <thread>

QSet<WindowID> ParseRenderTargets(const std::string& line) {
    QSet<WindowID> wanted;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return wanted;
    }
    // Unusable elements are skipped one by one: [5, -1, 2.5, "7"] yields only window 5.
    for (const QJsonValue& element : document.array()) {
        if (!element.isDouble()) {
            continue;
        }
        const double number = element.toDouble();
        // A fraction, a negative or an oversized number names no window; taking it modulo 2^32
        // would switch some unrelated window.
        if (number < 0 || number > double(UINT32_MAX) || std::floor(number) != number) {
            continue;
        }
        wanted.insert(WindowID(number));
    }
    return wanted;
}

RenderLineRead ReadRenderLine(std::istream& input, std::string& line, std::size_t limit) {
    line.clear();
    bool tooLong = false;
    bool readAny = false;
    char chunk[64 * 1024];
    for (;;) {
        // Takes at most 65535 characters; a longer line sets failbit without eofbit, which is how
        // a full chunk is told from the end of input.
        input.getline(chunk, sizeof chunk);
        const std::streamsize got = input.gcount();
        const bool chunkFull = input.fail() && !input.eof() && !input.bad();
        const bool ended = input.eof() || input.bad();
        // gcount counts the newline when one ended the line; the chunk holds only what precedes it.
        const std::size_t stored = chunkFull || ended ? std::size_t(got) : std::size_t(got) - 1;
        // Tells a last line without a newline from a true end: the first has read bytes, while the
        // next call reads none and returns End.
        readAny |= got > 0;
        if (!tooLong) {
            // Checked before appending, so the stored line does not pass the limit; a line of
            // exactly the limit is still accepted.
            if (line.size() + stored > limit) {
                tooLong = true;
                // Swapping with a temporary gives up the buffer, which clear() need not do.
                std::string().swap(line);
            } else {
                line.append(chunk, stored);
            }
        }
        if (chunkFull) {
            // With failbit still set, the next getline would extract nothing.
            input.clear();
            continue;
        }
        if (ended && !readAny) {
            return RenderLineRead::End;
        }
        return tooLong ? RenderLineRead::TooLong : RenderLineRead::Line;
    }
}

namespace {

/// The window server's row for one ordinary (layer 0) window; none otherwise.
std::optional<WindowRow> Identity(WindowServer& server, WindowID window) {
    const std::vector<WindowRow> rows = server.windowList(kWindowListOptionIncludingWindow, window);
    // A row without a layer counts as -1 and is therefore not ordinary.
    if (rows.empty() || rows.front().layer.value_or(-1) != 0) {
        return std::nullopt;
    }
    return rows.front();
}

/// One helper run: the connection and the windows switched off with their owners.
class RenderHelper {
  public:
    // Dereferences the window server, so the caller must have ruled out null.
    explicit RenderHelper(const RenderHelperEnvironment& environment)
        : _env(environment), _server(*environment.windowServer) {}

    int run() {
        _connection = _server.mainConnectionID();
        std::string line;
        for (;;) {
            const RenderLineRead read = ReadRenderLine(*_env.input, line);
            const bool ended = read == RenderLineRead::End;
            // An over-long line is no list of windows: like any other, it releases them all.
            const QSet<WindowID> wanted =
                read == RenderLineRead::Line ? ParseRenderTargets(line) : QSet<WindowID>();
            release(wanted);
            if (ended) {
                break;
            }
            request(wanted);
        }
        // The end of input has already had one release above; these are up to three more tries for
        // windows whose switch failed.
        for (int round = 0; round < 3 && !_active.isEmpty(); ++round) {
            release({});
            if (!_active.isEmpty() && _env.sleep) {
                _env.sleep(0.1);
            }
        }
        return _active.isEmpty() ? kRenderHelperRestoredAll : kRenderHelperSomeNotRestored;
    }

  private:
    void release(const QSet<WindowID>& wanted) {
        for (auto it = _active.begin(); it != _active.end();) {
            if (wanted.contains(it.key())) {
                ++it;
                continue;
            }
            const std::optional<WindowRow> row = Identity(_server, it.key());
            // Compares with the owner recorded at the request, because a window number can be
            // reused. A row without an owner also differs, and the entry is dropped without a call
            // to the window server.
            if (!row || row->ownerPID != it.value()) {
                // Gone, no longer ordinary, or the number now belongs to another process.
                it = _active.erase(it);
                continue;
            }
            if (_server.enableWindowOcclusionNotifications(_connection, it.key(), true) == 0) {
                it = _active.erase(it);
            } else {
                ++it;  // tried again with the next line or in the final rounds
            }
        }
    }

    void request(const QSet<WindowID>& wanted) {
        for (WindowID window : wanted) {
            // Already switched by an earlier line; asking again would gain nothing.
            if (_active.contains(window)) {
                continue;
            }
            const std::optional<WindowRow> row = Identity(_server, window);
            // The owner is required because release compares it later. A window skipped here, or
            // refused below, is not recorded, so the next line that names it tries again.
            if (!row || !row->isOnscreen.value_or(false) || !row->ownerPID) {
                continue;
            }
            const int result =
                _server.enableWindowOcclusionNotifications(_connection, window, false);
            if (result == 0) {
                _active.insert(window, *row->ownerPID);
            }
            if (_env.verify && _env.diagnostics) {
                *_env.diagnostics << "Occlusion request for test target: " << result << "\n";
                _env.diagnostics->flush();
            }
        }
    }

    const RenderHelperEnvironment& _env;
    WindowServer& _server;
    int _connection = 0;
    // Windows now switched off, each with its owner at that time; an entry leaves when the window
    // is restored or no longer matches.
    QMap<WindowID, ProcessID> _active;
};

}  // namespace

int RunRenderingHelper(const RenderHelperEnvironment& environment) {
    WindowServer* server = environment.windowServer;
    // Checked before any input is read, so a helper that cannot switch windows exits at once with
    // its own status.
    if (!server || !environment.input ||
        !server->provides(WindowServerFunction::MainConnectionID) ||
        !server->provides(WindowServerFunction::EnableWindowOcclusionNotifications)) {
        return kRenderHelperInterfaceMissing;
    }
    return RenderHelper(environment).run();
}

int RunRenderingHelper(WindowServer* windowServer) {
    RenderHelperEnvironment environment;
    environment.windowServer = windowServer;
    environment.input = &std::cin;
    environment.diagnostics = &std::cerr;
    environment.verify = qEnvironmentVariableIsSet("OVPANE_VERIFY_RENDER");
    environment.sleep = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    return RunRenderingHelper(environment);
}
