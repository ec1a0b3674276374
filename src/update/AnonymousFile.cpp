#include "update/AnonymousFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>

#include <cerrno>
#include <cstring>

namespace {

/// A descriptor of a new unnamed file in `folder`, or -1 with errno set.
int UnnamedDescriptor(const QByteArray& folder) {
#ifdef O_TMPFILE
    const int unnamed = open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return unnamed;
    }
#endif
    // A file system without unnamed files: make a named one and take its name away at once.
    QByteArray pattern = folder + "/overpane-download-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(pattern.constData());
    }
    return fd;
}

}  // namespace

std::unique_ptr<QFile> OpenAnonymousFile(QString* error) {
    const int fd = UnnamedDescriptor(QFile::encodeName(QDir::tempPath()));
    if (fd < 0) {
        if (error != nullptr) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
        }
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        if (error != nullptr) {
            *error = file->errorString();
        }
        close(fd);
        return nullptr;
    }
    return file;
}
