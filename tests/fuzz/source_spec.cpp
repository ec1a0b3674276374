// Command-line sources: any text parses to a source or an error; a parsed crop is usable.
#include "core/SourceSpec.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SourceSpecResult result =
        ParseSourceSpec(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (result.spec.has_value() == !result.error.isEmpty()) {
        std::abort();  // exactly one of a source and an error
    }
    if (result.spec && result.spec->kind == SourceSpec::Kind::WindowRegion) {
        const QRectF& crop = result.spec->crop;
        if (!std::isfinite(crop.x()) || !std::isfinite(crop.y()) || !std::isfinite(crop.width()) ||
            !std::isfinite(crop.height()) || crop.width() <= 0 || crop.height() <= 0) {
            std::abort();
        }
    }
    return 0;
}
