#include "platform/wayland/ImagePool.h"

QImage ImagePool::acquire() {
    for (auto it = _images.begin(); it != _images.end(); ++it) {
        // Only the pool holds it: writing into it cannot change a picture someone shows.
        if (it->isDetached()) {
            QImage image = std::move(*it);
            _images.erase(it);
            return image;
        }
    }
    return QImage(_size, QImage::Format_ARGB32_Premultiplied);
}

void ImagePool::recycle(const QImage& image) {
    if (image.size() != _size || image.format() != QImage::Format_ARGB32_Premultiplied) {
        return;  // made before the size changed
    }
    if (int(_images.size()) >= _capacity) {
        _images.erase(_images.begin());  // the oldest is most likely still held
    }
    _images.push_back(image);
}
