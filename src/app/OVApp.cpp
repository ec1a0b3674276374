#include "app/OVApp.h"

#include "app/RegisteredDefaults.h"
#include "app/SharedHelpers.h"
#include "app/SourceListing.h"
#include "app/SourceSpec.h"
#include "app/UserDefaults.h"
#include "floats/FloatStatistics.h"
#include "floats/OVFloat.h"
#include "platform/Platform.h"
#include "ui/SourcesWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

OVApp::OVApp(Platform& platform, UserDefaults& defaults, QObject* parent)
    : QObject(parent), _platform(platform), _defaults(defaults), _registry(registryHooks()) {
    if (auto front = _platform.workspace().frontmostApplication()) {
        _frontAtLaunch = front->bundleIdentifier;
    }
}

OVApp::~OVApp() {
    _registry.closeAll();
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (_window) {
        delete _window.data();
    }
}

void OVApp::applicationDidFinishLaunching() {
    if (_launched) {
        return;  // launch runs once
    }
    _launched = true;
    RegisterDefaults();
    if (auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        gui->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
        QPointer<OVApp> self(this);
        connect(
            gui, &QGuiApplication::applicationStateChanged, this,
            [self, previous = Qt::ApplicationActive](Qt::ApplicationState state) mutable {
                if (self && state == Qt::ApplicationActive && previous == Qt::ApplicationHidden) {
                    self->applicationDidUnhide();
                }
                previous = state;
            });
    }
    if (qEnvironmentVariableIsSet("OVPANE_CAPTURE_STATS")) {
        _statistics = std::make_unique<FloatStatistics>();
    }
    if (_showsMainAtLaunch) {
        showMain();
    }
}

void OVApp::applicationWillTerminate() {
    if (_terminated) {
        return;
    }
    _terminated = true;
    _registry.closeAll();
    // Closed floats hand their windows to the event loop for deletion; it has stopped by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (_window) {
        _window->close();
    }
}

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

void OVApp::applicationDidUnhide() {
    if (!_settingsHandoff || _deferringSettingsLaunch) {
        return;
    }
    QPointer<OVApp> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->_settingsHandoff) {
            return;
        }
        const auto state = QGuiApplication::applicationState();
        const auto front = self->_platform.workspace().frontmostApplication();
        if (state == Qt::ApplicationActive && front &&
            front->processIdentifier == self->_platform.workspace().currentProcessIdentifier()) {
            self->showMain();
        }
    });
}

FloatRegistry::Hooks OVApp::registryHooks() {
    QPointer<OVApp> self(this);
    FloatRegistry::Hooks hooks;
    hooks.mainWindowVisible = [self] {
        return self && self->_window && self->_window->isVisible();
    };
    hooks.mainShowsFloats = [self] { return self && self->_page == 0; };
    hooks.redrawMain = [self] {
        if (self && self->_window) {
            self->_window->update();
        }
    };
    hooks.sourceChosen = [self] {
        if (self) {
            self->_returnToLibrary = false;
        }
    };
    return hooks;
}

std::shared_ptr<OVFloat> OVApp::openSource(std::shared_ptr<OVSource> source,
                                           std::optional<long long> restoringEntry) {
    if (!source) {
        return nullptr;
    }
    auto opened = std::dynamic_pointer_cast<OVFloat>(_registry.openSource(
        [this, &source](unsigned long long offset) {
            return OVFloat::make(source, offset, _defaults);
        },
        restoringEntry));
    if (opened && _statistics) {
        _statistics->watch(opened);
    }
    return opened;
}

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
    const ResolvedSource resolved =
        ResolveSourceSpec(*parsed.spec, *content, _platform.windowServer().screens());
    if (!resolved.source) {
        return {{"ok", false}, {"badSource", true}, {"error", resolved.error}};
    }
    const auto opened = openSource(resolved.source);
    const auto& floats = _registry.floats();
    const auto at = std::find(floats.begin(), floats.end(), opened);
    if (!opened || at == floats.end()) {
        return {{"ok", false}, {"error", QStringLiteral("The float could not be opened.")}};
    }
    return {{"ok", true}, {"index", qint64(at - floats.begin())}};
}

void OVApp::showMain() {
    if (!_window) {
        _window = new SourcesWindow();
        _window->setAttribute(Qt::WA_DeleteOnClose, false);
        QPointer<OVApp> self(this);
        _window->sourceChosen = [self](const QString& sourceText) {
            if (self) {
                const QJsonObject reply = self->openRequest(sourceText);
                if (!reply.value(QStringLiteral("ok")).toBool() && self->_window) {
                    self->_window->showError(reply.value(QStringLiteral("error")).toString());
                }
            }
        };
    }
    _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->activateWindow();
    _window->refresh();
}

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
    if (command == QLatin1String("close-all")) {
        const qint64 count = qint64(_registry.floats().size());
        closeAll();
        return {{"ok", true}, {"closed", count}};
    }
    return {{"ok", false}, {"error", QStringLiteral("Unknown command \"%1\".").arg(command)}};
}
