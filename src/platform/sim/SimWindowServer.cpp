/*
 * Answers window server calls from the shared scene. Calls that have a WindowServerFunction value
 * first ask the scene whether that function exists, and a missing one answers zero, empty, false,
 * nullopt or an error code, according to its return type. The plain queries for window lists,
 * screens and displays go straight through. The connection, mask, owner and option numbers of the
 * checked calls play no part in the answer.
 */
#include "platform/sim/SimWindowServer.h"

#include "platform/sim/SimScene.h"

namespace {
// What the switch answers when the function is missing: anything but success.
constexpr int kFunctionMissing = -1;
}  // namespace

SimWindowServer::SimWindowServer(std::shared_ptr<SimScene> scene) : _scene(std::move(scene)) {}

bool SimWindowServer::provides(WindowServerFunction function) const {
    return _scene->provides(function);
}

int SimWindowServer::mainConnectionID() {
    return provides(WindowServerFunction::MainConnectionID) ? SimScene::kConnection : 0;
}

QVariantList SimWindowServer::copyManagedDisplaySpaces(int) {
    if (!provides(WindowServerFunction::CopyManagedDisplaySpaces)) {
        return {};
    }
    return _scene->managedDisplaySpaces();
}

std::optional<std::vector<std::vector<SpaceID>>> SimWindowServer::copySpacesForWindows(
    int, int, const std::vector<WindowID>& windows) {
    // No value means the function is missing; an empty vector means that no windows were asked
    // about.
    if (!provides(WindowServerFunction::CopySpacesForWindows)) {
        return std::nullopt;
    }
    std::vector<std::vector<SpaceID>> spaces;
    spaces.reserve(windows.size());
    for (WindowID window : windows) {
        // One entry per requested window, in the same order and with duplicates kept: asking for
        // 7, 9, 7 gives three lists. Callers can match them by index.
        spaces.push_back(_scene->spacesForWindow(window));
    }
    return spaces;
}

std::optional<std::vector<WindowID>> SimWindowServer::copyWindowsWithOptionsAndTags(int, int,
                                                                                    SpaceID space,
                                                                                    int) {
    if (!provides(WindowServerFunction::CopyWindowsWithOptionsAndTags)) {
        return std::nullopt;
    }
    // An empty list here says the scene reports no windows for the space, which differs from the
    // missing function above.
    return _scene->windowsOnDesktop(space);
}

bool SimWindowServer::managedDisplayIsAnimating(int, const QString& displayIdentifier) {
    // The scene is asked about the animation only if the function is provided, so a missing
    // function reads as not animating.
    return provides(WindowServerFunction::ManagedDisplayIsAnimating) &&
           _scene->displayIdentifierAnimating(displayIdentifier);
}

int SimWindowServer::enableWindowOcclusionNotifications(int, WindowID window, bool enable) {
    if (!provides(WindowServerFunction::EnableWindowOcclusionNotifications)) {
        return kFunctionMissing;
    }
    // The scene's own result code is passed on unchanged.
    return _scene->switchOcclusion(window, enable);
}

std::vector<WindowRow> SimWindowServer::windowList(unsigned options, WindowID relativeTo) {
    return _scene->windowRows(options, relativeTo);
}

std::vector<WindowRow> SimWindowServer::windowDescriptions(const std::vector<WindowID>& windows,
                                                           unsigned options) {
    return _scene->windowDescriptions(windows, options);
}

std::vector<ScreenInfo> SimWindowServer::screens() {
    return _scene->screens();
}

QRectF SimWindowServer::displayBounds(DisplayID display) {
    return _scene->displayBounds(display);
}

std::optional<QString> SimWindowServer::displayUUID(DisplayID display) {
    return _scene->displayUUID(display);
}

DisplayID SimWindowServer::mainDisplayID() {
    return _scene->mainDisplayID();
}

bool SimWindowServer::screensHaveSeparateSpaces() {
    return _scene->screensHaveSeparateSpaces();
}
