/*
 * Forwards panel requests to the shared scene, which holds the flags, so the same window id gives
 * the same answer through the scene and through this service. Presentation surfaces are the
 * exception: they are not backed by the scene at all.
 */
#include "platform/sim/SimPanelService.h"

#include "platform/sim/SimScene.h"

SimPanelService::SimPanelService(std::shared_ptr<SimScene> scene) : _scene(std::move(scene)) {}

bool SimPanelService::setOnAllDesktops(WindowID window, bool all) {
    return _scene->setOnAllDesktops(window, all);
}

bool SimPanelService::isOnAllDesktops(WindowID window) {
    return _scene->onAllDesktops(window);
}

bool SimPanelService::setClickThrough(WindowID window, bool through) {
    return _scene->setClickThrough(window, through);
}

bool SimPanelService::isClickThrough(WindowID window) {
    return _scene->clickThrough(window);
}

bool SimPanelService::compositorActive() {
    return _scene->compositorActive();
}

// The simulated streams hand every frame out, so floats never ask for a surface here.
WindowID SimPanelService::makePresentationSurface(WindowID) {
    return 0;
}

// Nothing to place or destroy, as makePresentationSurface() only hands out 0.
void SimPanelService::placePresentationSurface(WindowID, const QRect&, const QRegion&) {}

void SimPanelService::destroyPresentationSurface(WindowID) {}
