// The float registry: opening, change reports, commands by sender, all floats at once.

#include "floats/FloatRegistry.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A float that records what it was told and reports changes as a real one does.
class FakeFloat : public FloatHandle {
  public:
    // Counts each call but reports only a real change from hidden to shown, so showing a visible
    // float does not set off the change callback.
    void show() override {
        const bool was = _hidden;
        _hidden = false;
        ++shows;
        if (was) {
            report();
        }
    }
    // Hiding a closed or already hidden float is silent, which keeps the redraw counts in the
    // tests exact.
    void hide() override {
        if (_closed || _hidden) {
            return;
        }
        _hidden = true;
        report();
    }
    // The flag is set before the report, so the callback already sees closed() as true. The early
    // return makes a second close silent.
    void close() override {
        if (_closed) {
            return;
        }
        _closed = true;
        report();
    }
    void togglePause() override {
        paused = !paused;
        report();
    }
    bool hidden() const override { return _hidden; }
    bool closed() const override { return _closed; }
    bool visibleOnActiveDesktop() const override { return !_hidden; }
    void makeKey() override { ++keyed; }
    bool clickThrough() const override { return _clickThrough; }
    // Reports only when the value changes, so a command that sets every float alike raises reports
    // just from those that differed.
    void setClickThrough(bool through) override {
        if (through != _clickThrough) {
            _clickThrough = through;
            report();
        }
    }
    void setOnChange(std::function<void()> onChange) override { _onChange = std::move(onChange); }

    int shows = 0;
    int keyed = 0;
    bool paused = false;

  private:
    // Calls a copy of the callback. The receiver may replace or clear the callback through
    // setOnChange while it runs, and assigning to a std::function destroys the target it holds,
    // which would then still be executing.
    void report() {
        if (_onChange) {
            auto call = _onChange;
            call();
        }
    }
    // Starts hidden, so the first show() counts as a change.
    bool _hidden = true;
    bool _closed = false;
    bool _clickThrough = false;
    std::function<void()> _onChange;
};

class FloatRegistryTest : public ::testing::Test {
  protected:
    // The hooks are positional, so their order must match the fields of FloatRegistry::Hooks. They
    // capture the fixture and read its fields when called, which lets a test flip mainVisible or
    // onFloatsPage halfway through.
    FloatRegistryTest()
        : registry(FloatRegistry::Hooks{
              [this] { return mainVisible; },
              [this] { return onFloatsPage; },
              [this] { ++redraws; },
              [this](const OVHistoryEntry& entry) {
                  // An entry counts as open once the recording hook below has stored its id.
                  // Closing a float does not take the id out again.
                  return openEntries.count(entry.value(kHistoryID).toString()) > 0;
              },
              [this](const std::shared_ptr<FloatHandle>&,
                     const std::optional<OVHistoryEntry>& entry) {
                  if (entry) {
                      openEntries.insert(entry->value(kHistoryID).toString());
                  }
                  ++recorded;
              },
              [this](const std::shared_ptr<FloatHandle>&) { ++closedRecorded; },
              [this] { returnToLibrary = false; },
              [this](const std::shared_ptr<FloatHandle>&) { ++changesRecorded; },
          }) {}

    // Opens through the registry with a factory that notes the cascade number it is given. The
    // result is null when the registry never calls the factory, which is how a test sees a refused
    // open.
    std::shared_ptr<FakeFloat> open(std::optional<OVHistoryEntry> entry = std::nullopt) {
        std::shared_ptr<FakeFloat> made;
        registry.openSource(
            [&](unsigned long long offset) {
                offsets.push_back(offset);
                made = std::make_shared<FakeFloat>();
                return made;
            },
            entry);
        return made;
    }

    bool mainVisible = true;
    bool onFloatsPage = true;
    bool returnToLibrary = true;
    int redraws = 0, recorded = 0, closedRecorded = 0, changesRecorded = 0;
    std::set<QString> openEntries;
    std::vector<unsigned long long> offsets;
    // Declared last so that it is built after the fields its hooks refer to, and destroyed before
    // them.
    FloatRegistry registry;
};

TEST_F(FloatRegistryTest, openingShowsRecordsAndCascades) {
    auto a = open();
    auto b = open();
    auto c = open();
    auto d = open();
    EXPECT_EQ(offsets, (std::vector<unsigned long long>{0, 1, 2, 3}))
        << "the fourth shifts 3 steps";
    EXPECT_EQ(registry.floats().size(), 4u);
    EXPECT_FALSE(d->hidden());
    EXPECT_EQ(d->keyed, 1);
    EXPECT_EQ(recorded, 4);
    EXPECT_FALSE(returnToLibrary);
    EXPECT_EQ(redraws, 4);
}

// The first open stores id 42 through the recording hook; the second finds it there and returns
// before a float is made.
TEST_F(FloatRegistryTest, anEntryThatIsOpenIsNotOpenedTwice) {
    const OVHistoryEntry entry{{kHistoryID, QStringLiteral("42")}};
    ASSERT_TRUE(open(entry));
    EXPECT_FALSE(open(entry)) << "restoring an open entry opens nothing";
    EXPECT_EQ(registry.floats().size(), 1u);
}

TEST_F(FloatRegistryTest, closingFromTheFloatLeavesTheListOnce) {
    auto a = open();
    auto b = open();
    // Opening redraws too, so the count is reset to measure the close alone.
    redraws = 0;
    a->close();
    EXPECT_EQ(registry.floats().size(), 1u);
    EXPECT_EQ(registry.floats().front(), b);
    EXPECT_EQ(closedRecorded, 1);
    EXPECT_EQ(redraws, 1);
    a->close();  // a second close reports nothing
    EXPECT_EQ(closedRecorded, 1);
    onFloatsPage = false;
    b->hide();
    EXPECT_EQ(redraws, 1) << "another page is not redrawn";
}

// A single visible float is enough to make the command hide rather than show. In the hiding round
// only c changes, but in the showing round all three floats report, and the registry must still
// fold those reports into one redraw.
TEST_F(FloatRegistryTest, toggleAllHidesOrShowsEveryFloatWithOneRedraw) {
    auto a = open();
    auto b = open();
    auto c = open();
    a->hide();
    b->hide();
    redraws = 0;
    registry.toggleAll();  // one visible: hide all
    EXPECT_TRUE(a->hidden() && b->hidden() && c->hidden());
    EXPECT_EQ(redraws, 1);
    registry.toggleAll();
    EXPECT_FALSE(a->hidden() || b->hidden() || c->hidden());
    EXPECT_EQ(redraws, 2);
}

TEST_F(FloatRegistryTest, clickThroughForAllIsUndoneWhileAnyFloatHasIt) {
    auto a = open();
    auto b = open();
    auto c = open();
    // Index 1 names b, the only float changed here. The count of 1 below also shows that the three
    // opens added nothing to the recorded changes.
    registry.toggleClickThrough(FloatSender{1LL});
    EXPECT_TRUE(b->clickThrough());
    EXPECT_EQ(changesRecorded, 1) << "the history hears of every change but a close";
    redraws = 0;
    registry.toggleClickThroughAll();  // one has it: all give it up
    EXPECT_FALSE(a->clickThrough() || b->clickThrough() || c->clickThrough());
    EXPECT_EQ(redraws, 1);
    // No float has click-through now, so the command turns it on everywhere; three reports again
    // make one redraw.
    registry.toggleClickThroughAll();
    EXPECT_TRUE(a->clickThrough() && b->clickThrough() && c->clickThrough());
    EXPECT_TRUE(registry.anyClickThrough());
    EXPECT_EQ(redraws, 2);
}

// A sender holds either an index into the current list or the float itself. The LL suffix and the
// explicit conversion to a FloatHandle pointer pick the matching alternative. An index outside the
// list, on either side, finds no float, and commands given such a sender do nothing.
TEST_F(FloatRegistryTest, sendersNameFloatsByThemselvesOrByIndex) {
    auto a = open();
    auto b = open();
    EXPECT_EQ(registry.floatFor(FloatSender{1LL}), b);
    EXPECT_EQ(registry.floatFor(FloatSender{5LL}), nullptr) << "a tag past the list";
    EXPECT_EQ(registry.floatFor(FloatSender{-1LL}), nullptr);
    EXPECT_EQ(registry.floatFor(FloatSender{std::shared_ptr<FloatHandle>(a)}), a);

    registry.pauseItem(FloatSender{0LL});
    EXPECT_TRUE(a->paused);
    registry.toggleFloatVisibility(FloatSender{1LL});
    EXPECT_TRUE(b->hidden());
    registry.reveal(FloatSender{std::shared_ptr<FloatHandle>(b)});
    EXPECT_FALSE(b->hidden());
    registry.closeItem(FloatSender{5LL});  // nothing
    EXPECT_EQ(registry.floats().size(), 2u);
    registry.closeItem(FloatSender{0LL});
    EXPECT_EQ(registry.floats().size(), 1u);
}

TEST_F(FloatRegistryTest, closeAllEmptiesTheList) {
    open();
    open();
    open();
    // Each float reports its own close during the sweep, and each report takes a float out of the
    // list, yet all three must be reached and recorded.
    registry.closeAll();
    EXPECT_TRUE(registry.floats().empty());
    EXPECT_EQ(closedRecorded, 3);
}

}  // namespace
