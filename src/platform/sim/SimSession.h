#pragma once

#include "platform/SessionService.h"

class SimScene;

/// The login session of the simulated platform, as the scene sets it.
class SimSession final : public SessionService {
  public:
    explicit SimSession(std::shared_ptr<SimScene> scene);

    std::optional<SessionDictionary> copyCurrentSession() override;
    int observeLockChanges(std::function<void(bool locked)> changed) override;
    void removeObserver(int token) override;
    std::optional<LoginSessionIdentity> loginSession() override;

  private:
    std::shared_ptr<SimScene> _scene;
};
