// Preparing an agent's command line, environment and hook for capture and resume.
#include "OrvaneHarnessCore/Terminals/TerminalConversationCapture.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"

#include "TerminalTestSupport.h"
#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;
using testing_support::harnessErrorText;

namespace {

// The path has slashes but no quote characters, so the hook command keeps it unchanged inside
// single quotes and a test can search the settings file for it.
const QString helper = QStringLiteral("/opt/Orvane/orvane");
// A lower-case UUID, the form that the claude, codex, agy and grok cases accept. The same text is
// refused for opencode, whose accepted example looks like ses_abc.
const QString resumedId = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Member order matters here: home, project and environment are initialised from the members above
// them, so folder has to come first. Being last, capture is destroyed before folder.
struct Preparation {
    Folder folder;
    QString home = folder.makeFolder(QStringLiteral("home"));
    QUrl project = folder.url(QStringLiteral("project"));
    QMap<QString, QString> environment = plainEnvironment(home);
    std::unique_ptr<TerminalConversationCapture> capture;

    // Creates the directory that project points to, because relative --settings paths are looked
    // up there.
    Preparation() { folder.makeFolder(QStringLiteral("project")); }

    // Each call replaces capture but keeps working on the same environment map, so variables set
    // by one call are still there for the next. The capture is stored before its own prepare runs,
    // so it exists even when that call throws.
    TerminalProfile prepare(TerminalAgent agent, QStringList arguments,
                            std::optional<TerminalConversation> conversation = std::nullopt)
    {
        capture = std::make_unique<TerminalConversationCapture>(agent, folder.url());
        const TerminalLaunch launch{QUuid::createUuid(), QUuid::createUuid(),
                                    TerminalProfile{agent.rawValue(), agent.displayName(),
                                                    QStringLiteral("/usr/bin/") + agent.rawValue(), std::move(arguments)},
                                    project, 80, 24, std::move(conversation), std::nullopt};
        return capture->prepare(launch, environment, helper);
    }

    // Valid only after prepare has run, because capture is null until then. It refers to the
    // directory of the latest call.
    QString settingsPath() const { return filePath(capture->directory()) + QStringLiteral("/claude-settings.json"); }
    json settings() const { return json::parse(contents(settingsPath()).toStdString()); }
};

// The conversation's directory differs on purpose from the project being launched: a saved
// conversation is accepted without the two having to match.
TerminalConversation resumed(TerminalAgent agent, const QString &id = resumedId)
{
    return TerminalConversation(agent, id, QUrl::fromLocalFile(QStringLiteral("/elsewhere/app")));
}

} // namespace

TEST(CapturePrepare, HookCommandQuotesThePath)
{
    // The expansion with :- gives an empty string when the variable is unset, even in a shell that
    // treats unset variables as errors. Outside a captured terminal the test is then false and the
    // helper isn't started.
    EXPECT_EQ(TerminalConversationHook::hookCommand(QStringLiteral("/Applications/Orvane.app/Contents/MacOS/Orvane")),
              QStringLiteral("if [ -n \"${ORVANE_TERMINAL_CAPTURE:-}\" ]; then '/Applications/Orvane.app/Contents/MacOS/Orvane' "
                             "terminal-conversation; fi"));
    // A single quote can't be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and opens the string again: /a'b becomes '/a'\''b'.
    EXPECT_EQ(TerminalConversationHook::hookCommand(QStringLiteral("/a'b")),
              QStringLiteral("if [ -n \"${ORVANE_TERMINAL_CAPTURE:-}\" ]; then '/a'\\''b' terminal-conversation; fi"));
    // The text has no spaces and its keys are in alphabetical order, so it can be compared as a
    // plain string.
    EXPECT_EQ(TerminalConversationHook::jsonText(TerminalConversationHook::hookGroup(QStringLiteral("c"))),
              QStringLiteral(R"({"hooks":[{"command":"c","timeout":3,"type":"command"}]})"));
}

TEST(CapturePrepare, ArgumentsPerAgent)
{
    // Codex takes its hook as a -c value in TOML rather than from a settings file. The command
    // contains double quotes that would end a TOML string early, so it is written as a JSON
    // string, whose quoting and escapes suit TOML here.
    const QString hookValue = QStringLiteral("hooks.SessionStart=[{ hooks = [{ type = \"command\", command = ")
                            + TerminalConversationHook::jsonText(TerminalConversationHook::hookCommand(helper).toStdString())
                            + QStringLiteral(", timeout = 3 }] }]");
    {
        Preparation p;
        // The saved conversation overrides the user's own choice, so --continue goes. --worktree
        // goes together with its value, otherwise "feature" would be left behind as a loose
        // argument. The unrelated --model pair stays in front.
        const TerminalProfile prepared = p.prepare(TerminalAgent::claude, list({"--continue", "--worktree", "feature", "--model", "opus"}),
                                                   resumed(TerminalAgent::claude));
        EXPECT_EQ(prepared.arguments, (list({"--model", "opus", "--settings"}) << p.settingsPath() << QStringLiteral("--resume") << resumedId));
        EXPECT_EQ(prepared.executable, QStringLiteral("/usr/bin/claude"));
        EXPECT_EQ(p.environment.value(QStringLiteral("ORVANE_TERMINAL_CAPTURE")), filePath(p.capture->directory()));
        EXPECT_EQ(p.environment.value(QStringLiteral("ORVANE_TERMINAL_TOKEN")), p.capture->token());
        EXPECT_EQ(p.environment.value(QStringLiteral("ORVANE_TERMINAL_AGENT")), QStringLiteral("claude"));
        // Resuming doesn't fill in conversation() for claude, although the ID is already on the
        // command line. The opencode cases below differ in this.
        EXPECT_EQ(p.capture->conversation(), std::nullopt);
    }
    {
        Preparation p;
        // The resume subcommand and its ID come after the options, both the user's and the added
        // -c pair.
        const TerminalProfile prepared = p.prepare(TerminalAgent::codex, list({"--no-daemon"}), resumed(TerminalAgent::codex));
        EXPECT_EQ(prepared.arguments, (list({"--no-daemon", "-c"}) << hookValue << QStringLiteral("resume") << resumedId));
    }
    {
        Preparation p;
        const TerminalProfile prepared = p.prepare(TerminalAgent::codex, {});
        EXPECT_EQ(prepared.arguments, (QStringList{QStringLiteral("-c"), hookValue}));
    }
    {
        Preparation p;
        // With nothing to resume and no selector from the user, a new session ID is generated. The
        // six arguments are the --model pair, the --settings pair and the --session-id pair; the
        // size is asserted first because the indexes below depend on it.
        const TerminalProfile prepared = p.prepare(TerminalAgent::claude, list({"--model", "opus"}));
        ASSERT_EQ(prepared.arguments.size(), 6);
        EXPECT_EQ(prepared.arguments.at(4), QStringLiteral("--session-id"));
        const QString id = prepared.arguments.at(5);
        EXPECT_EQ(id, id.toLower());
        EXPECT_TRUE(TerminalConversation(TerminalAgent::claude, id, p.project).hasValidID());
    }
    // Each of these already chooses a conversation, so adding a generated --session-id would
    // contradict the user.
    for (const char *selector : {"-c", "--resume", "--continue"}) {
        SCOPED_TRACE(selector);
        Preparation p;
        const TerminalProfile prepared = p.prepare(TerminalAgent::claude, list({selector}));
        EXPECT_FALSE(prepared.arguments.contains(QStringLiteral("--session-id")));
    }
    {
        Preparation p;
        // For opencode the session ID is chosen up front, so the conversation is known as soon as
        // prepare returns, with the launched project as its directory. No hook has to report it,
        // which is why the capture variables stay out of the environment.
        const TerminalProfile prepared = p.prepare(TerminalAgent::opencode, list({"--standalone"}));
        ASSERT_EQ(prepared.arguments.size(), 3);
        EXPECT_EQ(prepared.arguments.at(1), QStringLiteral("--session"));
        EXPECT_EQ(p.capture->conversation(), TerminalConversation(TerminalAgent::opencode, prepared.arguments.at(2), p.project));
        EXPECT_TRUE(p.capture->conversation()->hasValidID());
        EXPECT_FALSE(p.environment.contains(QStringLiteral("ORVANE_TERMINAL_CAPTURE")));
        EXPECT_FALSE(p.environment.contains(QStringLiteral("ORVANE_TERMINAL_TOKEN")));
    }
    {
        Preparation p;
        const TerminalConversation conversation = resumed(TerminalAgent::opencode, QStringLiteral("ses_abc"));
        // The saved ID replaces the user's --session value instead of being added as a second one,
        // and the conversation keeps its own directory.
        const TerminalProfile prepared = p.prepare(TerminalAgent::opencode, list({"--standalone", "--session", "ses_old"}), conversation);
        EXPECT_EQ(prepared.arguments, list({"--standalone", "--session", "ses_abc"}));
        EXPECT_EQ(p.capture->conversation(), conversation);
    }
    {
        Preparation p;
        // --cwd is removed with its value while --mode plan is kept.
        const TerminalProfile prepared = p.prepare(TerminalAgent::agy, list({"--mode", "plan", "--cwd", "/x"}), resumed(TerminalAgent::agy));
        EXPECT_EQ(prepared.arguments, (list({"--mode", "plan", "--conversation"}) << resumedId));
    }
    {
        Preparation p;
        const TerminalProfile prepared = p.prepare(TerminalAgent::grok, {}, resumed(TerminalAgent::grok));
        EXPECT_EQ(prepared.arguments, (list({"--resume"}) << resumedId));
    }
}

TEST(CapturePrepare, ForeignOrInvalidSavedConversationIsRefused)
{
    const QString refused = QStringLiteral("The saved conversation ID is invalid for this terminal.");
    // In order: a conversation of another agent, a malformed ID, a UUID where opencode needs its
    // own form, and a valid ID whose directory isn't a local file URL. All four give the same
    // message.
    const std::pair<TerminalAgent, TerminalConversation> cases[] = {
        {TerminalAgent::claude, resumed(TerminalAgent::codex)},
        {TerminalAgent::claude, resumed(TerminalAgent::claude, QStringLiteral("not-an-id"))},
        {TerminalAgent::opencode, resumed(TerminalAgent::opencode, resumedId)},
        {TerminalAgent::codex, TerminalConversation(TerminalAgent::codex, resumedId, QUrl(QStringLiteral("https://x/")))},
    };
    for (const auto &[agent, conversation] : cases) {
        Preparation p;
        QStringList arguments;
        // Matches the arguments of the accepted opencode launches, so the ID is what differs from
        // them.
        if (agent == TerminalAgent::opencode) arguments << QStringLiteral("--standalone");
        EXPECT_EQ(harnessErrorText([&] { p.prepare(agent, arguments, conversation); }), refused);
    }
}

TEST(CapturePrepare, ClaudeSettingsKeepTheLastObjectAndItsOtherHooks)
{
    Preparation p;
    const QString group = TerminalConversationHook::jsonText(TerminalConversationHook::hookGroup(TerminalConversationHook::hookCommand(helper)));
    const json ours = json::parse(group.toStdString());
    // Written before prepare, which reads it through the relative name settings.json. It already
    // holds a SessionStart hook and a Stop hook, so both merging and leaving alone can be checked.
    p.folder.write(QStringLiteral("project/settings.json"),
                   R"({"model":"opus","hooks":{"Stop":[{"hooks":[]}],"SessionStart":[{"hooks":[{"type":"command","command":"echo hi"}]}]}})");
    const TerminalProfile prepared = p.prepare(TerminalAgent::claude, list({"--settings", R"({"first":true})", "--model", "opus", "--settings", "settings.json"}));
    // Only the first four arguments are compared, since a generated session ID follows them.
    EXPECT_EQ(prepared.arguments.mid(0, 4), (list({"--model", "opus", "--settings"}) << p.settingsPath()));
    EXPECT_EQ(prepared.arguments.count(QStringLiteral("--settings")), 1);
    const json written = p.settings();
    // When --settings is given twice the last one wins outright; the earlier object isn't merged
    // in, so its key is absent.
    EXPECT_FALSE(written.contains("first"));
    EXPECT_EQ(written.at("model"), "opus");
    EXPECT_EQ(written.at("hooks").at("Stop"), json::parse(R"([{"hooks":[]}])"));
    // The added group goes after the user's own, so the existing hook keeps its place.
    EXPECT_EQ(written.at("hooks").at("SessionStart"),
              json::array({json::parse(R"({"hooks":[{"type":"command","command":"echo hi"}]})"), ours}));
    // The file can hold the user's own settings, so only the owner may read or write it.
    EXPECT_EQ(modeOf(p.settingsPath()), mode_t(0600));
    // Compact, sorted and with the helper's slashes as they are.
    EXPECT_EQ(contents(p.settingsPath()), TerminalConversationHook::jsonText(written).toUtf8());
    EXPECT_TRUE(contents(p.settingsPath()).contains("/opt/Orvane/orvane"));
}

TEST(CapturePrepare, ClaudeSettingsCases)
{
    const QString ours = TerminalConversationHook::jsonText(TerminalConversationHook::hookGroup(TerminalConversationHook::hookCommand(helper)));
    {
        Preparation p;
        p.prepare(TerminalAgent::claude, {});
        EXPECT_EQ(QString::fromUtf8(contents(p.settingsPath())), QStringLiteral(R"({"hooks":{"SessionStart":[)") + ours + QStringLiteral("]}}"));
    }
    {
        Preparation p;
        // Covers the --settings=value form with inline JSON. Neither 1 nor {"a":1} is a hook
        // group, so both are dropped and only the added group remains.
        p.prepare(TerminalAgent::claude, list({"--settings={\"hooks\":{\"SessionStart\":[1,{\"a\":1}]}}"}));
        EXPECT_EQ(p.settings().at("hooks").at("SessionStart"), json::array({json::parse(ours.toStdString())}));
    }
    {
        Preparation p;
        // The leading space doesn't stop the value from being taken as inline JSON, and a hooks
        // value that isn't an object is replaced rather than refused.
        p.prepare(TerminalAgent::claude, list({"--settings", " {\"hooks\":5}"}));
        EXPECT_EQ(p.settings().at("hooks").at("SessionStart").size(), 1u);
    }
    const QString unreadable = QStringLiteral("Cannot read the Claude settings supplied by this terminal command.");
    struct Refusal {
        const char *what;
        QStringList arguments;
        QString message;
    };
    // Shared by all the refusals below: every call makes a new capture, so a failed one doesn't
    // affect the next.
    Preparation files;
    // The limit is 1048576 bytes. The two braces bring this file to 1048578, just over, and the
    // next one to exactly 1048576, which is still accepted.
    files.folder.write(QStringLiteral("project/big.json"), "{" + QByteArray(1048576, ' ') + "}");
    files.folder.write(QStringLiteral("project/fits.json"), "{" + QByteArray(1048574, ' ') + "}");
    files.folder.makeFolder(QStringLiteral("project/dir"));
    // Two messages are told apart: settings that can't be obtained or aren't an object, and text
    // that fails to parse. The last case is balanced, valid JSON, but its 600 nested lists exceed
    // the permitted depth.
    const Refusal refusals[] = {
        {"missing file", list({"--settings", "missing.json"}), unreadable},
        {"a folder", list({"--settings", "dir"}), unreadable},
        {"over 1 MiB", list({"--settings", "big.json"}), unreadable},
        {"a list", list({"--settings", "[1]"}), unreadable},
        {"not JSON", list({"--settings", "{nope"}), QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
        {"nested too deep", QStringList{QStringLiteral("--settings"), QStringLiteral("{\"a\":") + QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']')) + QLatin1Char('}')},
         QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(userErrorText([&] { files.prepare(TerminalAgent::claude, refusal.arguments); }), refusal.message);
    }
    EXPECT_NO_THROW(files.prepare(TerminalAgent::claude, list({"--settings", "fits.json"})));
    // A link to the user's settings is followed.
    files.folder.link(QStringLiteral("project/linked.json"), files.folder.path(QStringLiteral("project/fits.json")));
    EXPECT_NO_THROW(files.prepare(TerminalAgent::claude, list({"--settings", "linked.json"})));
}

TEST(CapturePrepare, GrokAndAntigravityHooksGoToTheTerminalsHome)
{
    // An @ in a variable stands for the test folder, whose path isn't known until the Preparation
    // for that case exists.
    struct Case {
        const char *what;
        QMap<QString, QString> variables;
        QString expectedFolder; // relative to the test folder; empty: the user's home
    };
    // Only an absolute GROK_HOME is used. A relative one isn't resolved against the project; like
    // an empty one it falls back to .grok in the terminal's HOME.
    const Case cases[] = {
        {"GROK_HOME", {{QStringLiteral("GROK_HOME"), QStringLiteral("@/grok-home")}}, QStringLiteral("grok-home")},
        {"relative GROK_HOME", {{QStringLiteral("GROK_HOME"), QStringLiteral("grok-home")}}, QStringLiteral("home/.grok")},
        {"empty GROK_HOME", {{QStringLiteral("GROK_HOME"), QString()}}, QStringLiteral("home/.grok")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Preparation p;
        for (auto it = c.variables.begin(); it != c.variables.end(); ++it)
            p.environment.insert(it.key(), QString(it.value()).replace(QLatin1Char('@'), p.folder.path()));
        p.prepare(TerminalAgent::grok, {});
        EXPECT_TRUE(exists(p.folder.path(c.expectedFolder + QStringLiteral("/hooks/orvane-conversation.json"))));
    }
    // A terminal HOME that is relative or empty counts as absent: the user's own home is used.
    for (const QString &terminalHome : {QStringLiteral("relative/home"), QString()}) {
        SCOPED_TRACE(terminalHome.toStdString());
        Preparation p;
        const QString userHome = p.folder.makeFolder(QStringLiteral("user-home"));
        // The fallback reads the HOME of the test process, so that is pointed at a temporary
        // folder to keep the hooks out of the real home. It is put back before the checks, as
        // later tests share the process.
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(userHome));
        p.environment.insert(QStringLiteral("HOME"), terminalHome);
        // Both agents can use one Preparation because their hooks go to different files.
        p.prepare(TerminalAgent::grok, {});
        p.prepare(TerminalAgent::agy, {});
        qputenv("HOME", savedHome);
        EXPECT_TRUE(exists(userHome + QStringLiteral("/.grok/hooks/orvane-conversation.json")));
        EXPECT_TRUE(exists(userHome + QStringLiteral("/.gemini/config/hooks.json")));
    }
    {
        Preparation p;
        p.prepare(TerminalAgent::agy, {});
        const QString hooks = p.folder.path(QStringLiteral("home/.gemini/config/hooks.json"));
        // In this file the hook sits under a key of its own, and the SessionStart entry holds the
        // command directly instead of a nested hooks list.
        EXPECT_EQ(json::parse(contents(hooks).toStdString()).at("orvane-conversation").at("SessionStart").at(0).at("command"),
                  TerminalConversationHook::hookCommand(helper).toStdString());
        EXPECT_EQ(modeOf(hooks), mode_t(0600));
    }
}
