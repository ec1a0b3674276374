// A Qt window of known colours for tests on a Wayland compositor (QT_QPA_PLATFORM=wayland, with
// Debian's qt6-wayland), drawn through shared memory, so no GPU is needed. It runs on any Qt
// platform; tests against X11 use the xcb-only ovtestwindow.
//
//   ovqtwindow [--title T] [--app-id ID] [--size WxH] [--color RRGGBB]
//              [--cycle C1,C2,... --every MS]
//
// It fills itself with one colour (or cycles through several, one every MS milliseconds), prints
// "shown WxH" once its first frame has been painted at its final size, and exits on SIGTERM,
// SIGINT or when the compositor closes it. --app-id sets the Wayland app_id (xdg_toplevel), the
// title its title.

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = write(signalPipe[1], &byte, 1);
}

class ColourWindow : public QRasterWindow {
public:
    explicit ColourWindow(QList<QColor> colours) : _colours(std::move(colours)) {}

    void next()
    {
        _index = (_index + 1) % _colours.size();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), _colours[_index]);
        if (!_announced && isExposed()) {
            // The compositor's first configure may still change the size: announce only once a
            // frame of the final size is on its way (a tiling compositor resizes at once).
            QTimer::singleShot(100, this, [this] {
                if (_announced || !isExposed()) return;
                _announced = true;
                std::printf("shown %dx%d\n", width(), height());
                std::fflush(stdout);
            });
        }
    }

private:
    QList<QColor> _colours;
    int _index = 0;
    bool _announced = false;
};

bool parseColour(const QString& text, QColor& colour)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok || text.size() != 6) return false;
    colour = QColor::fromRgb((value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    return true;
}

int usage(const char* message)
{
    std::fprintf(stderr, "ovqtwindow: %s\nusage: ovqtwindow [--title T] [--app-id ID] [--size WxH] "
                         "[--color RRGGBB] [--cycle C1,C2,... --every MS]\n", message);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString title = "ovqtwindow";
    QString appId = "ovqtwindow";
    int width = 320, height = 240, everyMs = 0;
    QList<QColor> colours{QColor(0x80, 0x80, 0x80)};

    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--title" && hasValue) {
            title = args[++i];
        } else if (arg == "--app-id" && hasValue) {
            appId = args[++i];
        } else if (arg == "--size" && hasValue) {
            const QStringList wh = args[++i].split('x');
            bool okW = false, okH = false;
            if (wh.size() == 2) {
                width = wh[0].toInt(&okW);
                height = wh[1].toInt(&okH);
            }
            if (!okW || !okH || width <= 0 || height <= 0) return usage("--size must be WxH");
        } else if ((arg == "--color" || arg == "--cycle") && hasValue) {
            colours.clear();
            for (const QString& part : args[++i].split(',')) {
                QColor colour;
                if (!parseColour(part, colour)) return usage("colours are RRGGBB");
                colours.append(colour);
            }
        } else if (arg == "--every" && hasValue) {
            everyMs = args[++i].toInt();
            if (everyMs <= 0) return usage("--every needs milliseconds");
        } else {
            return usage(qPrintable("unknown argument " + arg));
        }
    }

    // The Wayland app_id; Qt takes it from the desktop file name.
    QGuiApplication::setDesktopFileName(appId);

    if (pipe(signalPipe) != 0) return 1;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QGuiApplication::quit);

    ColourWindow window(colours);
    window.setTitle(title);
    window.resize(width, height);
    window.show();

    QTimer cycle;
    if (everyMs > 0 && colours.size() > 1) {
        QObject::connect(&cycle, &QTimer::timeout, &window, &ColourWindow::next);
        cycle.start(everyMs);
    }
    return app.exec();
}
