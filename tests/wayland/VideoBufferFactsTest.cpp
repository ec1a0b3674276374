/*
 * Checks the rule that decides whether a video buffer brings a new picture, from plain facts about
 * it and without a running stream. A table starts from one good buffer and spoils or adds a single
 * fact in each further row, so a failing row points at the fact that was misjudged.
 */
#include "platform/wayland/VideoBufferFacts.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowsNewPicture, onlyAFullChunkWithDamageOrWithoutDamageMetadataIsANewPicture) {
    struct Case {
        const char* what;
        VideoBufferFacts facts;
        bool expected;
    };
    const VideoBufferFacts full{.chunkSize = 64};
    // Works on a copy of the good buffer, so no change leaks into the next row.
    auto with = [full](auto change) {
        VideoBufferFacts f = full;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"full chunk, no metadata", full, true},
        {"zero size", with([](auto& f) { f.chunkSize = 0; }), false},
        {"chunk corrupted", with([](auto& f) { f.chunkCorrupted = true; }), false},
        {"chunk empty", with([](auto& f) { f.chunkEmpty = true; }), false},
        {"header corrupted", with([](auto& f) { f.headerCorrupted = true; }), false},
        {"header gap", with([](auto& f) { f.headerGap = true; }), false},
        {"damage metadata without regions", with([](auto& f) { f.damagedRegions = 0; }), false},
        {"one damaged region", with([](auto& f) { f.damagedRegions = 1; }), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowsNewPicture(c.facts), c.expected) << c.what;
    }
}

}  // namespace
