// Which commands run a capturable agent, and how their arguments change for a new or resumed
// conversation.
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include "TerminalTestSupport.h"

#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

using namespace orvane;
using terminaltest::list;

namespace {

// Builds a profile from plain C strings. The display name is the same everywhere, so no
// expectation can come to depend on it.
TerminalProfile profile(const char *id, const char *executable, std::initializer_list<const char *> arguments)
{
    return {QString::fromUtf8(id), QStringLiteral("Name"), QString::fromUtf8(executable), list(arguments)};
}

} // namespace

TEST(TerminalAgent, RawValuesNamesAndNotices)
{
    EXPECT_EQ(TerminalAgent::fromRawValue(QStringLiteral("agy")), TerminalAgent::agy);
    // Raw values are case-sensitive: Claude is the display name, claude the raw value.
    EXPECT_EQ(TerminalAgent::fromRawValue(QStringLiteral("Claude")), std::nullopt);
    QStringList names;
    QStringList notices;
    for (const auto kind : TerminalAgent::allCases) {
        const TerminalAgent agent(kind);
        // Round trip: each raw value must lead back to its own agent, so two agents cannot share
        // one.
        EXPECT_EQ(TerminalAgent::fromRawValue(agent.rawValue()), agent);
        names << agent.displayName();
        notices << agent.resumeNotice();
    }
    // This also fixes the order of allCases. Codex is second in it, which is why its notice is
    // read at index 1 below.
    EXPECT_EQ(names, list({"Claude", "Codex", "Grok", "OpenCode", "Antigravity"}));
    EXPECT_EQ(notices.at(1), QStringLiteral("Automatic resume needs the Orvane capture hook. Open /hooks in Codex and "
                                            "trust that hook, then start or resume a conversation."));
    // removeDuplicates returns how many entries it removed, so 0 means that every agent has a
    // notice of its own. It changes the list, so it comes after the lookup by index.
    EXPECT_EQ(notices.removeDuplicates(), 0);
}

TEST(TerminalAgent, ProfilesThatRunAnAgent)
{
    struct Case {
        TerminalProfile profile;
        // Without a value the profile counts as an ordinary command, not as an agent.
        std::optional<TerminalAgent> expected;
    };
    // The id and the executable's file name must both fit. The same flag can mean different
    // things: -p rules claude out but is accepted for codex with the value work. An option does
    // not swallow a following flag, so --print=x after --model is still seen. Loose text such as
    // "fix the bug" rules claude out, as do settings under hooks, in both the separate and the =
    // form, while model=o3 passes. For opencode --standalone is required.
    const Case cases[] = {
        {profile("claude", "/usr/local/bin/claude", {"--model", "opus"}), TerminalAgent::claude},
        {profile("claude", "claude", {}), TerminalAgent::claude},
        {profile("claude", "/usr/local/bin/claude", {"--model", "opus", "fix the bug"}), std::nullopt},
        {profile("claude", "/usr/local/bin/claude", {"-p"}), std::nullopt},
        {profile("claude", "/usr/local/bin/claude", {"--print"}), std::nullopt},
        {profile("claude", "/usr/local/bin/claude", {"--model", "--print=x"}), std::nullopt},
        {profile("claude", "/usr/local/bin/claude", {"--model"}), TerminalAgent::claude},
        {profile("claude", "/usr/local/bin/claude-beta", {}), std::nullopt},
        {profile("claude", "/usr/local/bin/claude", {"--config=hooks.x"}), std::nullopt},
        {profile("codex", "/usr/bin/codex", {"-c", "model=o3"}), TerminalAgent::codex},
        {profile("codex", "/usr/bin/codex", {"-c", "hooks.SessionStart=[]"}), std::nullopt},
        {profile("codex", "/usr/bin/codex", {"--config", "hooks"}), std::nullopt},
        {profile("codex", "/usr/bin/codex", {"--config=hooks.SessionStart=[]"}), std::nullopt},
        {profile("codex", "/usr/bin/codex", {"-p", "work"}), TerminalAgent::codex},
        {profile("codex", "/usr/bin/codex", {"--no-daemon"}), TerminalAgent::codex},
        {profile("grok", "/usr/bin/grok", {"-s", "abc"}), TerminalAgent::grok},
        {profile("opencode", "/usr/bin/opencode", {}), std::nullopt},
        {profile("opencode", "/usr/bin/opencode", {"--standalone"}), TerminalAgent::opencode},
        {profile("opencode", "/usr/bin/opencode", {"--standalone", "--session", "ses_1"}), TerminalAgent::opencode},
        {profile("agy", "/usr/bin/agy", {"-i"}), std::nullopt},
        {profile("agy", "/usr/bin/agy", {"--mode", "plan"}), TerminalAgent::agy},
        {profile("shell", "/bin/shell", {}), std::nullopt},
        {profile("custom-1", "/usr/bin/claude", {}), std::nullopt},
    };
    for (const Case &c : cases) {
        // The rows have no names, so a failure shows the id, executable and arguments of its row.
        SCOPED_TRACE((c.profile.id + QLatin1Char(' ') + c.profile.executable + QLatin1Char(' ')
                      + c.profile.arguments.join(QLatin1Char(' '))).toStdString());
        EXPECT_EQ(TerminalAgent::fromProfile(c.profile), c.expected);
    }
}

TEST(TerminalAgent, ConversationAndFolderArguments)
{
    struct Case {
        TerminalAgent agent;
        QStringList arguments;
        // What must remain, in the original order, once the options that choose a conversation are
        // gone.
        QStringList withoutConversation;
    };
    // A value goes with its option: --resume X disappears as a pair. When a flag follows instead,
    // as in --resume --model opus, only --resume goes and --model opus stays. Options belong to
    // their agent: -c continues a conversation for claude and is dropped, but for codex it
    // introduces a setting, so -c model=o3 is kept. The = forms go as one argument.
    const Case cases[] = {
        {TerminalAgent::claude, list({"--resume", "X", "--model", "opus", "-c", "--fork-session", "--session-id=Y"}),
         list({"--model", "opus"})},
        {TerminalAgent::claude, list({"--resume", "--model", "opus", "-r"}), list({"--model", "opus"})},
        {TerminalAgent::codex, list({"--resume", "X", "-c", "model=o3", "--continue"}), list({"-c", "model=o3"})},
        {TerminalAgent::grok, list({"-s", "X", "--teleport", "T", "--continue"}), {}},
        {TerminalAgent::opencode, list({"--standalone", "--session", "ses_1", "--fork", "-s=x"}), list({"--standalone"})},
        {TerminalAgent::agy, list({"--conversation", "X", "--mode", "plan"}), list({"--mode", "plan"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(c.agent.argumentsWithoutConversation(c.arguments), c.withoutConversation);
    }
    // Covers the three shapes in one list: an option with a separate value, one joined by =, and a
    // last -w with nothing after it, which must not read past the end.
    EXPECT_EQ(argumentsWithoutDirectory(list({"--worktree", "feature", "--cwd=/x", "-C", "/y", "--model", "opus", "-w"})),
              list({"--model", "opus"}));
    // --ref has no value here, since the next argument is a flag; taking it would lose --model and
    // leave opus behind alone.
    EXPECT_EQ(argumentsWithoutDirectory(list({"--ref", "--model", "opus"})), list({"--model", "opus"}));

    // Asked without naming an agent, so -c counts as a choice of conversation here, although codex
    // reads it differently.
    EXPECT_TRUE(TerminalAgent::selectsConversation(list({"--model", "opus", "-c"})));
    EXPECT_TRUE(TerminalAgent::selectsConversation(list({"--session=ses_1"})));
    EXPECT_FALSE(TerminalAgent::selectsConversation(list({"--model", "opus", "--settings", "/s"})));
    // The whole option name must match; sharing the beginning of --resume is not enough.
    EXPECT_FALSE(TerminalAgent::selectsConversation(list({"--resumed"})));
}

TEST(TerminalAgent, NewConversationProfile)
{
    const TerminalProfile claude = profile("claude", "/usr/bin/claude", {"--continue", "--model", "opus"});
    // For a recognised agent only the conversation options go; the model stays.
    EXPECT_EQ(claude.forNewConversation().arguments, list({"--model", "opus"}));
    // The id custom-1 is not recognised as an agent, even with the same executable, so the profile
    // must come back unchanged, --continue included.
    const TerminalProfile custom = profile("custom-1", "/usr/bin/claude", {"--continue"});
    EXPECT_EQ(custom.forNewConversation(), custom);
}

TEST(TerminalAgent, OpenCodeSessionIdentifiers)
{
    // A fixed time makes the first part of the id predictable.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    const QString id = openCodeSessionID(date);
    // Four characters for the prefix, twelve hex digits that follow the time, and fourteen more.
    EXPECT_EQ(id.size(), 30);
    // The twelve digits equal the inverted low 48 bits of the milliseconds times 4096, plus one.
    // 1,700,000,000,000 is 18bcfe56800 in hex, which gives bcfe56800001 and, inverted,
    // 4301a97ffffe. One millisecond more raises the number before the inversion and so lowers the
    // digits, which the last check relies on.
    EXPECT_TRUE(id.startsWith(QStringLiteral("ses_4301a97ffffe"))) << id.toStdString();
    EXPECT_TRUE(TerminalConversation(TerminalAgent::opencode, id, QUrl::fromLocalFile(QStringLiteral("/a/"))).hasValidID());
    // Ids made for the same millisecond must still differ.
    EXPECT_NE(openCodeSessionID(date), id);
    // A later time sorts first.
    EXPECT_LT(openCodeSessionID(date.addMSecs(1)).left(16), id.left(16));
}
