#include "platform/wayland/VideoFrameScaler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Rows are summed first, in 16-bit lanes: each source byte, shifted up by 8, times a 16-bit
// weight, keeps the high half of the product (one SSE2 instruction for eight bytes), so a column
// sum is the channel in units of 1/256 and never passes 255 * 256.
constexpr int kRowWeightBits = 16;
constexpr int kColumnWeightBits = 14;
constexpr int kColumnFraction = 8;
constexpr int kLargestSide = 1 << 14;

/// The source pixels one destination pixel takes along one axis, with fixed-point weights.
struct AxisTaps {
    std::vector<int> first;  ///< per destination pixel: first source index
    std::vector<int> count;  ///< per destination pixel: how many source pixels
    std::vector<int> start;  ///< per destination pixel: index of its first weight
    std::vector<std::uint32_t> weights;
};

AxisTaps MakeTaps(int sourceStart, int sourceLength, int destinationLength, int weightBits) {
    const std::uint32_t one = 1u << weightBits;
    AxisTaps taps;
    taps.first.resize(destinationLength);
    taps.count.resize(destinationLength);
    taps.start.resize(destinationLength);
    const double scale = double(sourceLength) / double(destinationLength);
    std::vector<double> raw;
    for (int i = 0; i < destinationLength; ++i) {
        raw.clear();
        int first = 0;
        if (scale > 1.0) {
            // Shrinking: each source pixel counts by how much of it the destination pixel covers.
            const double from = i * scale;
            const double to = std::min(double(sourceLength), (i + 1) * scale);
            first = int(std::floor(from));
            for (int s = first; s < sourceLength && s < to; ++s) {
                raw.push_back(std::min(to, double(s + 1)) - std::max(from, double(s)));
            }
        } else {
            const double centre = (i + 0.5) * scale - 0.5;
            const int left = int(std::floor(centre));
            const double fraction = centre - left;
            first = std::clamp(left, 0, sourceLength - 1);
            const int right = std::clamp(left + 1, 0, sourceLength - 1);
            if (right == first) {
                raw.push_back(1.0);
            } else {
                raw.push_back(1.0 - fraction);
                raw.push_back(fraction);
            }
        }
        double total = 0;
        for (double w : raw) {
            total += w;
        }
        taps.first[i] = sourceStart + first;
        taps.count[i] = int(raw.size());
        taps.start[i] = int(taps.weights.size());
        // Integer weights that sum to exactly one, so flat colours come out unchanged.
        std::uint32_t given = 0;
        for (double w : raw) {
            const auto fixed = std::uint32_t(std::lround(w / total * one));
            taps.weights.push_back(fixed);
            given += fixed;
        }
        std::size_t largest = std::size_t(taps.start[i]);
        for (std::size_t k = largest; k < taps.weights.size(); ++k) {
            if (taps.weights[k] > taps.weights[largest]) {
                largest = k;
            }
        }
        taps.weights[largest] += one - given;
        // A lone full weight must still fit the lanes: 1 - 2^-bits is as good.
        taps.weights[largest] = std::min(taps.weights[largest], one - 1);
    }
    return taps;
}

/// Channel offsets of blue, green and red within a source pixel.
struct ByteOrder {
    int blue, green, red;
    bool alpha;
};

ByteOrder OrderOf(RawVideoFormat format) {
    switch (format) {
        case RawVideoFormat::BGRx:
            return {0, 1, 2, false};
        case RawVideoFormat::BGRA:
            return {0, 1, 2, true};
        case RawVideoFormat::RGBx:
            return {2, 1, 0, false};
        case RawVideoFormat::RGBA:
            return {2, 1, 0, true};
    }
    return {0, 1, 2, false};
}

inline std::uint32_t Premultiply(std::uint32_t channel, std::uint32_t alpha) {
    const std::uint32_t t = channel * alpha + 128;
    return (t + (t >> 8)) >> 8;  // channel * alpha / 255, rounded
}

/// The taps of one axis, kept while the sizes and the crop stay the same (every frame of a
/// stream), so they are worked out once rather than per frame.
struct CachedTaps {
    int start = -1, length = 0, destination = 0;
    AxisTaps taps;

    const AxisTaps& get(int sourceStart, int sourceLength, int destinationLength, int bits) {
        if (sourceStart != start || sourceLength != length || destinationLength != destination) {
            taps = MakeTaps(sourceStart, sourceLength, destinationLength, bits);
            start = sourceStart;
            length = sourceLength;
            destination = destinationLength;
        }
        return taps;
    }
};

/// Copies a row of straight-alpha pixels premultiplied, so that averaging weighs by coverage.
void PremultiplyRow(const std::uint8_t* row, int pixels, ByteOrder order, std::uint8_t* out) {
    for (int x = 0; x < pixels; ++x, row += 4, out += 4) {
        const std::uint32_t alpha = row[3];
        out[order.blue] = std::uint8_t(Premultiply(row[order.blue], alpha));
        out[order.green] = std::uint8_t(Premultiply(row[order.green], alpha));
        out[order.red] = std::uint8_t(Premultiply(row[order.red], alpha));
        out[3] = std::uint8_t(alpha);
    }
}

// Plain loops over every byte of the row, so the compiler vectorises them (no channel order,
// no per-pixel branch): the vertical pass is where every source byte is read.
void SetColumns(const std::uint8_t* row, std::size_t bytes, std::uint16_t weight,
                std::uint16_t* __restrict columns) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint16_t value = std::uint16_t(row[i]) << 8;
        columns[i] = std::uint16_t((std::uint32_t(value) * weight) >> 16);
    }
}

void AddColumns(const std::uint8_t* row, std::size_t bytes, std::uint16_t weight,
                std::uint16_t* __restrict columns) {
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint16_t value = std::uint16_t(row[i]) << 8;
        columns[i] += std::uint16_t((std::uint32_t(value) * weight) >> 16);
    }
}

/// Filters the column sums of one destination row horizontally into `out` (B G R A in memory).
/// `rows` is how many source rows went into each column sum: each dropped under one unit, so
/// half a unit per row is given back before rounding.
void FilterColumns(const std::uint16_t* columns, const AxisTaps& taps, int rows, ByteOrder order,
                   std::uint8_t* out) {
    const int width = int(taps.first.size());
    constexpr int shift = kColumnWeightBits + kColumnFraction;
    const std::uint32_t bias =
        (1u << (shift - 1)) + (std::uint32_t(rows) << (kColumnWeightBits - 1));
    for (int x = 0; x < width; ++x, out += 4) {
        const std::uint16_t* p = columns + std::size_t(taps.first[x]) * 4;
        const std::uint32_t* w = taps.weights.data() + taps.start[x];
        std::uint32_t sum[4] = {bias, bias, bias, bias};
        for (int k = 0; k < taps.count[x]; ++k, p += 4) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += std::uint32_t(p[c]) * w[k];
            }
        }
        out[0] = std::uint8_t(std::min<std::uint32_t>(255, sum[order.blue] >> shift));
        out[1] = std::uint8_t(std::min<std::uint32_t>(255, sum[order.green] >> shift));
        out[2] = std::uint8_t(std::min<std::uint32_t>(255, sum[order.red] >> shift));
        out[3] = order.alpha ? std::uint8_t(std::min<std::uint32_t>(255, sum[3] >> shift)) : 255;
    }
}

}  // namespace

/// What a scaler keeps from frame to frame: the taps of both axes and the row buffers.
struct VideoFrameScaler::Kept {
    CachedTaps columnCache, rowCache;
    std::vector<std::uint16_t> columns;
    std::vector<std::uint8_t> premultiplied;
};

VideoFrameScaler::VideoFrameScaler() : _kept(std::make_unique<Kept>()) {}

VideoFrameScaler::~VideoFrameScaler() = default;

std::optional<QString> ScaleVideoFrame(const VideoFrameView& source, QImage& destination) {
    VideoFrameScaler scaler;
    return scaler.scale(source, destination);
}

std::optional<QString> VideoFrameScaler::scale(const VideoFrameView& source, QImage& destination) {
    if (destination.isNull() || destination.format() != QImage::Format_ARGB32_Premultiplied) {
        return QStringLiteral("The destination is not a premultiplied ARGB32 picture.");
    }
    const int width = source.size.width();
    const int height = source.size.height();
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) {
        return QStringLiteral("The picture size %1x%2 is not usable.").arg(width).arg(height);
    }
    if (source.memory == nullptr) {
        return QStringLiteral("The picture has no memory.");
    }
    const std::int64_t rowBytes = std::int64_t(width) * 4;
    const auto available = std::int64_t(std::min<std::size_t>(source.memorySize, INT64_MAX / 2));
    // Checked step by step so that no product can overflow before it is compared.
    if (source.stride < rowBytes || source.stride > available ||
        source.offset > std::size_t(available) ||
        std::int64_t(source.offset) + source.stride * (height - 1) + rowBytes > available) {
        return QStringLiteral("The picture's stride %1 and offset %2 do not fit its %3 bytes.")
            .arg(source.stride)
            .arg(source.offset)
            .arg(source.memorySize);
    }
    const QRect whole(0, 0, width, height);
    const QRect crop = source.crop.isEmpty() ? whole : source.crop;
    if (!whole.contains(crop)) {
        return QStringLiteral("The crop lies outside the picture.");
    }

    // A stream scales frame after frame at the same sizes: the taps are worked out once.
    CachedTaps& columnCache = _kept->columnCache;
    CachedTaps& rowCache = _kept->rowCache;
    std::vector<std::uint16_t>& columns = _kept->columns;
    std::vector<std::uint8_t>& premultiplied = _kept->premultiplied;
    const AxisTaps& horizontal = columnCache.get(0, crop.width(), destination.width(),
                                                 kColumnWeightBits);  // relative to the crop
    const AxisTaps& vertical =
        rowCache.get(crop.y(), crop.height(), destination.height(), kRowWeightBits);
    const ByteOrder order = OrderOf(source.format);
    const std::size_t cropBytes = std::size_t(crop.width()) * 4;
    columns.resize(cropBytes);
    if (order.alpha) {
        premultiplied.resize(cropBytes);
    }
    const std::uint8_t* first = source.memory + source.offset + std::size_t(crop.x()) * 4;
    for (int y = 0; y < destination.height(); ++y) {
        const std::uint32_t* w = vertical.weights.data() + vertical.start[y];
        for (int k = 0; k < vertical.count[y]; ++k) {
            const std::uint8_t* row = first + std::int64_t(vertical.first[y] + k) * source.stride;
            if (order.alpha) {
                PremultiplyRow(row, crop.width(), order, premultiplied.data());
                row = premultiplied.data();
            }
            (k == 0 ? SetColumns : AddColumns)(row, cropBytes, std::uint16_t(w[k]), columns.data());
        }
        FilterColumns(columns.data(), horizontal, vertical.count[y], order,
                      destination.scanLine(y));
    }
    return std::nullopt;
}
