// A pointer for the headless Wayland session, which has no input device: it makes a virtual
// pointer (wlr virtual-pointer) and plays the steps it is given, in order.
//   ovpointer WIDTHxHEIGHT STEP...
//     move X Y          the pointer to X,Y of the output layout, whose size is WIDTHxHEIGHT
//     press B | release B | click B    B: left, right or middle
//     drag X Y STEPS    to X,Y in STEPS moves from where the pointer is
//     wheel N           N notches down (negative: up)
//     sleep MS
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Filled by the registry callback during the first roundtrip in main(). A null manager ends the
// program, while a null seat is passed on, as the protocol lets the compositor choose one.
struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

// Runs once for each global the compositor announces; the first seat is kept and later ones are
// ignored.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t version) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        // Binding above the announced version is a protocol error, and version 1 is enough here:
        // an announced 2 is bound as 1.
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_virtual_pointer_manager_v1_interface, version < 1 ? version : 1));
    }
}

// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener entry.
void GlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry = {Global, GlobalRemove};

// Milliseconds cut to the protocol's 32 bits, wrapping after about 49 days; only differences
// between these times carry meaning.
uint32_t Now() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Returns the Linux input event code, or -1 for an unknown name, which the caller must check
// before the cast to unsigned.
int Button(const char* name) {
    if (std::strcmp(name, "left") == 0)
        return 0x110;  // BTN_LEFT
    if (std::strcmp(name, "right") == 0)
        return 0x111;  // BTN_RIGHT
    if (std::strcmp(name, "middle") == 0)
        return 0x112;  // BTN_MIDDLE
    return -1;
}

// Returns the exit status 2, so that main() can report and leave in one statement.
int Usage(const char* why) {
    std::fprintf(stderr, "ovpointer: %s\nusage: ovpointer WIDTHxHEIGHT STEP...\n", why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned width = 0, height = 0;
    if (argc < 2 || std::sscanf(argv[1], "%ux%u", &width, &height) != 2 || width == 0 ||
        height == 0) {
        return Usage("the first argument is the layout's WIDTHxHEIGHT");
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return Usage("no Wayland display");
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &g);
    // Blocks until the compositor has answered, so the globals have been announced before the
    // manager is tested.
    wl_display_roundtrip(display);
    if (g.manager == nullptr) {
        return Usage("the compositor has no zwlr_virtual_pointer_manager_v1");
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    // The client cannot ask where the pointer is, so the position is tracked here. A drag without
    // an earlier move starts from 0,0.
    unsigned x = 0, y = 0;
    // The position is sent relative to the layout size: 960 of 1920 is the middle. The frame
    // closes the group of events, and the flush sends it before any sleep that follows.
    auto moveTo = [&](unsigned nx, unsigned ny) {
        x = nx;
        y = ny;
        zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), x, y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_flush(display);
    };
    // Steps are played as they are read, so a bad one ends the program after the earlier ones took
    // effect. Each branch skips its own operands: "move 10 20" at index 2 adds 2, and the loop's
    // increment reaches the next step at 5.
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        auto number = [&](int at) { return at < argc ? std::atoi(argv[at]) : 0; };
        if (step == "move" && i + 2 < argc) {
            moveTo(unsigned(number(i + 1)), unsigned(number(i + 2)));
            i += 2;
        } else if ((step == "press" || step == "release" || step == "click") && i + 1 < argc) {
            const int button = Button(argv[i + 1]);
            if (button < 0) {
                return Usage("buttons are left, right and middle");
            }
            // A click passes both this test and the next, giving a press and a release in separate
            // frames.
            if (step != "release") {
                zwlr_virtual_pointer_v1_button(pointer, Now(), uint32_t(button),
                                               WL_POINTER_BUTTON_STATE_PRESSED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            if (step != "press") {
                zwlr_virtual_pointer_v1_button(pointer, Now(), uint32_t(button),
                                               WL_POINTER_BUTTON_STATE_RELEASED);
                zwlr_virtual_pointer_v1_frame(pointer);
            }
            wl_display_flush(display);
            i += 1;
        } else if (step == "drag" && i + 3 < argc) {
            // At least one step, which also keeps the division below from dividing by zero.
            const int tx = number(i + 1), ty = number(i + 2), steps = std::max(1, number(i + 3));
            const int sx = int(x), sy = int(y);
            for (int s = 1; s <= steps; ++s) {
                // Multiplying before dividing keeps the integer rounding from adding up, and the
                // last step lands exactly on the target: from 100 to 200 in 3 steps gives 133,
                // 166, 200. The signed start lets a drag go left or up.
                moveTo(unsigned(sx + (tx - sx) * s / steps), unsigned(sy + (ty - sy) * s / steps));
                // About one frame at 60 Hz, so the moves arrive spread over time; 10 steps take at
                // least 160 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
            i += 3;
        } else if (step == "wheel" && i + 1 < argc) {
            const int notches = number(i + 1);
            zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
            // Each notch counts as 15 units of scrolling, with the notch count sent beside it:
            // "wheel -2" sends -30 and -2.
            zwlr_virtual_pointer_v1_axis_discrete(pointer, Now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                                  wl_fixed_from_int(15 * notches), notches);
            zwlr_virtual_pointer_v1_frame(pointer);
            wl_display_flush(display);
            i += 1;
        } else if (step == "sleep" && i + 1 < argc) {
            std::this_thread::sleep_for(std::chrono::milliseconds(number(i + 1)));
            i += 1;
        } else {
            return Usage(("unknown or incomplete step " + step).c_str());
        }
    }
    // Waits until the compositor has handled the requests sent so far, before the pointer and the
    // connection go away.
    wl_display_roundtrip(display);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_disconnect(display);
    return 0;
}
