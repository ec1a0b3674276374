#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>

namespace {
// The process-wide backend: the one slot the system loads once at start, like a loader table.
std::unique_ptr<Platform>& Slot() {
    static std::unique_ptr<Platform> installed;
    return installed;
}
std::atomic<unsigned long long> gGeneration{0};
}  // namespace

Platform& CurrentPlatform() {
    auto& slot = Slot();
    if (!slot) {
        std::abort();  // a programming error: the process installs a platform before use
    }
    return *slot;
}

bool HasCurrentPlatform() {
    return Slot() != nullptr;
}

void InstallPlatform(std::unique_ptr<Platform> platform) {
    Slot() = std::move(platform);
    gGeneration.fetch_add(1);
}

unsigned long long PlatformGeneration() {
    return gGeneration.load();
}
