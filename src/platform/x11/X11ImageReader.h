#pragma once

#include "platform/x11/X11Connection.h"

#include <xcb/shm.h>

#include <QImage>
#include <QRect>

#include <atomic>
#include <mutex>

/// An image read from the server, or why it could not be read.
struct X11ImageResult {
    QImage image;  ///< Format_ARGB32_Premultiplied; null on failure
    QString error;
};

/// Reads pixels of a drawable: through MIT-SHM where available, else with GetImage.
class X11ImageReader {
  public:
    /// Reads through `connection`.
    explicit X11ImageReader(std::shared_ptr<const X11Connection> connection);
    /// Detaches the shared segment kept between reads.
    ~X11ImageReader();
    X11ImageReader(const X11ImageReader&) = delete;
    X11ImageReader& operator=(const X11ImageReader&) = delete;

    /// Reads `area` of a drawable of the given depth.
    X11ImageResult read(xcb_drawable_t drawable, const QRect& area, uint8_t depth) const;

    /// Number of reads that moved pixels from the server so far.
    uint64_t readCount() const { return _reads; }
    /// Pixel bytes moved from the server so far.
    uint64_t bytesRead() const { return _bytes; }

  private:
    /// One shared segment, kept and grown so that frequent reads skip the attach round trips.
    struct Segment {
        void* memory = nullptr;
        xcb_shm_seg_t seg = 0;
        std::size_t size = 0;
    };
    bool ensureSegment(std::size_t size) const;
    void dropSegment() const;

    std::optional<QImage> readShared(xcb_drawable_t drawable, const QRect& area,
                                     QImage::Format format) const;
    X11ImageResult readPlain(xcb_drawable_t drawable, const QRect& area,
                             QImage::Format format) const;

    std::shared_ptr<const X11Connection> _x;
    mutable std::mutex _segmentLock;  ///< reads may come from several threads
    mutable Segment _segment;
    mutable std::atomic<uint64_t> _reads{0};
    mutable std::atomic<uint64_t> _bytes{0};
};

/// Writes a Format_RGB32 or Format_ARGB32_Premultiplied image into a drawable of depth 24 or 32
/// at (0, 0), in strips that fit the server's request limit.
void X11PutImage(const X11Connection& x, xcb_drawable_t drawable, uint8_t depth,
                 const QImage& image);
