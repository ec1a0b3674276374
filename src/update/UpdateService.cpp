/*
 * Runs a check of the release service from request to prompt. The main thread sends the request
 * and collects a bounded body, a worker parses and verifies it, and the outcome returns to the
 * main thread, where a notice or an offer is shown and an accepted offer starts the download. The
 * callbacks hold the service weakly, so a check that outlives it ends without a prompt.
 */
#include "update/UpdateService.h"

#include "core/Localization.h"
#include "core/RunMain.h"
#include "update/OVServiceEndpoint.h"
#include "update/OVServiceSession.h"
#include "update/UpdateAnswer.h"

#include <QNetworkReply>

namespace {

/// Shows what the answer means, on the main thread.
void Present(const std::shared_ptr<UpdateService>& service, const QUrl& endpoint,
             const UpdateAnswer& answer, bool userRequested) {
    UpdatePrompts& prompts = service->prompts();
    const QString title = T(QStringLiteral("Update"));
    switch (answer.kind) {
        case UpdateAnswer::Kind::UpToDate:
            if (userRequested) {
                prompts.notice(title, T(QStringLiteral("Up to date")));
            }
            return;
        case UpdateAnswer::Kind::ServiceUnavailable:
            if (userRequested) {
                prompts.notice(title, T(QStringLiteral("Update service unavailable")));
            }
            return;
        case UpdateAnswer::Kind::Newer:
            // The release is set for this kind only, which is what allows it to be dereferenced
            // here without a test.
            if (prompts.offerUpdate(answer.release->version)) {
                Download(service, endpoint, *answer.release);
            }
            return;
        case UpdateAnswer::Kind::InvalidSignature:
            if (userRequested) {
                prompts.notice(title, T(QStringLiteral("Invalid server signature")));
            }
            return;
    }
}

}  // namespace

UpdateService::UpdateService(Options options, std::unique_ptr<UpdatePrompts> prompts)
    : _options(std::move(options)), _prompts(std::move(prompts)) {
    _workers.setMaxThreadCount(2);
}

std::shared_ptr<UpdateService> UpdateService::make(Options options,
                                                   std::unique_ptr<UpdatePrompts> prompts) {
    // The constructor is private, so std::make_shared cannot reach it. Shared ownership is needed
    // because a check keeps a weak pointer to the service.
    return std::shared_ptr<UpdateService>(
        new UpdateService(std::move(options), std::move(prompts)));
}

UpdateService::~UpdateService() {
    *_closing = true;
    // Waits only after the closing flag is raised, so that work which looks at the flag can end
    // early instead of holding up the destructor.
    _workers.waitForDone();
    _session.reset();  // replies under way end with it, before the prompts they use
}

OVServiceSession& UpdateService::session() {
    // Made without a lock, so calls must all come from one thread.
    if (!_session) {
        _session = std::make_unique<OVServiceSession>();
    }
    return *_session;
}

void OVCheckUpdates(const std::shared_ptr<UpdateService>& service, bool userRequested) {
    if (!service) {
        return;
    }
    const ServiceConfiguration configuration = service->options().configuration
                                                   ? service->options().configuration()
                                                   : ServiceConfiguration{};
    const std::optional<QUrl> endpoint = OVServiceEndpoint(configuration.endpoint);
    if (!endpoint) {
        if (userRequested) {
            service->prompts().notice(T(QStringLiteral("Update")),
                                      T(QStringLiteral("Update service unavailable")));
        }
        return;
    }
    ++service->_checksUnderWay;
    // The path is resolved as a relative reference: a base path "/api/" gives
    // "/api/v1/updates/latest", while "/api" without the slash loses its last segment and gives
    // "/v1/updates/latest".
    QNetworkReply* reply =
        service->session().get(endpoint->resolved(QUrl(QStringLiteral("v1/updates/latest"))),
                               service->options().checkTimeoutMs);
    const qint64 limit = service->options().maximumAnswerSize;
    auto body = std::make_shared<QByteArray>();
    auto tooLong = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLong, limit] {
        // Read no more than one byte past the limit: an answer that never ends fills nothing.
        body->append(reply->read(limit + 1 - body->size()));
        if (body->size() > limit && !*tooLong) {
            *tooLong = true;
            // The flag is set before this call because abort() makes the reply emit finished, and
            // that handler must already know that length was the reason.
            reply->abort();
        }
    });
    // A strong pointer in the callbacks would keep the service alive for as long as the reply, and
    // its last release could then happen on a worker, whose own end the destructor would wait for.
    std::weak_ptr<UpdateService> weak = service;
    const QString publicKey = configuration.publicKey;
    const QUrl base = *endpoint;
    QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
        reply->deleteLater();
        const std::shared_ptr<UpdateService> owner = weak.lock();
        if (!owner || owner->closing()->load()) {
            return;
        }
        UpdateReply facts;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        facts.status = status.isValid() ? status.toInt() : 0;
        // An aborted reply is closed and has nothing more to read, so only an open one is drained.
        // These last bytes count towards the same limit.
        if (!*tooLong && reply->isOpen()) {
            body->append(reply->read(limit + 1 - body->size()));  // what came with the end
            *tooLong = body->size() > limit;
        }
        // An answer cut off for its length is refused like one that does not verify.
        facts.transportError = !*tooLong && IsTransportError(reply->error());
        // The body stays empty for a cut-off answer, so with status 200 ReadUpdateAnswer finds no
        // JSON object and gives InvalidSignature.
        if (!*tooLong) {
            facts.body = *body;
        }
        const QString version = owner->options().version;
        // Parsing and verifying happen off the main thread; only the outcome comes back.
        owner->workers().start([weak, facts, publicKey, version, base, userRequested] {
            const UpdateAnswer answer = ReadUpdateAnswer(facts, publicKey, version);
            RunMain([weak, answer, base, userRequested] {
                if (const std::shared_ptr<UpdateService> owner = weak.lock()) {
                    // Counted down before presenting, since a prompt can stay open until the user
                    // answers and the check itself is over by then.
                    --owner->_checksUnderWay;
                    Present(owner, base, answer, userRequested);
                }
            });
        });
    });
}
