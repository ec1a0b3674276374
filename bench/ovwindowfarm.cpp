// Many normal client windows of one process, for measuring the catalogue against a real X server.
//
//   ovwindowfarm --count N [--desktops D]
//
// Creates N windows, each with its own title, WM_CLASS, _NET_WM_PID and a distinct small
// geometry inside the screen, puts window i on desktop i % D, prints "ready" once the window
// manager lists every window and each is on its desktop, then stays until standard input
// closes or SIGTERM arrives.

#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

// How long the window manager gets to manage and place every window.
constexpr long long kReadyTimeoutMs = 60000;
// How often the farm looks again while waiting for the window manager.
constexpr int kRecheckMs = 50;
// A desktop request the manager has not carried out by then is sent again.
constexpr long long kResendMs = 1000;

struct Options {
    int count = 0;
    uint32_t desktops = 3;
};

bool ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (arg == "--count" && value > 0 && value <= 2000) {
            o.count = int(value);
        } else if (arg == "--desktops" && value > 0 && value <= 64) {
            o.desktops = uint32_t(value);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && o.count > 0;
}

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// The 32-bit items of a property reply; empty when absent.
std::vector<uint32_t> Cardinals(xcb_get_property_reply_t* r) {
    if (r == nullptr || r->format != 32) {
        return {};
    }
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r));
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(r) / 4);
}

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

volatile sig_atomic_t gTerminate = 0;

void OnTerminate(int) {
    gTerminate = 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArguments(argc, argv, o)) {
        std::fprintf(stderr, "usage: ovwindowfarm --count N [--desktops D]\n");
        return 2;
    }

    // SIGTERM is blocked except while waiting, so it is never lost between check and wait.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "ovwindowfarm: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
    const xcb_atom_t netWmName = Intern(c, "_NET_WM_NAME");
    const xcb_atom_t netWmPid = Intern(c, "_NET_WM_PID");
    const xcb_atom_t netWmDesktop = Intern(c, "_NET_WM_DESKTOP");
    const xcb_atom_t netClientList = Intern(c, "_NET_CLIENT_LIST");
    const xcb_atom_t netNumberOfDesktops = Intern(c, "_NET_NUMBER_OF_DESKTOPS");

    // A grid of small windows, each cell a little different in size, all inside the screen.
    const int columns = std::max(1, (screen->width_in_pixels - 20) / 90);
    const int rows = (o.count + columns - 1) / columns;
    const int rowHeight = std::max(40, std::min(70, (screen->height_in_pixels - 40) / rows));
    const uint32_t pid = uint32_t(getpid());
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < o.count; ++i) {
        const int width = 60 + (i % 5) * 4;
        const int height = std::min(28 + (i % 3) * 4, rowHeight - 4);
        const int x = 10 + (i % columns) * 90;
        const int y = 10 + (i / columns) * rowHeight;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {0x00404040u + uint32_t(i) * 0x010203u,
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        auto set = [&](xcb_atom_t property, xcb_atom_t type, int format, uint32_t count,
                       const void* data) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, uint8_t(format),
                                count, data);
        };
        const std::string title = "Farm window " + std::to_string(i + 1);
        set(netWmName, utf8, 8, uint32_t(title.size()), title.data());
        set(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()), title.data());
        const std::string wmClass = std::string("ovwindowfarm") + '\0' + "OvWindowFarm" + '\0';
        set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.data());
        set(netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Position and size chosen by the user, so the manager keeps the grid.
        uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 4 | 8;  // USPosition, USSize, PPosition, PSize
        hints[1] = uint32_t(x);
        hints[2] = uint32_t(y);
        hints[3] = uint32_t(width);
        hints[4] = uint32_t(height);
        set(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c, window);
        windows.push_back(window);
    }
    xcb_flush(c);

    auto desktopOf = [&](std::size_t i) { return uint32_t(i) % o.desktops; };
    xcb_get_property_reply_t* count = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, netNumberOfDesktops, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    const std::vector<uint32_t> counted = Cardinals(count);
    std::free(count);
    if (counted.empty() || counted.front() < o.desktops) {
        std::fprintf(stderr, "ovwindowfarm: the window manager offers fewer than %u desktops\n",
                     o.desktops);
        return 1;
    }

    // Each window is moved once the manager lists it; ready when every one is where it belongs.
    std::vector<long long> movedAt(windows.size(), 0);
    const long long deadline = NowMs() + kReadyTimeoutMs;
    bool ready = false;
    while (!gTerminate && !ready) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "ovwindowfarm: the display connection broke\n");
            return 1;
        }
        if (NowMs() > deadline) {
            std::fprintf(stderr, "ovwindowfarm: the window manager did not place every window\n");
            return 1;
        }
        xcb_get_property_reply_t* list = xcb_get_property_reply(
            c, xcb_get_property(c, 0, screen->root, netClientList, XCB_ATOM_WINDOW, 0, 1 << 16),
            nullptr);
        const std::vector<uint32_t> listed = Cardinals(list);
        std::free(list);
        const std::set<uint32_t> managed(listed.begin(), listed.end());

        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (xcb_window_t w : windows) {
            cookies.push_back(xcb_get_property(c, 0, w, netWmDesktop, XCB_ATOM_CARDINAL, 0, 1));
        }
        bool all = true;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookies[i], nullptr);
            const std::vector<uint32_t> desktop = Cardinals(r);
            std::free(r);
            const bool placed = !desktop.empty() && desktop.front() == desktopOf(i);
            all &= managed.count(windows[i]) > 0 && placed;
            if (managed.count(windows[i]) > 0 && !placed && NowMs() - movedAt[i] > kResendMs) {
                xcb_client_message_event_t m{};
                m.response_type = XCB_CLIENT_MESSAGE;
                m.format = 32;
                m.window = windows[i];
                m.type = netWmDesktop;
                m.data.data32[0] = desktopOf(i);
                m.data.data32[1] = 2;  // source: a pager-like tool, so the manager obeys
                xcb_send_event(
                    c, 0, screen->root,
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&m));
                movedAt[i] = NowMs();
            }
        }
        xcb_flush(c);
        if (all) {
            ready = true;
            break;
        }
        timespec pause{0, kRecheckMs * 1000000L};
        ppoll(nullptr, 0, &pause, &waiting);
    }
    if (!ready) {
        xcb_disconnect(c);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int status = 0;
    while (!gTerminate) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            status = 1;
            break;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
        if (ppoll(fds, 2, nullptr, &waiting) < 0 && errno != EINTR) {
            status = 1;
            break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                break;  // the benchmark closed our input: it is done with the windows
            }
        }
    }
    xcb_disconnect(c);
    return status;
}
