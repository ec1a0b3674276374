// The settings file as read back from disk: any bytes decode to a store or to nothing, and a
// decoded store encodes and decodes to itself.
#include "core/UserDefaultsCodec.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject()) {
        return 0;
    }
    const std::optional<QVariantMap> decoded = DecodeDefaultsFile(document.object());
    if (!decoded) {
        return 0;
    }
    const std::optional<QVariantMap> again = DecodeDefaultsFile(EncodeDefaultsFile(*decoded));
    if (!again || *again != *decoded) {
        std::abort();  // a stored value did not survive a save and a reload
    }
    return 0;
}
