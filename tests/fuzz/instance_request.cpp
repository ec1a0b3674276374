// Requests from another start: any line is a JSON object request or none.
#include "app/SingleInstance.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParseInstanceRequest(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
