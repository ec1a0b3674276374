#pragma once

#include "platform/PanelService.h"

class SimScene;

/// The panel service of the simulated platform: the scene keeps each panel's all-desktops flag
/// and says whether a compositing manager runs.
class SimPanelService final : public PanelService {
  public:
    /// Answers from `scene`.
    explicit SimPanelService(std::shared_ptr<SimScene> scene);

    bool setOnAllDesktops(WindowID window, bool all) override;
    bool isOnAllDesktops(WindowID window) override;
    bool setClickThrough(WindowID window, bool through) override;
    bool isClickThrough(WindowID window) override;
    bool compositorActive() override;
    WindowID makePresentationSurface(WindowID parent) override;
    void placePresentationSurface(WindowID surface, const QRect& geometry,
                                  const QRegion& shape) override;
    void destroyPresentationSurface(WindowID surface) override;

  private:
    std::shared_ptr<SimScene> _scene;
};
