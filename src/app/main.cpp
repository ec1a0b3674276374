#include "app/CommandLine.h"
#include "app/FloatLayoutsController.h"
#include "app/HistoryListing.h"
#include "app/OVApp.h"
#include "app/SingleInstance.h"
#include "app/SourceListing.h"
#include "catalogue/DesktopSeed.h"
#include "core/Localization.h"
#include "core/LoginItem.h"
#include "core/Notice.h"
#include "core/OVSource.h"
#include "core/SourceSpec.h"
#include "core/UserDefaults.h"
#include "history/OVHistory.h"
#include "platform/BuildInfo.h"
#include "platform/Platform.h"
#include "platform/ProcFacts.h"
#include "render/RenderHelper.h"
#include "render/RenderHelperLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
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

/// The name of the process that started this one (a launcher, a file manager, the settings),
/// whole: the launch and reopen decisions compare it with whole names.
QString ParentProcessName() {
    return ReadProcessName(getppid());
}

int ListSourcesCommand(int argc, char** argv) {
    // The Wayland backend reads the outputs from Qt's Wayland plugin; the others need no GUI.
    std::unique_ptr<QCoreApplication> app;
    if (PlatformNameFromEnvironment() == QLatin1String("wayland")) {
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (!InstallPlatformFromEnvironment()) {
        return 1;
    }
    QString error;
    const QJsonObject listing = ListSources(&error);
    if (!error.isEmpty()) {
        std::cerr << "overpane: " << error.toStdString() << "\n";
        return 1;
    }
    std::cout << QJsonDocument(listing).toJson(QJsonDocument::Indented).toStdString() << std::flush;
    return 0;
}

/// Exit status of --open when the source does not parse or names nothing, and of --restore when
/// the entry cannot be restored.
constexpr int kBadSource = 2;

/// What a start says when an instance holds the lock but leaves requests unanswered.
const char* const kNotAnswering = "overpane: Overpane is running but not answering.\n";

/// The instance folder, or none after saying why there is no safe one.
std::optional<QString> InstanceSocketPath() {
    const InstanceFolder folder = ResolveInstanceFolder();
    if (folder.path.isEmpty()) {
        std::cerr << "overpane: " << folder.error.toStdString() << "\n";
        return std::nullopt;
    }
    return SingleInstance::socketPathIn(folder.path);
}

/// True when the X display the backend uses can be opened; says so otherwise. Qt aborts the
/// process when it cannot open it, so this is asked before the application object exists.
bool DisplayOpens() {
    const QString name = PlatformNameFromEnvironment();
    if (name == QLatin1String("wayland")) {
        const QString socket = WaylandSocketPath(qEnvironmentVariable("WAYLAND_DISPLAY"),
                                                 qEnvironmentVariable("XDG_RUNTIME_DIR"));
        if (socket.isEmpty() || !QFileInfo(socket).exists()) {
            std::cerr << "overpane: Cannot reach the Wayland display"
                      << (socket.isEmpty() ? std::string() : " at " + socket.toStdString())
                      << " (set OVPANE_PLATFORM=x11 to use XWayland).\n";
            return false;
        }
        return true;
    }
    if (name != QLatin1String("x11")) {
        return true;
    }
    const PlatformResult probe = MakePlatform(name);
    if (!probe.platform) {
        std::cerr << "overpane: " << probe.error.toStdString() << "\n";
        return false;
    }
    return true;
}

/// A started instance, and what it has said on standard error while this process waits.
struct StartedInstance {
    pid_t pid = -1;
    int messages = -1;  ///< read end of the instance's standard error, or -1 when inherited
    QByteArray said;

    /// Collects what the instance has written so far.
    void drain() {
        if (messages < 0) {
            return;
        }
        char buffer[4096];
        ssize_t n;
        while ((n = read(messages, buffer, sizeof buffer)) > 0) {
            said.append(buffer, n);
        }
    }
    /// True once the instance has ended with a failure; `status` is its exit status.
    bool failed(int* status) {
        int wait = 0;
        if (waitpid(pid, &wait, WNOHANG) != pid) {
            return false;
        }
        pid = -1;
        *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
        // Status 0: it found another instance that took over, which then answers.
        return *status != 0;
    }
    ~StartedInstance() {
        if (messages >= 0) {
            close(messages);
        }
    }
};

/// Starts the application in the background in its own session.
bool SpawnBackgroundInstance(StartedInstance* started) {
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    char* const arguments[] = {const_cast<char*>(program.constData()),
                               const_cast<char*>("--background"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The instance outlives this command: it must not hold the caller's pipes open, or
    // `$(overpane --open ...)` would wait for it to end. A terminal or a file keeps its
    // messages; from a pipe they come through this process while it waits.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    struct stat err {};
    int pipeEnds[2] = {-1, -1};
    if (fstat(STDERR_FILENO, &err) != 0 || S_ISFIFO(err.st_mode) || S_ISSOCK(err.st_mode)) {
        if (pipe2(pipeEnds, O_CLOEXEC) == 0) {
            fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int failed =
        posix_spawn(&started->pid, program.constData(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0) {
        close(pipeEnds[1]);
    }
    started->messages = pipeEnds[0];
    return failed == 0;
}

/// Starts the application in the background and waits until it takes requests. False, after
/// passing on what it said, when it ended or did not come up in time.
bool StartBackgroundInstance(const QString& socketPath) {
    StartedInstance started;
    if (!SpawnBackgroundInstance(&started)) {
        std::cerr << "overpane: Overpane could not be started.\n";
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        const InstanceAnswer answer = AskInstanceAt(socketPath, {{"command", "list-floats"}}, 500);
        if (answer.outcome == InstanceAnswer::Outcome::Answered) {
            return true;
        }
        if (answer.outcome == InstanceAnswer::Outcome::Refused) {
            std::cerr << "overpane: " << answer.error.toStdString() << "\n";
            return false;
        }
        started.drain();
        int status = 0;
        if (started.pid > 0 && started.failed(&status)) {
            started.drain();
            std::cerr << started.said.toStdString();
            std::cerr << "overpane: Overpane could not be started (exit status " << status
                      << ").\n";
            return false;
        }
        QThread::msleep(50);
    }
    started.drain();
    std::cerr << started.said.toStdString();
    std::cerr << "overpane: Overpane did not come up in 20 s.\n";
    return false;
}

/// The values of the settings file, only read (nothing written or moved aside); none, with the
/// reason printed, when it cannot be read.
std::optional<QVariantMap> StoredSettings() {
    QString error;
    std::optional<QVariantMap> stored =
        ReadSettingsQuietly(UserDefaults::defaultFilePath(), &error);
    if (!stored) {
        std::cerr << "overpane: " << error.toStdString() << "\n";
    }
    return stored;
}

/// --list-history while no instance runs: the history in the settings file, resolved here. The
/// file is only read: a store that is never loaded writes nothing and moves nothing aside.
int ListHistoryHere() {
    const std::optional<QVariantMap> stored = StoredSettings();
    if (!stored) {
        return 1;
    }
    if (!InstallPlatformFromEnvironment()) {
        return 1;
    }
    auto settings = std::make_unique<UserDefaults>(UserDefaults::defaultFilePath());
    settings->registerDefaults(*stored);
    UserDefaults& read = *settings;
    UserDefaults::setStandard(std::move(settings));  // the language of the texts, too
    const OVHistory history(read);
    std::cout << QJsonDocument(ListHistory(history)).toJson(QJsonDocument::Indented).toStdString();
    InstallPlatform(nullptr);
    return 0;
}

/// --list-layouts while no instance runs: the layouts in the settings file, read only.
int ListLayoutsHere() {
    const std::optional<QVariantMap> stored = StoredSettings();
    if (!stored) {
        return 1;
    }
    const ReadFloatLayouts read = ReadFloatLayoutsValue(stored->value(kFloatLayoutsKey));
    for (const QString& damaged : read.damaged) {
        std::cerr << "overpane: the saved layout " << damaged.toStdString()
                  << " is damaged and left out\n";
    }
    std::cout << QJsonDocument(DescribeFloatLayouts(read.layouts))
                     .toJson(QJsonDocument::Indented)
                     .toStdString();
    return 0;
}

/// --open, --restore, --list-floats, --list-history, --close-all and the layout commands: one
/// request to the running instance.
int InstanceCommand(int argc, char** argv, LaunchCommand command, const QString& argument) {
    QCoreApplication app(argc, argv);
    QJsonObject request;
    switch (command) {
        case LaunchCommand::Open: {
            const SourceSpecResult parsed = ParseSourceSpec(argument);
            if (!parsed.spec) {
                std::cerr << "overpane: " << parsed.error.toStdString() << "\n";
                return kBadSource;
            }
            request = {{"command", "open"}, {"source", argument}};
            break;
        }
        case LaunchCommand::ListFloats:
            request = {{"command", "list-floats"}};
            break;
        case LaunchCommand::ListHistory:
            request = {{"command", "list-history"}};
            break;
        case LaunchCommand::Restore:
            request = {{"command", "restore"}, {"id", argument}};
            break;
        case LaunchCommand::SaveLayout:
            request = {{"command", "save-layout"}, {"name", argument}};
            break;
        case LaunchCommand::OpenLayout:
            request = {{"command", "open-layout"}, {"name", argument}};
            break;
        case LaunchCommand::ListLayouts:
            request = {{"command", "list-layouts"}};
            break;
        default:
            request = {{"command", "close-all"}};
            break;
    }
    const std::optional<QString> socketPath = InstanceSocketPath();
    if (!socketPath) {
        return 1;
    }
    // Opening and listing can take a while on a busy desktop: wait longer than for a reopen.
    InstanceAnswer answer = AskInstanceAt(*socketPath, request, 30000);
    if (answer.outcome == InstanceAnswer::Outcome::NotRunning) {
        if (command == LaunchCommand::ListFloats) {
            std::cout << "[]\n";  // nothing runs, so nothing floats
            return 0;
        }
        if (command == LaunchCommand::ListHistory) {
            return ListHistoryHere();
        }
        if (command == LaunchCommand::ListLayouts) {
            return ListLayoutsHere();
        }
        if (command == LaunchCommand::SaveLayout) {
            std::cerr << "overpane: Overpane is not running, so there are no floats to save.\n";
            return kBadSource;
        }
        if (command != LaunchCommand::Open && command != LaunchCommand::Restore &&
            command != LaunchCommand::OpenLayout) {
            return 0;
        }
        if (!StartBackgroundInstance(*socketPath)) {
            return 1;
        }
        answer = AskInstanceAt(*socketPath, request, 30000);
    }
    switch (answer.outcome) {
        case InstanceAnswer::Outcome::Answered:
            break;
        case InstanceAnswer::Outcome::Refused:
            std::cerr << "overpane: " << answer.error.toStdString() << "\n";
            return 1;
        default:
            std::cerr << kNotAnswering;
            return 1;
    }
    const QJsonObject& reply = answer.reply;
    if (!reply.value(QStringLiteral("ok")).toBool()) {
        std::cerr << "overpane: " << reply.value(QStringLiteral("error")).toString().toStdString()
                  << "\n";
        const bool refused = reply.value(QStringLiteral("badSource")).toBool() ||
                             reply.value(QStringLiteral("refused")).toBool();
        return refused ? kBadSource : 1;
    }
    switch (command) {
        case LaunchCommand::Open:
        case LaunchCommand::Restore:
            std::cout << reply.value(QStringLiteral("index")).toInteger() << "\n";
            break;
        case LaunchCommand::ListHistory:
            std::cout << QJsonDocument(reply.value(QStringLiteral("history")).toObject())
                             .toJson(QJsonDocument::Indented)
                             .toStdString();
            break;
        case LaunchCommand::ListFloats:
            std::cout << QJsonDocument(reply.value(QStringLiteral("floats")).toArray())
                             .toJson(QJsonDocument::Indented)
                             .toStdString();
            break;
        case LaunchCommand::SaveLayout:
            std::cout << reply.value(QStringLiteral("floats")).toInteger() << "\n";
            break;
        case LaunchCommand::OpenLayout: {
            QJsonObject shown = reply;
            shown.remove(QStringLiteral("ok"));
            std::cout << QJsonDocument(shown).toJson(QJsonDocument::Indented).toStdString();
            for (const QJsonValue& failed : reply.value(QStringLiteral("failed")).toArray()) {
                std::cerr
                    << "overpane: "
                    << failed.toObject().value(QStringLiteral("name")).toString().toStdString()
                    << ": "
                    << failed.toObject().value(QStringLiteral("reason")).toString().toStdString()
                    << "\n";
            }
            // Nothing came back although the layout has floats: as a refused restore.
            if (reply.value(QStringLiteral("floats")).toArray().isEmpty()) {
                return kBadSource;
            }
            break;
        }
        case LaunchCommand::ListLayouts:
            std::cout << QJsonDocument(reply.value(QStringLiteral("layouts")).toArray())
                             .toJson(QJsonDocument::Indented)
                             .toStdString();
            break;
        default:
            break;
    }
    return 0;
}

/// A start while another instance holds the lock: hands it the request. Exit status 0 when it
/// took it.
int HandToRunningInstance(const QString& socketPath, const QJsonObject& request, bool* noneRuns) {
    const InstanceAnswer answer = AskInstanceAt(socketPath, request, 5000);
    switch (answer.outcome) {
        case InstanceAnswer::Outcome::Answered:
            if (answer.reply.value(QStringLiteral("ok")).toBool()) {
                return 0;
            }
            std::cerr << "overpane: "
                      << answer.reply.value(QStringLiteral("error")).toString().toStdString()
                      << "\n";
            return 1;
        case InstanceAnswer::Outcome::NotRunning:
            *noneRuns = true;  // it ended meanwhile
            return 1;
        case InstanceAnswer::Outcome::Refused:
            std::cerr << "overpane: " << answer.error.toStdString() << "\n";
            return 1;
        case InstanceAnswer::Outcome::NotAnswering:
            break;
    }
    std::cerr << kNotAnswering;
    return 1;
}

int RunApplication(int argc, char** argv, bool background) {
    const std::optional<QString> socketPath = InstanceSocketPath();
    if (!socketPath) {
        return 1;
    }
    // The lock decides which process is the instance; the kernel drops it with its holder.
    // A running instance takes the request; this process then has nothing more to do. A start
    // in the background only makes sure an instance runs.
    InstanceLock lock;
    for (int attempt = 0;; ++attempt) {
        QString lockError;
        const InstanceLock::Result taken = lock.take(InstanceLockPath(*socketPath), &lockError);
        if (taken == InstanceLock::Result::Taken) {
            break;
        }
        if (taken == InstanceLock::Result::Failed) {
            std::cerr << "overpane: " << lockError.toStdString() << "\n";
            return 1;
        }
        const QJsonObject request =
            background ? QJsonObject{{"command", "list-floats"}}
                       : QJsonObject{{"command", "reopen"}, {"sender", ParentProcessName()}};
        bool noneRuns = false;
        const int status = HandToRunningInstance(*socketPath, request, &noneRuns);
        if (!noneRuns || attempt == 2) {
            return status;
        }
    }
    if (!DisplayOpens()) {
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("overpane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Overpane"));
    QApplication::setApplicationVersion(QStringLiteral(OVPANE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(OVPANE_APP_ID));
    LoadBundledResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/overpane.svg")));
    if (!InstallPlatformFromEnvironment()) {
        return 1;
    }
    QuitOnSignals(app);

    {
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
        // The helper is this very program, started again with --render-session.
        delegate.setRenderLauncher(std::make_shared<SpawnRenderHelperLauncher>(
            QFile::encodeName(QCoreApplication::applicationFilePath())));
        delegate.setLaunchSender(ParentProcessName());
        delegate.setShowsMainAtLaunch(!background);
        SingleInstance instance;
        QString listenError;
        if (!instance.listen(
                *socketPath,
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
    }
    // Before Qt goes: the platform's worker threads end while Qt can still free what each of them
    // cached (fonts of the pictures drawn there).
    InstallPlatform(nullptr);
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
    PrepareToolkit(PlatformNameFromEnvironment());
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
        case LaunchCommand::Restore:
        case LaunchCommand::SaveLayout:
        case LaunchCommand::OpenLayout:
            return InstanceCommand(argc, argv, command, arguments.at(1));
        case LaunchCommand::ListFloats:
        case LaunchCommand::ListHistory:
        case LaunchCommand::ListLayouts:
        case LaunchCommand::CloseAll:
            return InstanceCommand(argc, argv, command, QString());
        case LaunchCommand::Background:
            return RunApplication(argc, argv, true);
        case LaunchCommand::RunApplication:
            break;
    }
    return RunApplication(argc, argv, false);
}
