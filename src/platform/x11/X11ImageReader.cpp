/*
 * Copies pixels between X drawables and QImages of 32 bits per pixel. A read checks the area and
 * the server's pixel format, then tries the shared memory segment and falls back to an ordinary
 * GetImage request if that fails. Both paths end in CopyPixels, so the returned image owns its
 * memory and outlives the segment or reply. The segment is shared by all reads of one reader and
 * guarded by a lock. Writing is a separate function that keeps no state.
 */
#include "platform/x11/X11ImageReader.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// The QImage format matching 32-bit little-endian pixels of that depth; Invalid when unsupported.
QImage::Format FormatFor(const xcb_setup_t* setup, uint8_t depth) {
    // The formats below describe pixels whose lowest byte comes first, so a server with the other
    // image byte order is turned down.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return QImage::Format_Invalid;
    }
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
        // Depth alone is not enough: a server may pack depth 24 into 24 bits per pixel, which
        // would not fit a 32-bit QImage format.
        if (it.data->depth == depth && it.data->bits_per_pixel == 32) {
            if (depth == 24) {
                return QImage::Format_RGB32;
            }
            if (depth == 32) {
                return QImage::Format_ARGB32_Premultiplied;
            }
        }
    }
    return QImage::Format_Invalid;
}

// Copies rows of 32-bit pixels into an image of its own.
QImage CopyPixels(const uint8_t* data, int width, int height, int stride, QImage::Format format) {
    // This image only borrows `data`, so it must not leave the function.
    QImage wrapped(data, width, height, stride, format);
    // A conversion to the same format would share the foreign buffer, so copy explicitly.
    return format == QImage::Format_ARGB32_Premultiplied
               ? wrapped.copy()
               : wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
}  // namespace

X11ImageReader::X11ImageReader(std::shared_ptr<const X11Connection> connection)
    : _x(std::move(connection)) {}

X11ImageResult X11ImageReader::read(xcb_drawable_t drawable, const QRect& area,
                                    uint8_t depth) const {
    // Also keeps a zero height away from the stride division in readPlain.
    if (area.isEmpty()) {
        return {{}, QStringLiteral("There is nothing to capture: the area is empty.")};
    }
    QImage::Format format = FormatFor(xcb_get_setup(_x->xcb()), depth);
    if (format == QImage::Format_Invalid) {
        return {
            {},
            QStringLiteral("The X server's pixel format (depth %1) is not supported.").arg(depth)};
    }
    if (_x->hasShm()) {
        // A failure here is not reported; the plain request gets its turn and supplies the error
        // text if it fails too.
        if (auto image = readShared(drawable, area, format)) {
            return {*image, {}};
        }
    }
    return readPlain(drawable, area, format);
}

// Takes no lock, so no read may still be running on another thread.
X11ImageReader::~X11ImageReader() {
    dropSegment();
}

// The caller must hold `_segmentLock`. The segment grows but does not shrink: after a large read,
// smaller ones reuse it as it is.
bool X11ImageReader::ensureSegment(std::size_t size) const {
    if (_segment.memory != nullptr && _segment.size >= size) {
        return true;
    }
    dropSegment();
    xcb_connection_t* c = _x->xcb();
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) {
        return false;
    }
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        // A System V segment outlives its process unless it is marked for removal.
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_shm_seg_t segment = xcb_generate_id(c);
    // The checked request waits for the server's answer, so the server has attached before the
    // segment is marked for removal.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, segment, uint32_t(id), 0));
    // Marked for removal at once: the segment goes away with its last user, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error);
        shmdt(memory);
        return false;
    }
    _segment = {memory, segment, size};
    return true;
}

// Does nothing without a segment. Clearing the record at the end makes the next ensureSegment
// create a new one.
void X11ImageReader::dropSegment() const {
    if (_segment.memory == nullptr) {
        return;
    }
    xcb_shm_detach(_x->xcb(), _segment.seg);
    xcb_flush(_x->xcb());
    shmdt(_segment.memory);
    _segment = {};
}

std::optional<QImage> X11ImageReader::readShared(xcb_drawable_t drawable, const QRect& area,
                                                 QImage::Format format) const {
    xcb_connection_t* c = _x->xcb();
    // Four bytes per pixel: 1920 x 1080 needs 8,294,400 bytes.
    const std::size_t size = std::size_t(area.width()) * std::size_t(area.height()) * 4;
    // Held until the pixels have been copied out at the end; otherwise another read could
    // overwrite or replace the segment in the meantime.
    std::lock_guard guard(_segmentLock);
    if (!ensureSegment(size)) {
        return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    auto cookie =
        xcb_shm_get_image(c, drawable, int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()),
                          uint16_t(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, _segment.seg, 0);
    auto* reply = xcb_shm_get_image_reply(c, cookie, &error);
    std::free(error);
    if (reply == nullptr) {
        return std::nullopt;
    }
    // The reply carries no pixels; those are already in the segment.
    std::free(reply);
    _reads += 1;
    _bytes += size;
    return CopyPixels(static_cast<const uint8_t*>(_segment.memory), area.width(), area.height(),
                      area.width() * 4, format);
}

X11ImageResult X11ImageReader::readPlain(xcb_drawable_t drawable, const QRect& area,
                                         QImage::Format format) const {
    xcb_connection_t* c = _x->xcb();
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        &error);
    if (reply == nullptr) {
        X11ImageResult result{{},
                              QStringLiteral("The X server could not read the pixels (error %1).")
                                  .arg(error ? error->error_code : 0)};
        std::free(error);
        return result;
    }
    const int length = xcb_get_image_data_length(reply);
    // The row length is derived from what arrived: 20,000 bytes for 50 rows give 400 per row, just
    // enough for 100 pixels. Anything shorter is rejected, since CopyPixels would read past the
    // data.
    const int stride = length / area.height();
    X11ImageResult result;
    if (stride < area.width() * 4) {
        result.error = QStringLiteral("The X server sent a short image.");
    } else {
        result.image =
            CopyPixels(xcb_get_image_data(reply), area.width(), area.height(), stride, format);
        _reads += 1;
        _bytes += std::size_t(length);
    }
    // Freed only after CopyPixels, because the pixel data lies inside the reply.
    std::free(reply);
    return result;
}

void X11PutImage(const X11Connection& x, xcb_drawable_t drawable, uint8_t depth,
                 const QImage& image) {
    xcb_connection_t* c = x.xcb();
    const std::size_t line = std::size_t(image.width()) * 4;
    // The limit is in 4-byte units; the request's own fields take a little of it.
    const std::size_t limit = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
    // With a limit of 262,076 bytes and 1920 pixels per row (7,680 bytes), 34 rows fit. The
    // minimum of one row keeps the loop below advancing.
    const int rows = std::max(1, int(limit / std::max<std::size_t>(line, 1)));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, drawable, 0, nullptr);
    std::vector<uint8_t> strip;
    for (int top = 0; top < image.height(); top += rows) {
        const int count = std::min(rows, image.height() - top);
        // The last strip may be shorter: 100 rows in strips of 34 go as 34, 34 and 32.
        strip.resize(line * std::size_t(count));
        for (int y = 0; y < count; ++y) {
            std::memcpy(strip.data() + line * std::size_t(y), image.constScanLine(top + y), line);
        }
        // The requests are neither checked nor flushed here, so a caller that needs them sent at
        // once must flush.
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, uint16_t(image.width()),
                      uint16_t(count), 0, int16_t(top), 0, depth, uint32_t(strip.size()),
                      strip.data());
    }
    xcb_free_gc(c, gc);
}
