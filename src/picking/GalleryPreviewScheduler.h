#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <optional>

/// Book-keeping of the gallery's preview captures by preview key: which are in flight, when each
/// was last asked for, and a bounded cache of the images that came back (least recently used
/// goes first). Knows nothing of widgets or capture services.
class GalleryPreviewScheduler {
  public:
    static constexpr int kMaxPending = 2;    ///< captures in flight at once
    static constexpr double kSpacing = 2.0;  ///< seconds between requests per key
    static constexpr int kMaxImages = 48;    ///< images the cache keeps
    static constexpr std::int64_t kMaxCost = 16 * 1024 * 1024;  ///< bytes the cache keeps

    /// True while fewer than kMaxPending captures are in flight.
    bool canStart() const { return _pending.size() < kMaxPending; }
    /// Number of captures in flight.
    int pendingCount() const { return int(_pending.size()); }
    /// True while a capture for the key is in flight.
    bool isPending(const QString& key) const { return _pending.contains(key); }
    /// When the key was last asked for (or last failed); none when never.
    std::optional<double> lastRequest(const QString& key) const;

    /// Of the candidate keys (in card order), the position of the one to capture next: not in
    /// flight, last asked for more than kSpacing seconds before `now`, and the longest ago (never
    /// counts as 0; the first wins a tie). None when no key qualifies or too many are in flight.
    std::optional<qsizetype> choose(const QStringList& candidates, double now) const;
    /// Marks a capture for the key as started now.
    void started(const QString& key, double now);
    /// Marks the key's capture as done; its request time stays, spacing the next one.
    void finished(const QString& key);
    /// Marks the key's capture as done and counts `now` as its last request.
    void failed(const QString& key, double now);

    /// Caches an image under the key at that cost in bytes, evicting the least recently used
    /// images beyond the bounds; an image costlier than the whole cache is not kept.
    void store(const QString& key, const QImage& image, std::int64_t cost);
    /// The cached image of the key (null when none), now counted as most recently used.
    QImage image(const QString& key);
    /// Number of cached images.
    int imageCount() const { return int(_images.size()); }
    /// Sum of the cached images' costs.
    std::int64_t totalCost() const { return _cost; }

    /// Forgets the captures in flight and every cached image; request times stay.
    void clear();

  private:
    struct Entry {
        QString key;
        QImage image;
        std::int64_t cost = 0;
    };
    void remove(const QString& key);

    QSet<QString> _pending;
    QHash<QString, double> _lastRequest;
    std::list<Entry> _images;  ///< most recently used first
    QHash<QString, std::list<Entry>::iterator> _index;
    std::int64_t _cost = 0;
};
