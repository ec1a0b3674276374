// History resolution on the simulated desktop: each entry back to a live source, or the reason it
// cannot be, from one read of the shareable content.

#include "HistoryFixture.h"
#include "catalogue/Spaces.h"
#include "history/HistoryTokens.h"
#include "history/OVHistorySnapshot.h"

namespace {

// Records sources of a simulated desktop as history entries, changes the desktop or the entry, and
// checks whether resolving gives back a live source or which reason text. An entry passes from
// recorded() to resolve(), which hands it to a newly opened store and waits for the completion;
// sourceFor() and reasonFor() then look up the answer under the entry's id. The scene, its display
// and its desktops come from the fixture and are shared by these steps. An entry holds the state
// at the moment of recording, so it has to be recorded before the change under test.
class HistoryResolutionTest : public HistoryTest {
  protected:
    /// The entry a source is recorded as now.
    OVHistoryEntry recorded(const std::shared_ptr<OVSource>& source) {
        return HistoryEntryForSource(source.get()).value();
    }
    /// Resolves a batch as the history view does and waits for its completion.
    OVHistoryResolution resolve(const QList<OVHistoryEntry>& entries) {
        // The completion writes to these locals by reference, so this function must not return
        // before it has run.
        std::optional<OVHistoryResolution> answer;
        int calls = 0;
        // The test's only reference to the store ends with this statement, so the completion has
        // to arrive without the caller keeping the store.
        reopen()->resolveEntries(entries, [&](OVHistoryResolution r) {
            answer = std::move(r);
            ++calls;
        });
        EXPECT_TRUE(settleUntil([&] { return answer.has_value(); }));
        // Runs on after the first answer, so that a second completion would still be counted
        // below.
        settle();
        EXPECT_EQ(calls, 1);
        // After a timeout an empty result goes back instead of an exception; the wait above has
        // already failed the test.
        return answer.value_or(OVHistoryResolution{});
    }
    /// The reason an entry fails; "" when it resolves.
    QString reasonFor(const OVHistoryEntry& entry) {
        const OVHistoryResolution result = resolve({entry});
        const QString id = entry.value(kHistoryID).toString();
        // The sum is 0 for an entry left unanswered and 2 for one both resolved and failed.
        EXPECT_EQ(result.resolved.count(id) + result.failures.count(id), 1u) << "exactly one";
        // A null QString compares equal to "", so callers can test for success with an empty text.
        return result.failures.count(id) ? result.failures.at(id) : QString();
    }
    // Gives null when the entry failed and drops the reason, so callers assert on the pointer
    // before they read from it.
    std::shared_ptr<OVSource> sourceFor(const OVHistoryEntry& entry) {
        const OVHistoryResolution result = resolve({entry});
        const auto found = result.resolved.find(entry.value(kHistoryID).toString());
        return found != result.resolved.end() ? found->second : nullptr;
    }
};

TEST_F(HistoryResolutionTest, anEmptyBatchCompletesAtOnceAndNoPermissionFailsEveryEntry) {
    bool done = false;
    reopen()->resolveEntries(
        {}, [&](OVHistoryResolution r) { done = r.resolved.empty() && r.failures.empty(); });
    // Nothing is settled between the call and this check, so the completion must run before
    // resolveEntries returns.
    EXPECT_TRUE(done) << "at once, asking nothing";

    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    // One entry of each of three kinds, recorded while capture is still allowed, so that the
    // refusal below is tested against entries that resolve otherwise.
    const QList<OVHistoryEntry> three = {recorded(windowSource(window)),
                                         recorded(displaySource(OVSourceKind::Display)),
                                         recorded(applicationSource(501))};
    scene().setCaptureAllowed(false);
    const OVHistoryResolution refused = resolve(three);
    EXPECT_TRUE(refused.resolved.empty());
    // The size is asserted first because the loop below would pass on an empty map.
    ASSERT_EQ(refused.failures.size(), 3u);
    for (const auto& [id, reason] : refused.failures) {
        EXPECT_EQ(reason, "Screen recording access needed");
    }

    scene().setCaptureAllowed(true);
    scene().setShareableContentError(PlatformError{});
    // The loop binds to a member of the temporary result, which keeps the whole result alive until
    // the loop ends.
    for (const auto& [id, reason] : resolve(three).failures) {
        EXPECT_EQ(reason, "Source unavailable") << "the content could not be read";
    }
    scene().setShareableContentError(std::nullopt);
    // The same entries resolve once access and content are back, so an earlier failure does not
    // stay with them.
    EXPECT_EQ(resolve(three).resolved.size(), 3u);
}

TEST_F(HistoryResolutionTest, aWindowComesBackOnlyForTheSameProcessInTheSameLogin) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const OVHistoryEntry entry = recorded(windowSource(window));
    // This local hides the fixture's desktop number of the same name for the rest of the test.
    const std::shared_ptr<OVSource> back = sourceFor(entry);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->window()->windowID, window.windowID);
    EXPECT_EQ(back->size(), QSizeF(800, 600));
    EXPECT_EQ(back->kind(), OVSourceKind::Window);

    // An earlier login: the same window number and process id exist, but not that login.
    OVHistoryEntry earlier = entry;
    // Only the login differs and the window is still open, so the login alone decides the answer.
    earlier[kHistoryLogin] = QStringLiteral("other-boot/3");
    EXPECT_EQ(reasonFor(earlier), "Source window closed");
    OVHistoryEntry otherBundle = entry;
    otherBundle[kHistoryBundle] = QStringLiteral("org.other");
    EXPECT_EQ(reasonFor(otherBundle), "Source window closed");

    // The application relaunched under the same id, its window under the same number.
    scene().terminateApplication(501);
    // Process id, bundle, window number and bounds will all equal the recorded ones, so a match on
    // these alone would wrongly bring the entry back.
    scene().addApplication({501, QStringLiteral("app.501"), QStringLiteral("App 501"), false});
    SimWindow again;
    again.id = window.windowID;
    again.pid = 501;
    again.bounds = QRectF(10, 10, 800, 600);
    // The scene must grant the requested number; with another one the entry would fail merely for
    // a missing window and the relaunch would go untested.
    ASSERT_EQ(scene().addWindow(again), window.windowID);
    EXPECT_EQ(reasonFor(entry), "Source window closed");
    scene().closeWindow(window.windowID);
    EXPECT_EQ(reasonFor(entry), "Source window closed");
}

TEST_F(HistoryResolutionTest, aWindowSizeChangesOnlyBeyondHalfAPoint) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const OVHistoryEntry entry = recorded(windowSource(window));
    struct Case {
        double width;
        const char* reason;
    };
    // Each width is measured against the recorded 800, not the width before it: 800.4 is off by
    // 0.4 and passes, 799.4 is off by 0.6 and fails.
    for (const Case& c : std::vector<Case>{{800.4, ""},
                                           {799.5, ""},
                                           {800.6, "Window size changed"},
                                           {799.4, "Window size changed"}}) {
        scene().setWindowBounds(window.windowID, QRectF(10, 10, c.width, 600));
        EXPECT_EQ(reasonFor(entry), c.reason) << c.width;
    }
    // A difference of exactly 0.5 still counts as the same size, here in both directions. A list
    // with one number, or a text, matches no size.
    EXPECT_TRUE(SameSize(QVariantList{800.0, 600.0}, 800.5, 599.5));
    EXPECT_FALSE(SameSize(QVariantList{800.0}, 800, 600));
    EXPECT_FALSE(SameSize(QStringLiteral("800x600"), 800, 600));
}

TEST_F(HistoryResolutionTest, anOffScreenWindowComesBackOnlyWhereItCanBeCaptured) {
    const ShareableWindow shown = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    SimWindow behind;
    behind.pid = 501;
    behind.bounds = QRectF(50, 50, 400, 300);
    // Places the window on the second desktop, so it is off screen without being minimised.
    behind.desktops = {back};
    const WindowID other = scene().addWindow(behind);
    EXPECT_EQ(reasonFor(recorded(windowSource(listed(other)))), "")
        << "on a desktop in the background";

    const OVHistoryEntry entry = recorded(windowSource(shown));
    scene().setWindowMinimised(shown.windowID, true);  // its desktop is in front, it is not
    scene().setWindowMinimised(other, false);
    // With the window's own desktop in front, being minimised is what keeps it off screen, unlike
    // the background window above, which resolved.
    scene().switchToDesktop(desktop);
    EXPECT_EQ(reasonFor(entry), "Source unavailable");
}

TEST_F(HistoryResolutionTest, regionsMustLieInTheirSourceAsItIsNow) {
    const ShareableWindow window = addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const OVHistoryEntry inside = recorded(windowSource(window, QRectF(100, 100, 200, 100)));
    const std::shared_ptr<OVSource> region = sourceFor(inside);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->kind(), OVSourceKind::Region);
    EXPECT_EQ(region->crop(), QRectF(100, 100, 200, 100));

    OVHistoryEntry outside = inside;
    // The right edge lies at 700 + 200 = 900, beyond the window's width of 800.
    outside[kHistoryCrop] = QStringLiteral("{{700, 0}, {200, 100}}");
    EXPECT_EQ(reasonFor(outside), "Source unavailable");
    outside[kHistoryCrop] = QStringLiteral("{{0, 0}, {0, 0}}");
    EXPECT_EQ(reasonFor(outside), "Source unavailable") << "an empty crop";

    const OVHistoryEntry fixed =
        recorded(displaySource(OVSourceKind::Region, desktop, QRectF(0, 0, 300, 200)));
    const OVHistoryEntry whole = recorded(displaySource(OVSourceKind::Display));
    EXPECT_EQ(reasonFor(fixed), "");
    // The 300 by 200 crop would still fit into 1280 by 800, so the failure comes from the changed
    // display size and not from the crop's bounds.
    scene().setDisplayFrame(display, QRectF(0, 0, 1280, 800));
    EXPECT_EQ(reasonFor(fixed), "Display size changed");
    // From here on this name hides the fixture's display number, which the call above still
    // needed.
    const std::shared_ptr<OVSource> display = sourceFor(whole);
    ASSERT_TRUE(display) << "a display keeps matching after a change of resolution";
    // The size is the display's present one, not the one recorded.
    EXPECT_EQ(display->size(), QSizeF(1280, 800));
}

TEST_F(HistoryResolutionTest, aDisplayIsFoundByItsUuidAfterItsNumberChanged) {
    SimDisplay second;
    second.frame = QRectF(1600, 0, 1280, 1024);
    second.uuid = QStringLiteral("5EC0DD15-0000-4000-8000-00000000BEEF");
    const DisplayID was = scene().addDisplay(second);
    auto source = displaySource(OVSourceKind::Display);
    // Only the display is replaced; name and size stay those of the first display, and the entry
    // is still expected to resolve.
    source->setDisplay(ShareableDisplay{was, second.frame, 1280, 1024});
    const OVHistoryEntry byUUID = recorded(source);
    EXPECT_EQ(byUUID.value(kHistoryDisplay).toString(), second.uuid);

    scene().removeDisplay(was);
    EXPECT_EQ(reasonFor(byUUID), "Display disconnected");
    // A different number makes sure that the UUID alone can find the display.
    second.id = was + 10;  // plugged in again, numbered anew
    const DisplayID now = scene().addDisplay(second);
    const std::shared_ptr<OVSource> found = sourceFor(byUUID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->display()->displayID, now);

    // Without a UUID only the same login and the same number will do.
    OVHistoryEntry byNumber = byUUID;
    // An empty UUID makes the number count, so it is set to the one the display has now.
    byNumber[kHistoryDisplay] = QString();
    byNumber[kHistoryDisplayID] = QVariant::fromValue<qint64>(now);
    EXPECT_EQ(reasonFor(byNumber), "");
    byNumber[kHistoryLogin] = QStringLiteral("other-boot/3");
    EXPECT_EQ(reasonFor(byNumber), "Display disconnected");
}

TEST_F(HistoryResolutionTest, aDesktopComesBackByItsUuidAndNotOnceItIsGone) {
    const OVHistoryEntry entry = recorded(displaySource(OVSourceKind::Desktop, back));
    const std::shared_ptr<OVSource> found = sourceFor(entry);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->space(), back);
    EXPECT_TRUE(found->loadsDesktopSeedOnDemand());

    OVHistoryEntry gone = entry;
    // The entry still holds the number of a desktop that exists, so a UUID that is not found must
    // not fall back to the number.
    gone[kHistorySpaceUUID] = QStringLiteral("00000000-dead-4000-8000-000000000000");
    EXPECT_EQ(reasonFor(gone), "Desktop no longer exists");
    gone[kHistorySpaceUUID] = QString();  // by number, in the same login only
    EXPECT_EQ(sourceFor(gone)->space(), SpaceID(gone.value(kHistorySpace).toLongLong()));
    gone[kHistoryLogin] = QStringLiteral("other-boot/3");
    EXPECT_EQ(reasonFor(gone), "Desktop no longer exists");

    // Two desktops listed under one UUID: the lower number, whatever the server's order.
    QVariantMap seven{{"ManagedSpaceID", 7}, {"type", 0}, {"uuid", "Twin"}};
    QVariantMap three{{"ManagedSpaceID", 3}, {"type", 0}, {"uuid", "Twin"}};
    scene().setManagedDisplaySpacesOverride(QVariantList{
        QVariantMap{{"Display Identifier", "Main"}, {"Spaces", QVariantList{seven, three}}}});
    OVHistoryEntry twin = entry;
    // The entry says "twin" where the list says "Twin", so the match must ignore case.
    twin[kHistorySpaceUUID] = QStringLiteral("twin");
    const std::shared_ptr<OVSource> first = sourceFor(twin);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->space(), SpaceID(3));
}

TEST_F(HistoryResolutionTest, anApplicationIsTheExactInstanceElseTheOnlyOneOfItsBundle) {
    addWindow(501, QRectF(10, 10, 800, 600), Qt::red);
    const OVHistoryEntry entry = recorded(applicationSource(501));
    std::shared_ptr<OVSource> found = sourceFor(entry);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->application()->processID, 501);
    // The display is found through the application's window, and the size is that display's.
    EXPECT_EQ(found->display()->displayID, display);
    EXPECT_EQ(found->size(), QSizeF(1600, 1000));

    // Relaunched: the only instance of its bundle is taken.
    scene().terminateApplication(501);
    // The new process has another id but the recorded bundle, so only the bundle can match.
    scene().addApplication({502, QStringLiteral("app.501"), QStringLiteral("App 501"), false});
    found = sourceFor(entry);
    ASSERT_TRUE(found) << "one instance of the bundle";
    EXPECT_EQ(found->application()->processID, 502);
    EXPECT_FALSE(found->display()) << "no window on any display";
    // Without a window there is no display to take a size from, and a fixed 640 by 400 is used.
    EXPECT_EQ(found->size(), QSizeF(640, 400));

    // Neither 502 nor 503 is the recorded process 501, so no exact match settles which of the two
    // is meant.
    scene().addApplication({503, QStringLiteral("app.501"), QStringLiteral("App 501"), false});
    EXPECT_EQ(reasonFor(entry), "Application is not running") << "two instances: ambiguous";
    scene().terminateApplication(502);
    scene().terminateApplication(503);
    EXPECT_EQ(reasonFor(entry), "Application is not running");
}

TEST_F(HistoryResolutionTest, anEntryWithNothingToMatchAsksForTheSourceAgain) {
    OVHistoryEntry entry = recorded(displaySource(OVSourceKind::Display));
    // With number and UUID both gone there is nothing to look up, which gives another reason than
    // a display that is looked up and not found.
    entry.remove(kHistoryDisplayID);
    entry.remove(kHistoryDisplay);
    EXPECT_EQ(reasonFor(entry), "Select the source again");
}

}  // namespace

TEST_F(HistoryResolutionTest, aDisplayKeepsItsRestoreTokenOnlyWhenItHasOne) {
    std::shared_ptr<OVSource> display = displaySource(OVSourceKind::Display);
    const OVHistoryEntry plain = recorded(display);
    // The key must be absent, not present with an empty value.
    EXPECT_FALSE(plain.contains(kHistoryRestoreToken)) << "stored files stay as they were";
    ASSERT_NE(sourceFor(plain), nullptr);
    EXPECT_TRUE(sourceFor(plain)->restoreToken().isEmpty());

    display->setRestoreToken(QStringLiteral("4f0e-grant"));
    const OVHistoryEntry granted = recorded(display);
    EXPECT_EQ(granted.value(kHistoryRestoreToken).toString(), QStringLiteral("4f0e-grant"));
    // The token stays out of the key, so granting access does not turn the display into a
    // different source.
    EXPECT_EQ(granted.value(kHistoryKey), plain.value(kHistoryKey)) << "same source, same key";
    EXPECT_TRUE(IsValidHistoryEntry(granted));
    const std::shared_ptr<OVSource> back = sourceFor(granted);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->restoreToken(), QStringLiteral("4f0e-grant"));

    OVHistoryEntry damaged = granted;
    // A number in place of the text makes the whole entry invalid.
    damaged.insert(kHistoryRestoreToken, 42);
    EXPECT_FALSE(IsValidHistoryEntry(damaged));

    // Scripts learn that a grant is kept, never the token itself.
    EXPECT_EQ(HistoryEntryForListing(granted).value(kHistoryRestoreToken), QVariant(true));
    EXPECT_FALSE(HistoryEntryForListing(plain).contains(kHistoryRestoreToken));
}

TEST_F(HistoryResolutionTest, aGrantedWindowIsKnownByItsGrantAndNeedsASystemChooser) {
    // No window is set on this source; the grant identifier takes its place in telling it from
    // others.
    auto granted = std::make_shared<OVSource>();
    granted->setKind(OVSourceKind::Window);
    granted->setName(QStringLiteral("Shared window"));
    granted->setGrantIdentifier(QStringLiteral("stream-7"));
    granted->setRestoreToken(QStringLiteral("token-1"));
    granted->setSize(QSizeF(800, 600));
    const OVHistoryEntry entry = recorded(granted);
    EXPECT_TRUE(IsValidHistoryEntry(entry));
    // The entry above was recorded earlier and keeps "token-1", which the resolved source is
    // expected to carry at the end.
    granted->setRestoreToken(QStringLiteral("token-2"));
    EXPECT_EQ(recorded(granted).value(kHistoryKey), entry.value(kHistoryKey))
        << "a renewed token is still the same window";
    granted->setGrantIdentifier(QStringLiteral("stream-8"));
    // The grant identifier is part of the key, so another grant is another window.
    EXPECT_NE(recorded(granted).value(kHistoryKey), entry.value(kHistoryKey));

    EXPECT_EQ(reasonFor(entry), "Select the source again") << "no chooser could grant it here";
    // The entry is unchanged; whether the service has a system chooser decides if it can resolve.
    service().setSystemChooser(true);
    const std::shared_ptr<OVSource> back = sourceFor(entry);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(OVIsGrantedWindow(*back));
    EXPECT_EQ(back->restoreToken(), QStringLiteral("token-1"));
    // No window was added to the scene, so this size can only come from the entry.
    EXPECT_EQ(back->size(), QSizeF(800, 600));
    EXPECT_FALSE(back->window()) << "it names no window of the window server";
}
