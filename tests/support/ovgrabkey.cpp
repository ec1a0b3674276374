// Another program holding a global shortcut, for tests against a real X server.
//
//   ovgrabkey KEY MODIFIERS [all|plain|numlock]      e.g.  ovgrabkey f shift+super
//
// KEY is one lower-case letter or digit; MODIFIERS joins shift, ctrl, alt (Mod1) and super (Mod4)
// with "+". It grabs the combination on the root window for every Caps Lock and Num Lock state
// (all), for none of them held (plain) or with Num Lock (Mod2) alone on (numlock), prints
// "grabbed" once the server granted every grab, and holds them until its standard input closes
// or it is terminated. Exit status 1 when a grab was refused, 2 on bad arguments.

#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string states = argc == 4 ? argv[3] : "all";
    if (argc < 3 || argc > 4 || std::string(argv[1]).size() != 1 ||
        (states != "all" && states != "plain" && states != "numlock")) {
        std::fprintf(stderr, "usage: ovgrabkey KEY shift+ctrl+alt+super [all|plain|numlock]\n");
        return 2;
    }
    const xcb_keysym_t keysym = xcb_keysym_t(static_cast<unsigned char>(argv[1][0]));
    uint16_t modifiers = 0;
    std::string list = std::string(argv[2]) + "+";
    for (std::size_t start = 0, plus; (plus = list.find('+', start)) != std::string::npos;
         start = plus + 1) {
        const std::string name = list.substr(start, plus - start);
        if (name == "shift") {
            modifiers |= XCB_MOD_MASK_SHIFT;
        } else if (name == "ctrl") {
            modifiers |= XCB_MOD_MASK_CONTROL;
        } else if (name == "alt") {
            modifiers |= XCB_MOD_MASK_1;
        } else if (name == "super") {
            modifiers |= XCB_MOD_MASK_4;
        } else {
            std::fprintf(stderr, "ovgrabkey: unknown modifier %s\n", name.c_str());
            return 2;
        }
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "ovgrabkey: cannot open the display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (keycodes == nullptr || keycodes[0] == XCB_NO_SYMBOL) {
        std::fprintf(stderr, "ovgrabkey: no key types %s\n", argv[1]);
        return 1;
    }
    std::vector<uint16_t> locks = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                   XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    if (states != "all") {
        locks = {states == "plain" ? uint16_t(0) : uint16_t(XCB_MOD_MASK_2)};
    }
    for (uint16_t lock : locks) {
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_grab_key_checked(c, 0, root, modifiers | lock, keycodes[0],
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error != nullptr) {
            std::fprintf(stderr, "ovgrabkey: the server refused a grab (error %d)\n",
                         error->error_code);
            return 1;
        }
    }
    std::printf("grabbed\n");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::free(keycodes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return 0;
}
