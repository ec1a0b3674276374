// The float history across restarts of the application, against a real X server: floats of an
// xterm, of a region of it and of the display come back after a restart, say why once the xterm
// is gone, and a damaged entry in the settings file costs only itself.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

/// An xterm of its own process, ended when this goes away.
class Xterm {
  public:
    Xterm() {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("xterm"), {"-title", "History source", "-geometry",
                                                 "60x16+60+80", "-e", "sleep", "600"});
        _process.waitForStarted(10000);
    }
    ~Xterm() { close(); }
    qint64 pid() const { return _process.processId(); }
    void close() {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(5000)) {
                _process.kill();
                _process.waitForFinished(5000);
            }
        }
    }

  private:
    QProcess _process;
};

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
    }
    void TearDown() override { StopInstanceCleanly(instance); }

    QJsonObject sources() {
        const RunResult run = RunOverpane({"--list-sources"}, app.environment());
        return QJsonDocument::fromJson(run.out).object();
    }
    /// The history as --list-history prints it.
    QJsonArray history() {
        const RunResult run = RunOverpane({"--list-history"}, app.environment());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out).object().value("entries").toArray();
    }
    /// The entry of that kind in a listing; empty when none.
    static QJsonObject entryOfKind(const QJsonArray& entries, int kind) {
        for (const QJsonValue& e : entries) {
            if (e.toObject().value("kind").toInt() == kind) {
                return e.toObject();
            }
        }
        return {};
    }
    /// The texts of the named widgets of the main window, top to bottom.
    QStringList shown(const QString& name) {
        QList<std::pair<int, QString>> found;
        const QJsonObject window = InspectedWindow(Inspect(app), "library-window");
        for (const QJsonValue& w : window.value("widgets").toArray()) {
            if (w.toObject().value("name").toString() == name) {
                found.append({RectOf(w.toObject().value("rect")).y(),
                              w.toObject().value("text").toString()});
            }
        }
        std::sort(found.begin(), found.end());
        QStringList texts;
        for (const auto& [y, text] : found) {
            texts << text;
        }
        return texts;
    }
    /// The settings file's typed values.
    QString settingsPath() const { return app.config.path() + "/overpane/defaults.json"; }

    AppEnvironment app;
    QProcess instance;
};

TEST_F(HistoryTest, floatsComeBackAfterARestartAndSayWhyOnceTheirWindowIsGone) {
    Xterm xterm;
    qint64 terminal = 0;
    qint64 display = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const QJsonObject listing = sources();
        for (const QJsonValue& w : listing.value("windows").toArray()) {
            if (w.toObject().value("pid").toInteger() == xterm.pid()) {
                terminal = w.toObject().value("id").toInteger();
            }
        }
        display = listing.value("displays").toArray().at(0).toObject().value("id").toInteger();
        return terminal != 0;
    })) << "the xterm did not come up";

    ASSERT_TRUE(StartInstance(instance, app, {"--background"}));
    const QStringList opened = {QStringLiteral("window:%1").arg(terminal),
                                QStringLiteral("region:window:%1:10,10,200,100").arg(terminal),
                                QStringLiteral("display:%1").arg(display)};
    for (const QString& source : opened) {
        const RunResult run = RunOverpane({"--open", source}, app.environment());
        ASSERT_EQ(run.exitCode, 0) << source.toStdString() << ": " << run.err.toStdString();
    }
    QJsonArray entries = history();
    ASSERT_EQ(entries.size(), 3);
    for (const QJsonValue& e : entries) {
        EXPECT_TRUE(e.toObject().value("open").toBool());
    }

    // Quit and start again, with the main window: My floats lists the three, restorable.
    StopInstanceCleanly(instance);
    ASSERT_TRUE(StartInstance(instance, app, {}));
    // The buttons show before each source has been checked: the statuses say when that is done.
    EXPECT_TRUE(WaitUntil([&] {
        return shown("history-restore") == QStringList{"Restore", "Restore", "Restore"} &&
               !shown("history-status").join('\n').contains(QStringLiteral("Checking source"));
    })) << shown("history-restore").join(", ").toStdString()
        << " / " << shown("history-status").join(", ").toStdString();
    const QStringList statuses = shown("history-status");
    ASSERT_EQ(statuses.size(), 3);
    EXPECT_EQ(statuses[0], "Display");
    EXPECT_TRUE(statuses[1].startsWith("Region · 10, 10 · 200 × 100")) << statuses[1].toStdString();
    EXPECT_TRUE(statuses[2].startsWith("Window · ")) << statuses[2].toStdString();

    // Each comes back as the float it was.
    entries = history();
    ASSERT_EQ(entries.size(), 3);
    for (const QJsonValue& e : entries) {
        EXPECT_FALSE(e.toObject().value("open").toBool());
        EXPECT_TRUE(e.toObject().value("restorable").toBool());
        const RunResult run =
            RunOverpane({"--restore", e.toObject().value("id").toString()}, app.environment());
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    }
    const QJsonArray floats = ListedFloats(app);
    ASSERT_EQ(floats.size(), 3);
    std::map<int, qint64> sourceOfKind;
    for (const QJsonValue& f : floats) {
        sourceOfKind[f.toObject().value("kind").toInt()] =
            f.toObject().value("sourceWindow").toInteger();
    }
    EXPECT_EQ(sourceOfKind, (std::map<int, qint64>{{0, terminal}, {2, terminal}, {3, 0}}));
    EXPECT_TRUE(WaitUntil([&] {
        return shown("history-restore") == QStringList{"Restored", "Restored", "Restored"};
    }));
    const RunResult again = RunOverpane(
        {"--restore", entries.at(0).toObject().value("id").toString()}, app.environment());
    EXPECT_EQ(again.exitCode, 2) << "open already";

    // Without the xterm, its two entries say why; the display's still comes back. (Restoring put
    // the entries in the order they were restored.)
    RunOverpane({"--close-all"}, app.environment());
    xterm.close();
    EXPECT_TRUE(WaitUntil([&] {
        const QStringList now = shown("history-status");
        return now.size() == 3 && now.count("Source window closed") == 2 && now.contains("Display");
    })) << shown("history-status").join(", ").toStdString();
    entries = history();
    const QJsonObject window = entryOfKind(entries, 0);
    EXPECT_FALSE(window.value("restorable").toBool());
    EXPECT_EQ(window.value("reason").toString(), "Source window closed");
    EXPECT_TRUE(entryOfKind(entries, 3).value("restorable").toBool());
    const RunResult refused =
        RunOverpane({"--restore", window.value("id").toString()}, app.environment());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("Source window closed")) << refused.err.toStdString();
    StopInstanceCleanly(instance);

    // A damaged entry in the settings file is dropped; the others load.
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject values = document.value("values").toObject();
    QJsonObject stored = values.value("floatHistory.v1").toObject();
    QJsonArray list = stored.value("array").toArray();
    ASSERT_EQ(list.size(), 3);
    QJsonObject damaged = list.at(1).toObject();
    QJsonObject fields = damaged.value("dictionary").toObject();
    const QString damagedID = fields.value("id").toObject().value("string").toString();
    fields["kind"] = QJsonObject{{"string", "two"}};
    damaged["dictionary"] = fields;
    list[1] = damaged;
    stored["array"] = list;
    values["floatHistory.v1"] = stored;
    document["values"] = values;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(document).toJson());
    file.close();

    entries = history();  // read from the file: nothing runs
    ASSERT_EQ(entries.size(), 2);
    for (const QJsonValue& e : entries) {
        EXPECT_NE(e.toObject().value("id").toString(), damagedID);
    }
    ASSERT_TRUE(StartInstance(instance, app, {}));
    EXPECT_TRUE(WaitUntil([&] { return shown("history-name").size() == 2; }));
    EXPECT_EQ(history().size(), 2);
}

}  // namespace
