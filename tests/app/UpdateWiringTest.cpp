// The update check inside the application: silent at launch only with "autoUpdates" on, as the
// user asked from the About page's button, and the shipped configuration calling nowhere.
#include "app/OVApp.h"
#include "capture/CaptureFixture.h"
#include "core/Notice.h"
#include "core/TestDefaults.h"
#include "support/LoopbackHttpServer.h"
#include "support/RecordingPrompts.h"
#include "support/TestSigner.h"
#include "ui/MainWindow.h"
#include "update/Sha256.h"
#include "update/UpdateService.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Runs the application object on the simulated desktop against a loopback server and judges the
// update check by its traces: the paths the server was asked for, and the offers or notices that
// were recorded. SetUp routes a signed answer naming version 900.0.0, and launch gives the
// application a service pointed at that server unless its own is wanted. Defaults and routes have
// to be set before launch, because the launch itself may start a check. Wait with checksDone
// before reading a trace.
class UpdateWiringTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        settings.defaults().setString(kAppearanceKey, QStringLiteral("light"));
        // The size of 7 is the length of the text "release", the same text the hash is taken over,
        // so the two fields agree.
        server.route(QStringLiteral("/v1/updates/latest"),
                     {200, signer.envelope(QJsonObject{{"product", "local.ovpane.release"},
                                                       {"version", "900.0.0"},
                                                       {"sha256", Sha256Hex("release")},
                                                       {"size", 7}})});
        log->acceptOffer = false;
    }
    // The application goes first and the queued work is settled while the simulated platform still
    // stands; the base TearDown then removes that platform, which settle needs.
    void TearDown() override {
        app.reset();
        settle();
        CaptureTest::TearDown();
    }
    /// Launches with an update service on the test's server, or with the application's own.
    void launch(bool ownService = false) {
        app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
        app->setShowsMainAtLaunch(false);
        // The service has to be in place before applicationDidFinishLaunching, since that call is
        // what starts the launch check.
        if (!ownService) {
            UpdateService::Options options;
            const QString endpoint = server.base();
            const QString key = signer.publicKey();
            // The lambda holds its own copies of the two strings, so it can be called after this
            // block has ended.
            options.configuration = [endpoint, key] { return ServiceConfiguration{endpoint, key}; };
            options.version = QStringLiteral("1.0.0");
            app->setUpdateService(
                UpdateService::make(std::move(options), std::make_unique<RecordingPrompts>(log)));
        }
        app->applicationDidFinishLaunching();
    }
    // Also true at once when no check was started, so a test that expects a check has to look at
    // the paths or the log too.
    bool checksDone() {
        return settleUntil([&] { return app->updateService()->checksUnderWay() == 0; });
    }
    // Null when the page has no such button, so callers that use the result assert it first. The
    // main window is shown here because launch keeps it hidden.
    QPushButton* aboutButton() {
        app->showMain();
        app->mainWindow()->openPage(4);
        QApplication::processEvents();
        return app->mainWindow()->document()->findChild<QPushButton*>(
            QStringLiteral("check-updates"));
    }

    ScopedTestDefaults settings;
    LoopbackHttpServer server;
    TestSigner signer;
    std::shared_ptr<PromptLog> log = std::make_shared<PromptLog>();
    std::unique_ptr<OVApp> app;
};

TEST_F(UpdateWiringTest, withAutoUpdatesOnTheLaunchChecksSilentlyAndOffersTheNewerVersion) {
    settings.defaults().setBool(kAutoUpdatesKey, true);
    launch();
    ASSERT_TRUE(checksDone());
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/v1/updates/latest")});
    EXPECT_EQ(log->offers, QStringList{QStringLiteral("900.0.0")});
}

TEST_F(UpdateWiringTest, withAutoUpdatesAbsentTheLaunchChecksNothingAndTheButtonChecks) {
    // Answers the same path with 204 and no body, which the click below is expected to turn into
    // "Up to date".
    server.route(QStringLiteral("/v1/updates/latest"), {204, {}});
    launch();
    ASSERT_TRUE(checksDone());
    EXPECT_TRUE(server.paths().isEmpty());

    QPushButton* button = aboutButton();
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(checksDone());
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/v1/updates/latest")});
    EXPECT_EQ(
        log->notices,
        (QList<QPair<QString, QString>>{{QStringLiteral("Update"), QStringLiteral("Up to date")}}));
}

TEST_F(UpdateWiringTest, theShippedConfigurationCallsNowhereAndSaysTheServiceIsUnavailable) {
    // No packager's file in the system folders: the resource built into the application counts.
    QTemporaryDir folders;
    // The variable belongs to the whole process, so its value is kept and put back for the tests
    // that follow.
    const QByteArray saved = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(folders.path()));
    QList<QPair<QString, QString>> notices;
    const NoticeSink previous =
        SetNoticeSink([&notices](const QString& title, const QString& text) {
            notices.append({title, text});
        });
    settings.defaults().setBool(kAutoUpdatesKey, true);
    launch(true);
    // The launch check and the click both meet the unavailable service, yet one notice is expected
    // below: the launch stays silent about it.
    aboutButton()->click();
    ASSERT_TRUE(checksDone());
    SetNoticeSink(previous);
    qputenv("XDG_CONFIG_DIRS", saved);
    EXPECT_EQ(notices,
              (QList<QPair<QString, QString>>{
                  {QStringLiteral("Update"), QStringLiteral("Update service unavailable")}}));
    EXPECT_TRUE(server.paths().isEmpty());
}

}  // namespace
