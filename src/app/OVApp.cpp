#include "app/OVApp.h"

#include "app/RegisteredDefaults.h"
#include "app/SharedHelpers.h"
#include "app/UserDefaults.h"
#include "platform/Platform.h"
#include "ui/SourcesWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

OVApp::OVApp(Platform& platform, UserDefaults& defaults, QObject* parent)
    : QObject(parent), _platform(platform), _defaults(defaults) {
    if (auto front = _platform.workspace().frontmostApplication()) {
        _frontAtLaunch = front->bundleIdentifier;
    }
}

OVApp::~OVApp() {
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
    showMain();
}

void OVApp::applicationWillTerminate() {
    if (_terminated) {
        return;
    }
    _terminated = true;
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

void OVApp::showMain() {
    if (!_window) {
        _window = new SourcesWindow();
        _window->setAttribute(Qt::WA_DeleteOnClose, false);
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
    return {{"ok", false}, {"error", QStringLiteral("Unknown command \"%1\".").arg(command)}};
}
