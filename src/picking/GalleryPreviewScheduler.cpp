/*
 * Decides which preview to capture next and caches the results. A key goes from choose to started,
 * then to finished or failed, which frees its slot; store is a separate step. The image list holds
 * the order of use while the index finds entries in it, so both and the cost total must change
 * together.
 */
#include "picking/GalleryPreviewScheduler.h"

std::optional<double> GalleryPreviewScheduler::lastRequest(const QString& key) const {
    const auto found = _lastRequest.constFind(key);
    if (found == _lastRequest.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<qsizetype> GalleryPreviewScheduler::choose(const QStringList& candidates,
                                                         double now) const {
    if (!canStart()) {
        return std::nullopt;
    }
    std::optional<qsizetype> best;
    double bestTime = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString& key = candidates[i];
        if (_pending.contains(key)) {
            continue;
        }
        // A key without a request counts as 0, so it qualifies only once `now` is greater than
        // kSpacing.
        const double last = _lastRequest.value(key, 0.0);
        if (last >= now - kSpacing) {
            continue;
        }
        if (!best || last < bestTime) {
            best = i;
            bestTime = last;
        }
    }
    return best;
}

void GalleryPreviewScheduler::started(const QString& key, double now) {
    _pending.insert(key);
    _lastRequest.insert(key, now);
}

void GalleryPreviewScheduler::finished(const QString& key) {
    _pending.remove(key);
}

void GalleryPreviewScheduler::failed(const QString& key, double now) {
    _pending.remove(key);
    _lastRequest.insert(key, now);
}

void GalleryPreviewScheduler::store(const QString& key, const QImage& image, std::int64_t cost) {
    // Removing first keeps the old cost from counting twice; it also drops the old image when the
    // new one is refused.
    remove(key);
    if (image.isNull() || cost > kMaxCost) {
        return;
    }
    _images.push_front(Entry{key, image, cost});
    _index.insert(key, _images.begin());
    _cost += cost;
    while (int(_images.size()) > kMaxImages || _cost > kMaxCost) {
        remove(_images.back().key);
    }
}

QImage GalleryPreviewScheduler::image(const QString& key) {
    const auto found = _index.constFind(key);
    if (found == _index.constEnd()) {
        return QImage();
    }
    // Splicing moves the node without invalidating its iterator, so the index stays correct.
    _images.splice(_images.begin(), _images, *found);
    return _images.front().image;
}

void GalleryPreviewScheduler::clear() {
    _pending.clear();
    _images.clear();
    _index.clear();
    _cost = 0;
}

void GalleryPreviewScheduler::remove(const QString& key) {
    const auto found = _index.constFind(key);
    if (found == _index.constEnd()) {
        return;
    }
    _cost -= (*found)->cost;
    // In store's eviction `key` refers to this very entry, so it must not be read after the erase;
    // the index is cleared through `found` instead.
    _images.erase(*found);
    _index.erase(found);
}
