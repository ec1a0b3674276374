/*
 * Turns the facts of one reply into the outcome shown to the user. Status 204 is decided first,
 * then transport errors, other statuses and the signature, and release fields are read only from
 * the object that verification returned. Everything arrives as arguments, so UpdateService can
 * call it on a worker.
 */
#include "update/UpdateAnswer.h"

#include "update/OVVerifiedObject.h"

#include <QJsonDocument>

UpdateAnswer ReadUpdateAnswer(const UpdateReply& reply, const QString& publicKey,
                              const QString& ownVersion) {
    if (reply.status == 204) {
        return {UpdateAnswer::Kind::UpToDate, std::nullopt};
    }
    if (reply.transportError) {
        return {UpdateAnswer::Kind::ServiceUnavailable, std::nullopt};
    }
    if (reply.status != 200) {
        return {UpdateAnswer::Kind::InvalidSignature, std::nullopt};
    }
    const QJsonDocument body = QJsonDocument::fromJson(reply.body);
    const QJsonValue envelope = body.isObject() ? QJsonValue(body.object()) : QJsonValue();
    const std::optional<QJsonObject> payload = OVVerifiedObject(envelope, publicKey);
    const std::optional<ReleasePayload> release =
        payload ? ReadReleasePayload(*payload) : std::nullopt;
    if (!release) {
        return {UpdateAnswer::Kind::InvalidSignature, std::nullopt};
    }
    // Own version 1.9.9 against release 1.10.0 compares below 0 and gives Newer.
    if (CompareVersions(ownVersion, release->version) < 0) {
        return {UpdateAnswer::Kind::Newer, release};
    }
    return {UpdateAnswer::Kind::UpToDate, std::nullopt};
}
