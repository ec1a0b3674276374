/*
 * Declines each window operation without touching the window: setters and queries alike return
 * false, so a query after a setter agrees with its refusal. makePresentationSurface returns 0 for
 * any parent, and placing or destroying a surface does nothing, whatever number is passed.
 */
#include "platform/wayland/WaylandPanelService.h"

bool WaylandPanelService::setOnAllDesktops(WindowID window, bool all) {
    (void)window;
    (void)all;
    return false;
}

bool WaylandPanelService::isOnAllDesktops(WindowID window) {
    (void)window;
    return false;
}

bool WaylandPanelService::setClickThrough(WindowID window, bool through) {
    (void)window;
    (void)through;
    return false;
}

bool WaylandPanelService::isClickThrough(WindowID window) {
    (void)window;
    return false;
}

WindowID WaylandPanelService::makePresentationSurface(WindowID parent) {
    (void)parent;
    return 0;
}

void WaylandPanelService::placePresentationSurface(WindowID surface, const QRect& geometry,
                                                   const QRegion& shape) {
    (void)surface;
    (void)geometry;
    (void)shape;
}

void WaylandPanelService::destroyPresentationSurface(WindowID surface) {
    (void)surface;
}
