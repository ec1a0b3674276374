// Asks the Wayland backend's capture service to let the user choose through the desktop portal's
// own dialog, as the gallery's "system dialog" card does, and prints the grant and the listed
// displays as JSON: {"kind", "x", "y", "width", "height", "restoreToken", "displays"} or
// {"error"}. For the Wayland test session (scripts/with-wayland.sh).
#include "platform/wayland/WaylandPlatform.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

// Connects to the Wayland platform, starts two capture requests and runs the event loop until the
// dialog's callback or a 20-second timer ends it. Both requests write into one answer object on
// main's stack, which is printed after the loop. The exit status starts at 1 and turns 0 only in
// the branch with a grant; a failed connection returns 2 before any JSON is printed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    PlatformResult made = WaylandPlatform::connect();
    if (!made.platform) {
        std::fprintf(stderr, "ovportalchoice: %s\n", qPrintable(made.error));
        return 2;
    }
    Platform& platform = *made.platform;
    QJsonObject answer;
    platform.capture().getShareableContent(false, false, [&answer](auto content, MaybeError) {
        QJsonArray displays;
        // Without content the loop runs over an empty list, so "displays" is then an empty array.
        for (const ShareableDisplay& d :
             content ? content->displays : decltype(content->displays){}) {
            displays.append(QJsonObject{{"id", qint64(d.displayID)},
                                        {"x", d.frame.x()},
                                        {"y", d.frame.y()},
                                        {"width", d.frame.width()},
                                        {"height", d.frame.height()}});
        }
        answer[QStringLiteral("displays")] = displays;
    });
    int status = 1;
    platform.capture().chooseWithSystemDialog(
        [&](std::optional<SystemChoice> choice, MaybeError error) {
            if (choice) {
                answer[QStringLiteral("kind")] =
                    choice->kind == SystemChoice::Kind::Monitor ? "monitor" : "window";
                // Position and size are optional in a grant; a choice without them leaves their
                // keys out of the JSON.
                if (choice->position) {
                    answer[QStringLiteral("x")] = choice->position->x();
                    answer[QStringLiteral("y")] = choice->position->y();
                }
                if (choice->size) {
                    answer[QStringLiteral("width")] = choice->size->width();
                    answer[QStringLiteral("height")] = choice->size->height();
                }
                answer[QStringLiteral("restoreToken")] = choice->restoreToken;
                status = 0;
            } else {
                answer[QStringLiteral("error")] =
                    error ? error->localizedDescription : QStringLiteral("nothing granted");
            }
            // The zero timer delays the quit until the event loop runs: quit() does nothing before
            // app.exec(), so a callback that came at once would otherwise leave the program
            // waiting for the timeout.
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
    QTimer::singleShot(20000, &app, [&] {
        answer[QStringLiteral("error")] = QStringLiteral("no answer in 20 s");
        QCoreApplication::quit();
    });
    app.exec();
    std::printf("%s\n", QJsonDocument(answer).toJson(QJsonDocument::Compact).constData());
    return status;
}
