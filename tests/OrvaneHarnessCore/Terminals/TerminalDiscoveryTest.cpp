// The login-shell environment and the agent tools, with stand-in shells and agents in scratch folders,
// and once with the real bash.
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"

#include "TerminalSessionSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace terminaltest;

namespace {

// For reads that must succeed: the limit is not what they test, and on a loaded machine the login shell
// and the sanitized helper it starts can take longer than the application's five seconds.
constexpr double discoveryTestPatience = 120.0;

// A scratch home, a scratch bin for the agents and shells written as scripts.
struct Scratch {
    // Declared first because the members below are initialised from it, in the order of
    // declaration.
    Folder root;
    QString home = root.makeFolder(QStringLiteral("home"));
    QString bin = root.makeFolder(QStringLiteral("bin"));
    // Just a path: the file comes into being when a scripted shell appends its first line.
    QString runs = root.path(QStringLiteral("runs"));

    TerminalDiscovery::System system(const QString &shell) const
    {
        // Starting from the live system keeps the fields the tests do not set; those replaced
        // below keep the machine's own home, shell and agents out of the result.
        TerminalDiscovery::System system = TerminalDiscovery::System::live();
        system.home = home;
        system.shell = shell;
        // The real executable, because the login shell starts it as the helper that prints the
        // environment.
        system.executable = orvanePath;
        system.environment = {{QStringLiteral("HOME"), home}, {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
        system.pathFolders = {bin, QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
        // Agents are looked up here, so one installed on the machine is not found by accident.
        system.searchFolders = {bin};
        return system;
    }

    // A shell that records each run, prints `before`, then runs the real script it was given.
    QString shell(const QString &name, const QByteArray &before, const QByteArray &exports = {}) const
    {
        // The run is recorded before anything else, so a shell that then exits or hangs is counted
        // too. shift 3 drops the leading options, and /bin/sh takes the next argument as its
        // command and the rest as that command's parameters. What `exports` sets is inherited
        // through exec and so reaches the helper.
        return root.write(QStringLiteral("shells/") + name,
                          "#!/bin/sh\necho run >> '" + QFile::encodeName(runs) + "'\n" + before + "\n" + exports
                              + "\nshift 3\nexec /bin/sh -c \"$@\"\n",
                          0755);
    }

    // Each start of a scripted shell appends one line, so this tells a cached answer from a new
    // read.
    int shellRuns() const { return int(contents(runs).count("run\n")); }

    void agent(const QString &name, const QString &target) const { root.link(QStringLiteral("bin/") + name, target); }
};

QString fakeAgent(const char *name)
{
    return fakeAgentsFolder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

TEST(TerminalDiscovery, NormalizesAnEnvironment)
{
    Scratch scratch;
    TerminalDiscovery::System system = scratch.system(QStringLiteral("/bin/sh"));
    // The live folders instead of the scratch ones, because their order is part of what is
    // checked.
    system.pathFolders = TerminalDiscovery::System::live().pathFolders;
    system.home = QStringLiteral("/home/someone");
    const QString home = system.home;
    // The live folders lie partly under the real home. Putting the made-up home in its place makes
    // the expected PATH the same for every user.
    system.pathFolders.replaceInStrings(TerminalDiscovery::System::live().home, home);
    // Pretends every locale exists, so that LANG does not depend on the machine.
    system.localeAvailable = [](const QString &) { return true; };
    const TerminalDiscovery discovery(system);
    // The PATH has a relative entry and two empty ones, which must go. The next five are variables
    // that must not reach a terminal, TERM has a value to be replaced, and KEPT stands for
    // whatever else the user has set.
    const QMap<QString, QString> normalized = discovery.normalizedEnvironment({
        {QStringLiteral("PATH"), QStringLiteral("relative:::/usr/bin")},
        {QStringLiteral("ORVANE_TERMINAL_TOKEN"), QStringLiteral("x")},
        {QStringLiteral("DYLD_LIBRARY_PATH"), QStringLiteral("x")},
        {QStringLiteral("__XCODE_BUILT"), QStringLiteral("x")},
        {QStringLiteral("SHLVL"), QStringLiteral("3")},
        {QStringLiteral("_"), QStringLiteral("x")},
        {QStringLiteral("TERM"), QStringLiteral("dumb")},
        {QStringLiteral("KEPT"), QStringLiteral("yes")},
    });
    // The whole map is compared, so a variable too many fails as well. /usr/bin leads because it
    // came from the given PATH, ahead of the added folders, and it is not repeated among them.
    EXPECT_EQ(normalized, (QMap<QString, QString>{
                              {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
                              {QStringLiteral("HOME"), home},
                              {QStringLiteral("KEPT"), QStringLiteral("yes")},
                              {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:") + home + QStringLiteral("/.local/bin:") + home
                                                           + QStringLiteral("/.grok/bin:") + home
                                                           + QStringLiteral("/.opencode/bin:/opt/homebrew/bin:/usr/local/bin:/bin:/usr/sbin:/sbin")},
                              {QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                              {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                              {QStringLiteral("TERM_PROGRAM"), QStringLiteral("Orvane")},
                          }));
    // Without the preferred locale, C.UTF-8; a LANG that is set stays.
    system.localeAvailable = [](const QString &) { return false; };
    // A second object, since the first was made from the system with the other locale answer.
    const TerminalDiscovery withoutLocale(system);
    EXPECT_EQ(withoutLocale.normalizedEnvironment({}).value(QStringLiteral("LANG")), QStringLiteral("C.UTF-8"));
    EXPECT_EQ(withoutLocale.normalizedEnvironment({{QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")}})
                  .value(QStringLiteral("LANG")),
              QStringLiteral("de_DE.UTF-8"));
}

TEST(TerminalDiscovery, OpenCodeArgumentsFollowTheMajorVersion)
{
    // The number before the dot is read whole and may follow other text: 10.2.1 counts as ten, not
    // one, and so gets the option. A bare 2 without a dot is not taken for a version and gets
    // none.
    const std::pair<const char *, QStringList> cases[] = {
        {"1.9", {}},
        {"2.0", {QStringLiteral("--standalone")}},
        {"opencode 10.2.1", {QStringLiteral("--standalone")}},
        {"no version", {}},
        {"2", {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(TerminalDiscovery::openCodeArguments(QString::fromUtf8(text)), expected) << text;
}

TEST(TerminalDiscovery, ReadsTheEnvironmentAfterTheLastMarkerLine)
{
    Scratch scratch;
    // Start-up files that print noise, even a marker of their own, before the report.
    TerminalDiscovery discovery(scratch.system(scratch.shell(
        QStringLiteral("noisy"), "echo noise; echo ORVANE_ENV_OLD; echo '{\"A\":1}'", "export FROM_PROFILE=profile")),
                                discoveryTestPatience);
    // The marker and the JSON printed by the start-up noise must not be taken for the report; the
    // exported variable shows that the helper's own output was read.
    const QMap<QString, QString> environment = testing_support::waitFor(discovery.environment(platform::Cancellation()));
    EXPECT_EQ(environment.value(QStringLiteral("FROM_PROFILE")), QStringLiteral("profile"));
    // The shell's report goes through the normalisation too, which sets this variable.
    EXPECT_EQ(environment.value(QStringLiteral("TERM_PROGRAM")), QStringLiteral("Orvane"));
    EXPECT_EQ(discovery.environmentIssue(), std::nullopt);
    // The second request is answered from what was kept: the same map, and still one run of the
    // shell.
    EXPECT_EQ(testing_support::waitFor(discovery.environment(platform::Cancellation())), environment);
    EXPECT_EQ(scratch.shellRuns(), 1);
}

TEST(TerminalDiscovery, AShellThatCannotDeliverYieldsTheCachedFallback)
{
    // Four ways to fail: success without a report, a failing exit, no end within the limit, and
    // output that carries JSON but comes from a shell that exits before the helper is started.
    const std::pair<const char *, QByteArray> shells[] = {
        {"silent", "exit 0"},
        {"failing", "exit 1"},
        {"hanging", "exec sleep 1000"},
        {"garbled", "echo \"$7\"; echo '{\"A\":1}'; exit 0"},
    };
    for (const auto &[name, body] : shells) {
        SCOPED_TRACE(name);
        // A new folder for each row, so that the count of runs starts at zero.
        Scratch scratch;
        TerminalDiscovery::System system = scratch.system(scratch.shell(QString::fromUtf8(name), body));
        // Put into the base environment to show that the fallback is filtered like a real report.
        system.environment.insert(QStringLiteral("ORVANE_SECRET"), QStringLiteral("x"));
        // Half a second is enough to give up on the shell that sleeps for 1000 seconds, and keeps
        // the test short.
        TerminalDiscovery discovery(system, 0.5);
        const QMap<QString, QString> environment = testing_support::waitFor(discovery.environment(platform::Cancellation()));
        // The fallback is the base environment after normalisation, whatever the shell printed.
        EXPECT_EQ(environment, discovery.normalizedEnvironment(system.environment));
        EXPECT_FALSE(environment.contains(QStringLiteral("ORVANE_SECRET")));
        EXPECT_EQ(discovery.environmentIssue(),
                  QStringLiteral("Shell settings could not be loaded. Use Shell for custom initialization, or refresh installed agents."));
        // The fallback is kept as well: asking again does not start the failing shell a second
        // time.
        EXPECT_EQ(testing_support::waitFor(discovery.environment(platform::Cancellation())), environment);
        EXPECT_EQ(scratch.shellRuns(), 1);
    }
}

TEST(TerminalDiscovery, ACancelledReadFailsAndKeepsNothing)
{
    Scratch scratch;
    TerminalDiscovery discovery(scratch.system(scratch.shell(QStringLiteral("hanging"), "exec sleep 1000")));
    platform::Cancellation cancellation;
    // Cancelled before the read begins, so the outcome does not depend on timing.
    cancellation.cancel();
    // A cancelled read ends in an error and does not turn into the fallback, as a failing shell
    // would.
    EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(discovery.environment(cancellation)); }),
              QStringLiteral("Operation cancelled"));
    // Cancelling says nothing about the user's shell, so no issue is left behind.
    EXPECT_EQ(discovery.environmentIssue(), std::nullopt);
}

TEST(TerminalDiscovery, FishGetsItsOwnArguments)
{
    Scratch scratch;
    const QString argumentsFile = scratch.root.path(QStringLiteral("fish-arguments"));
    // The file is named fish, which is what selects the other arguments. The script writes each
    // argument on a line of its own, then starts the helper itself: the fifth argument is the
    // executable, the sixth the marker, as fish would find them in $argv.
    const QString fish = scratch.root.write(QStringLiteral("shells/fish"),
                                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                                                + QFile::encodeName(argumentsFile) + "'; done\nexec \"$5\" terminal-environment \"$6\"\n",
                                            0755);
    TerminalDiscovery discovery(scratch.system(fish), discoveryTestPatience);
    testing_support::waitFor(discovery.environment(platform::Cancellation()));
    const QList<QByteArray> arguments = contents(argumentsFile).split('\n');
    // Six arguments, each ended by a newline, split into seven parts, the last of them empty.
    ASSERT_EQ(arguments.size(), 7);
    // fish has no $1, so the command reads $argv[1] and $argv[2] instead.
    EXPECT_EQ(arguments.mid(0, 5), (QList<QByteArray>{"-l", "-i", "-c", "exec $argv[1] terminal-environment $argv[2]",
                                                      QFile::encodeName(orvanePath)}));
    // Only the beginning of the marker is fixed here.
    EXPECT_TRUE(arguments[5].startsWith("ORVANE_ENV_"));
    // No issue shows that the script's report was accepted, so the marker passed in was the one
    // looked for.
    EXPECT_EQ(discovery.environmentIssue(), std::nullopt);
}

TEST(TerminalDiscovery, DiscoversTheAgentsAndTheShell)
{
    Scratch scratch;
    TerminalLog log;
    // claude: found; codex: offers --no-daemon; grok: absent; opencode: version 2; agy: a failing version.
    scratch.agent(QStringLiteral("claude"), fakeAgent("claude"));
    scratch.agent(QStringLiteral("codex"), fakeAgent("codex"));
    scratch.agent(QStringLiteral("opencode"), fakeAgent("opencode"));
    // Executable, so it is found, but it fails whatever it is asked.
    scratch.root.write(QStringLiteral("bin/agy"), "#!/bin/sh\nexit 1\n", 0755);
    const QString shell = scratch.shell(QStringLiteral("sh"), "", "export FAKE_AGENT_VERSION=\"2.1.0 $(printf '%0500d' 0)\"");
    TerminalDiscovery discovery(scratch.system(shell), discoveryTestPatience);
    const QList<AgentInstallation> installations = testing_support::waitFor(discovery.discover(platform::Cancellation()));
    // Five agents and then the shell, in a fixed order that the indices below rely on. An agent
    // that is missing keeps its place.
    ASSERT_EQ(installations.size(), 6);
    // The version is cut at 160 characters: six for "2.1.0 " and 154 of the 500 zeros.
    const QString version = QStringLiteral("2.1.0 ") + QString(154, QLatin1Char('0'));
    EXPECT_EQ(installations[0], (AgentInstallation{TerminalProfile{QStringLiteral("claude"), QStringLiteral("Claude"),
                                                                   scratch.bin + QStringLiteral("/claude"), {}},
                                                   version, std::nullopt, true}));
    // An argument the profile gets because this codex offers it.
    EXPECT_EQ(installations[1].profile.arguments, QStringList{QStringLiteral("--no-daemon")});
    // A missing agent keeps its bare name as the executable, and the last field is false.
    EXPECT_EQ(installations[2], (AgentInstallation{TerminalProfile{QStringLiteral("grok"), QStringLiteral("Grok"),
                                                                   QStringLiteral("grok"), {}},
                                                   std::nullopt, QStringLiteral("Not found"), false}));
    EXPECT_EQ(installations[3].profile.arguments, QStringList{QStringLiteral("--standalone")});
    // A failed version check leaves the agent usable: the full path stays and the last field is
    // true, with an issue instead of a version.
    EXPECT_EQ(installations[4], (AgentInstallation{TerminalProfile{QStringLiteral("agy"), QStringLiteral("Antigravity"),
                                                                   scratch.bin + QStringLiteral("/agy"), {}},
                                                   std::nullopt,
                                                   QStringLiteral("Found, but its version check failed. Check its runtime or choose another executable."),
                                                   true}));
    // The shell has neither version nor issue and gets -l, so that it starts as a login shell.
    EXPECT_EQ(installations[5], (AgentInstallation{TerminalProfile{QStringLiteral("shell"), QStringLiteral("Shell"), shell,
                                                                   {QStringLiteral("-l")}},
                                                   std::nullopt, std::nullopt, true}));
    // The log adds the reason after the colon, which the text for the user leaves out.
    EXPECT_EQ(log.count(QStringLiteral("Found Antigravity at ") + scratch.bin + QStringLiteral("/agy, but its version check failed: ")), 1);
}

TEST(TerminalDiscovery, AnAgentIsTakenFromTheFirstFolderWhereItIsExecutable)
{
    Scratch scratch;
    const QString second = scratch.root.makeFolder(QStringLiteral("second"));
    // The right name in the first folder, but without the executable bit, so the search must go
    // on.
    scratch.root.write(QStringLiteral("bin/claude"), "not a program", 0644);
    scratch.root.link(QStringLiteral("second/claude"), fakeAgent("claude"));
    TerminalDiscovery::System system = scratch.system(scratch.shell(QStringLiteral("sh"), ""));
    // The order matters: the file that cannot run comes first.
    system.searchFolders = {scratch.bin, second};
    TerminalDiscovery discovery(system, discoveryTestPatience);
    const QList<AgentInstallation> installations = testing_support::waitFor(discovery.discover(platform::Cancellation()));
    EXPECT_EQ(installations[0].profile.executable, second + QStringLiteral("/claude"));
    EXPECT_EQ(installations[0].version, QStringLiteral("1.0.0"));
}

TEST(TerminalDiscovery, DiscoverRereadsAfterAFallbackAndClearsTheIssue)
{
    Scratch scratch;
    // Fails on its first run only.
    const QString flag = scratch.root.path(QStringLiteral("failed-once"));
    // The first run creates the flag file and fails; later runs find it and carry on to the
    // helper.
    const QString shell = scratch.shell(QStringLiteral("sh"), "if [ ! -e '" + QFile::encodeName(flag) + "' ]; then touch '"
                                                                 + QFile::encodeName(flag) + "'; exit 1; fi");
    TerminalDiscovery discovery(scratch.system(shell), discoveryTestPatience);
    // This read fails and leaves the fallback and the issue in place, the state discover has to
    // recover from.
    testing_support::waitFor(discovery.environment(platform::Cancellation()));
    ASSERT_TRUE(discovery.environmentIssue().has_value());
    const QList<AgentInstallation> installations = testing_support::waitFor(discovery.discover(platform::Cancellation()));
    // One run for the read above and one for discover, which does not settle for a kept fallback.
    EXPECT_EQ(scratch.shellRuns(), 2);
    EXPECT_EQ(discovery.environmentIssue(), std::nullopt);
    ASSERT_EQ(installations.size(), 6);
    // Either nothing is wrong or the agent is simply absent. A failed version check would show
    // here, as none of the scratch folders holds an agent.
    for (const AgentInstallation &installation : installations) EXPECT_EQ(installation.issue.value_or(QString()) == QLatin1String("Not found") || !installation.issue, true);
    EXPECT_EQ(installations.back().profile.id, QStringLiteral("shell"));
    EXPECT_EQ(installations.back().issue, std::nullopt);
}

TEST(TerminalDiscovery, TheRealBashReadsTheLoginProfileOfAScratchHome)
{
    Scratch scratch;
    // bash as a login shell reads this file from HOME, which the scratch system points at the
    // scratch home.
    scratch.root.write(QStringLiteral("home/.bash_profile"), "export FROM_BASH_PROFILE='from .bash_profile'\n");
    TerminalDiscovery discovery(scratch.system(QStringLiteral("/bin/bash")), discoveryTestPatience);
    const QMap<QString, QString> environment = testing_support::waitFor(discovery.environment(platform::Cancellation()));
    EXPECT_EQ(discovery.environmentIssue(), std::nullopt);
    // The space and the dot show that the value came through unchanged.
    EXPECT_EQ(environment.value(QStringLiteral("FROM_BASH_PROFILE")), QStringLiteral("from .bash_profile"));
    EXPECT_EQ(environment.value(QStringLiteral("HOME")), scratch.home);
}
