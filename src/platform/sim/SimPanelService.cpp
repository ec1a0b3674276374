/*
 * Forwards panel calls straight to the shared scene and keeps no state of its own, so flags,
 * presentation surfaces and the compositor answer are whatever the scene holds at the time of the
 * call.
 */
#include "platform/sim/SimPanelService.h"

#include "platform/sim/SimScene.h"

// Shares ownership, so the scene lives at least as long as this service.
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

// Only where the scene offers them: otherwise floats take the path of frames handed out.
WindowID SimPanelService::makePresentationSurface(WindowID parent) {
    return _scene->addPresentationSurface(parent);
}

void SimPanelService::placePresentationSurface(WindowID surface, const QRect& geometry,
                                               const QRegion& shape) {
    // The surface is named by the identifier makePresentationSurface returned.
    _scene->placePresentationSurface(surface, geometry, shape);
}

void SimPanelService::destroyPresentationSurface(WindowID surface) {
    _scene->removePresentationSurface(surface);
}
