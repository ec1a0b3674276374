#pragma once

#include "platform/x11/X11Connection.h"

#include <xcb/shm.h>
#include <QImage>

#include <mutex>

/// A fixed ring of MIT-SHM segments of one picture size that frames are read into. Each frame is
/// a QImage wrapping a segment without a copy; the segment returns to the ring when the last
/// holder of that image lets go. Reads run on one thread; releases may come from any thread.
class X11ShmRing : public std::enable_shared_from_this<X11ShmRing> {
  public:
    /// Outcome of a read.
    struct Read {
        QImage image;          ///< null when nothing was read
        bool allHeld = false;  ///< every segment is still held: skip this frame
        QString error;         ///< the server refused the read
    };

    /// Makes `count` segments of `size` pixels (4 bytes each) attached through `connection`;
    /// none with `error` set when shared memory is not available. The ring must be retired
    /// before the connection closes; images it handed out may outlive both.
    static std::shared_ptr<X11ShmRing> make(const X11Connection& connection, QSize size, int count,
                                            QString* error);
    ~X11ShmRing();

    X11ShmRing(const X11ShmRing&) = delete;
    X11ShmRing& operator=(const X11ShmRing&) = delete;

    /// The picture size of every segment.
    QSize size() const { return _size; }
    /// Reads the whole of a 32-bit-per-pixel drawable of the ring's size into a free segment.
    /// `opaque`: the drawable has no alpha, so the alpha bytes are set to 0xFF.
    Read read(xcb_drawable_t drawable, bool opaque);
    /// Detaches every segment from the server; held segments stay readable until let go.
    void retire();
    /// Number of segments now held by images (for tests and diagnostics).
    int heldCount() const;

  private:
    struct Segment {
        uint8_t* memory = nullptr;
        xcb_shm_seg_t seg = 0;
        bool held = false;
        std::shared_ptr<X11ShmRing> keepAlive;  ///< set while an image holds the segment
    };

    X11ShmRing(const X11Connection& connection, QSize size);
    static void releaseImage(void* info);
    void release(Segment& segment);

    const X11Connection* _x;  ///< not held: a kept frame must not keep a connection open
    QSize _size;
    std::size_t _bytes = 0;
    mutable std::mutex _lock;
    std::vector<std::unique_ptr<Segment>> _segments;
    bool _retired = false;
};
