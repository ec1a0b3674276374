#pragma once

#include "app/ReopenPolicy.h"
#include "floats/FloatRegistry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

class Platform;
class UserDefaults;
class SourcesWindow;
class OVSource;
class OVFloat;
class FloatStatistics;

/// The application delegate: one per process. Finishes the launch in a fixed order, answers
/// reopen and unhide, and shuts the components down on termination.
class OVApp : public QObject {
    Q_OBJECT
  public:
    /// Remembers which application was in front when this one was started.
    OVApp(Platform& platform, UserDefaults& defaults, QObject* parent = nullptr);
    ~OVApp() override;

    /// Registers the defaults, makes the long-lived components and shows the main window.
    void applicationDidFinishLaunching();
    /// Closes everything down in order; called once when the event loop ends.
    void applicationWillTerminate();
    /// Closing the last window leaves the application running.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    /// The user activated the application again (a second start); true when it showed itself.
    bool applicationShouldHandleReopen(bool hasVisibleWindows, const QString& sender);
    /// The application's windows came back from being hidden.
    void applicationDidUnhide();
    /// Shows and raises the main window, making it when needed.
    void showMain();

    /// Answers a request of a second start of the application (see SingleInstance): "reopen",
    /// "open" (a source in its command-line form), "list-floats" and "close-all".
    QJsonObject handleInstanceRequest(const QJsonObject& request);

    /// Opens a source as a new float, unless the history entry it restores is open already; the
    /// new float, or none.
    std::shared_ptr<OVFloat> openSource(std::shared_ptr<OVSource> source,
                                        std::optional<long long> restoringEntry = std::nullopt);
    /// Hides every float when any is visible, else shows them all.
    void toggleAll() { _registry.toggleAll(); }
    /// Closes every float.
    void closeAll() { _registry.closeAll(); }
    /// The float registry: the open floats and the commands on them.
    FloatRegistry& registry() { return _registry; }
    /// Starts without the main window (a script asked for a float).
    void setShowsMainAtLaunch(bool shows) { _showsMainAtLaunch = shows; }

    /// Bundle identifier of the application in front when this one started.
    const QString& frontAtLaunch() const { return _frontAtLaunch; }
    /// The main window, once shown.
    SourcesWindow* mainWindow() const { return _window; }

  private:
    FloatRegistry::Hooks registryHooks();
    QJsonArray describeFloats() const;
    QJsonObject openRequest(const QString& sourceText);

    Platform& _platform;
    UserDefaults& _defaults;
    bool _launched = false;
    bool _terminated = false;
    bool _returnToLibrary = false;
    long long _page = 0;
    std::optional<QDateTime> _settingsHandoff;
    QString _frontAtLaunch;
    bool _deferringSettingsLaunch = false;
    QPointer<SourcesWindow> _window;
    FloatRegistry _registry;
    bool _showsMainAtLaunch = true;
    std::unique_ptr<FloatStatistics> _statistics;
};
