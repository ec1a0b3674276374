/*
 * Exercises the lazy creation of a source's desktop seed and the parsing of numbers into source
 * kinds. The fixture installs a recording maker, builds a source for display 7 and space 42, and
 * the tests read desktopSeed() and compare the result with the number of maker calls. The maker is
 * static state shared by all sources, so it has to be in place before a read and removed before
 * the variables it captures are gone.
 */
#include "core/OVSource.h"
#include "core/TestDefaults.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

// Installs a seed maker that records its calls, and removes it afterwards.
class DesktopSeedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lambda captures the fixture and reads the answer at call time, so a test can change
        // it between two reads without installing a new maker.
        OVSource::SetDesktopSeedMaker([this](DisplayID display, SpaceID space) {
            ++calls;
            lastDisplay = display;
            lastSpace = space;
            return answer;
        });
    }
    // Also clears a maker that a test installed itself, whose captures point at that test's
    // locals.
    void TearDown() override { OVSource::SetDesktopSeedMaker(nullptr); }

    std::shared_ptr<OVSource> desktopFromGallery() {
        auto source = std::make_shared<OVSource>();
        source->setKind(OVSourceKind::Desktop);
        ShareableDisplay display;
        display.displayID = 7;
        source->setDisplay(display);
        source->setSpace(42);
        source->setLoadsDesktopSeedOnDemand(true);
        return source;
    }

    // Atomic because the two-thread test increments it on a reader thread.
    std::atomic<int> calls = 0;
    DisplayID lastDisplay = 0;
    SpaceID lastSpace = 0;
    std::optional<QVariantMap> answer = QVariantMap{{QStringLiteral("windows"), QVariantList{}}};
};

TEST_F(DesktopSeedTest, galleryDesktopHasNoSeedUntilFirstRead) {
    auto source = desktopFromGallery();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(source->desktopSeed(), answer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastDisplay, 7u);
    EXPECT_EQ(lastSpace, 42u);
    EXPECT_TRUE(source->loadsDesktopSeedOnDemand());
    EXPECT_EQ(source->desktopSeed(), answer);
    EXPECT_EQ(calls, 1);  // made once, then stored
}

// A maker result of nullopt is not stored as a final answer, so each of the two reads calls the
// maker.
TEST_F(DesktopSeedTest, missingSeedIsTriedAgainOnTheNextRead) {
    answer.reset();
    auto source = desktopFromGallery();
    source->setDisplay(std::nullopt);
    EXPECT_EQ(source->desktopSeed(), std::nullopt);
    EXPECT_EQ(lastDisplay, 0u);  // no display: identifier 0
    answer = QVariantMap{{QStringLiteral("late"), true}};
    EXPECT_EQ(source->desktopSeed(), answer);
    EXPECT_EQ(calls, 2);
}

TEST_F(DesktopSeedTest, assigningASeedStopsLoadingOnDemand) {
    auto source = desktopFromGallery();
    const QVariantMap mine{{QStringLiteral("mine"), 1}};
    source->setDesktopSeed(mine);
    EXPECT_FALSE(source->loadsDesktopSeedOnDemand());
    EXPECT_EQ(source->desktopSeed(), mine);
    EXPECT_EQ(calls, 0);

    auto plain = std::make_shared<OVSource>();  // not on demand: never asks the maker
    EXPECT_EQ(plain->desktopSeed(), std::nullopt);
    EXPECT_EQ(calls, 0);
}

TEST_F(DesktopSeedTest, withoutAMakerTheReadYieldsNoneAndKeepsTheFlag) {
    // Drops the maker that SetUp installed, so the read finds nothing to call.
    OVSource::SetDesktopSeedMaker(nullptr);
    auto source = desktopFromGallery();
    EXPECT_EQ(source->desktopSeed(), std::nullopt);
    EXPECT_TRUE(source->loadsDesktopSeedOnDemand());
}

TEST_F(DesktopSeedTest, twoThreadsNeverMakeTheSeedTwice) {
    std::mutex lock;
    std::condition_variable wake;
    bool secondStarted = false;
    std::atomic<int> inside = 0;
    std::atomic<int> mostInside = 0;
    OVSource::SetDesktopSeedMaker([&](DisplayID, SpaceID) -> std::optional<QVariantMap> {
        mostInside = std::max(mostInside.load(), ++inside);
        ++calls;
        {
            // Stay inside until the other reader has started, and a little beyond, so that a
            // reader that does not wait for the record's lock would come in here too.
            std::unique_lock guard(lock);
            // The wait releases the mutex, which lets the second thread set its flag. The time
            // limit keeps a failure from hanging the test.
            wake.wait_for(guard, std::chrono::seconds(20), [&] { return secondStarted; });
            wake.wait_for(guard, std::chrono::milliseconds(100), [&] { return inside > 1; });
        }
        --inside;
        return QVariantMap{{QStringLiteral("made"), true}};
    });
    auto source = desktopFromGallery();
    std::thread first([&] { source->desktopSeed(); });
    // The mutex is released before desktopSeed() is called. Holding it there would deadlock: the
    // maker needs it to finish waiting, and this reader waits for the maker.
    std::thread second([&] {
        {
            std::lock_guard guard(lock);
            secondStarted = true;
        }
        wake.notify_all();
        EXPECT_TRUE(source->desktopSeed().has_value());
    });
    first.join();
    second.join();
    EXPECT_EQ(mostInside, 1);
    EXPECT_EQ(calls, 1);
}

TEST(OVSourceKind, parsesKnownKindsAndNamesUnknownOnes) {
    ScopedTestDefaults defaults;
    for (qint64 kind = 0; kind <= 4; ++kind) {
        const OVSourceKindResult result = ParseSourceKind(kind);
        ASSERT_TRUE(result.kind.has_value()) << kind;
        EXPECT_EQ(static_cast<qint64>(*result.kind), kind);
        EXPECT_TRUE(result.error.isEmpty());
    }
    // One value below the known range and two above it; for 5 the message reads "Unknown source
    // kind 5."
    for (qint64 kind : {qint64(-1), qint64(5), qint64(7)}) {
        const OVSourceKindResult result = ParseSourceKind(kind);
        EXPECT_FALSE(result.kind.has_value()) << kind;
        EXPECT_EQ(result.error, QStringLiteral("Unknown source kind %1.").arg(kind));
    }
}

}  // namespace
