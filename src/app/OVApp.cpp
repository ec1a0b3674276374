/*
 * Builds the application's services once at launch, ties them together with callbacks, and takes
 * them down again in a fixed order. Picks, history entries, layouts and JSON requests come
 * together in openSource, which has the registry create the float; the registry then reports back
 * through hooks that update the history and the main window. The main window is made only when
 * first needed, so code here tests for it before use or calls makeMainWindow first. A hand-off to
 * the system's screen settings is kept both in memory and in the defaults; it hides the
 * application and holds back the main window until showMain or createKind ends it.
 */
#include "app/OVApp.h"

#include "app/FloatLayoutsController.h"
#include "app/HistoryListing.h"
#include "app/LaunchHandoff.h"
#include "app/SourceListing.h"
#include "app/UiInspector.h"
#include "catalogue/DesktopSources.h"
#include "catalogue/Spaces.h"
#include "core/ElidedLabel.h"
#include "core/Localization.h"
#include "core/Notice.h"
#include "core/NotificationCenter.h"
#include "core/RegisteredDefaults.h"
#include "core/SharedHelpers.h"
#include "core/SourceSpec.h"
#include "core/UserDefaults.h"
#include "floats/FloatStatistics.h"
#include "floats/OVFloat.h"
#include "history/OVHistory.h"
#include "history/OVHistoryView.h"
#include "picking/OVPicker.h"
#include "platform/BuildInfo.h"
#include "platform/Platform.h"
#include "render/OVRenderSession.h"
#include "render/OVRendering.h"
#include "shortcuts/MenuKeys.h"
#include "shortcuts/OVHotkeys.h"
#include "shortcuts/ShortcutRecorder.h"
#include "ui/AppMenus.h"
#include "ui/Appearance.h"
#include "ui/MainPages.h"
#include "ui/MainWindow.h"
#include "ui/SettingsPages.h"
#include "ui/ShortcutsPage.h"
#include "ui/StatusItem.h"
#include "update/ServiceConfiguration.h"
#include "update/UpdateService.h"
#include "update/WidgetUpdatePrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <iostream>

namespace {
/// Stands in where nobody said how to start the helper (tests of the application): it never
/// starts one, and says so once.
class NoRenderHelper : public RenderHelperLauncher {
  public:
    // Writes the reason through error without testing it, so callers must pass a valid pointer.
    // The null child is what tells them that no process was started.
    std::shared_ptr<RenderHelperChild> launch(std::function<void(int)>, QString* error) override {
        *error = QStringLiteral("no helper program was given");
        return nullptr;
    }
};
}  // namespace

// The registry asks for its hooks while this object is still being constructed. That works because
// the QObject base already exists, and the hooks only keep a guarded pointer and look up the
// window and history when they are called.
OVApp::OVApp(Platform& platform, UserDefaults& defaults, QObject* parent)
    : QObject(parent), _platform(platform), _defaults(defaults), _registry(registryHooks()) {
    // Noted before this application shows a window of its own. By the time
    // deferLaunchForScreenSettings reads it, something else may be in front, so it cannot be asked
    // for later.
    if (auto front = _platform.workspace().frontmostApplication()) {
        _frontAtLaunch = front->bundleIdentifier;
    }
}

// Guarded pointers to this object become null only in the QObject destructor, which runs after
// this body. Callbacks raised while the picker is cancelled or floats close therefore still reach
// this object, and its members must still be usable at that point.
OVApp::~OVApp() {
    if (_picker) {
        _picker->cancel();
    }
    _registry.closeAll();
    // Closed floats leave their windows to deferred deletion. Flushing it here needs an
    // application object, which may already be gone when this object is destroyed late.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The pages were built with a reference to the window, so they have to go before it. The
    // window was created without a parent, which makes deleting it this object's job.
    _pages.reset();
    if (_window) {
        delete _window.data();
    }
}

// The order matters: defaults come first, then the services, then the menus and status item that
// call into them, and the decision about showing the main window comes near the end. Methods that
// can be called earlier test the service pointers for null.
void OVApp::applicationDidFinishLaunching() {
    if (_launched) {
        return;  // launch runs once
    }
    _launched = true;
    // Comes before the settings read further down, such as the status item's switch and the
    // automatic update check.
    RegisterDefaults();
    // With a plain QCoreApplication the cast gives null, and the window and activation handling is
    // skipped.
    if (auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        gui->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
        QPointer<OVApp> self(this);
        // The lambda keeps the last state itself, starting at active, so a first report of active
        // does nothing. Going from hidden to active calls applicationDidUnhide and then
        // applicationDidBecomeActive; going from inactive to active calls only the second.
        connect(
            gui, &QGuiApplication::applicationStateChanged, this,
            [self, previous = Qt::ApplicationActive](Qt::ApplicationState state) mutable {
                if (self && state == Qt::ApplicationActive && previous == Qt::ApplicationHidden) {
                    self->applicationDidUnhide();
                }
                if (self && state == Qt::ApplicationActive && previous != state) {
                    self->applicationDidBecomeActive();
                }
                previous = state;
            });
    }
    // Stays null unless the environment switch is on, and openSource takes that null as a sign not
    // to watch new floats.
    if (EnvironmentSwitchOn("OVPANE_CAPTURE_STATS")) {
        _statistics = std::make_unique<FloatStatistics>();
    }
    QPointer<OVApp> self(this);
    {
        // The permission check captures the platform and not this object, so it does not depend on
        // the guarded pointer. The platform has to outlive the render session.
        Platform* platform = &_platform;
        auto session = OVRenderSession::make(
            _renderLauncher ? _renderLauncher : std::make_shared<NoRenderHelper>(),
            _platform.clock(),
            [platform] { return platform->capture().preflightScreenCaptureAccess(); });
        const bool verbose = EnvironmentSwitchOn("OVPANE_VERIFY_RENDER");
        // A normal exit with status 0 is reported only under the verify switch; any other status
        // is always printed. Nothing of this object is captured, so the callback may run at any
        // point of shutdown.
        session->helperEnded = [verbose](long long pid, int status) {
            if (verbose || status != 0) {
                std::cerr << "overpane: render helper " << pid << " exited with status " << status
                          << "\n";
            }
        };
        _render = std::make_unique<OVRendering>(std::move(session));
    }
    _keys = std::make_unique<OVHotkeys>(_defaults, _platform.hotkeys());
    _picker = std::make_unique<OVPicker>(_platform);
    _keys->setPerform([self](int index) {
        if (self) {
            self->performShortcut(index);
        }
    });
    // Before the main window exists there is no menu bar to search, so the answer is no.
    _keys->setMenuUsesKey([self](QKeyCombination key) {
        return self && self->_window && MenuUsesKey(self->_window->menuBar()->actions(), key);
    });
    HotkeyService* hotkeys = &_platform.hotkeys();
    _recorder = std::make_unique<ShortcutRecorder>(
        *_keys, [hotkeys](quint32 scanCode) { return hotkeys->keyCodeForScanCode(scanCode); });
    _recorder->setFinished([self] {
        // The new keys show in the menus and on the page at once.
        if (self) {
            self->setupMenus();
            if (self->_window) {
                self->_window->redraw();
            }
        }
    });
    // A pick carries no history entry, unlike a reopening from the history below. Cancelling
    // brings the main window back only if createKind noted that it was visible when the pick
    // began.
    _picker->setSelected([self](std::shared_ptr<OVSource> source) {
        if (self) {
            self->openSource(std::move(source));
        }
    });
    _picker->setCancelled([self] {
        if (self) {
            self->restoreLibrary();
        }
    });
    _picker->setPermissionSettings([self](bool openSettings) {
        if (self) {
            self->handoffToScreenSettings(openSettings);
        }
    });
    // The registry's hooks have been in place since construction and test this pointer, so history
    // recording starts working from here without registering anything again.
    _history = std::make_shared<OVHistory>(_defaults);
    _history->setOpenSource([self](std::shared_ptr<OVSource> source, const OVHistoryEntry& entry) {
        if (self) {
            self->openSource(std::move(source), entry);
        }
    });
    // Layouts open their floats through openSource too, so these get the same statistics,
    // click-through and keep-above handling as picked ones. Once this object is gone the callback
    // gives null, as a failed opening does.
    _layouts = std::make_unique<FloatLayoutsController>(
        _defaults, _registry, [self](std::shared_ptr<OVSource> source) {
            return self ? self->openSource(std::move(source)) : nullptr;
        });
    if (!_layouts->store().damaged().isEmpty()) {
        // Told once the launch is over, not in the middle of it.
        QTimer::singleShot(0, this, [self] {
            if (self && self->_layouts) {
                self->_layouts->reportDamaged();
            }
        });
    }
    _history->setLayoutChanged([self] {
        if (self && self->_window) {
            self->_window->fitDocument();
        }
    });

    // The menus reach the application only through these functions. Those that need a service
    // created during launch test for it as well as for this object, so a menu item triggered too
    // early or too late does nothing.
    AppMenus::Commands commands;
    commands.createKind = [self](qint64 kind) {
        if (self) {
            self->createKind(kind);
        }
    };
    commands.showMain = [self] {
        if (self) {
            self->showMain();
        }
    };
    commands.settings = [self] {
        if (self) {
            self->settings();
        }
    };
    commands.home = [self] {
        if (self) {
            self->home();
        }
    };
    commands.showHistory = [self] {
        if (self) {
            self->showHistory();
        }
    };
    commands.quit = [self] {
        if (self) {
            self->quit();
        }
    };
    commands.toggleClickThroughAll = [self] {
        if (self) {
            self->_registry.toggleClickThroughAll();
        }
    };
    commands.saveLayout = [self] {
        if (self && self->_layouts) {
            self->_layouts->saveInteractively(self->_window);
        }
    };
    commands.openLayout = [self](const QString& name) {
        if (self && self->_layouts) {
            self->_layouts->openInteractively(name);
        }
    };
    commands.removeLayout = [self](const QString& name) {
        if (self && self->_layouts) {
            self->_layouts->removeInteractively(name, self->_window);
        }
    };
    // Read from the store at each call, so a layout saved or removed since the last call is taken
    // into account without telling the menus.
    commands.layoutNames = [self] {
        return self && self->_layouts ? self->_layouts->store().names() : QStringList();
    };
    commands.toggleAll = [self] {
        if (self) {
            self->toggleAll();
        }
    };
    commands.reveal = [self](const std::shared_ptr<FloatHandle>& handle) {
        if (self) {
            self->_registry.reveal(handle);
        }
    };
    commands.applyShortcut = [self](QAction* item, int action) {
        if (self && self->_keys) {
            self->_keys->applyToMenuItem(item, action);
        }
    };
    _menus = std::make_unique<AppMenus>(std::move(commands));
    _statusItem = std::make_unique<StatusItem>();
    // The entries are worked out from the registry when the menu asks for them, so floats opening
    // or closing need no menu update of their own.
    _statusItem->setMenuNeedsUpdate([self](QMenu* menu) {
        if (self) {
            self->_menus->fill(menu, self->_menus->statusEntries(self->_registry));
        }
    });
    connect(_statusItem.get(), &StatusItem::availabilityChanged, this, [self] {
        if (self) {
            self->updateStatusItem();
        }
    });
    _appearance = std::make_unique<Appearance>(_defaults, _platform.workspace());
    // Connected only after the menus, status item and appearance exist, because settingChanged
    // passes changes on to them.
    connect(&_defaults, &UserDefaults::changed, this, [self](const QString& key) {
        if (self) {
            self->settingChanged(key);
        }
    });

    // An update service that was set before launch is kept; the standard one is built only where
    // there is none.
    if (!_updates) {
        UpdateService::Options options;
        options.configuration = [] {
            return ReadServiceConfiguration(SystemConfigurationFolders());
        };
        options.version = QStringLiteral(OVPANE_VERSION);
        _updates = UpdateService::make(std::move(options), std::make_unique<WidgetUpdatePrompts>());
    }

    setupMenus();
    appearance();
    // The deferral has to be the left operand: it also restores the hand-off state and may hide
    // the application, which must happen even when the main window is not meant to show at launch.
    if (!deferLaunchForScreenSettings() && _showsMainAtLaunch) {
        showMain();
    }
    // Passes false for a check nobody asked for; updates() passes true for one the user requested.
    if (SettingFlag(_defaults, kAutoUpdatesKey)) {
        OVCheckUpdates(_updates, false);
    }
}

// Runs its steps once, however often it is called. Input ends before rendering does: the picker,
// floats, window, recorder and shortcuts are stopped first, and the render session is finished
// last.
void OVApp::applicationWillTerminate() {
    if (_terminated) {
        return;
    }
    _terminated = true;
    // Still waiting for the permission with the settings in front: the settings may start
    // Overpane again once it is granted, and that launch must know it follows a hand-off.
    if (_picker && _picker->awaitingScreenPermission() &&
        OVScreenSettingsIsFrontmost(_platform.workspace())) {
        // Decided before the picker is cancelled below, while it can still say that it is waiting.
        // The next launch reads this date in deferLaunchForScreenSettings.
        _defaults.setDate(kScreenSettingsHandoffDateKey, _platform.clock().now());
    }
    if (_picker) {
        _picker->cancel();
    }
    _registry.closeAll();
    // Closed floats hand their windows to the event loop for deletion; it has stopped by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (_window) {
        _window->close();
    }
    if (_recorder) {
        _recorder->endRecording();
    }
    if (_keys) {
        _keys->suspend();
    }
    if (_render) {
        _render->finish();
    }
}

// The index is a shortcut's number, not a creation kind: index 0 creates kind 0, but index 1
// creates kind 2. Unknown indexes are ignored.
void OVApp::performShortcut(int index) {
    switch (index) {
        case 0:
            createKind(0);
            break;
        case 1:
            createKind(2);
            break;
        case 2:
            showHistory();
            break;
        case 3:
            toggleAll();
            break;
        case 4:
            _registry.toggleClickThroughAll();
            break;
        default:
            break;
    }
}

// The decision rests on the hand-off state, the time, the sender and the front application;
// whether windows are visible plays no part. The result tells the caller whether the main window
// was shown, and handleInstanceRequest puts it in its answer.
bool OVApp::applicationShouldHandleReopen(bool /*hasVisibleWindows*/, const QString& sender) {
    ReopenContext context;
    context.settingsHandoff = _settingsHandoff;
    context.now = _platform.clock().now();
    context.sender = sender;
    context.deferringSettingsLaunch = _deferringSettingsLaunch;
    context.settingsFrontmost = OVScreenSettingsIsFrontmost();
    if (!ShouldShowMainOnReopen(context)) {
        return false;
    }
    showMain();
    return true;
}

// Matters only while page 1, the settings, is on screen. The page is redrawn just when the login
// status it displays differs from the current one, so ordinary switching back and forth does not
// rebuild it.
void OVApp::applicationDidBecomeActive() {
    SettingsPages* pages = _pages ? _pages->settingsPages() : nullptr;
    if (pages == nullptr || !_window || !_window->isVisible() || _window->page() != 1) {
        return;
    }
    // The user may have changed the login item elsewhere meanwhile.
    if (pages->displayedLoginStatus() != pages->loginStatus()) {
        _window->redraw();
    }
}

// Covers the user returning during a hand-off. The turn of the event loop in which a launch is
// being deferred is left out, since the application has only just hidden itself then.
void OVApp::applicationDidUnhide() {
    if (!_settingsHandoff || _deferringSettingsLaunch) {
        return;
    }
    QPointer<OVApp> self(this);
    // Waits for the next turn of the event loop before asking who is in front. The hand-off is
    // tested again because it may have ended in between.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->_settingsHandoff) {
            return;
        }
        const auto state = QGuiApplication::applicationState();
        const auto front = self->_platform.workspace().frontmostApplication();
        // Both must agree: Qt has to report the application as active, and the workspace has to
        // name this very process as the one in front. Otherwise the settings may still be what the
        // user is looking at, and the main window stays away.
        if (state == Qt::ApplicationActive && front &&
            front->processIdentifier == self->_platform.workspace().currentProcessIdentifier()) {
            self->showMain();
        }
    });
}

// Called from the constructor, so nothing here may read a member right away. Each hook looks at
// the current state when it runs and gives a harmless answer if the window, the history or this
// object does not exist.
FloatRegistry::Hooks OVApp::registryHooks() {
    QPointer<OVApp> self(this);
    FloatRegistry::Hooks hooks;
    hooks.mainWindowVisible = [self] {
        return self && self->_window && self->_window->isVisible();
    };
    // A window that has not been made yet counts as showing the floats; one that exists does so
    // only on page 0. The redraw hook below is stricter and needs a real window on that page.
    hooks.mainShowsFloats = [self] {
        return self && (!self->_window || self->_window->page() == 0);
    };
    hooks.redrawMain = [self] {
        if (self && self->_window && self->_window->page() == 0) {
            self->_window->redraw();
        }
    };
    // Once a source has been chosen there is no pick left to return from, so a later cancel must
    // not bring the main window back.
    hooks.sourceChosen = [self] {
        if (self) {
            self->_returnToLibrary = false;
        }
    };
    hooks.isEntryOpen = [self](const OVHistoryEntry& entry) {
        return self && self->_history && self->_history->isEntryOpen(entry);
    };
    // Other kinds of handle fail the cast and leave no trace in the history. The entry is set when
    // the float was restored from one, and it is passed on so that the history can tell this from
    // a fresh opening.
    hooks.recordOpened = [self](const std::shared_ptr<FloatHandle>& opened,
                                const std::optional<OVHistoryEntry>& entry) {
        const auto floating = std::dynamic_pointer_cast<OVFloat>(opened);
        if (self && self->_history && floating) {
            self->_history->recordSource(floating->source(), floating, entry);
        }
    };
    hooks.recordChanged = [self](const std::shared_ptr<FloatHandle>& changed) {
        if (self && self->_history) {
            self->_history->floatClickThrough(changed, changed->clickThrough());
        }
    };
    hooks.recordClosed = [self](const std::shared_ptr<FloatHandle>& closed) {
        if (self && self->_history) {
            self->_history->floatClosed(closed);
        }
    };
    return hooks;
}

// Returns null when there is no source or the registry yields no OVFloat, so callers must test the
// result. The restoring entry reaches the registry and from there the recordOpened hook.
std::shared_ptr<OVFloat> OVApp::openSource(std::shared_ptr<OVSource> source,
                                           const std::optional<OVHistoryEntry>& restoringEntry) {
    if (!source) {
        return nullptr;
    }
    // The factory takes source by reference, so the registry has to call it before this call
    // returns; it must not be stored. The registry supplies the offset for the new float.
    auto opened = std::dynamic_pointer_cast<OVFloat>(_registry.openSource(
        [this, &source](unsigned long long offset) {
            return OVFloat::make(source, offset, _defaults);
        },
        restoringEntry));
    if (opened && _statistics) {
        _statistics->watch(opened);
    }
    // Only ever switches click-through on. An entry without the value reads as false and leaves
    // the float as it was made.
    if (opened && restoringEntry && restoringEntry->value(kHistoryClickThrough).toBool()) {
        opened->setClickThrough(true);
    }
    // The exchange comes last so that the flag is used up only when a float really opened on a
    // desktop that cannot keep it above. The first time it yields false and the notice is posted;
    // afterwards it yields true.
    if (opened && !_platform.abilities().keepsAbove && !std::exchange(_keepAboveHintShown, true)) {
        // Once a run: whether the user has set window rules since cannot be known, and a float
        // lost under other windows is the reminder. Posted, so the float opens first.
        QTimer::singleShot(0, this, [] {
            Notice(T(QStringLiteral("Keeping floats on top")),
                   Format(T(QStringLiteral(
                              "Floats are ordinary windows on this desktop and cannot keep "
                              "themselves above other windows. To keep them on top, make them "
                              "floating and sticky in your compositor's window rules (app_id "
                              "%@), or choose “Always on Top” in a float's window menu where "
                              "your desktop offers it.")),
                          {QStringLiteral(OVPANE_APP_ID)}));
        });
    }
    return opened;
}

// The index counts each handle in the registry, including those left out of the list. With an
// OVFloat, another kind and a second OVFloat, the result holds indexes 0 and 2, which match the
// positions that openRequest and restoreRequest report.
QJsonArray OVApp::describeFloats() const {
    QJsonArray list;
    long long index = 0;
    for (const auto& handle : _registry.floats()) {
        if (auto floating = std::dynamic_pointer_cast<OVFloat>(handle)) {
            QJsonObject object = floating->describe();
            object[QStringLiteral("index")] = index;
            list.append(object);
        }
        ++index;
    }
    return list;
}

// Parses the text, fetches what can be shared at the moment, resolves one against the other and
// opens the result. The badSource mark is set when the text cannot be parsed or matches nothing; a
// failed fetch or opening comes without it, since the text is not to blame.
QJsonObject OVApp::openRequest(const QString& sourceText) {
    const SourceSpecResult parsed = ParseSourceSpec(sourceText);
    if (!parsed.spec) {
        return {{"ok", false}, {"badSource", true}, {"error", parsed.error}};
    }
    QString error;
    const std::optional<ShareableContent> content = FetchShareableContent(&error);
    if (!content) {
        return {{"ok", false}, {"error", error}};
    }
    DesktopChoices desktops;
    desktops.desktops = OVDesktopSources(content->displays);
    desktops.currentSpace = [](DisplayID display) { return CurrentSpace(display); };
    const ResolvedSource resolved =
        ResolveSourceSpec(*parsed.spec, *content, _platform.windowServer().screens(), desktops);
    if (!resolved.source) {
        return {{"ok", false}, {"badSource", true}, {"error", resolved.error}};
    }
    const auto opened = openSource(resolved.source);
    // Looked up after the opening, so the new float is already in the list. Its position there is
    // the index given to the caller, and a float that is missing from the list counts as not
    // opened.
    const auto& floats = _registry.floats();
    const auto at = std::find(floats.begin(), floats.end(), opened);
    if (!opened || at == floats.end()) {
        return {{"ok", false}, {"error", QStringLiteral("The float could not be opened.")}};
    }
    return {{"ok", true}, {"index", qint64(at - floats.begin())}};
}

// The refused mark separates requests that were understood but cannot be met, such as an unknown
// id, an entry already open or an unavailable source, from a history that is not loaded or an
// opening that failed.
QJsonObject OVApp::restoreRequest(const QString& id) {
    if (!_history) {
        return {{"ok", false}, {"error", QStringLiteral("The history is not loaded yet.")}};
    }
    // Held in a local list so that the iterator found below stays valid while openSource leads to
    // new records in the history.
    const QList<OVHistoryEntry> entries = _history->entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const OVHistoryEntry& e) {
        return e.value(kHistoryID).toString().compare(id, Qt::CaseInsensitive) == 0;
    });
    if (entry == entries.end()) {
        return {{"ok", false},
                {"refused", true},
                {"error",
                 QStringLiteral("There is no history entry %1 (see --list-history).").arg(id)}};
    }
    if (_history->isEntryOpen(*entry)) {
        return {{"ok", false},
                {"refused", true},
                {"error", QStringLiteral("A float of this entry is open already.")}};
    }
    const OVHistoryResolution resolution = ResolveHistoryNow({*entry});
    // The results are looked up by the id as stored, not as asked for, because the search above
    // ignores case. A request for "ab12" that finds the entry "AB12" must look under "AB12".
    const QString key = entry->value(kHistoryID).toString();
    const auto source = resolution.resolved.find(key);
    if (source == resolution.resolved.end()) {
        const auto failure = resolution.failures.find(key);
        return {{"ok", false},
                {"refused", true},
                {"error", failure != resolution.failures.end()
                              ? failure->second
                              : T(QStringLiteral("Source unavailable"))}};
    }
    const auto opened = openSource(source->second, *entry);
    const auto& floats = _registry.floats();
    const auto at = std::find(floats.begin(), floats.end(), opened);
    if (!opened || at == floats.end()) {
        return {{"ok", false}, {"error", QStringLiteral("The float could not be opened.")}};
    }
    return {{"ok", true}, {"index", qint64(at - floats.begin())}};
}

// An empty result from save means it was refused, with the reason in error; otherwise it holds the
// number of floats saved. The name goes to the store as given, while the answer shows it without
// surrounding spaces.
QJsonObject OVApp::saveLayoutRequest(const QString& name) {
    if (!_layouts) {
        return {{"ok", false}, {"error", QStringLiteral("The layouts are not loaded yet.")}};
    }
    QString error;
    const std::optional<int> saved = _layouts->save(name, &error);
    if (!saved) {
        return {{"ok", false}, {"refused", true}, {"error", error}};
    }
    return {{"ok", true}, {"name", name.trimmed()}, {"floats", *saved}};
}

// Answers ok as soon as the layout exists, even if some sources could not be opened. Callers have
// to read the failed list, which pairs each such source with its reason.
QJsonObject OVApp::openLayoutRequest(const QString& name) {
    if (!_layouts) {
        return {{"ok", false}, {"error", QStringLiteral("The layouts are not loaded yet.")}};
    }
    const std::optional<LayoutOpening> opening = _layouts->open(name);
    if (!opening) {
        return {
            {"ok", false},
            {"refused", true},
            {"error", QStringLiteral("There is no layout \"%1\" (see --list-layouts).").arg(name)}};
    }
    QJsonArray indexes;
    const auto& floats = _registry.floats();
    for (const auto& floating : opening->floats) {
        const auto at = std::find(floats.begin(), floats.end(), floating);
        // A float that is no longer in the registry has no index to report and is left out, so
        // this list can be shorter than the layout's own.
        if (at != floats.end()) {
            indexes.append(qint64(at - floats.begin()));
        }
    }
    QJsonArray failed;
    for (const auto& [source, reason] : opening->failures) {
        failed.append(QJsonObject{{"name", source}, {"reason", reason}});
    }
    return {{"ok", true},
            {"floats", indexes},
            {"opened", opening->opened},
            {"arranged", opening->arranged},
            {"failed", failed}};
}

MainWindow* OVApp::mainWindow() const {
    return _window.data();
}

// Does nothing when the window exists, so callers may call it freely before using the window. It
// should follow the launch: the shortcuts page is added only if the hotkeys and recorder are
// there, and the pages take the history as it is now.
void OVApp::makeMainWindow() {
    if (_window) {
        return;
    }
    _window = new MainWindow(_defaults);
    QPointer<OVApp> self(this);
    MainPages::Actions actions;
    actions.createKind = [self](qint64 kind) {
        if (self) {
            self->createKind(kind);
        }
    };
    actions.shortcutLabel = [self](int action) {
        return self ? self->shortcutLabel(action) : QString();
    };
    actions.checkUpdates = [self] {
        if (self) {
            self->updates();
        }
    };
    _pages = std::make_unique<MainPages>(*_window, _registry, _history, std::move(actions));
    // The recorder learns its window here because it is created at launch, before any window
    // exists.
    if (_keys && _recorder) {
        _pages->setShortcutsPage(std::make_unique<ShortcutsPage>(*_keys, *_recorder));
        _recorder->setWindow(_window);
    }
    SettingsPages::Hooks settingsHooks;
    settingsHooks.redraw = [self] {
        if (self && self->_window) {
            self->_window->redraw();
        }
    };
    // Always opens the settings, while the picker's request says for itself whether they should be
    // opened.
    settingsHooks.permissionSettings = [self] {
        if (self) {
            self->handoffToScreenSettings(true);
        }
    };
    settingsHooks.notice = [](const QString& title, const QString& text) { Notice(title, text); };
    _pages->setSettingsPages(std::make_unique<SettingsPages>(
        _defaults, _platform.loginItems(),
        _platform.workspace().screenCaptureSettingsLocation().has_value(),
        std::move(settingsHooks)));
    MainWindow::Hooks hooks;
    hooks.buildPage = [self](qint64 page) {
        if (self && self->_recorder) {
            self->_recorder->endRecording();  // its button goes with the old page
        }
        if (self && self->_pages) {
            self->_pages->build(page);
        }
    };
    // A message about a shortcut that failed belongs to the page it appeared on, so it is dropped
    // when the page changes.
    hooks.pageChanged = [self] {
        if (self && self->_recorder) {
            self->_recorder->clearFailure();
        }
    };
    hooks.newFloat = [self](QWidget* button) {
        if (self && self->_menus) {
            self->_menus->creationMenu(button);
        }
    };
    hooks.resident = [self]() -> std::optional<QString> {
        if (!self || !self->_statusItem) {
            return std::nullopt;
        }
        return self->_statusItem->decision().resident;
    };
    _window->setHooks(std::move(hooks));
    // The launch called this before there was a menu bar to fill, so the new window needs its
    // menus now.
    setupMenus();
}

// Ends the hand-off first, which also removes the stored date, so the next launch is not held back
// by it. The application is unhidden before its window is shown, and the content is redrawn before
// it becomes visible.
void OVApp::showMain() {
    endSettingsHandoff();
    unhideApplication();
    makeMainWindow();
    _window->redraw();
    // Clears only the minimized bit, so a window that was both minimized and maximized comes back
    // maximized.
    _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->activateWindow();
    _window->fitDocument();
}

// The page is set before showMain redraws, so the window appears with the right page at once;
// settings() relies on the same order.
void OVApp::home() {
    makeMainWindow();
    _window->setPage(0);
    showMain();
}

void OVApp::settings() {
    makeMainWindow();
    _window->setPage(1);
    showMain();
}

void OVApp::quit() {
    QCoreApplication::quit();
}

void OVApp::createKind(qint64 kind) {
    if (!CreationKinds().contains(kind)) {
        return;  // a shortcut of a kind this backend cannot make
    }
    if (_settingsHandoff) {
        endSettingsHandoff();
        unhideApplication();
    }
    // Noted before the window is hidden below, and never reset here. If a second creation starts
    // while the window is hidden by the first, the old true is kept, and cancelling still brings
    // the window back.
    _returnToLibrary = _returnToLibrary || (_window && _window->isVisible());
    if (_picker) {
        _picker->choose(kind);
    }
    if (_window) {
        _window->hide();
    }
}

// The flag is cleared as it is used, so one pick returns to the window at most once. A pick begun
// while the window was not visible leaves it that way.
void OVApp::restoreLibrary() {
    if (_returnToLibrary) {
        _returnToLibrary = false;
        showMain();
    }
}

// Opens the main page first, since the history's position can be measured only within a window
// that exists and has been fitted.
void OVApp::showHistory() {
    if (_picker) {
        _picker->cancel();
    }
    _returnToLibrary = false;
    home();
    OVHistoryView* view = _pages ? _pages->historyView() : nullptr;
    if (view == nullptr) {
        return;
    }
    // Its top edge 8 points below the top of what shows, never above the page's top.
    const int top = view->mapTo(_window->document(), QPoint(0, 0)).y();
    // A view starting at 300 gives a scroll value of 292; one starting at 5 would give -3 and is
    // held at 0. The scroll bar itself limits values beyond its end.
    _window->scroll()->verticalScrollBar()->setValue(std::max(top - 8, 0));
    QWidget* first = view->limitButton();
    first->setFocus(Qt::OtherFocusReason);
    // A button that cannot take the focus, for instance because it is disabled, leaves it unset,
    // and the view takes it instead so that the keyboard still lands in the history.
    if (!first->hasFocus()) {
        view->setFocus(Qt::OtherFocusReason);
    }
}

void OVApp::handoffToScreenSettings(bool openSettings) {
    // Cleared before the picker is cancelled: otherwise a cancel callback would find the flag in
    // restoreLibrary and show the main window, which would end the hand-off being started.
    _returnToLibrary = false;
    if (_picker) {
        _picker->cancel();
    }
    // One time serves three purposes: the state in memory, the date a later launch reads, and the
    // mark by which the failure callback below recognises its own hand-off.
    const QDateTime started = _platform.clock().now();
    _settingsHandoff = started;
    _defaults.setDate(kScreenSettingsHandoffDateKey, started);
    hideApplication();
    if (!openSettings) {
        return;
    }
    QPointer<OVApp> self(this);
    auto failed = [self, started](const QString& why) {
        // A failure of an earlier hand-off, replaced by a newer one, is no longer news.
        if (!self || self->_settingsHandoff != started) {
            return;
        }
        // Brings the application back and ends the hand-off before the notice, which would
        // otherwise come from a hidden application.
        self->showMain();
        Notice(
            T(QStringLiteral("Open System Settings")),
            why.isEmpty() ? T(QStringLiteral("Allow screen recording in System Settings.")) : why);
    };
    const std::optional<QUrl> location = _platform.workspace().screenCaptureSettingsLocation();
    if (!location) {
        // Posted, so this failure too arrives after the method has returned, with the hand-off
        // fully set up.
        QTimer::singleShot(0, this, [failed] { failed({}); });
        return;
    }
    // Success needs no action: the application stays hidden until it is reopened, unhidden or used
    // to create a float.
    _platform.workspace().openLocationWithApplication(*location, kScreenSettingsBundleIdentifier,
                                                      [failed](MaybeError error) {
                                                          if (error) {
                                                              failed(error->localizedDescription);
                                                          }
                                                      });
}

// Collects what is known about the stored hand-off and the applications in front, and leaves the
// judgement to DecideLaunchDeferral. Returns true when the launch must not show the main window.
bool OVApp::deferLaunchForScreenSettings() {
    Workspace& workspace = _platform.workspace();
    LaunchHandoffFacts facts;
    const QDateTime stored = _defaults.dateForKey(kScreenSettingsHandoffDateKey);
    if (stored.isValid()) {
        facts.storedHandoff = stored;
    }
    facts.now = _platform.clock().now();
    facts.sender = _launchSender;
    facts.permissionPane = workspace.screenCaptureSettingsLocation().has_value();
    facts.settingsRunning = workspace.isApplicationRunning(kScreenSettingsBundleIdentifier);
    facts.frontAtLaunch = _frontAtLaunch;
    const std::optional<WorkspaceApplication> front = workspace.frontmostApplication();
    facts.settingsFrontNow = OVScreenSettingsIsFrontmost(workspace);
    facts.selfFrontNow = front && front->processIdentifier == workspace.currentProcessIdentifier();
    // Kept apart from selfFrontNow: with no known front application that one is false as well,
    // just as it is when another application is in front.
    facts.noFrontNow = !front;
    facts.selfActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    facts.ownIdentifier = QStringLiteral(OVPANE_APP_ID);
    const LaunchDeferral deferral = DecideLaunchDeferral(facts);
    if (!deferral.defer) {
        return false;
    }
    // Takes up the earlier hand-off with its original time, so its age keeps counting from when it
    // began and not from this launch.
    _settingsHandoff = stored;
    _deferringSettingsLaunch = true;
    QPointer<OVApp> self(this);
    // The flag covers only the current turn of the event loop. Until it is cleared, a reopen
    // request sees it in its context and applicationDidUnhide ignores activation caused by the
    // launch itself.
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->_deferringSettingsLaunch = false;
        }
    });
    if (deferral.hideAndActivateSettings) {
        hideApplication();
        workspace.activateApplication(kScreenSettingsBundleIdentifier);
    }
    return true;
}

// The window is hidden at each call, but the platform is told only when the state changes, so
// repeated calls do not pile up. unhideApplication mirrors this and leaves showing the window to
// showMain.
void OVApp::hideApplication() {
    if (_window) {
        _window->hide();
    }
    if (!_applicationHidden) {
        _applicationHidden = true;
        _platform.workspace().setCurrentApplicationHidden(true);
    }
}

void OVApp::unhideApplication() {
    if (_applicationHidden) {
        _applicationHidden = false;
        _platform.workspace().setCurrentApplicationHidden(false);
    }
}

void OVApp::endSettingsHandoff() {
    _settingsHandoff.reset();
    // showMain comes through here each time, so the defaults are touched only when a date is
    // really stored.
    if (_defaults.hasPersistentValue(kScreenSettingsHandoffDateKey)) {
        _defaults.removeObject(kScreenSettingsHandoffDateKey);
    }
}

// Before the main window exists only the status item is brought up to date. Called again when the
// window is made, when the language changes and when a shortcut has been recorded.
void OVApp::setupMenus() {
    if (_window && _menus) {
        _menus->setupMenus(_window->menuBar());
    }
    updateStatusItem();
}

void OVApp::updateStatusItem() {
    if (!_statusItem) {
        return;
    }
    _statusItem->update(SettingFlag(_defaults, kHideMenuBarIconKey));
    _statusItem->setToolTip(T(QStringLiteral("Overpane")));
    // Comes after the update, because the window's resident hook reads the decision the status
    // item has just made.
    if (_window) {
        _window->refreshResident();
    }
}

void OVApp::appearance() {
    if (_appearance) {
        _appearance->apply();
    }
}

void OVApp::updates() {
    OVCheckUpdates(_updates, true);
}

// Hears about every changed key and acts only on those listed. The corner radius is passed on as a
// notification, so nothing here needs to know who draws with it.
void OVApp::settingChanged(const QString& key) {
    if (key == kAppearanceKey) {
        appearance();
    } else if (key == kRadiusKey) {
        NotificationCenter::defaultCenter().post(QStringLiteral("OVCornerRadius"), nullptr);
    } else if (key == kHideMenuBarIconKey) {
        updateStatusItem();
        if (_window && _window->page() == 1) {
            _window->redraw();  // the note about starting again comes or goes
        }
    } else if (key == kLanguageKey) {
        // Texts are translated when menus and pages are built, so a new language shows only after
        // both have been built again.
        setupMenus();
        if (_window) {
            _window->redraw();
        }
    }
}

QString OVApp::shortcutLabel(int action) const {
    return _keys ? _keys->bindingLabel(action) : QString();
}

// Picks the method by the command's text and returns its answer. A missing command reads as an
// empty string and ends at the unknown-command answer. Commands that need the history or layouts
// report an error until the launch has created them.
QJsonObject OVApp::handleInstanceRequest(const QJsonObject& request) {
    const QString command = request.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("reopen")) {
        const bool visible = _window && _window->isVisible();
        const bool shown = applicationShouldHandleReopen(
            visible, request.value(QStringLiteral("sender")).toString());
        return {
            {"ok", true}, {"shown", shown}, {"pid", qint64(QCoreApplication::applicationPid())}};
    }
    if (command == QLatin1String("open")) {
        return openRequest(request.value(QStringLiteral("source")).toString());
    }
    if (command == QLatin1String("list-floats")) {
        return {{"ok", true}, {"floats", describeFloats()}};
    }
    if (command == QLatin1String("list-history")) {
        if (!_history) {
            return {{"ok", false}, {"error", QStringLiteral("The history is not loaded yet.")}};
        }
        return {{"ok", true}, {"history", ListHistory(*_history)}};
    }
    if (command == QLatin1String("restore")) {
        return restoreRequest(request.value(QStringLiteral("id")).toString());
    }
    if (command == QLatin1String("save-layout")) {
        return saveLayoutRequest(request.value(QStringLiteral("name")).toString());
    }
    if (command == QLatin1String("open-layout")) {
        return openLayoutRequest(request.value(QStringLiteral("name")).toString());
    }
    if (command == QLatin1String("list-layouts")) {
        if (!_layouts) {
            return {{"ok", false}, {"error", QStringLiteral("The layouts are not loaded yet.")}};
        }
        return {{"ok", true}, {"layouts", _layouts->describe()}};
    }
    if (command == QLatin1String("close-all")) {
        // Counted before closing, since the registry no longer holds these floats afterwards.
        const qint64 count = qint64(_registry.floats().size());
        closeAll();
        return {{"ok", true}, {"closed", count}};
    }
    if (command == QLatin1String("inspect")) {
        QJsonObject answer = InspectWidgets();
        // The tray rectangle is left out when no icon is visible, so its absence from the answer
        // has a meaning.
        if (_statusItem && _statusItem->tray() && _statusItem->tray()->isVisible()) {
            const QRect icon = _statusItem->tray()->geometry();
            answer[QStringLiteral("tray")] =
                QJsonArray{icon.x(), icon.y(), icon.width(), icon.height()};
        }
        if (_render) {
            const OVRenderSession::State state = _render->session()->stateNow();
            QJsonArray targets;
            // Unknown targets are listed as an empty array, the same as having none.
            for (WindowID id : state.targets.value_or(std::vector<WindowID>())) {
                targets.append(qint64(id));
            }
            // A helper that has not ended yet has no exit status and is given as -1, so readers
            // should not take that number for a real status.
            answer[QStringLiteral("render")] =
                QJsonObject{{QStringLiteral("helper"), state.helperPid},
                            {QStringLiteral("launches"), qint64(state.launches)},
                            {QStringLiteral("lastExitStatus"),
                             state.lastExitStatus ? *state.lastExitStatus : -1},
                            {QStringLiteral("targets"), targets}};
        }
        return answer;
    }
    return {{"ok", false}, {"error", QStringLiteral("Unknown command \"%1\".").arg(command)}};
}
