/*
 * Keeps a locked copy of Qt's screen list, so that other threads can read positions and scales
 * without touching QScreen objects. Qt's signals for added, removed, changed and primary screens
 * each rebuild the whole copy on the application's thread.
 */
#include "platform/x11/X11ToolkitScales.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <mutex>

namespace {

std::mutex gLock;
std::vector<X11ToolkitScreen> gScreens;
bool gWatching = false;

void copyScreens() {
    std::vector<X11ToolkitScreen> copy;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        copy.push_back(X11ToolkitScreen{screen->geometry().topLeft(), screen->devicePixelRatio(),
                                        screen == primary});
    }
    // The list is built before locking, so readers wait only for the move.
    std::lock_guard guard(gLock);
    gScreens = std::move(copy);
}

void watchScreen(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, qApp, copyScreens);
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, qApp, copyScreens);
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, qApp, copyScreens);
}

}  // namespace

void X11ToolkitScales::watch() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return;
    }
    {
        std::lock_guard guard(gLock);
        // A second call must not connect again, or each change would copy the screens several
        // times.
        if (gWatching) {
            return;
        }
        gWatching = true;
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* screen) {
        watchScreen(screen);
        copyScreens();
    });
    QObject::connect(app, &QGuiApplication::screenRemoved, app, copyScreens);
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, copyScreens);
    // Screens that already exist send no signal, so the first copy is made by hand.
    copyScreens();
}

std::vector<X11ToolkitScreen> X11ToolkitScales::screens() {
    std::lock_guard guard(gLock);
    return gScreens;
}
