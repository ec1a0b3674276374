// Follows the compositor's window list as the Wayland backend does (WaylandToplevelList on the
// main thread's event loop) and prints it as one JSON line at start and after each change:
// {"offered", "windows": [{"id", "title", "appId", "activated"}]}. Runs until stopped. For the
// Wayland test session (scripts/check-wayland-windows.sh).
#include "platform/wayland/WaylandToplevelList.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

void Print(const WaylandToplevelList& list) {
    QJsonArray windows;
    for (const WaylandToplevel& t : list.toplevels()) {
        windows.append(QJsonObject{{"id", qint64(t.id)},
                                   {"title", t.title},
                                   {"appId", t.appId},
                                   {"activated", t.activated}});
    }
    const QJsonObject line{{"offered", list.offered()}, {"windows", windows}};
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    WaylandToplevelList list;
    list.setChanged([&list] { Print(list); });
    Print(list);
    return app.exec();
}
