#pragma once

#include "platform/ContentFilter.h"
#include "platform/PlatformError.h"
#include "platform/x11/X11StreamCanvas.h"

#include <QRectF>

/// What a stream shows, composed on the server into its canvas. Runs on the stream's thread only,
/// over the stream's own connection, whose events it is handed.
class X11StreamContent {
  public:
    /// What an event meant for the stream.
    enum class Change {
        None,   ///< nothing to show anew
        Dirty,  ///< the picture changed: a new frame is due
        Gone,   ///< the source went away: the stream stops with `goneError()`
    };

    virtual ~X11StreamContent() = default;
    /// Sets up redirects, pictures and event selection; an error when nothing can be shown.
    virtual MaybeError open() = 0;
    /// Interprets one event (or error) read on the stream's connection.
    virtual Change handle(const xcb_generic_event_t& event) = 0;
    /// The source's own size in pixels, for a configuration that names none.
    virtual QSize naturalSize() const = 0;
    /// True when there is something live to show; false while the source is hidden.
    virtual bool showing() const = 0;
    /// Empties the damage seen so far and composes the current picture into the canvas; false
    /// when there is nothing to compose.
    virtual bool compose(X11ComposeTarget& canvas) = 0;
    /// Shows another filter from the next frame; an error when this content cannot.
    virtual MaybeError setFilter(const ContentFilter& filter) = 0;
    /// The error the stream stops with after `Change::Gone`.
    virtual PlatformError goneError() const = 0;
    /// True when the picture never has alpha (a 24-bit window), so that a 24-bit canvas serves.
    virtual bool opaque() const { return false; }
    /// Composes only this part of the source (unit coordinates) from the next frame, as if it
    /// were the whole source: its edges never sample what lies beyond them.
    void setSourceRect(const QRectF& unit) { _sourceRect = unit; }

  protected:
    /// The part of the source to compose, in pixels of a source of `size`; the whole source
    /// when the part is empty or the whole.
    QRect sourcePixels(QSize size) const {
        const QRect whole(QPoint(0, 0), size);
        if (_sourceRect.isEmpty() || _sourceRect == QRectF(0, 0, 1, 1)) {
            return whole;
        }
        const QRectF scaled(_sourceRect.x() * size.width(), _sourceRect.y() * size.height(),
                            _sourceRect.width() * size.width(),
                            _sourceRect.height() * size.height());
        const QRect part = scaled.toAlignedRect() & whole;
        return part.isEmpty() ? whole : part;
    }

  private:
    QRectF _sourceRect{0, 0, 1, 1};
};
