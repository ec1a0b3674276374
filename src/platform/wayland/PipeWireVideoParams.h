#pragma once

#include "platform/wayland/VideoFrameScaler.h"

#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <optional>
#include <vector>

/// Most damaged regions a buffer's damage metadata holds.
constexpr int kMaxDamageRegions = 16;

/// The formats a screen-cast consumer takes, cheapest to turn into premultiplied ARGB32 first.
std::vector<const spa_pod*> BuildVideoFormatOffer(spa_pod_builder* builder);

/// What the consumer asks of the buffers once the format is fixed: shared memory (or a DMA-BUF
/// it can map), and the header, damage and crop metadata.
std::vector<const spa_pod*> BuildVideoBufferParams(spa_pod_builder* builder);

/// The pixel layout of a negotiated raw video format; none for formats the consumer never offers.
std::optional<RawVideoFormat> RawVideoFormatOf(spa_video_format format);
