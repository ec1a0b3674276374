#pragma once

#include <cstdint>
#include <optional>

/// What a received video buffer says about itself, read from its chunk and its metadata.
struct VideoBufferFacts {
    std::uint32_t chunkSize = 0;
    bool chunkCorrupted = false;   ///< the chunk is flagged corrupted
    bool chunkEmpty = false;       ///< the chunk is flagged empty (only metadata changed)
    bool headerCorrupted = false;  ///< the header metadata is flagged corrupted
    bool headerGap = false;        ///< the header metadata marks a gap: nothing new
    /// Damaged regions before the end marker; none: the buffer carries no damage metadata.
    std::optional<int> damagedRegions;
};

/// True when the buffer holds a picture that differs from the one before it.
bool ShowsNewPicture(const VideoBufferFacts& facts);
