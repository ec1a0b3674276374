// The render helper's input: any bytes split into lines no longer than the limit, each of which
// names windows or none.
#include "render/RenderHelper.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small limit so that inputs the fuzzer makes reach it.
    constexpr std::size_t kLimit = 64;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (std::size_t reads = 0;; ++reads) {
        const RenderLineRead read = ReadRenderLine(input, line, kLimit);
        if (read == RenderLineRead::End) {
            break;
        }
        if (line.size() > kLimit || (read == RenderLineRead::TooLong && !line.empty()) ||
            reads > size) {
            std::abort();
        }
        if (read == RenderLineRead::Line) {
            ParseRenderTargets(line);
        }
    }
    return 0;
}
