#include "platform/x11/X11Wallpaper.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>

X11Wallpaper::X11Wallpaper(std::shared_ptr<const X11Connection> connection, QString folder)
    : _x(connection), _reader(connection), _folder(std::move(folder)) {}

QString X11Wallpaper::defaultFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    }
    return base + QStringLiteral("/overpane-wallpaper");
}

std::optional<QUrl> X11Wallpaper::fileFor(const QRect& area) {
    std::optional<xcb_pixmap_t> pixmap = ReadRootPixmap(*_x);
    if (!pixmap || area.isEmpty()) {
        return std::nullopt;
    }
    xcb_connection_t* c = _x->xcb();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, *pixmap), nullptr);
    if (geometry == nullptr) {
        return std::nullopt;  // the property names a pixmap that was freed
    }
    const QRect available = QRect(0, 0, geometry->width, geometry->height) & area;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    if (available.isEmpty()) {
        return std::nullopt;
    }
    X11ImageResult read = _reader.read(*pixmap, available, depth);
    if (read.image.isNull()) {
        return std::nullopt;
    }
    // A pixmap smaller than the display (a tiled setter) leaves the rest black, as X shows it.
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 0; y < read.image.height(); ++y) {
        const int targetY = available.y() - area.y() + y;
        std::memcpy(picture.scanLine(targetY) + (available.x() - area.x()) * 4,
                    read.image.constScanLine(y), std::size_t(read.image.width()) * 4);
    }

    // Named by content: pixmap ids are reused by later clients, so they cannot tell pictures
    // apart; the same picture is written once.
    const QString area_ = QStringLiteral("%1_%2_%3x%4")
                              .arg(area.x())
                              .arg(area.y())
                              .arg(area.width())
                              .arg(area.height());
    const size_t digest = qHashBits(picture.constBits(), std::size_t(picture.sizeInBytes()));
    const QString name =
        QStringLiteral("root-%1-%2.png").arg(quint64(digest), 16, 16, QChar('0')).arg(area_);

    std::lock_guard guard(_lock);
    QDir folder(_folder);
    const QString path = folder.filePath(name);
    if (QFileInfo::exists(path)) {
        return QUrl::fromLocalFile(path);
    }
    if (!folder.mkpath(QStringLiteral("."))) {
        return std::nullopt;
    }
    QFile::setPermissions(_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The earlier picture of this area is stale now.
    for (const QString& old :
         folder.entryList({QStringLiteral("root-*-%1.png").arg(area_)}, QDir::Files)) {
        folder.remove(old);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG", 80) || !file.commit()) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}
