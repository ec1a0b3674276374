/*
 * Keeps the tray icon and its menu in step with the hide setting. `update` builds both and starts
 * a timer, or stops the timer and drops both. While the icon exists, each tick compares the tray's
 * availability with the remembered answer and signals a change. `decision` works from that
 * remembered answer, so it doesn't ask the desktop itself.
 */
#include "ui/StatusItem.h"

#include "core/Localization.h"
#include "core/ViewFactories.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

StatusItemDecision DecideStatusItem(bool hideMenuBarIcon, bool trayAvailable) {
    StatusItemDecision decision;
    decision.present = !hideMenuBarIcon;
    if (!hideMenuBarIcon) {
        decision.resident = trayAvailable ? Format(T(QStringLiteral("●   %@")),
                                                   {T(QStringLiteral("Menu bar active"))})
                                          : T(QStringLiteral("No system tray"));
    }
    return decision;
}

StatusItem::StatusItem(QObject* parent) : QObject(parent) {
    // Qt has no signal for a tray host coming or going; asking is cheap.
    _watch = new QTimer(this);
    _watch->setInterval(5000);
    connect(_watch, &QTimer::timeout, this, [this] { checkAvailability(); });
}

bool StatusItem::trayAvailable() const {
    return _probe ? _probe() : QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::checkAvailability() {
    if (!_tray) {
        return;
    }
    const bool available = trayAvailable();
    if (available != _available) {
        _available = available;
        emit availabilityChanged();
    }
}

// Defined here, where QMenu and QSystemTrayIcon are complete types; the header only declares them,
// and unique_ptr needs the full type to delete.
StatusItem::~StatusItem() = default;

void StatusItem::update(bool hideMenuBarIcon) {
    if (hideMenuBarIcon) {
        _watch->stop();
        // The icon goes before the menu, which it refers to but doesn't own.
        _tray.reset();
        _menu.reset();
        return;
    }
    if (_tray) {
        return;
    }
    // Remembered before the timer starts, so that the first tick signals only a change since now.
    _available = trayAvailable();
    _menu = std::make_unique<QMenu>();
    connect(_menu.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
    _tray = std::make_unique<QSystemTrayIcon>(Symbol(QStringLiteral("pip")));
    _tray->setToolTip(_toolTip.isEmpty() ? T(QStringLiteral("Overpane")) : _toolTip);
    _tray->setContextMenu(_menu.get());
    // A plain click opens the menu too, as on a menu bar.
    connect(_tray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && _menu) {
                    _menu->popup(QCursor::pos());
                }
            });
    _tray->show();
    _watch->start();
}

StatusItemDecision StatusItem::decision() const {
    // Before the first `update` no icon exists, so this gives the same decision as a hidden icon.
    return DecideStatusItem(!present(), _available);
}

void StatusItem::setToolTip(const QString& text) {
    _toolTip = text;
    if (_tray) {
        _tray->setToolTip(text);
    }
}

void StatusItem::menuNeedsUpdate() {
    if (!_menu) {
        return;
    }
    _menu->clear();
    if (_fill) {
        _fill(_menu.get());
    }
}
