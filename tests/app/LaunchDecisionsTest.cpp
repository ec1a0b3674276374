// How the process decides what to run and whether a reopen shows the main window.
#include "app/CommandLine.h"
#include "app/ReopenPolicy.h"

#include <gtest/gtest.h>
#include <QTimeZone>

namespace {

TEST(LaunchCommandTest, onlyASingleKnownArgumentSelectsACommand) {
    struct Case {
        QStringList arguments;
        LaunchCommand expected;
    };
    const Case cases[] = {
        {{}, LaunchCommand::RunApplication},
        {{"--render-session"}, LaunchCommand::RenderSession},
        {{"--render-session", "--render-session"}, LaunchCommand::RunApplication},
        {{"--render-session", "x"}, LaunchCommand::RunApplication},
        {{"--render"}, LaunchCommand::RunApplication},
        {{"/home/user/notes.txt"}, LaunchCommand::RunApplication},
        {{"--help"}, LaunchCommand::Help},
        {{"--version"}, LaunchCommand::Version},
        {{"--list-sources"}, LaunchCommand::ListSources},
        {{"--list-sources", "--help"}, LaunchCommand::RunApplication},
        {{"--list-history"}, LaunchCommand::ListHistory},
        {{"--restore", "3F2C"}, LaunchCommand::Restore},
        {{"--restore"}, LaunchCommand::RunApplication},
        {{"--list-history", "x"}, LaunchCommand::RunApplication},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLaunchCommand(c.arguments), c.expected)
            << c.arguments.join(' ').toStdString();
    }
}

TEST(ReopenPolicyTest, recentHandoffHidesOnlyReopensFromTheSettingsApp) {
    const QDateTime handoff(QDate(2026, 5, 1), QTime(10, 0), QTimeZone::utc());
    struct Case {
        const char* name;
        std::optional<QDateTime> handoff;
        qint64 secondsLater;
        QString sender;
        bool deferring;
        bool settingsFront;
        bool shows;
    };
    const Case cases[] = {
        {"no hand-off", std::nullopt, 0, "com.apple.systempreferences", true, true, true},
        {"dock within 900 s", handoff, 300, "com.apple.dock", true, true, true},
        {"settings within 900 s", handoff, 300, "com.apple.systempreferences", false, false, false},
        {"settings at 900 s", handoff, 900, "com.apple.systempreferences", false, false, false},
        {"settings at 901 s", handoff, 901, "com.apple.systempreferences", false, false, true},
        {"other sender while deferring", handoff, 10, "bash", true, false, false},
        {"other sender, settings in front", handoff, 10, "bash", false, true, false},
        {"other sender otherwise", handoff, 10, "bash", false, false, true},
        {"hand-off in the future", handoff, -5, "com.apple.systempreferences", true, true, true},
    };
    for (const Case& c : cases) {
        ReopenContext context;
        context.settingsHandoff = c.handoff;
        context.now = handoff.addSecs(c.secondsLater);
        context.sender = c.sender;
        context.deferringSettingsLaunch = c.deferring;
        context.settingsFrontmost = c.settingsFront;
        EXPECT_EQ(ShouldShowMainOnReopen(context), c.shows) << c.name;
    }
}

}  // namespace
