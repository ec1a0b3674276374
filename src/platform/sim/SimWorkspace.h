/*
 * Declares a Workspace that holds nothing but a shared scene, so the effects of one call, such as
 * activating an application, can be seen by whatever else reads that scene.
 */
#pragma once

#include "platform/Workspace.h"

class SimScene;

/// The workspace of the simulated platform, as the scene sets it.
class SimWorkspace final : public Workspace {
  public:
    explicit SimWorkspace(std::shared_ptr<SimScene> scene);

    std::optional<WorkspaceApplication> frontmostApplication() override;
    std::optional<WindowID> activeWindow() override;
    bool isApplicationHidden(ProcessID pid) override;
    bool openLocation(const QUrl& location) override;
    std::optional<QUrl> desktopImageURL(DisplayID display) override;
    std::optional<WorkspaceApplication> runningApplication(ProcessID pid) override;
    QImage applicationIcon(ProcessID pid) override;
    // The callback must not be empty: it is called without a test, and calling an empty
    // std::function throws.
    void readColorScheme(std::function<void(std::optional<bool>)> answer) override;
    ProcessID currentProcessIdentifier() override;
    std::optional<ProcessStartTime> processStartTime(ProcessID pid) override;
    QString applicationPath(ProcessID pid) override;
    int observe(WorkspaceEvent event, std::function<void()> notice) override;
    void removeObserver(int token) override;
    std::optional<QUrl> screenCaptureSettingsLocation() override;
    bool isApplicationRunning(const QString& bundleIdentifier) override;
    // `done` gets no error when the location was opened, even if no application has the given
    // identifier. It must not be empty either.
    void openLocationWithApplication(const QUrl& location, const QString& application,
                                     std::function<void(MaybeError)> done) override;
    // Returns true if a process was found for the identifier and made frontmost.
    bool activateApplication(const QString& bundleIdentifier) override;
    void setCurrentApplicationHidden(bool hidden) override;

  private:
    std::shared_ptr<SimScene> _scene;
};
