#pragma once

#include "platform/x11/X11ImageReader.h"

#include <QRect>
#include <QUrl>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

class SerialQueue;

/// The desktop picture of X11: the pixmap a wallpaper setter leaves on the root window
/// (_XROOTPMAP_ID, else ESETROOT_PMAP_ID). Each display's part is written once per picture to a
/// PNG file in a user-only folder, so callers get a file URL as from any desktop picture.
/// Pictures are read on a queue of their own, never on the caller's thread, and kept until the
/// root's pixmap or its property changes.
class X11Wallpaper {
  public:
    /// Reads through `connection`; files go to `folder`, created when missing.
    X11Wallpaper(std::shared_ptr<const X11Connection> connection, QString folder);
    ~X11Wallpaper();

    /// The picture of the part of the root at `area` for the pixmap set now, when it has been
    /// read; otherwise none, and the picture is read in the background for a later call. None
    /// also when no pixmap is set or it cannot be read. One round trip on a hit.
    std::optional<QUrl> fileFor(const QRect& area);

    /// Marks the pictures read so far as stale: a setter set the root's pixmap property again
    /// (perhaps to a reused pixmap id with other pixels).
    void rootPixmapChanged();

    /// How many pictures have been read from the server so far (for tests).
    int reads() const { return _reads.load(); }

    /// Waits until the reads started so far have finished (for tests).
    void drain();

    /// The default folder: under $XDG_RUNTIME_DIR, else the user's cache folder.
    static QString defaultFolder();

  private:
    /// What one area's picture was read from, and its file once written.
    struct Picture {
        xcb_pixmap_t pixmap = 0;
        std::uint64_t change = 0;
        bool pending = true;
        std::optional<QUrl> url;
    };
    using AreaKey = std::tuple<int, int, int, int>;

    std::optional<QUrl> read(const QRect& area, xcb_pixmap_t pixmap, std::uint64_t change);

    std::shared_ptr<const X11Connection> _x;
    X11ImageReader _reader;  ///< used on `_queue` only
    QString _folder;
    std::shared_ptr<SerialQueue> _queue;
    std::atomic<std::uint64_t> _change{0};
    std::atomic<int> _reads{0};
    std::mutex _lock;  ///< guards `_pictures`
    std::map<AreaKey, Picture> _pictures;
};
