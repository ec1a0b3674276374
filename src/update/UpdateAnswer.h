#pragma once

#include "update/ReleasePayload.h"

#include <QByteArray>
#include <QString>
#include <optional>

/// What an answer of the release service to the latest-release request amounts to.
struct UpdateAnswer {
    /// The outcomes, in the order they are decided.
    enum class Kind {
        UpToDate,            ///< 204, or a verified release not newer than this version
        ServiceUnavailable,  ///< the request failed below HTTP (no answer, time-out)
        Newer,               ///< a verified release newer than this version: `release`
        InvalidSignature,    ///< any other status, or a body that does not verify or break a rule
    };
    Kind kind = Kind::InvalidSignature;
    std::optional<ReleasePayload> release;  ///< set for Newer
};

/// The facts of one answer to the latest-release request.
struct UpdateReply {
    bool transportError = false;  ///< no HTTP answer was received
    int status = 0;               ///< the HTTP status, 0 without one
    QByteArray body;              ///< the whole body, as received
};

/// Decides what the answer means for the application's own version, verifying the body with the
/// configured public key (Base64 of an X9.63 point).
UpdateAnswer ReadUpdateAnswer(const UpdateReply& reply, const QString& publicKey,
                              const QString& ownVersion);
