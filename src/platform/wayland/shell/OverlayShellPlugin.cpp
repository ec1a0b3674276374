// The shell integration as a plugin of Qt's Wayland client, linked into the program (a static
// plugin) and chosen through QT_WAYLAND_SHELL_INTEGRATION (see PrepareWaylandShell).
#include "platform/wayland/shell/OverlayShellIntegration.h"

#include <QtWaylandClient/private/qwaylandshellintegrationplugin_p.h>

/// Makes the overlay shell integration for Qt's Wayland client, or none under a Qt other than
/// the one its private headers are of (the toolkit then takes the next shell it was given).
class OverlayShellPlugin final : public QtWaylandClient::QWaylandShellIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QWaylandShellIntegrationFactoryInterface_iid FILE "overpane-shell.json")

  public:
    QtWaylandClient::QWaylandShellIntegration* create(const QString& key,
                                                      const QStringList& paramList) override {
        (void)key;
        (void)paramList;
        if (qstrcmp(qVersion(), QT_VERSION_STR) != 0) {
            return nullptr;
        }
        return new OverlayShellIntegration();
    }
};

#include "OverlayShellPlugin.moc"
