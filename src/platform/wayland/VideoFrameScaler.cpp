#include "platform/wayland/VideoFrameScaler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kWeightBits = 14;
constexpr std::uint32_t kWeightOne = 1u << kWeightBits;
// Horizontal sums keep 8 bits below the channel value so the vertical sum still fits 32 bits.
constexpr int kRowShift = kWeightBits - 8;
constexpr int kLargestSide = 1 << 14;

/// The source pixels one destination pixel takes along one axis, with fixed-point weights.
struct AxisTaps {
    std::vector<int> first;  ///< per destination pixel: first source index
    std::vector<int> count;  ///< per destination pixel: how many source pixels
    std::vector<int> start;  ///< per destination pixel: index of its first weight
    std::vector<std::uint32_t> weights;
};

AxisTaps MakeTaps(int sourceStart, int sourceLength, int destinationLength) {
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
            const auto fixed = std::uint32_t(std::lround(w / total * kWeightOne));
            taps.weights.push_back(fixed);
            given += fixed;
        }
        std::size_t largest = std::size_t(taps.start[i]);
        for (std::size_t k = largest; k < taps.weights.size(); ++k) {
            if (taps.weights[k] > taps.weights[largest]) {
                largest = k;
            }
        }
        taps.weights[largest] += kWeightOne - given;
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

/// Filters one source row horizontally into `out` (four sums per destination pixel, B G R A).
void FilterRow(const std::uint8_t* row, const AxisTaps& taps, ByteOrder order, std::uint32_t* out) {
    const int width = int(taps.first.size());
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = row + std::size_t(taps.first[x]) * 4;
        const std::uint32_t* w = taps.weights.data() + taps.start[x];
        std::uint32_t b = 0, g = 0, r = 0, a = 0;
        for (int k = 0; k < taps.count[x]; ++k, p += 4) {
            const std::uint32_t weight = w[k];
            if (order.alpha) {
                const std::uint32_t alpha = p[3];
                b += Premultiply(p[order.blue], alpha) * weight;
                g += Premultiply(p[order.green], alpha) * weight;
                r += Premultiply(p[order.red], alpha) * weight;
                a += alpha * weight;
            } else {
                b += p[order.blue] * weight;
                g += p[order.green] * weight;
                r += p[order.red] * weight;
            }
        }
        constexpr std::uint32_t half = 1u << (kRowShift - 1);
        out[4 * x + 0] = (b + half) >> kRowShift;
        out[4 * x + 1] = (g + half) >> kRowShift;
        out[4 * x + 2] = (r + half) >> kRowShift;
        out[4 * x + 3] = order.alpha ? (a + half) >> kRowShift : 255u << 8;
    }
}

}  // namespace

std::optional<QString> ScaleVideoFrame(const VideoFrameView& source, QImage& destination) {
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

    const AxisTaps columns = MakeTaps(crop.x(), crop.width(), destination.width());
    const AxisTaps rows = MakeTaps(crop.y(), crop.height(), destination.height());
    const ByteOrder order = OrderOf(source.format);
    const int outWidth = destination.width();
    std::vector<std::uint32_t> filtered(std::size_t(outWidth) * 4);
    std::vector<std::uint32_t> sum(std::size_t(outWidth) * 4);
    const std::uint8_t* first = source.memory + source.offset;
    for (int y = 0; y < destination.height(); ++y) {
        std::fill(sum.begin(), sum.end(), 0u);
        const std::uint32_t* w = rows.weights.data() + rows.start[y];
        for (int k = 0; k < rows.count[y]; ++k) {
            const std::uint8_t* row = first + std::int64_t(rows.first[y] + k) * source.stride;
            FilterRow(row, columns, order, filtered.data());
            for (std::size_t i = 0; i < sum.size(); ++i) {
                sum[i] += filtered[i] * w[k];
            }
        }
        auto* out = reinterpret_cast<std::uint8_t*>(destination.scanLine(y));
        constexpr int shift = kWeightBits + 8;
        constexpr std::uint32_t half = 1u << (shift - 1);
        for (std::size_t i = 0; i < sum.size(); ++i) {
            out[i] = std::uint8_t(std::min<std::uint32_t>(255, (sum[i] + half) >> shift));
        }
    }
    return std::nullopt;
}
