// How the process decides what to run.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// Feeds argument lists to the parser and expects an exact, complete match for a command, with
// every other list starting the application as usual.
TEST(LaunchCommandTest, onlyASingleKnownArgumentSelectsACommand) {
    struct Case {
        QStringList arguments;
        LaunchCommand expected;
    };
    // "--render" is a mere beginning of a known argument and matches nothing. "--restore" is the
    // one command here that takes a value: with "3F2C" it restores, and without a value the
    // application runs.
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

}  // namespace
