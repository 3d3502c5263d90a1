// The terminal launch values, their JSON forms and the launch check.
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"
#include "OrvaneHarnessCore/Terminals/TerminalState.h"

#include "TerminalTestSupport.h"
#include "TestSupport.h"

#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <pwd.h>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;
using testing_support::harnessErrorText;

namespace {

// The tests compare the whole error text, so the text shows which check stopped a launch. A launch
// that breaks two rules at once therefore also proves the order of the checks.
const QString claudeMismatch = QStringLiteral("This Claude setup does not match the terminal command.");
const QString invalidCommand = QStringLiteral("Invalid terminal command, directory, or size.");
const QString folderUnavailable = QStringLiteral("The terminal folder is unavailable. Choose its working directory again.");

// A launch of an executable file inside the folder that passes every check.
struct LaunchFixture {
    // The order of these members matters: the folder is built first, the executable is written
    // into it, and the launch then takes its values from both. Moving the launch up would read
    // members that are not built yet.
    Folder folder;
    QString executable = folder.write(QStringLiteral("bin/claude"), "#!/bin/sh\n", 0755);
    // The profile id is claude with no arguments, so a Claude setup can be added without a
    // mismatch. The size of 80 by 24 lies well inside the limits, which leaves a case's own change
    // as the one reason to be refused.
    TerminalLaunch launch{QUuid::createUuid(), QUuid::createUuid(),
                          TerminalProfile{QStringLiteral("claude"), QStringLiteral("Claude"), executable, {}},
                          folder.url(), 80, 24, std::nullopt, std::nullopt};
};

} // namespace

// Puts a value on each side of the size, argument count and argument length limits: columns 2 to
// 1000, rows 1 to 1000, up to 128 arguments and up to 16,384 bytes in an argument.
TEST(TerminalLaunch, LimitsOfCommandAndSize)
{
    struct Case {
        const char *what;
        std::function<void(TerminalLaunch &)> change;
        bool passes;
    };
    // Repeated 8192 times this gives 16,384 bytes but just 8192 UTF-16 units. The case with one
    // more x has 8193 units, so a check that counted QString::size() would let it pass, and the
    // test would fail.
    const QString character = QStringLiteral("é"); // two bytes of UTF-8
    const Case cases[] = {
        {"columns 1", [](TerminalLaunch &l) { l.columns = 1; }, false},
        {"columns 2", [](TerminalLaunch &l) { l.columns = 2; }, true},
        {"columns 1000", [](TerminalLaunch &l) { l.columns = 1000; }, true},
        {"columns 1001", [](TerminalLaunch &l) { l.columns = 1001; }, false},
        {"rows 0", [](TerminalLaunch &l) { l.rows = 0; }, false},
        {"rows 1", [](TerminalLaunch &l) { l.rows = 1; }, true},
        {"rows 1000", [](TerminalLaunch &l) { l.rows = 1000; }, true},
        {"rows 1001", [](TerminalLaunch &l) { l.rows = 1001; }, false},
        {"128 arguments", [](TerminalLaunch &l) { for (int i = 0; i < 128; ++i) l.profile.arguments << QStringLiteral("-x"); }, true},
        {"129 arguments", [](TerminalLaunch &l) { for (int i = 0; i < 129; ++i) l.profile.arguments << QStringLiteral("-x"); }, false},
        {"argument of 16,384 bytes", [&](TerminalLaunch &l) { l.profile.arguments << character.repeated(8192); }, true},
        {"argument of 16,385 bytes", [&](TerminalLaunch &l) { l.profile.arguments << character.repeated(8192) + QLatin1Char('x'); }, false},
        {"NUL in an argument", [](TerminalLaunch &l) { l.profile.arguments << QStringLiteral("a") + QChar(0); }, false},
        {"NUL in the executable", [](TerminalLaunch &l) { l.profile.executable += QChar(0); }, false},
        {"relative executable", [](TerminalLaunch &l) { l.profile.executable = QStringLiteral("bin/claude"); }, false},
        {"web directory", [](TerminalLaunch &l) { l.directory = QUrl(QStringLiteral("https://example.com/a/")); }, false},
        {"NUL in the directory", [](TerminalLaunch &l) { l.directory = QUrl(QStringLiteral("file:///tmp/a%00b/")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case keeps one change from reaching the next, such as 128
        // arguments still being there when a NUL is tried.
        LaunchFixture fixture;
        c.change(fixture.launch);
        // The passing cases run through the checks on disk as well, because the fixture's folder
        // and executable really exist.
        EXPECT_EQ(harnessErrorText([&] { fixture.launch.validate(); }), c.passes ? QStringLiteral("<no error>") : invalidCommand);
    }
}

// A command without a path is refused as it stands; it is not looked up in the search path.
TEST(TerminalLaunch, BareCommandNameIsRefusedBeforeTheFileSystem)
{
    LaunchFixture fixture;
    fixture.launch.profile.executable = QStringLiteral("claude");
    // The folder does not exist either: the command check comes first.
    fixture.launch.directory = QUrl::fromLocalFile(fixture.folder.path(QStringLiteral("missing/")));
    EXPECT_EQ(harnessErrorText([&] { fixture.launch.validate(); }), invalidCommand);
}

// Cases with two faults prove that the setup is compared with the profile before the general
// limits are looked at.
TEST(TerminalLaunch, ClaudeSetupIsCheckedFirst)
{
    struct Case {
        const char *what;
        std::function<void(TerminalLaunch &)> change;
        QString expected;
    };
    // Four people of two UTF-16 units each and three joiners of one make 11 units. With 79 letters
    // the name has 90 units but 80 visible characters and must pass, so the limit has to count
    // characters as a reader sees them.
    const QString emoji = QStringLiteral("👩‍👩‍👧‍👦"); // seven code points, one character
    const Case cases[] = {
        {"codex with a bad size", [](TerminalLaunch &l) {
             // A Claude setup on a codex profile is a mismatch, and zero columns is also out of
             // range. Getting the mismatch text shows which check ran first.
             l.profile.id = QStringLiteral("codex");
             l.columns = 0;
         }, claudeMismatch},
        {"claude with arguments capture refuses", [](TerminalLaunch &l) { l.profile.arguments << QStringLiteral("--print"); }, claudeMismatch},
        {"80 characters with an emoji", [&](TerminalLaunch &l) { l.claudeSetup->name = QString(79, QLatin1Char('a')) + emoji; }, QStringLiteral("<no error>")},
        {"81 characters with an emoji", [&](TerminalLaunch &l) { l.claudeSetup->name = QString(80, QLatin1Char('a')) + emoji; }, claudeMismatch},
        {"empty name", [](TerminalLaunch &l) { l.claudeSetup->name.clear(); }, claudeMismatch},
        {"NUL in the name", [](TerminalLaunch &l) { l.claudeSetup->name += QChar(0); }, claudeMismatch},
        {"relative folder", [](TerminalLaunch &l) { l.claudeSetup->configurationDirectory = QStringLiteral("~/claude"); }, claudeMismatch},
        {"tab in the folder", [](TerminalLaunch &l) { l.claudeSetup->configurationDirectory = QStringLiteral("/a\tb"); }, claudeMismatch},
        {"format character in the folder", [](TerminalLaunch &l) { l.claudeSetup->configurationDirectory = QStringLiteral("/a\u200Bb"); }, claudeMismatch},
        {"folder of 4,097 bytes", [](TerminalLaunch &l) { l.claudeSetup->configurationDirectory = QLatin1Char('/') + QString(4096, QLatin1Char('a')); }, claudeMismatch},
        {"folder of 4,096 bytes", [](TerminalLaunch &l) { l.claudeSetup->configurationDirectory = QLatin1Char('/') + QString(4095, QLatin1Char('a')); }, QStringLiteral("<no error>")},
        {"no setup, bad size", [](TerminalLaunch &l) {
             // Without a setup there is nothing to compare with the profile, so the codex id is
             // fine and the zero rows give the general message.
             l.claudeSetup.reset();
             l.profile.id = QStringLiteral("codex");
             l.rows = 0;
         }, invalidCommand},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LaunchFixture fixture;
        // The starting setup is valid: a short name and no configuration folder. The case that
        // sets a folder of 4,096 bytes passes although nothing creates that folder, so its form is
        // checked but not its presence on disk.
        fixture.launch.claudeSetup = ClaudeLaunchSetup{QStringLiteral("Work"), std::nullopt};
        c.change(fixture.launch);
        EXPECT_EQ(harnessErrorText([&] { fixture.launch.validate(); }), c.expected);
    }
}

// Here the command and size are valid, so the result depends on what is found on disk.
TEST(TerminalLaunch, FolderAndExecutableOnDisk)
{
    {
        LaunchFixture fixture;
        // The path exists but is a regular file, so a check for mere existence would not be
        // enough.
        fixture.launch.directory = QUrl::fromLocalFile(fixture.executable);
        EXPECT_EQ(harnessErrorText([&] { fixture.launch.validate(); }), folderUnavailable);
    }
    {
        LaunchFixture fixture;
        fixture.launch.directory = QUrl::fromLocalFile(fixture.folder.path(QStringLiteral("missing/")));
        EXPECT_EQ(harnessErrorText([&] { fixture.launch.validate(); }), folderUnavailable);
    }
    {
        // The file stays in place and loses its execute bits, which must count as unavailable just
        // as a missing file would.
        LaunchFixture fixture;
        ::chmod(QFile::encodeName(fixture.executable).constData(), 0644);
        EXPECT_EQ(harnessErrorText([&] { fixture.launch.validate(); }),
                  QStringLiteral("The executable is unavailable: ") + fixture.executable
                      + QStringLiteral(". Refresh installed agents or choose another command."));
    }
    {
        // The unchanged fixture passes, which ties the refusals above to the one thing each of
        // them altered.
        LaunchFixture fixture;
        EXPECT_EQ(harnessErrorText([&] { fixture.launch.validate(); }), QStringLiteral("<no error>"));
    }
}

TEST(TerminalValues, PhaseRawValues)
{
    EXPECT_EQ(terminalPhaseFromString(QStringLiteral("running")), TerminalState::Phase::running);
    EXPECT_EQ(terminalPhaseFromString(QStringLiteral("exited")), TerminalState::Phase::exited);
    EXPECT_EQ(terminalPhaseFromString(QStringLiteral("failed")), TerminalState::Phase::failed);
    // Matching is case-sensitive, and an unknown word gives an empty optional instead of a default
    // phase.
    EXPECT_EQ(terminalPhaseFromString(QStringLiteral("Running")), std::nullopt);
    EXPECT_EQ(toString(TerminalState::Phase::exited), QStringLiteral("exited"));
}

TEST(TerminalValues, ProfileAndInstallationJson)
{
    const TerminalProfile profile{QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("/usr/bin/codex"),
                                  {QStringLiteral("--no-daemon")}};
    const json written = profile;
    EXPECT_EQ(written, json::parse(R"({"id":"codex","name":"Codex","executable":"/usr/bin/codex","arguments":["--no-daemon"]})"));
    EXPECT_EQ(written.get<TerminalProfile>(), profile);
    for (const char *key : {"id", "name", "executable", "arguments"}) {
        // Works on a copy, so exactly one key is missing in each round and the failure can be laid
        // to that key.
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(missing.get<TerminalProfile>(), json::exception) << key;
    }

    const AgentInstallation bare{profile, std::nullopt, std::nullopt, true};
    const json bareJson = bare;
    ASSERT_TRUE(bareJson.is_object());
    // Two keys in all means that the absent optionals are left out of the object and not written
    // as null.
    EXPECT_EQ(bareJson.size(), 2u);
    EXPECT_TRUE(bareJson.contains("profile"));
    EXPECT_TRUE(bareJson.contains("available"));
    EXPECT_EQ(bareJson.get<AgentInstallation>(), bare);

    const AgentInstallation full{profile, QStringLiteral("codex 1.2"), QStringLiteral("Not found"), false};
    EXPECT_EQ(json(full).get<AgentInstallation>(), full);
    // The profile in this text is complete, so the exception comes from the missing available key:
    // it is required and has no default.
    EXPECT_THROW(json::parse(R"({"profile":{"id":"a","name":"b","executable":"c","arguments":[]}})").get<AgentInstallation>(),
                 json::exception);
}

TEST(TerminalValues, ShellProfileComesFromThePasswordEntry)
{
    const TerminalProfile shell = TerminalProfile::shell();
    EXPECT_EQ(shell.id, QStringLiteral("shell"));
    EXPECT_EQ(shell.name, QStringLiteral("Shell"));
    EXPECT_EQ(shell.arguments, QStringList{QStringLiteral("-l")});
    // getpwuid returns a pointer to storage that a later call may overwrite. The profile is
    // therefore built first, and the shell path is copied into a QString before anything else
    // looks up a user.
    const passwd *entry = ::getpwuid(::getuid());
    const QString expected = entry && entry->pw_shell && entry->pw_shell[0] ? QFile::decodeName(entry->pw_shell)
                                                                           : QStringLiteral("/bin/bash");
    EXPECT_EQ(shell.executable, expected);
}

TEST(TerminalValues, AUserWithoutAPasswordEntryGetsBashOrElseTheSystemShell)
{
    if (::getuid() != 0) GTEST_SKIP() << "only root can take a user id that has no password entry";
    // Counts up from an arbitrary id until one has no entry, so the test does not depend on which
    // users the machine has.
    uid_t unlisted = 54321;
    while (::getpwuid(unlisted)) ++unlisted;
    const QString expected = ::access("/bin/bash", X_OK) == 0 ? QStringLiteral("/bin/bash") : QStringLiteral("/bin/sh");
    // The lookup runs in a child that has become that user.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs the test again from its start, so it works out the id
    // for itself. The group is changed before the user, because a process that has given up root
    // may no longer change its group. Exit code 2 means the switch failed, 1 a wrong shell and 0
    // the expected one.
    EXPECT_EXIT(
        {
            if (::setresgid(unlisted, unlisted, unlisted) != 0 || ::setresuid(unlisted, unlisted, unlisted) != 0) std::_Exit(2);
            std::_Exit(TerminalProfile::shell().executable == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
