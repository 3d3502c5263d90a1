// Per-project Claude setups: validation, normalisation, the environment and the folder key.
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"

#include "TerminalTestSupport.h"
#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;
using testing_support::harnessErrorText;

namespace {
// Passed in explicitly, so expanding ~ gives the same result on every machine.
const QUrl home = QUrl::fromLocalFile(QStringLiteral("/home/someone"));
const QString notAbsolute = QStringLiteral("Use an absolute folder path or a path that starts with ~/.");
} // namespace

TEST(ClaudeSetup, FoldersNormalise)
{
    struct Case {
        QString folder;
        QString expected; // empty: refused
    };
    // Paths are cleaned as text, without needing the folders to exist: /a/b/../c/ loses b and the
    // trailing slash to give /a/c. Only ~ alone or before a slash is expanded, so ~other is
    // refused. So are a line break and the last path, which is 4097 characters long with its
    // slash.
    const Case cases[] = {
        {QStringLiteral("~"), QStringLiteral("/home/someone")},
        {QStringLiteral("~/.claude-work"), QStringLiteral("/home/someone/.claude-work")},
        {QStringLiteral("/a/b/../c/"), QStringLiteral("/a/c")},
        {QStringLiteral("/a/./b//c"), QStringLiteral("/a/b/c")},
        {QStringLiteral("relative/path"), {}},
        {QStringLiteral("~other/x"), {}},
        {QStringLiteral("/a\nb"), {}},
        {QLatin1Char('/') + QString(4096, QLatin1Char('a')), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // An empty expected value marks a refusal, and every refusal gives the same message.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(harnessErrorText([&] { ClaudeProjectSetup::normalizedFolder(c.folder, home); }), notAbsolute);
        } else {
            EXPECT_EQ(ClaudeProjectSetup::normalizedFolder(c.folder, home), c.expected);
        }
    }
}

TEST(ClaudeSetup, Validation)
{
    // A disabled setup is still trimmed but may lack a folder, so switching it off never depends
    // on filling it in.
    EXPECT_EQ((ClaudeProjectSetup{false, QStringLiteral("  x "), QString()}.validated(home)),
              (ClaudeProjectSetup{false, QStringLiteral("x"), QString()}));
    // Disabled means no launch setup at all, which differs from a launch setup without a folder.
    EXPECT_EQ((ClaudeProjectSetup{false, QStringLiteral("Work"), QString()}.launchSetup()), std::nullopt);

    const QString eighty(80, QLatin1Char('n'));
    // The length is measured after trimming: 83 characters go in, and the 80 that remain are just
    // allowed. The folder is trimmed before ~ is expanded.
    EXPECT_EQ((ClaudeProjectSetup{true, QStringLiteral("  ") + eighty + QStringLiteral("\n"), QStringLiteral(" ~/w ")}.validated(home)),
              (ClaudeProjectSetup{true, eighty, QStringLiteral("/home/someone/w")}));
    // One character more, 81, is refused. A name of spaces is empty once trimmed and gets the same
    // message, while an empty folder has its own.
    EXPECT_EQ(harnessErrorText([&] { ClaudeProjectSetup{true, eighty + QLatin1Char('n'), QStringLiteral("/w")}.validated(home); }),
              QStringLiteral("Enter a setup name with at most 80 characters."));
    EXPECT_EQ(harnessErrorText([&] { ClaudeProjectSetup{true, QStringLiteral(" "), QStringLiteral("/w")}.validated(home); }),
              QStringLiteral("Enter a setup name with at most 80 characters."));
    EXPECT_EQ(harnessErrorText([&] { ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("  ")}.validated(home); }),
              QStringLiteral("Choose the configuration folder for this Claude setup."));
    EXPECT_EQ(harnessErrorText([&] { ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("cfg")}.validated(home); }),
              notAbsolute);
}

TEST(ClaudeSetup, ApplyingSetsOrRemovesTheVariable)
{
    Folder folder;
    const QString configuration = folder.makeFolder(QStringLiteral("config"));
    const QString variable = QStringLiteral("CLAUDE_CONFIG_DIR");
    QMap<QString, QString> environment{{variable, QStringLiteral("/inherited")}, {QStringLiteral("PATH"), QStringLiteral("/bin")}};

    // A setup without a folder removes an inherited variable instead of leaving it, otherwise the
    // default setup would still run with /inherited. Other variables aren't touched.
    ClaudeLaunchSetup{QStringLiteral("Default"), std::nullopt}.apply(environment);
    EXPECT_FALSE(environment.contains(variable));
    EXPECT_EQ(environment.value(QStringLiteral("PATH")), QStringLiteral("/bin"));

    ClaudeLaunchSetup{QStringLiteral("Work"), configuration}.apply(environment);
    EXPECT_EQ(environment.value(variable), configuration);

    // Taken while the variable holds a valid folder. Both failures below must leave the map
    // exactly like this, so a refused setup can't leave the environment half changed.
    const QMap<QString, QString> before = environment;
    const QString missing = folder.path(QStringLiteral("missing"));
    EXPECT_EQ(harnessErrorText([&] { ClaudeLaunchSetup{QStringLiteral("Work"), missing}.apply(environment); }),
              QStringLiteral("The Claude configuration folder is unavailable: ") + missing
                  + QStringLiteral(". Choose an existing folder in Claude Setup."));
    // The folder exists here, so it is the empty name alone that makes the setup invalid.
    EXPECT_EQ(harnessErrorText([&] { ClaudeLaunchSetup{QString(), configuration}.apply(environment); }),
              QStringLiteral("The saved Claude setup is invalid. Choose its configuration folder again."));
    EXPECT_EQ(environment, before);
}

TEST(ClaudeSetup, SetupOfATerminalStartedWithoutOne)
{
    Folder folder;
    const QUrl directory = folder.url(QStringLiteral("project"));
    const QString variable = QStringLiteral("CLAUDE_CONFIG_DIR");

    // An unset variable and an empty one both count as the default setup.
    EXPECT_EQ(ClaudeLaunchSetup::fromEnvironment({}, directory), (ClaudeLaunchSetup{QStringLiteral("Default"), std::nullopt}));
    EXPECT_EQ(ClaudeLaunchSetup::fromEnvironment({{variable, QString()}}, directory),
              (ClaudeLaunchSetup{QStringLiteral("Default"), std::nullopt}));
    // A relative value is resolved against the terminal's directory, as project/cfg. The folder is
    // never created in this test, so reading the variable doesn't require it to exist.
    EXPECT_EQ(ClaudeLaunchSetup::fromEnvironment({{variable, QStringLiteral("cfg")}}, directory),
              (ClaudeLaunchSetup{QStringLiteral("Shell setup"), folder.path(QStringLiteral("project/cfg"))}));
    EXPECT_EQ(ClaudeLaunchSetup::fromEnvironment({{variable, QStringLiteral("/opt/claude/../c")}}, directory),
              (ClaudeLaunchSetup{QStringLiteral("Shell setup"), QStringLiteral("/opt/c")}));
    // No home is passed to this function, so ~ expands to the home of the current user.
    EXPECT_EQ(ClaudeLaunchSetup::fromEnvironment({{variable, QStringLiteral("~/.c")}}, directory),
              (ClaudeLaunchSetup{QStringLiteral("Shell setup"), QDir::homePath() + QStringLiteral("/.c")}));
    EXPECT_EQ(harnessErrorText([&] { ClaudeLaunchSetup::fromEnvironment({{variable, QStringLiteral("~other/x")}}, directory); }),
              notAbsolute);
}

TEST(ClaudeSetup, FolderKeyFollowsLinks)
{
    Folder folder;
    const QString real = folder.makeFolder(QStringLiteral("real"));
    const QString link = folder.link(QStringLiteral("link"), real);
    // Having no setup and having one without a folder share a key, as both use the default
    // configuration.
    EXPECT_EQ(ClaudeLaunchSetup::folderKey(std::nullopt), QStringLiteral("default"));
    EXPECT_EQ(ClaudeLaunchSetup::folderKey(ClaudeLaunchSetup{QStringLiteral("A"), std::nullopt}), QStringLiteral("default"));
    EXPECT_EQ(ClaudeLaunchSetup::folderKey(ClaudeLaunchSetup{QStringLiteral("A"), real}), real);
    // The link and its target give the same key although the setup names differ: the key depends
    // on the folder, not the name. Comparing with real directly also needs the test folder's own
    // path to be free of links.
    EXPECT_EQ(ClaudeLaunchSetup::folderKey(ClaudeLaunchSetup{QStringLiteral("B"), link}), real);
    EXPECT_EQ(ClaudeLaunchSetup::folderKey(ClaudeLaunchSetup{QStringLiteral("B"), link + QStringLiteral("/../real/")}), real);
    // A folder that doesn't exist has no links to resolve, so the path is only cleaned as text and
    // x/.. drops out.
    EXPECT_EQ(ClaudeLaunchSetup::folderKey(ClaudeLaunchSetup{QStringLiteral("C"), QStringLiteral("/missing/x/../y")}),
              QStringLiteral("/missing/y"));
}

TEST(ClaudeSetup, JsonForms)
{
    const ClaudeLaunchSetup bare{QStringLiteral("Default"), std::nullopt};
    // A missing folder is left out of the JSON rather than written as null, and reading accepts
    // its absence.
    EXPECT_EQ(json(bare), json::parse(R"({"name":"Default"})"));
    EXPECT_EQ(json::parse(R"({"name":"Default"})").get<ClaudeLaunchSetup>(), bare);
    const ClaudeLaunchSetup full{QStringLiteral("Work"), QStringLiteral("/w")};
    EXPECT_EQ(json(full).get<ClaudeLaunchSetup>(), full);

    const ClaudeProjectSetup project{true, QStringLiteral("Work"), QStringLiteral("~/w")};
    // The folder is stored as entered: ~/w isn't expanded when written.
    EXPECT_EQ(json(project), json::parse(R"({"enabled":true,"name":"Work","configurationDirectory":"~/w"})"));
    EXPECT_EQ(json(project).get<ClaudeProjectSetup>(), project);
    // Unlike in the launch setup, the folder key is required here, even if its value may be empty.
    // The base exception type is expected, so the test doesn't depend on which JSON error is
    // raised.
    EXPECT_THROW(json::parse(R"({"enabled":true,"name":"Work"})").get<ClaudeProjectSetup>(), json::exception);
}
