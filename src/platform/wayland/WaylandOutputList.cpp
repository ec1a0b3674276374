/*
 * Funnels Qt's screen signals into refresh, which reads the whole list again and, only when it
 * differs, swaps it in and calls the listener. The lock covers _outputs and _changed alone; Qt is
 * read outside it, on the thread that gets the signals.
 */
#include "platform/wayland/WaylandOutputList.h"

#include <QGuiApplication>
#include <QScreen>

WaylandOutputList::WaylandOutputList() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::screenAdded, &_context, [this](QScreen* screen) {
            // Geometry signals belong to each screen, so a new one must be watched or its later
            // moves would go unnoticed.
            watch(screen);
            refresh();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, &_context, [this] { refresh(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &_context,
                         [this] { refresh(); });
        for (QScreen* screen : QGuiApplication::screens()) {
            watch(screen);
        }
    }
    _outputs = ReadWaylandOutputs();
}

std::vector<WaylandOutput> WaylandOutputList::outputs() const {
    std::lock_guard guard(_lock);
    return _outputs;
}

void WaylandOutputList::setChanged(std::function<void()> changed) {
    std::lock_guard guard(_lock);
    _changed = std::move(changed);
}

void WaylandOutputList::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, &_context, [this] { refresh(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, &_context, [this] { refresh(); });
    QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, &_context,
                     [this] { refresh(); });
}

void WaylandOutputList::refresh() {
    std::vector<WaylandOutput> now = ReadWaylandOutputs();
    std::function<void()> changed;
    {
        std::lock_guard guard(_lock);
        // One change may raise several signals, such as geometry and available geometry; the first
        // refresh takes it and the rest stop here.
        if (now == _outputs) {
            return;
        }
        _outputs = std::move(now);
        changed = _changed;
    }
    // Called from a copy with the lock released, so the listener may call outputs() or
    // setChanged().
    if (changed) {
        changed();
    }
}
