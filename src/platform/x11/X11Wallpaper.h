#pragma once

#include "platform/x11/X11ImageReader.h"

#include <QUrl>
#include <mutex>
#include <optional>

/// The desktop picture of X11: the pixmap a wallpaper setter leaves on the root window
/// (_XROOTPMAP_ID, else ESETROOT_PMAP_ID). Each display's part is written once per picture to a
/// PNG file in a user-only folder, so callers get a file URL as from any desktop picture.
class X11Wallpaper {
  public:
    /// Reads through `connection`; files go to `folder`, created when missing.
    X11Wallpaper(std::shared_ptr<const X11Connection> connection, QString folder);

    /// The picture of the part of the root at `area`; none when no pixmap is set or it cannot be
    /// read.
    std::optional<QUrl> fileFor(const QRect& area);

    /// The default folder: under $XDG_RUNTIME_DIR, else the user's cache folder.
    static QString defaultFolder();

  private:
    std::shared_ptr<const X11Connection> _x;
    X11ImageReader _reader;
    QString _folder;
    std::mutex _lock;  ///< one writer of the folder at a time
};
