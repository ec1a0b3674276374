// A plain xcb client window of known colours for tests against a real X server.
//
//   ovtestwindow --title T --geometry WxH+X+Y [--color RRGGBB] [--quad C1,C2,C3,C4]
//                [--cycle C1,C2,... --every MS] [--desktop N|all] [--class NAME] [--windows N]
//
// It prints its window id (decimal) once it is mapped, exposed and on the requested desktop,
// repaints on Expose, and exits on WM_DELETE_WINDOW, SIGTERM, or when its window is destroyed.
// With --windows N one process opens N such windows side by side (20 pixels apart) and prints
// their ids in that order, one a line; SIGUSR1 opens one more beside the last. Closing or
// destroying one window then ends only that one; the process exits with the last.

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
#include <string>
#include <vector>

namespace {

// Opens one or more X windows filled with known colours, prints each id once the window is ready,
// and then serves events until told to stop. The arguments fill one Options value that all windows
// share. The main loop opens a window if a signal asked for it, drains the X events, sends desktop
// requests and announces ready windows, advances the colour cycle, and then sleeps in ppoll.
// Signal handlers only set flags, which the loop reads after waking.
struct Options {
    std::string title = "ovtestwindow";
    std::string windowClass = "OvTestWindow";
    int width = 200, height = 150, x = 0, y = 0;
    std::vector<uint32_t> colours{0x808080};  // RRGGBB
    bool quad = false;
    int everyMs = 0;  // > 0: cycle through the colours
    bool moveToDesktop = false;
    uint32_t desktop = 0;
    int windows = 1;
};

// Replaces the list with the colours of a comma-separated text: "FF0000,00FF00" gives 0xFF0000 and
// 0x00FF00. On false the list may hold the colours read before the bad one.
bool ParseColours(const char* text, std::vector<uint32_t>& out) {
    out.clear();
    std::string s(text);
    std::size_t start = 0;
    // The test includes the end of the text so that a trailing comma is noticed: "FF0000," leaves
    // start at 7, the size, and the empty part there is refused. An empty text fails in the same
    // way.
    while (start <= s.size()) {
        std::size_t comma = s.find(',', start);
        std::string part =
            s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The digits are checked first because strtoul is more lenient: it would take the six
        // characters "0x1234" as a number and stop quietly at a bad letter.
        if (part.size() != 6 ||
            part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return false;
        }
        out.push_back(uint32_t(std::strtoul(part.c_str(), nullptr, 16)));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return !out.empty();
}

bool ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Every option takes a value, so a last argument without one fails, whatever its name.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr) {
            return false;
        }
        ++i;
        if (arg == "--windows") {
            // atoi gives 0 for text that is no number, which the range check then refuses.
            o.windows = std::atoi(value);
            if (o.windows < 1) {
                return false;
            }
        } else if (arg == "--title") {
            o.title = value;
        } else if (arg == "--class") {
            o.windowClass = value;
        } else if (arg == "--geometry") {
            if (std::sscanf(value, "%dx%d+%d+%d", &o.width, &o.height, &o.x, &o.y) != 4 ||
                o.width <= 0 || o.height <= 0) {
                return false;
            }
        } else if (arg == "--color") {
            if (!ParseColours(value, o.colours) || o.colours.size() != 1) {
                return false;
            }
        } else if (arg == "--quad") {
            if (!ParseColours(value, o.colours) || o.colours.size() != 4) {
                return false;
            }
            o.quad = true;
        } else if (arg == "--cycle") {
            if (!ParseColours(value, o.colours)) {
                return false;
            }
        } else if (arg == "--every") {
            o.everyMs = std::atoi(value);
            if (o.everyMs <= 0) {
                return false;
            }
        } else if (arg == "--desktop") {
            o.moveToDesktop = true;
            // All bits set is the window manager convention for a window shown on all desktops.
            o.desktop = std::strcmp(value, "all") == 0 ? 0xFFFFFFFFu
                                                       : uint32_t(std::strtoul(value, nullptr, 10));
        } else {
            return false;
        }
    }
    return true;
}

// Creates the atom if the server does not have it yet and waits for the reply. Without a reply the
// result is XCB_ATOM_NONE.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// The pixel value of an RRGGBB colour in a TrueColor visual.
uint32_t PixelOf(const xcb_visualtype_t* visual, uint32_t rgb) {
    auto channel = [](uint32_t mask, uint32_t value8) {
        // Counting the trailing zeros of 0 is undefined, so an empty mask has to leave here.
        if (mask == 0) {
            return 0u;
        }
        int shift = __builtin_ctz(mask);
        uint32_t max = mask >> shift;
        // Scales 0..255 to the width of the mask, rounding to the nearest step. With mask 0xF800
        // the shift is 11 and max is 31, so 128 becomes (128 * 31 + 127) / 255 = 16, placed as
        // 0x8000. An eight-bit mask leaves the value unchanged.
        return ((value8 * max + 127) / 255) << shift;
    };
    return channel(visual->red_mask, (rgb >> 16) & 0xFF) |
           channel(visual->green_mask, (rgb >> 8) & 0xFF) | channel(visual->blue_mask, rgb & 0xFF);
}

// Finds the description of the root window's visual, whose colour masks PixelOf needs. The pointer
// leads into the connection's setup data, so it must not be used after xcb_disconnect.
const xcb_visualtype_t* RootVisual(const xcb_screen_t* screen) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) {
                return v.data;
            }
        }
    }
    return nullptr;
}

// Handlers may interrupt the program at awkward points, so they touch nothing but these flags and
// leave the X calls to the main loop.
volatile sig_atomic_t gTerminate = 0;
volatile sig_atomic_t gOpenAnother = 0;

void OnTerminate(int) {
    gTerminate = 1;
}

void OnOpenAnother(int) {
    gOpenAnother = 1;
}

/// One window of the process and how far it has come.
struct ClientWindow {
    xcb_window_t id = 0;
    bool mapped = false;
    bool exposed = false;
    bool announced = false;
    // Zero means not asked yet; the time since then is normally far above the 500 ms limit, so the
    // first request goes out at once.
    long long desktopSentAt = 0;
};

long long NowMs() {
    timespec ts{};
    // The monotonic clock does not jump when the system time is set, so intervals stay right.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArguments(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: ovtestwindow --title T --geometry WxH+X+Y [--color RRGGBB] "
                     "[--quad C,C,C,C] [--cycle C,C --every MS] [--desktop N|all] [--class NAME] "
                     "[--windows N]\n");
        return 2;
    }

    // The signals are blocked except while waiting, so none is lost between check and wait.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGUSR1);
    // This also stores the previous mask in waiting. Removing the three signals from it lets them
    // through during ppoll even if the parent process had them blocked.
    sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    sigdelset(&waiting, SIGUSR1);
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnOpenAnother;
    sigaction(SIGUSR1, &action, nullptr);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for instead
    // of testing for null.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "ovtestwindow: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_visualtype_t* visual = RootVisual(screen);
    if (visual == nullptr) {
        return 1;
    }

    const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
    const xcb_atom_t netWmName = Intern(c, "_NET_WM_NAME");
    const xcb_atom_t netWmPid = Intern(c, "_NET_WM_PID");
    const xcb_atom_t netWmDesktop = Intern(c, "_NET_WM_DESKTOP");
    const xcb_atom_t protocols = Intern(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Intern(c, "WM_DELETE_WINDOW");

    std::vector<ClientWindow> windows;
    // Closing a window does not lower this count, so a place is not used twice. With width 200 and
    // x 0 the windows start at 0, 220 and 440; if the second closes, the next one still opens at
    // 660.
    int opened = 0;  // windows made so far: places the next one

    auto makeWindow = [&] {
        const int x = o.x + opened * (o.width + 20);
        ++opened;
        xcb_window_t window = xcb_generate_id(c);
        // The values must follow the order of the mask bits, background before event mask.
        // Structure events report mapping and destruction, and property events wake the loop when
        // the window manager changes the window's desktop.
        uint32_t values[] = {PixelOf(visual, o.colours[0]), XCB_EVENT_MASK_EXPOSURE |
                                                                XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                                XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(o.y),
                          uint16_t(o.width), uint16_t(o.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // The count is in items of the given format, not in bytes: a text of five bytes in format
        // 8 has count 5, one atom in format 32 has count 1.
        auto setProperty = [&](xcb_atom_t property, xcb_atom_t type, int format, uint32_t count,
                               const void* data) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, uint8_t(format),
                                count, data);
        };
        setProperty(netWmName, utf8, 8, uint32_t(o.title.size()), o.title.data());
        setProperty(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(o.title.size()), o.title.data());
        std::string instance = "ovtestwindow";
        // WM_CLASS holds two strings, each with its own terminator. The zeros are added as
        // characters, since a "\0" literal would append nothing, and size() then counts both.
        std::string wmClass = instance + '\0' + o.windowClass + '\0';
        setProperty(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()),
                    wmClass.data());
        uint32_t pid = uint32_t(getpid());
        setProperty(netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        setProperty(XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8, uint32_t(std::strlen(host)),
                    host);
        // Announcing this protocol makes the window manager send a message on close instead of
        // cutting the connection, which would end all the windows together.
        setProperty(protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
        // Position and size chosen by the user, static gravity: the client area lands exactly at
        // the requested root position whatever frame the window manager adds.
        uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 4 | 8 | 512;  // USPosition, USSize, PPosition, PSize, PWinGravity
        hints[1] = uint32_t(x);
        hints[2] = uint32_t(o.y);
        hints[3] = uint32_t(o.width);
        hints[4] = uint32_t(o.height);
        // The gravity is the last of the 18 words of the size hints; those left at zero are not
        // flagged as set.
        hints[17] = XCB_GRAVITY_STATIC;
        setProperty(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        // Mapping comes after the properties because the window manager reads title, class and
        // hints when it takes the window on.
        xcb_map_window(c, window);
        xcb_flush(c);
        // Adding may move the vector's elements, so a pointer from find must not be kept across a
        // call of makeWindow.
        windows.push_back(ClientWindow{window});
    };
    auto find = [&](xcb_window_t id) -> ClientWindow* {
        for (ClientWindow& w : windows) {
            if (w.id == id) {
                return &w;
            }
        }
        // Events can still arrive for a window already removed from the list, so callers have to
        // test for null.
        return nullptr;
    };

    xcb_gcontext_t gc = xcb_generate_id(c);
    // One context serves every window, since they all have the root's depth and screen.
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    // The windows share the phase, so they show the same colour at any step, including a window
    // opened later.
    std::size_t phase = 0;

    auto paint = [&](xcb_window_t window) {
        auto fill = [&](uint32_t rgb, int x, int y, int w, int h) {
            uint32_t pixel = PixelOf(visual, rgb);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &pixel);
            xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
            xcb_poly_fill_rectangle(c, window, gc, 1, &r);
        };
        if (o.quad) {
            // The right and lower parts take the remainder, so odd sizes leave no gap: a width of
            // 201 splits into 100 and 101.
            int hw = o.width / 2, hh = o.height / 2;
            fill(o.colours[0], 0, 0, hw, hh);
            fill(o.colours[1], hw, 0, o.width - hw, hh);
            fill(o.colours[2], 0, hh, hw, o.height - hh);
            fill(o.colours[3], hw, hh, o.width - hw, o.height - hh);
        } else {
            fill(o.colours[phase % o.colours.size()], 0, 0, o.width, o.height);
        }
        xcb_flush(c);
    };

    auto onRequestedDesktop = [&](xcb_window_t window) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, netWmDesktop, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // A window without the property yields format 0 and one already destroyed yields no reply;
        // both count as not there yet. The length is in bytes, so 4 is one 32-bit value.
        bool on = r != nullptr && r->format == 32 && xcb_get_property_value_length(r) >= 4 &&
                  *static_cast<uint32_t*>(xcb_get_property_value(r)) == o.desktop;
        std::free(r);
        return on;
    };

    for (int k = 0; k < o.windows; ++k) {
        makeWindow();
    }

    long long nextCycle = o.everyMs > 0 ? NowMs() + o.everyMs : 0;
    int status = 0;
    while (!gTerminate) {
        if (gOpenAnother) {
            // Signals get through only during ppoll, so none can set the flag between the test and
            // this reset. Ordinary signals do not queue: two SIGUSR1 that arrive close together
            // may open a single window.
            gOpenAnother = 0;
            makeWindow();
        }
        // The queue is emptied before sleeping because ppoll watches the socket only, and an event
        // already read from it would not wake the loop.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            // The top bit marks events sent by another client. Close requests come that way, so
            // without the mask they would miss their case.
            switch (event->response_type & 0x7F) {
                case XCB_EXPOSE: {
                    auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
                    // The count tells how many expose events of the same run still follow.
                    // Painting covers the whole window, so once at the last of them is enough.
                    if (ClientWindow* w = find(e->window); w && e->count == 0) {
                        paint(w->id);
                        w->exposed = true;
                    }
                    break;
                }
                case XCB_MAP_NOTIFY:
                    if (ClientWindow* w =
                            find(reinterpret_cast<xcb_map_notify_event_t*>(event)->window)) {
                        w->mapped = true;
                    }
                    break;
                case XCB_DESTROY_NOTIFY: {
                    const xcb_window_t gone =
                        reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                    // The entry goes when the server confirms the destruction, whether the request
                    // came from here or from another client.
                    windows.erase(
                        std::remove_if(windows.begin(), windows.end(),
                                       [gone](const ClientWindow& w) { return w.id == gone; }),
                        windows.end());
                    gTerminate = windows.empty();
                    break;
                }
                case XCB_CLIENT_MESSAGE: {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (m->type == protocols && m->data.data32[0] == deleteWindow) {
                        if (windows.size() <= 1) {
                            // The last window needs no request of its own: the loop ends and
                            // disconnecting removes it.
                            gTerminate = 1;
                        } else {
                            xcb_destroy_window(c, m->window);  // that one only
                            xcb_flush(c);
                        }
                    }
                    break;
                }
                default:
                    break;
            }
            std::free(event);
        }
        // xcb_poll_for_event returns null both for an empty queue and for a broken connection, so
        // the two are told apart here.
        if (xcb_connection_has_error(c)) {
            status = 1;
            break;
        }
        bool waitingForDesktop = false;
        // Holds back later windows until the earlier ones are announced. If the second window is
        // ready while the first still waits for its expose event, the second id is printed in a
        // later round.
        bool earlierPending = false;
        for (ClientWindow& w : windows) {
            // The manager may drop a request that comes while it is still taking the window
            // on: ask again until the window is there.
            if (w.mapped && w.exposed && o.moveToDesktop && !w.announced &&
                NowMs() - w.desktopSentAt > 500) {
                xcb_client_message_event_t m{};
                m.response_type = XCB_CLIENT_MESSAGE;
                m.format = 32;
                m.window = w.id;
                m.type = netWmDesktop;
                m.data.data32[0] = o.desktop;
                m.data.data32[1] = 2;  // source: a pager-like tool, so the manager obeys
                // The message goes to the root window with both substructure masks, since that is
                // where a window manager listens for such requests.
                xcb_send_event(
                    c, 0, screen->root,
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                    reinterpret_cast<const char*>(&m));
                xcb_flush(c);
                w.desktopSentAt = NowMs();
            }
            // Announced in the order they were opened.
            if (!w.announced && !earlierPending && w.mapped && w.exposed &&
                (!o.moveToDesktop || onRequestedDesktop(w.id))) {
                std::printf("%u\n", w.id);
                // Output to a pipe is buffered, so without the flush a waiting test would not see
                // the id.
                std::fflush(stdout);
                w.announced = true;
            }
            earlierPending = earlierPending || !w.announced;
            waitingForDesktop = waitingForDesktop || (o.moveToDesktop && !w.announced);
        }
        // Negative means sleeping until an event or a signal arrives; the cases below shorten that
        // when there is something to do at a set time.
        int timeout = -1;
        if (o.everyMs > 0) {
            long long now = NowMs();
            if (now >= nextCycle) {
                ++phase;
                for (const ClientWindow& w : windows) {
                    paint(w.id);
                }
                // Counted from now instead of from the missed time, so a late round causes one
                // step and not a burst of them.
                nextCycle = now + o.everyMs;
            }
            // Above zero in both cases. With a period of 250 and the next step due at 1250, a
            // wake-up at 1100 sleeps another 150.
            timeout = int(nextCycle - now);
        }
        if (waitingForDesktop) {
            // Waking at least every 100 ms lets the desktop be checked again and the request be
            // repeated without an event. A timeout of 250 becomes 100, one of 40 stays, and an
            // endless one becomes 100.
            timeout = timeout < 0 ? 100 : std::min(timeout, 100);
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        // 1500 ms splits into 1 s and 500000000 ns. For a negative timeout the value goes unused,
        // because ppoll then gets null.
        timespec ts{timeout / 1000, (timeout % 1000) * 1000000L};
        // ppoll swaps in the waiting mask and sleeps as one step, so a signal that came during the
        // work above ends the wait at once. EINTR is that normal case, and the flags are read at
        // the top of the loop.
        if (ppoll(&fd, 1, timeout < 0 ? nullptr : &ts, &waiting) < 0 && errno != EINTR) {
            status = 1;
            break;
        }
    }
    xcb_disconnect(c);
    return status;
}
