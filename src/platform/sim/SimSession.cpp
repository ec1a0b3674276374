/*
 * Answers session queries by forwarding them to the shared scene and keeps no state of its own, so
 * a token from observeLockChanges belongs to the scene's notifier and removeObserver hands it back
 * there.
 */
#include "platform/sim/SimSession.h"

#include "platform/sim/SimScene.h"

SimSession::SimSession(std::shared_ptr<SimScene> scene) : _scene(std::move(scene)) {}

std::optional<SessionDictionary> SimSession::copyCurrentSession() {
    return _scene->sessionDictionary();
}

int SimSession::observeLockChanges(std::function<void(bool locked)> changed) {
    return _scene->notifier().observeLock(std::move(changed));
}

void SimSession::removeObserver(int token) {
    _scene->notifier().remove(token);
}

std::optional<LoginSessionIdentity> SimSession::loginSession() {
    return _scene->loginSession();
}
