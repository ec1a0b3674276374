#include "platform/wayland/PipeWireLibrary.h"

#include <pipewire/pipewire.h>

#include <mutex>

void EnsurePipeWireInitialised() {
    // pw_init sets up the library's process-wide state (its log, its plugin loader); it is
    // meant to run once, and pw_deinit would pull it from under streams still running, so
    // it never runs.
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}
