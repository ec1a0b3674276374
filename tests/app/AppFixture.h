// The whole application launched on the simulated desktop (light look, main window not shown at
// launch), with private settings.
#pragma once

#include "app/OVApp.h"
#include "capture/CaptureFixture.h"
#include "core/TestDefaults.h"
#include "ui/MainWindow.h"

#include <QJsonObject>
#include <QLabel>

class AppTest : public CaptureTest {
  protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The portal is asked only in the tests about "auto".
        settings.defaults().setString(kAppearanceKey, QStringLiteral("light"));
        app = std::make_unique<OVApp>(CurrentPlatform(), settings.defaults());
        app->setShowsMainAtLaunch(false);
        app->applicationDidFinishLaunching();
    }
    void TearDown() override {
        app.reset();
        settle();
        CaptureTest::TearDown();
    }
    /// Opens a source given in its command-line form, as --open does.
    QJsonObject open(const QString& source) {
        const QJsonObject reply =
            app->handleInstanceRequest({{"command", "open"}, {"source", source}});
        settle();
        return reply;
    }

    /// The notes of the main window's page, top to bottom.
    QStringList pageNotes() const {
        QStringList texts;
        for (QLabel* label : app->mainWindow()->document()->findChildren<QLabel*>()) {
            if (label->wordWrap()) {
                texts << label->text();
            }
        }
        return texts;
    }

    ScopedTestDefaults settings;
    std::unique_ptr<OVApp> app;
};
