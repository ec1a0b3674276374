// Requests from another start: any bytes are incomplete, a request, not an object or too long,
// and a request is only ever read from a whole line within the bound.
#include "app/SingleInstance.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const InstanceRequestRead read = ReadInstanceRequest(bytes);
    const qsizetype newline = bytes.indexOf('\n');
    using Status = InstanceRequestRead::Status;
    const bool wholeLine = newline >= 0 && newline <= kMaxInstanceRequestBytes;
    if ((read.status == Status::Request || read.status == Status::NotAnObject) && !wholeLine) {
        std::abort();
    }
    if (read.status == Status::Incomplete &&
        (newline >= 0 || size > size_t(kMaxInstanceRequestBytes))) {
        std::abort();
    }
    return 0;
}
