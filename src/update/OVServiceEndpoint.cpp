#include "update/OVServiceEndpoint.h"

std::optional<QUrl> OVServiceEndpoint(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const QString text = value.toString();
    // Strict parsing: a value Qt would have to repair is not an address we trust.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme();
    const QString host = url.host();
    if (host.isEmpty()) {
        return std::nullopt;
    }
    if (scheme != QLatin1String("https") &&
        !(scheme == QLatin1String("http") && host == QLatin1String("127.0.0.1"))) {
        return std::nullopt;
    }
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        return std::nullopt;
    }
    // "https://user@host" parses with an empty user name yet names one.
    if (url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    const QString path = url.path();
    if (!path.isEmpty() && path != QLatin1String("/")) {
        return std::nullopt;
    }
    // QUrl keeps -1 for "no port" and refuses ports above 65535; 0 is left to us.
    if (url.port() == 0) {
        return std::nullopt;
    }
    return url;
}
