// String tables: any bytes give entries or an error, never a crash or a hang.
#include "core/LocalizationStrings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseStringsTable(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
