/*
 * Checks from a table that a refusal or stop by the user is recognised by domain and code
 * together, at the top of an error or beneath wrappers. Each row's error is built by Wrapped() and
 * handed to the predicate.
 */
#include "platform/PlatformError.h"

#include <gtest/gtest.h>

namespace {

// An error whose chain of causes ends in `innermost`, `depth` levels down.
PlatformError Wrapped(PlatformError innermost, int depth) {
    PlatformError error = std::move(innermost);
    for (int i = 0; i < depth; ++i) {
        PlatformError outer{QStringLiteral("OtherDomain"), 7, QStringLiteral("wrapper"), nullptr};
        // Copies the current error to the heap before error is overwritten, so each wrapper owns
        // the level below it. Depth 0 skips the loop and returns innermost unchanged.
        outer.underlying = std::make_shared<const PlatformError>(error);
        error = outer;
    }
    return error;
}

TEST(IsRefusedOrStoppedByUser, looksThroughEveryUnderlyingError) {
    struct Case {
        QString domain;
        long long code;
        int depth;
        bool refused;
    };
    const Case cases[] = {
        {kStreamErrorDomain, kStreamErrorUserDeclined, 0, true},
        {kStreamErrorDomain, kStreamErrorMissingEntitlements, 0, true},
        {kStreamErrorDomain, kStreamErrorUserStopped, 0, true},
        {kStreamErrorDomain, kStreamErrorUserStopped, 1, true},
        {kStreamErrorDomain, kStreamErrorUserDeclined, 3, true},
        {kStreamErrorDomain, kStreamErrorNoCaptureSource, 0, false},
        {kStreamErrorDomain, kStreamErrorFailedToStart, 2, false},
        // The codes mean refusal only in the stream domain.
        {QStringLiteral("OtherDomain"), kStreamErrorUserDeclined, 0, false},
        {QStringLiteral("OtherDomain"), kStreamErrorUserStopped, 2, false},
    };
    for (const Case& c : cases) {
        // Wrappers carry OtherDomain, so in a true row with depth 3 only the fourth error in the
        // chain can match.
        PlatformError error = Wrapped({c.domain, c.code, QStringLiteral("x"), nullptr}, c.depth);
        EXPECT_EQ(IsRefusedOrStoppedByUser(error), c.refused)
            << c.domain.toStdString() << " " << c.code << " depth " << c.depth;
    }
}

}  // namespace
