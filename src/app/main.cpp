#include "app/CommandLine.h"
#include "app/LoginItem.h"
#include "app/OVApp.h"
#include "app/SingleInstance.h"
#include "app/SourceListing.h"
#include "catalogue/DesktopSeed.h"
#include "core/Localization.h"
#include "core/Notice.h"
#include "core/OVSource.h"
#include "core/SourceSpec.h"
#include "core/UserDefaults.h"
#include "platform/BuildInfo.h"
#include "platform/Platform.h"
#include "render/RenderHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

int g_quitPipe[2] = {-1, -1};

void RequestQuit(int) {
    const char byte = 1;
    (void)!write(g_quitPipe[1], &byte, 1);
}

/// Turns SIGTERM and SIGINT into an orderly quit, so the termination steps run.
void QuitOnSignals(QCoreApplication& app) {
    if (pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = RequestQuit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool InstallPlatformFromEnvironment() {
    PlatformResult made = MakePlatform(qEnvironmentVariable("OVPANE_PLATFORM"));
    if (!made.platform) {
        std::cerr << "overpane: " << made.error.toStdString() << "\n";
        return false;
    }
    InstallPlatform(std::move(made.platform));
    OVSource::SetDesktopSeedMaker(OVDesktopSeed);
    return true;
}

/// The name of the process that started this one, reported to a running instance.
QString ParentProcessName() {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(getppid()));
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(comm.readAll()).trimmed();
}

int ListSourcesCommand(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!InstallPlatformFromEnvironment()) {
        return 1;
    }
    QString error;
    const QJsonObject listing = ListSources(&error);
    if (!error.isEmpty()) {
        std::cerr << "overpane: " << error.toStdString() << "\n";
        return 1;
    }
    std::cout << QJsonDocument(listing).toJson(QJsonDocument::Indented).toStdString();
    return 0;
}

/// Exit status of --open when the source does not parse or names nothing.
constexpr int kBadSource = 2;

/// Starts the application in the background and waits until it takes requests; false when it
/// did not come up in time.
bool StartBackgroundInstance() {
    QProcess instance;
    instance.setProgram(QCoreApplication::applicationFilePath());
    instance.setArguments({QStringLiteral("--background")});
    // The instance outlives this command: it must not hold the caller's pipes open, or
    // `$(overpane --open ...)` would wait for it to end. A terminal or a file may keep its
    // messages.
    instance.setStandardInputFile(QProcess::nullDevice());
    instance.setStandardOutputFile(QProcess::nullDevice());
    struct stat err {};
    if (fstat(STDERR_FILENO, &err) != 0 || S_ISFIFO(err.st_mode) || S_ISSOCK(err.st_mode)) {
        instance.setStandardErrorFile(QProcess::nullDevice());
    }
    if (!instance.startDetached()) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        if (SingleInstance::send({{"command", "list-floats"}}, 1000)) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

/// --open, --list-floats and --close-all: one request to the running instance.
int InstanceCommand(int argc, char** argv, LaunchCommand command, const QString& sourceText) {
    QCoreApplication app(argc, argv);
    QJsonObject request;
    switch (command) {
        case LaunchCommand::Open: {
            const SourceSpecResult parsed = ParseSourceSpec(sourceText);
            if (!parsed.spec) {
                std::cerr << "overpane: " << parsed.error.toStdString() << "\n";
                return kBadSource;
            }
            request = {{"command", "open"}, {"source", sourceText}};
            break;
        }
        case LaunchCommand::ListFloats:
            request = {{"command", "list-floats"}};
            break;
        default:
            request = {{"command", "close-all"}};
            break;
    }
    // Opening and listing can take a while on a busy desktop: wait longer than for a reopen.
    std::optional<QJsonObject> reply = SingleInstance::send(request, 30000);
    if (!reply && command == LaunchCommand::Open) {
        if (!StartBackgroundInstance()) {
            std::cerr << "overpane: Overpane could not be started.\n";
            return 1;
        }
        reply = SingleInstance::send(request, 30000);
    }
    if (!reply) {
        if (command == LaunchCommand::ListFloats) {
            std::cout << "[]\n";  // nothing runs, so nothing floats
        }
        if (command == LaunchCommand::Open) {
            std::cerr << "overpane: the running Overpane did not answer.\n";
            return 1;
        }
        return 0;
    }
    if (!reply->value(QStringLiteral("ok")).toBool()) {
        std::cerr << "overpane: " << reply->value(QStringLiteral("error")).toString().toStdString()
                  << "\n";
        return reply->value(QStringLiteral("badSource")).toBool() ? kBadSource : 1;
    }
    switch (command) {
        case LaunchCommand::Open:
            std::cout << reply->value(QStringLiteral("index")).toInteger() << "\n";
            break;
        case LaunchCommand::ListFloats:
            std::cout << QJsonDocument(reply->value(QStringLiteral("floats")).toArray())
                             .toJson(QJsonDocument::Indented)
                             .toStdString();
            break;
        default:
            break;
    }
    return 0;
}

int RunApplication(int argc, char** argv, bool background) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("overpane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Overpane"));
    QApplication::setApplicationVersion(QStringLiteral(OVPANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(OVPANE_APP_ID));
    LoadBundledResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/overpane.svg")));
    // A running instance takes the request; this process then has nothing more to do.
    // A start in the background only makes sure an instance runs.
    const QJsonObject request =
        background ? QJsonObject{{"command", "list-floats"}}
                   : QJsonObject{{"command", "reopen"}, {"sender", ParentProcessName()}};
    if (auto reply = SingleInstance::send(request)) {
        if (reply->value(QStringLiteral("ok")).toBool()) {
            return 0;
        }
    }
    if (!InstallPlatformFromEnvironment()) {
        return 1;
    }
    QuitOnSignals(app);

    UserDefaults& defaults = UserDefaults::standard();
    const QString defaultsError = defaults.lastError();
    // Queued: the notice waits for the event loop instead of blocking inside a setter.
    QObject::connect(
        &defaults, &UserDefaults::problem, &app,
        [](const QString& text) {
            std::cerr << "overpane: " << text.toStdString() << "\n";
            Notice(T(QStringLiteral("Settings")), text);
        },
        Qt::QueuedConnection);

    Platform& platform = CurrentPlatform();
    OVPrepareLoginItemForFirstLaunch(defaults, QStringLiteral(OVPANE_APP_ID),
                                     platform.loginItems());

    OVApp delegate(platform, defaults);
    delegate.setShowsMainAtLaunch(!background);
    SingleInstance instance;
    QString listenError;
    if (!instance.listen(
            [&delegate](const QJsonObject& request) {
                return delegate.handleInstanceRequest(request);
            },
            &listenError)) {
        std::cerr << "overpane: " << listenError.toStdString() << "\n";
        return 1;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate, defaultsError] {
        delegate.applicationDidFinishLaunching();
        if (!defaultsError.isEmpty()) {
            std::cerr << "overpane: " << defaultsError.toStdString() << "\n";
            Notice(T(QStringLiteral("Settings")), defaultsError);
        }
    });
    app.exec();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const LaunchCommand command = ParseLaunchCommand(arguments);
    switch (command) {
        case LaunchCommand::RenderSession: {
            QCoreApplication app(argc, argv);
            PlatformResult made = MakePlatform(qEnvironmentVariable("OVPANE_PLATFORM"));
            if (!made.platform) {
                std::cerr << "overpane: " << made.error.toStdString() << "\n";
            }
            return RunRenderingHelper(made.platform ? &made.platform->windowServer() : nullptr);
        }
        case LaunchCommand::Help:
            std::cout << LaunchHelpText().toStdString();
            return 0;
        case LaunchCommand::Version:
            std::cout << "overpane " OVPANE_VERSION "\n";
            return 0;
        case LaunchCommand::ListSources:
            return ListSourcesCommand(argc, argv);
        case LaunchCommand::Open:
            return InstanceCommand(argc, argv, LaunchCommand::Open, arguments.at(1));
        case LaunchCommand::ListFloats:
        case LaunchCommand::CloseAll:
            return InstanceCommand(argc, argv, command, QString());
        case LaunchCommand::Background:
            return RunApplication(argc, argv, true);
        case LaunchCommand::RunApplication:
            break;
    }
    return RunApplication(argc, argv, false);
}
