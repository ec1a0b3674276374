#include "platform/wayland/VideoBufferFacts.h"

bool ShowsNewPicture(const VideoBufferFacts& facts) {
    if (facts.chunkSize == 0 || facts.chunkCorrupted || facts.chunkEmpty) {
        return false;  // producers send these when only the cursor or nothing moved
    }
    if (facts.headerCorrupted || facts.headerGap) {
        return false;
    }
    // Damage metadata without a single region says that no pixel changed.
    return !facts.damagedRegions || *facts.damagedRegions > 0;
}
