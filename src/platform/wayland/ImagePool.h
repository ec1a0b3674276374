#pragma once

#include <QImage>
#include <vector>

/// A few reused pictures of one size: a picture comes back to the pool once nobody else holds
/// a copy of it, so steady streaming allocates nothing.
class ImagePool {
  public:
    /// A pool of premultiplied ARGB32 pictures of `size`, keeping at most `capacity`.
    ImagePool(QSize size, int capacity) : _size(size), _capacity(capacity) {}

    /// The size of the pictures handed out.
    QSize size() const { return _size; }
    /// A picture nobody else holds, to write into; a new one when every kept one is in use.
    QImage acquire();
    /// Keeps `image` (a written picture, possibly handed out) for reuse once it is free again.
    void recycle(const QImage& image);

  private:
    QSize _size;
    int _capacity;
    std::vector<QImage> _images;
};
