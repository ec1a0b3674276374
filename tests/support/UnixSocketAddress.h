#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstring>

/// The address of a local socket at a path, for tests that connect or listen by hand.
inline sockaddr_un UnixSocketAddress(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(),
                std::min(size_t(encoded.size()), sizeof address.sun_path - 1));
    return address;
}
