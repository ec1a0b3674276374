// The overpane executable as a user and the render session start it, under a real X server.
#include "E2ESupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

class OverpaneProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveDisplay()) {
            GTEST_SKIP() << "needs an X server (run under scripts/with-x.sh)";
        }
    }
    AppEnvironment app;
};

QJsonObject WindowWithId(const QJsonObject& listing, std::uint32_t id) {
    for (const QJsonValue& w : listing.value("windows").toArray()) {
        if (w.toObject().value("id").toInteger() == qint64(id)) {
            return w.toObject();
        }
    }
    return {};
}

QJsonObject ListSources(const QProcessEnvironment& env) {
    const RunResult run = RunOverpane({"--list-sources"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out).object();
}

TEST_F(OverpaneProcessTest, listSourcesReportsTestWindowsWithTitlePidBoundsAndDesktop) {
    TestWindow first(
        {"--title", "First sample", "--geometry", "320x200+40+60", "--color", "ff0000"});
    TestWindow second({"--title", "Second sample", "--geometry", "200x150+500+300", "--color",
                       "0000ff", "--desktop", "1"});
    ASSERT_NE(first.id(), 0u);
    ASSERT_NE(second.id(), 0u);

    QJsonObject listing;
    // The window manager moves the second window to its desktop shortly after mapping.
    ASSERT_TRUE(WaitUntil([&] {
        listing = ListSources(app.environment());
        return WindowWithId(listing, second.id()).value("desktops").toArray() == QJsonArray{2};
    })) << QJsonDocument(listing).toJson().toStdString();

    const QJsonObject a = WindowWithId(listing, first.id());
    EXPECT_EQ(a.value("title").toString(), "First sample");
    EXPECT_EQ(a.value("pid").toInteger(), first.pid());
    EXPECT_EQ(a.value("bounds").toArray(), (QJsonArray{40, 60, 320, 200}));
    EXPECT_EQ(a.value("desktops").toArray(), QJsonArray{1});
    EXPECT_EQ(a.value("layer").toInt(), 0);
    EXPECT_TRUE(a.value("onScreen").toBool());

    const QJsonObject b = WindowWithId(listing, second.id());
    EXPECT_EQ(b.value("title").toString(), "Second sample");
    EXPECT_EQ(b.value("pid").toInteger(), second.pid());
    EXPECT_EQ(b.value("bounds").toArray().at(2).toInt(), 200);
    EXPECT_FALSE(b.value("onScreen").toBool()) << "its desktop is not in front";

    EXPECT_FALSE(listing.value("displays").toArray().isEmpty());
    bool appListed = false;
    for (const QJsonValue& entry : listing.value("applications").toArray()) {
        appListed |= entry.toObject().value("pid").toInteger() == first.pid();
    }
    EXPECT_TRUE(appListed);
}

TEST_F(OverpaneProcessTest, renderHelperRedirectsListedWindowAndReleasesAtEndOfInput) {
    TestWindow window(
        {"--title", "Kept rendering", "--geometry", "200x120+10+10", "--color", "00ff00"});
    ASSERT_NE(window.id(), 0u);
    ASSERT_FALSE(IsRedirected(window.id()));

    QProcess helper;
    QProcessEnvironment env = app.environment();
    env.insert("OVPANE_VERIFY_RENDER", "1");
    helper.setProcessEnvironment(env);
    helper.start(BinaryFromEnvironment("OVPANE_BINARY"), {"--render-session"});
    ASSERT_TRUE(helper.waitForStarted());

    helper.write(QByteArray("[") + QByteArray::number(window.id()) + "]\n");
    QByteArray err;
    ASSERT_TRUE(WaitUntil([&] {
        helper.waitForReadyRead(50);
        err += helper.readAllStandardError();
        return err.contains('\n');
    }));
    EXPECT_EQ(err.trimmed(), "Occlusion request for test target: 0");
    EXPECT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));

    // A garbage line counts as the empty list: the window is released, the helper keeps running.
    helper.write("abc\n");
    EXPECT_TRUE(WaitUntil([&] { return !IsRedirected(window.id()); }));
    EXPECT_EQ(helper.state(), QProcess::Running);

    helper.write(QByteArray("[") + QByteArray::number(window.id()) + "]\n");
    EXPECT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_FALSE(IsRedirected(window.id()));
}

/// A process's peak resident memory in KiB, from /proc; 0 when it cannot be read.
qint64 PeakResidentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

TEST_F(OverpaneProcessTest, renderHelperSkipsA200MegabyteLineWithoutStoringIt) {
    // Fault: the helper stored a line whole, so 200 MB without a newline took gigabytes.
    TestWindow window({"--title", "Long line", "--geometry", "160x100+10+10"});
    ASSERT_NE(window.id(), 0u);
    QProcess helper;
    helper.setProcessEnvironment(app.environment());
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(BinaryFromEnvironment("OVPANE_BINARY"), {"--render-session"});
    ASSERT_TRUE(helper.waitForStarted());
    const QByteArray list = QByteArray("[") + QByteArray::number(window.id()) + "]\n";
    helper.write(list);
    ASSERT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));
    const qint64 before = PeakResidentKiB(helper.processId());
    ASSERT_GT(before, 0);

    // Numbers that would be a valid list if read whole; written as the helper takes them.
    const QByteArray chunk =
        QByteArray(",").append(QByteArray::number(window.id())).repeated((1 << 20) / 11);
    helper.write(list.left(list.size() - 2));
    for (qint64 written = 0; written < 200ll << 20; written += chunk.size()) {
        helper.write(chunk);
        while (helper.bytesToWrite() > 4 * chunk.size()) {
            ASSERT_TRUE(helper.waitForBytesWritten(60000));
        }
    }
    helper.write("]\n");
    EXPECT_TRUE(WaitUntil([&] { return !IsRedirected(window.id()); }, 120))
        << "an over-long line releases every window";
    EXPECT_LT(PeakResidentKiB(helper.processId()) - before, 64 * 1024);

    helper.write(list);
    EXPECT_TRUE(WaitUntil([&] { return IsRedirected(window.id()); }));
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(20000));
    EXPECT_EQ(helper.exitCode(), 0);
}

TEST_F(OverpaneProcessTest, secondStartReopensTheRunningInstance) {
    QProcess first;
    first.setProcessEnvironment(app.environment());
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(BinaryFromEnvironment("OVPANE_BINARY"), {});
    ASSERT_TRUE(first.waitForStarted());

    // The main window: the client window of the first instance that is on screen.
    auto shownWindow = [&]() -> qint64 {
        const QJsonObject listing = ListSources(app.environment());
        for (const QJsonValue& w : listing.value("windows").toArray()) {
            const QJsonObject o = w.toObject();
            if (o.value("pid").toInteger() == first.processId() && o.value("onScreen").toBool()) {
                return o.value("id").toInteger();
            }
        }
        return 0;
    };
    auto mainWindowShown = [&] { return shownWindow() != 0; };
    ASSERT_TRUE(WaitUntil(mainWindowShown));

    // Put the main window away as a user does; the application keeps running.
    RunXdotool({"windowminimize", "--sync", QString::number(shownWindow())});
    ASSERT_TRUE(WaitUntil([&] { return !mainWindowShown(); }));

    const RunResult second = RunOverpane({}, app.environment());
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(WaitUntil(mainWindowShown)) << "the first instance showed its window again";
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(OverpaneProcessTest, damagedSettingsFileIsKeptAsideAndReported) {
    const QString folder = app.config.path() + "/overpane";
    QDir().mkpath(folder);
    QFile damaged(folder + "/defaults.json");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ \"fps\": 30, broken");
    damaged.close();

    QProcess process;
    process.setProcessEnvironment(app.environment());
    process.start(BinaryFromEnvironment("OVPANE_BINARY"), {});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray err;
    EXPECT_TRUE(WaitUntil([&] {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        return err.contains("damaged");
    })) << err.toStdString();

    const QStringList kept = QDir(folder).entryList({"defaults.json.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile aside(folder + "/" + kept.front());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "{ \"fps\": 30, broken");
    process.terminate();
    process.waitForFinished(10000);
}

}  // namespace
