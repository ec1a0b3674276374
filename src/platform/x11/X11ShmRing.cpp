/*
 * Shares a set of memory segments with the X server and reads pictures into them, handing each out
 * as an image over the same memory. A segment is marked held before the server writes to it and
 * becomes free again through the image's cleanup callback. The mutex guards the held flags and the
 * retired state; retire() cuts the server side off early, while held memory stays mapped until its
 * image is released.
 */
#include "platform/x11/X11ShmRing.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

X11ShmRing::X11ShmRing(const X11Connection& connection, QSize size)
    : _x(&connection), _size(size) {}

std::shared_ptr<X11ShmRing> X11ShmRing::make(const X11Connection& connection, QSize size, int count,
                                             QString* error) {
    if (!connection.hasShm()) {
        *error = QStringLiteral("Shared memory with the X server is not available.");
        return nullptr;
    }
    if (size.isEmpty() || count <= 0) {
        *error = QStringLiteral("The stream has no size.");
        return nullptr;
    }
    std::shared_ptr<X11ShmRing> ring(new X11ShmRing(connection, size));
    // Widened before multiplying, so a large picture does not overflow int.
    ring->_bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    xcb_connection_t* c = connection.xcb();
    std::vector<std::pair<int, xcb_void_cookie_t>> attached;
    for (int i = 0; i < count; ++i) {
        int id = shmget(IPC_PRIVATE, ring->_bytes, IPC_CREAT | 0600);
        // Running out of segments is not an error by itself: the ring works with those made so
        // far, and only an empty ring is refused.
        if (id < 0) {
            break;
        }
        void* memory = shmat(id, nullptr, 0);
        if (memory == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            break;
        }
        auto segment = std::make_unique<Segment>();
        segment->memory = static_cast<uint8_t*>(memory);
        segment->seg = xcb_generate_id(c);
        // The attach is checked but not waited for here, so the requests go out together and are
        // answered in the next loop.
        attached.emplace_back(id, xcb_shm_attach_checked(c, segment->seg, uint32_t(id), 0));
        ring->_segments.push_back(std::move(segment));
    }
    bool refused = ring->_segments.empty();
    for (auto [id, cookie] : attached) {
        if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
            refused = true;
            std::free(e);
        }
        // Marked for removal once the server has it: the memory goes away with its last user,
        // even after a crash.
        shmctl(id, IPC_RMID, nullptr);
    }
    if (refused) {
        *error = QStringLiteral("The X server could not share memory with this process.");
        return nullptr;  // the destructor detaches what was attached
    }
    return ring;
}

X11ShmRing::~X11ShmRing() {
    // After retire() the server side is already detached and the connection may be closed, so it
    // must not be used here.
    if (!_retired) {
        for (const auto& segment : _segments) {
            xcb_shm_detach(_x->xcb(), segment->seg);
        }
        xcb_flush(_x->xcb());
    }
    for (const auto& segment : _segments) {
        if (segment->memory != nullptr) {
            shmdt(segment->memory);
        }
    }
}

X11ShmRing::Read X11ShmRing::read(xcb_drawable_t drawable, bool opaque) {
    Segment* free = nullptr;
    {
        std::lock_guard guard(_lock);
        if (_retired) {
            return {{}, false, QStringLiteral("The stream's memory was given up.")};
        }
        for (const auto& segment : _segments) {
            if (!segment->held) {
                free = segment.get();
                break;
            }
        }
        if (free == nullptr) {
            // Having no free segment is reported by the flag alone, with no error text, so the
            // caller can tell it from a failure.
            return {{}, true, {}};
        }
        free->held = true;  // ours while the server writes into it
    }
    // The lock is not held during the round trip; the held flag alone reserves the segment, so
    // images can be released meanwhile.
    xcb_connection_t* c = _x->xcb();
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, 0, 0, uint16_t(_size.width()), uint16_t(_size.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, free->seg, 0),
        &error);
    if (reply == nullptr) {
        Read failed{{},
                    false,
                    QStringLiteral("The X server could not read the picture (error %1).")
                        .arg(error ? error->error_code : 0)};
        std::free(error);
        std::lock_guard guard(_lock);
        free->held = false;
        return failed;
    }
    std::free(reply);
    if (opaque) {
        auto* pixel = reinterpret_cast<uint32_t*>(free->memory);
        for (std::size_t i = 0, n = _bytes / 4; i < n; ++i) {
            pixel[i] |= 0xFF000000u;
        }
    }
    // Set only after a successful read: the image now keeps the ring alive, and releaseImage
    // breaks this cycle.
    free->keepAlive = shared_from_this();
    return {QImage(free->memory, _size.width(), _size.height(), _size.width() * 4,
                   QImage::Format_ARGB32_Premultiplied, &X11ShmRing::releaseImage, free),
            false,
            {}};
}

void X11ShmRing::retire() {
    std::lock_guard guard(_lock);
    if (_retired) {
        return;
    }
    _retired = true;
    for (const auto& segment : _segments) {
        xcb_shm_detach(_x->xcb(), segment->seg);
        // Held memory is still being read through an image, so release() unmaps it later. The null
        // pointer tells the destructor that this segment is already unmapped.
        if (!segment->held) {
            shmdt(segment->memory);
            segment->memory = nullptr;
        }
    }
    xcb_flush(_x->xcb());
}

int X11ShmRing::heldCount() const {
    std::lock_guard guard(_lock);
    int held = 0;
    for (const auto& segment : _segments) {
        held += segment->held;
    }
    return held;
}

void X11ShmRing::releaseImage(void* info) {
    auto* segment = static_cast<Segment*>(info);
    // The image may hold the ring's last reference: keep it until this release is done.
    std::shared_ptr<X11ShmRing> ring = std::move(segment->keepAlive);
    ring->release(*segment);
}

void X11ShmRing::release(Segment& segment) {
    std::lock_guard guard(_lock);
    segment.held = false;
    // The first release after retirement unmaps the memory, as no further read will use it.
    if (_retired && segment.memory != nullptr) {
        shmdt(segment.memory);
        segment.memory = nullptr;
    }
}
