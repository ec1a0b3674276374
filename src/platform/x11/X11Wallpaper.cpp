/*
 * Turns parts of the X root pixmap into PNG files and hands out their URLs. A request never waits
 * for the picture: the first one for an area queues a read and returns nothing, and later ones
 * find the result in a map keyed by area. An entry counts only while both the pixmap id and the
 * count of change notices still match.
 */
#include "platform/x11/X11Wallpaper.h"

#include "platform/SerialQueue.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

X11Wallpaper::X11Wallpaper(std::shared_ptr<const X11Connection> connection, QString folder)
    : _x(connection),
      _reader(connection),
      _folder(std::move(folder)),
      _queue(SerialQueue::make(QStringLiteral("local.ovpane.wallpaper"))) {}

X11Wallpaper::~X11Wallpaper() {
    _queue->drain();  // reads hold `this`
}

QString X11Wallpaper::defaultFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    }
    return base + QStringLiteral("/overpane-wallpaper");
}

// Makes every remembered picture stale, which matters when a new wallpaper is drawn under the same
// pixmap id.
void X11Wallpaper::rootPixmapChanged() {
    _change.fetch_add(1);
}

void X11Wallpaper::drain() {
    _queue->drain();
}

std::optional<QUrl> X11Wallpaper::fileFor(const QRect& area) {
    if (area.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<xcb_pixmap_t> pixmap = ReadRootPixmap(*_x);
    if (!pixmap) {
        return std::nullopt;
    }
    const std::uint64_t change = _change.load();
    const AreaKey key{area.x(), area.y(), area.width(), area.height()};
    {
        std::lock_guard guard(_lock);
        auto known = _pictures.find(key);
        if (known != _pictures.end() && known->second.pixmap == *pixmap &&
            known->second.change == change) {
            // Nothing is returned both while the read runs and after it failed. A failed read is
            // not repeated until the pixmap or the change count differs.
            return known->second.pending ? std::nullopt : known->second.url;
        }
        // Entered as pending before the read is queued, so that repeated requests for the area do
        // not queue it again.
        _pictures[key] = Picture{*pixmap, change, true, std::nullopt};
    }
    _queue->async([this, area, key, pixmap = *pixmap, change] {
        std::optional<QUrl> url = read(area, pixmap, change);
        std::lock_guard guard(_lock);
        auto known = _pictures.find(key);
        // A newer pixmap or change notice started another read meanwhile: that one answers.
        if (known != _pictures.end() && known->second.pixmap == pixmap &&
            known->second.change == change) {
            known->second.pending = false;
            known->second.url = std::move(url);
        }
    });
    return std::nullopt;
}

// Runs on the wallpaper queue, without `_lock`, so callers of fileFor are not held up by the X
// round trips or the file.
std::optional<QUrl> X11Wallpaper::read(const QRect& area, xcb_pixmap_t pixmap,
                                       std::uint64_t change) {
    xcb_connection_t* c = _x->xcb();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr);
    if (geometry == nullptr) {
        return std::nullopt;  // the property names a pixmap that was freed
    }
    // For an area of 1920x1080 at x 1920 and a pixmap 2560 wide and 1080 high, 640 columns remain.
    const QRect available = QRect(0, 0, geometry->width, geometry->height) & area;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    if (available.isEmpty()) {
        return std::nullopt;
    }
    _reads.fetch_add(1);
    X11ImageResult picked = _reader.read(pixmap, available, depth);
    if (picked.image.isNull()) {
        return std::nullopt;
    }
    // A pixmap smaller than the display (a tiled setter) leaves the rest black, as X shows it.
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 0; y < picked.image.height(); ++y) {
        // Offsets are relative to the area, at 4 bytes per pixel: an area starting at x -100 gets
        // its first pixel 400 bytes into the row.
        const int targetY = available.y() - area.y() + y;
        std::memcpy(picture.scanLine(targetY) + (available.x() - area.x()) * 4,
                    picked.image.constScanLine(y), std::size_t(picked.image.width()) * 4);
    }

    // Pixmap ids are reused by later clients, so the name also carries this process and the
    // count of change notices: a name is never given to two pictures.
    const QString areaName = QStringLiteral("%1_%2_%3x%4")
                                 .arg(area.x())
                                 .arg(area.y())
                                 .arg(area.width())
                                 .arg(area.height());
    const QString name = QStringLiteral("root-%1-%2-%3-%4.png")
                             .arg(getpid())
                             .arg(change)
                             .arg(pixmap, 0, 16)
                             .arg(areaName);
    QDir folder(_folder);
    if (!folder.mkpath(QStringLiteral("."))) {
        return std::nullopt;
    }
    QFile::setPermissions(_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // This process's earlier pictures of this area are stale now.
    for (const QString& old : folder.entryList(
             {QStringLiteral("root-%1-*-%2.png").arg(getpid()).arg(areaName)}, QDir::Files)) {
        folder.remove(old);
    }
    const QString path = folder.filePath(name);
    // QSaveFile writes to a temporary file and renames it on commit, so a half-written picture
    // never appears under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG", 80) || !file.commit()) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}
