#pragma once

#include "app/ReopenPolicy.h"
#include "floats/FloatRegistry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

class Platform;
class UserDefaults;
class MainWindow;
class MainPages;
class AppMenus;
class StatusItem;
class Appearance;
class OVPicker;
class OVHistory;
class OVHotkeys;
class OVRendering;
class RenderHelperLauncher;
class ShortcutRecorder;
class OVSource;
class OVFloat;
class FloatStatistics;
class UpdateService;
class FloatLayoutsController;
class QWidget;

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
    /// How the keep-rendering helper is started; set before launching finishes. Without one no
    /// helper can start.
    void setRenderLauncher(std::shared_ptr<RenderHelperLauncher> launcher) {
        _renderLauncher = std::move(launcher);
    }
    /// The owner of the keep-rendering session; none before launching finished.
    OVRendering* rendering() const { return _render.get(); }
    /// Closes everything down in order; called once when the event loop ends.
    void applicationWillTerminate();
    /// Closing the last window leaves the application running.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    /// The user activated the application again (a second start); true when it showed itself.
    bool applicationShouldHandleReopen(bool hasVisibleWindows, const QString& sender);
    /// The application came to the front: the Preferences page shows the login item's status
    /// again when it changed meanwhile.
    void applicationDidBecomeActive();
    /// The application's windows came back from being hidden.
    void applicationDidUnhide();
    /// Shows and raises the main window, making it when needed.
    void showMain();
    /// Shows the main window on My floats.
    void home();
    /// Shows the main window on Preferences.
    void settings();
    /// Ends the application (the termination steps run as the event loop ends).
    void quit();
    /// Starts choosing a source of that kind; the main window steps aside meanwhile.
    void createKind(qint64 kind);
    /// Choosing a source was cancelled: brings the main window back when it was showing.
    void restoreLibrary();
    /// Shows the history: My floats scrolled to its history section, with any source choosing
    /// cancelled.
    void showHistory();
    /// Sends the user to grant screen capture: records when (also across a restart), takes the
    /// application off the screen and, when asked, opens the desktop's settings at the
    /// permission. A failure to open them brings the main window back with a notice.
    void handoffToScreenSettings(bool openSettings);
    /// True when this launch is the settings application starting Overpane again during a
    /// hand-off: the main window is then not shown and the settings stay in front.
    bool deferLaunchForScreenSettings();
    /// Names the program that started this process (whole), for the launch decision.
    void setLaunchSender(const QString& sender) { _launchSender = sender; }
    /// True from a deferred launch until the next turn of the event loop.
    bool deferringSettingsLaunch() const { return _deferringSettingsLaunch; }
    /// Forgets a recorded permission hand-off.
    void endSettingsHandoff();
    /// Builds the main menu (when the window exists) and brings the status item in line.
    void setupMenus();
    /// Makes or removes the status item by "hideMenuBarIcon" and updates the sidebar's text.
    void updateStatusItem();
    /// Applies the "appearance" setting.
    void appearance();
    /// Checks for a newer release as the user asked: every outcome is reported.
    void updates();
    /// Replaces the update service before the launch (tests bring their own configuration and
    /// prompts); without one the launch makes the application's own.
    void setUpdateService(std::shared_ptr<UpdateService> service) { _updates = std::move(service); }
    /// The update check and download, once launched.
    const std::shared_ptr<UpdateService>& updateService() const { return _updates; }

    /// Answers a request of a second start of the application (see SingleInstance): "reopen",
    /// "open" (a source in its command-line form), "list-floats", "close-all", "list-history",
    /// "restore" (a history entry by its "id"), "save-layout" and "open-layout" (by "name") and
    /// "list-layouts".
    QJsonObject handleInstanceRequest(const QJsonObject& request);

    /// Opens a source as a new float, unless the history entry it restores is open already; the
    /// new float, or none.
    std::shared_ptr<OVFloat> openSource(
        std::shared_ptr<OVSource> source,
        const std::optional<OVHistoryEntry>& restoringEntry = std::nullopt);
    /// Runs a pressed global shortcut: 0 a window float, 1 a region float, 2 the history, 3 hide
    /// or show all floats, 4 click-through for all floats.
    void performShortcut(int index);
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
    MainWindow* mainWindow() const;
    /// The status item (its menu is rebuilt on every opening).
    StatusItem* statusItem() const { return _statusItem.get(); }
    /// The menus.
    AppMenus* menus() const { return _menus.get(); }
    /// The picker, once launched.
    OVPicker* picker() const { return _picker.get(); }
    /// The global shortcuts, once launched.
    OVHotkeys* keys() const { return _keys.get(); }
    /// Records new keys on the Shortcuts page, once launched.
    ShortcutRecorder* recorder() const { return _recorder.get(); }
    /// The float history, once launched.
    OVHistory* history() const { return _history.get(); }
    /// The saved layouts, once launched.
    FloatLayoutsController* layouts() const { return _layouts.get(); }
    /// The appearance, once launched.
    Appearance* appearanceController() const { return _appearance.get(); }
    /// When the user was sent to the capture-permission settings; none when not.
    const std::optional<QDateTime>& settingsHandoff() const { return _settingsHandoff; }
    /// True when the main window comes back after a cancelled choice.
    bool returnToLibrary() const { return _returnToLibrary; }

  private:
    FloatRegistry::Hooks registryHooks();
    void hideApplication();
    void unhideApplication();
    void makeMainWindow();
    QString shortcutLabel(int action) const;
    void settingChanged(const QString& key);
    QJsonArray describeFloats() const;
    QJsonObject openRequest(const QString& sourceText);
    QJsonObject restoreRequest(const QString& id);
    QJsonObject saveLayoutRequest(const QString& name);
    QJsonObject openLayoutRequest(const QString& name);

    Platform& _platform;
    UserDefaults& _defaults;
    bool _launched = false;
    bool _terminated = false;
    bool _returnToLibrary = false;
    bool _keepAboveHintShown = false;  ///< how to keep floats on top, told once a run
    std::optional<QDateTime> _settingsHandoff;
    QString _frontAtLaunch;
    bool _deferringSettingsLaunch = false;
    QString _launchSender;
    bool _applicationHidden = false;  ///< hidden by a hand-off, until shown again
    QPointer<MainWindow> _window;
    FloatRegistry _registry;
    std::shared_ptr<RenderHelperLauncher> _renderLauncher;
    std::unique_ptr<OVRendering> _render;
    std::unique_ptr<AppMenus> _menus;
    std::unique_ptr<StatusItem> _statusItem;
    std::unique_ptr<Appearance> _appearance;
    std::unique_ptr<OVHotkeys> _keys;
    std::unique_ptr<ShortcutRecorder> _recorder;  ///< after _keys: it goes first
    std::unique_ptr<OVPicker> _picker;
    std::shared_ptr<OVHistory> _history;
    std::unique_ptr<FloatLayoutsController> _layouts;
    std::unique_ptr<MainPages> _pages;
    bool _showsMainAtLaunch = true;
    std::unique_ptr<FloatStatistics> _statistics;
    std::shared_ptr<UpdateService> _updates;
};
