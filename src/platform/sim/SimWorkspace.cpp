/*
 * Answers workspace queries from the shared scene and passes changes, such as a new frontmost
 * application, back into it. Most methods forward directly. The two that take a callback do their
 * work against the scene during the call and post only the answer through SimRunOnMain, so callers
 * must be ready for it to come later.
 */
#include "platform/sim/SimWorkspace.h"

#include "platform/sim/SimScene.h"

SimWorkspace::SimWorkspace(std::shared_ptr<SimScene> scene) : _scene(std::move(scene)) {}

std::optional<WorkspaceApplication> SimWorkspace::frontmostApplication() {
    return _scene->frontmostApplication();
}

std::optional<WindowID> SimWorkspace::activeWindow() {
    return _scene->activeWindow();
}

bool SimWorkspace::isApplicationHidden(ProcessID pid) {
    return _scene->isApplicationHidden(pid);
}

bool SimWorkspace::openLocation(const QUrl& location) {
    return _scene->openLocation(location);
}

std::optional<QUrl> SimWorkspace::desktopImageURL(DisplayID display) {
    return _scene->desktopPicture(display);
}

std::optional<WorkspaceApplication> SimWorkspace::runningApplication(ProcessID pid) {
    return _scene->runningApplication(pid);
}

QImage SimWorkspace::applicationIcon(ProcessID pid) {
    return _scene->applicationIcon(pid);
}

ProcessID SimWorkspace::currentProcessIdentifier() {
    return _scene->currentProcessID();
}

std::optional<ProcessStartTime> SimWorkspace::processStartTime(ProcessID pid) {
    return _scene->processStartTime(pid);
}

QString SimWorkspace::applicationPath(ProcessID pid) {
    return _scene->applicationPath(pid);
}

void SimWorkspace::readColorScheme(std::function<void(std::optional<bool>)> answer) {
    // Answers later, as the desktop's bus would.
    SimRunOnMain([answer = std::move(answer), dark = _scene->prefersDark()] { answer(dark); });
}

int SimWorkspace::observe(WorkspaceEvent event, std::function<void()> notice) {
    // The token comes from the scene's notifier and is the one removeObserver expects.
    return _scene->notifier().observeWorkspace(event, std::move(notice));
}

void SimWorkspace::removeObserver(int token) {
    _scene->notifier().remove(token);
}

std::optional<QUrl> SimWorkspace::screenCaptureSettingsLocation() {
    return _scene->screenCaptureSettingsLocation();
}

bool SimWorkspace::isApplicationRunning(const QString& bundleIdentifier) {
    // Running here means that the scene finds a process for the identifier.
    return _scene->applicationWithIdentifier(bundleIdentifier).has_value();
}

void SimWorkspace::openLocationWithApplication(const QUrl& location, const QString& application,
                                               std::function<void(MaybeError)> done) {
    const bool opened = _scene->openLocation(location);
    // The application comes to the front only after the location was opened. Whether it was found
    // is not reported: the answer below depends on the opening alone.
    if (opened) {
        activateApplication(application);
    }
    // Answers later, as the desktop does once the application has started.
    SimRunOnMain([done = std::move(done), opened] {
        done(opened ? MaybeError()
                    : MaybeError(PlatformError{QStringLiteral("WorkspaceErrorDomain"), 2,
                                               QStringLiteral("The settings could not be opened."),
                                               nullptr}));
    });
}

bool SimWorkspace::activateApplication(const QString& bundleIdentifier) {
    // An unknown identifier yields no process, and the frontmost application then stays as it was.
    const std::optional<ProcessID> pid = _scene->applicationWithIdentifier(bundleIdentifier);
    if (pid) {
        _scene->setFrontmostApplication(pid);
    }
    return pid.has_value();
}

void SimWorkspace::setCurrentApplicationHidden(bool hidden) {
    _scene->setOwnApplicationHidden(hidden);
}
