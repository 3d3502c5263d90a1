/*
 * Decides whether a terminal profile runs a known agent in a way whose conversation can be
 * captured, strips conversation or folder flags from argument lists, and makes OpenCode session
 * ids. The rules live in constant flag tables; small matchers compare an argument with them either
 * exactly or also in the "flag=value" form, and that difference decides whether the next argument
 * is consumed as a value. Both the profile check and the stripping walk the arguments from left to
 * right, stepping over values as they go. A new flag therefore usually needs an entry in a table,
 * not new code.
 */
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace orvane {

namespace {

using Flags = std::initializer_list<std::u16string_view>;

// Flags that make a run print, answer once or work elsewhere: such a profile has no conversation
// to capture.
constexpr Flags refusedByEveryAgent{u"--help",   u"-h",     u"--version", u"-v",          u"-V",
                                    u"--print",  u"--single", u"--prompt-file", u"--prompt-json", u"--remote",
                                    u"--cloud",  u"--bg",   u"--background", u"--no-session-persistence"};
// Codex takes "-p" with a value, the short form beside "--profile" in its table below, so only the
// other agents are refused for it.
constexpr Flags refusedExceptByCodex{u"-p"};
constexpr Flags refusedByAntigravity{u"--prompt",        u"--prompt-interactive", u"-i",
                                     u"--input-format",  u"--output-format",      u"--json-schema",
                                     u"--print-timeout", u"--disable-slash-commands"};

// Flags whose next argument is their value, so it is not taken for a positional argument.
constexpr Flags valueFlagsOfEveryAgent{
    u"--model",         u"-m",          u"--agent",         u"--agents",        u"--add-dir",
    u"--effort",        u"--permission-mode", u"--settings", u"--setting-sources", u"--allowedTools",
    u"--allowed-tools", u"--disallowedTools", u"--disallowed-tools", u"--tools", u"--system-prompt",
    u"--append-system-prompt", u"--cwd", u"--cd",          u"-C",              u"--sandbox",
    u"--allow",         u"--deny",      u"--rules",         u"--reasoning-effort", u"--name",
    u"-n",              u"--plugin-dir", u"--mcp-config",   u"--resume",        u"-r",
    u"--session-id",    u"--worktree",  u"-w",              u"--worktree-ref",  u"--ref"};
// Short flags differ between agents: "-s" takes a value for Codex, Grok and OpenCode, but is not
// in the shared table, so for Claude the argument after it counts as positional.
constexpr Flags valueFlagsOfCodex{u"-c", u"--config", u"-s", u"-p", u"--profile", u"--ask-for-approval", u"-a",
                                  u"--enable", u"--disable"};
constexpr Flags valueFlagsOfGrok{u"-s"};
constexpr Flags valueFlagsOfOpenCode{u"--session", u"-s", u"--prompt"};
constexpr Flags valueFlagsOfAntigravity{u"--conversation", u"--mode", u"--project", u"--log-file"};

constexpr Flags conversationSelectors{u"--resume",  u"-r", u"--continue", u"-c",         u"--session-id",
                                      u"--session", u"-s", u"--from-pr",  u"--teleport"};

constexpr Flags conversationValueFlagsOfClaude{u"--resume", u"-r", u"--session-id", u"--from-pr", u"--teleport"};
constexpr Flags conversationValueFlagsOfCodex{u"--resume"};
constexpr Flags conversationValueFlagsOfGrok{u"--resume", u"-r", u"--session-id", u"--from-pr", u"--teleport", u"-s"};
constexpr Flags conversationValueFlagsOfOpenCode{u"--resume",   u"-r",        u"--session-id", u"--from-pr",
                                                 u"--teleport", u"--session", u"-s"};
constexpr Flags conversationValueFlagsOfAntigravity{u"--resume",   u"-r",           u"--session-id",
                                                    u"--from-pr",  u"--teleport",   u"--conversation"};
constexpr Flags conversationAloneFlags{u"--continue", u"--fork-session", u"-c"};
// Leaves out "-c", which takes a configuration value in Codex; dropping it as a lone flag would
// leave that value behind as a positional argument.
constexpr Flags conversationAloneFlagsOfCodex{u"--continue", u"--fork-session"};
constexpr Flags conversationAloneFlagsOfOpenCode{u"--continue", u"--fork-session", u"-c", u"--fork"};

constexpr Flags directoryFlags{u"--worktree", u"-w", u"--worktree-ref", u"--ref", u"--cwd", u"--cd", u"-C"};

QStringView view(std::u16string_view flag)
{
    return QStringView(flag.data(), qsizetype(flag.size()));
}

// Exact match only, so "--model=x" does not match "--model". Callers that skip the following
// argument rely on this, because the "=" form already carries its value.
bool equalsAny(const QString &argument, Flags flags)
{
    return std::any_of(flags.begin(), flags.end(), [&](std::u16string_view flag) { return argument == view(flag); });
}

// The flag itself, or the flag with its value after "=".
bool matchesAny(const QString &argument, Flags flags)
{
    return std::any_of(flags.begin(), flags.end(), [&](std::u16string_view flag) {
        const QStringView name = view(flag);
        // The character after the name must be "=": "--print=1" matches "--print", while
        // "--print-timeout" does not and needs its own entry.
        return argument == name || (argument.startsWith(name) && argument.size() > name.size()
                                    && argument.at(name.size()) == QLatin1Char('='));
    });
}

bool isRefused(const QString &argument, TerminalAgent agent)
{
    if (matchesAny(argument, refusedByEveryAgent)) return true;
    if (agent != TerminalAgent::codex && matchesAny(argument, refusedExceptByCodex)) return true;
    return agent == TerminalAgent::agy && matchesAny(argument, refusedByAntigravity);
}

// Tells whether the flag expects its value in the next argument. The shared table is tried first,
// then the agent's own.
bool takesValue(const QString &argument, TerminalAgent agent)
{
    if (equalsAny(argument, valueFlagsOfEveryAgent)) return true;
    switch (agent) {
    case TerminalAgent::claude: return false;
    case TerminalAgent::codex: return equalsAny(argument, valueFlagsOfCodex);
    case TerminalAgent::grok: return equalsAny(argument, valueFlagsOfGrok);
    case TerminalAgent::opencode: return equalsAny(argument, valueFlagsOfOpenCode);
    case TerminalAgent::agy: return equalsAny(argument, valueFlagsOfAntigravity);
    }
    return false;
}

bool isValue(const QStringList &arguments, qsizetype index)
{
    // A following argument that begins with a dash is taken for another flag, so a flag whose
    // value was omitted does not swallow it: in "--resume --model x", "--resume" has no value.
    return index < arguments.size() && !arguments.at(index).startsWith(QLatin1Char('-'));
}

// Drops each flag of `withValue` (equal, or followed by "=") with its value, and each flag of `alone`.
QStringList withoutFlags(const QStringList &arguments, Flags withValue, Flags alone)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The exact form must be tested before matchesAny, which accepts it too but would leave
        // the separate value in the list. For Claude, "--resume abc --model x -c" becomes "--model
        // x": "abc" goes with its flag, and "-c" goes alone.
        if (equalsAny(argument, withValue)) {
            if (isValue(arguments, i + 1)) ++i;
            continue;
        }
        if (equalsAny(argument, alone) || matchesAny(argument, withValue)) continue;
        kept.push_back(argument);
    }
    return kept;
}

} // namespace

std::optional<TerminalAgent> TerminalAgent::fromRawValue(const QString &text)
{
    // Compares against rawValue(), so the names are spelled in one place and parsing cannot drift
    // from printing.
    for (const Kind kind : allCases) {
        if (TerminalAgent(kind).rawValue() == text) return TerminalAgent(kind);
    }
    return std::nullopt;
}

std::optional<TerminalAgent> TerminalAgent::fromProfile(const TerminalProfile &profile)
{
    const std::optional<TerminalAgent> agent = fromRawValue(profile.id);
    if (!agent) return std::nullopt;
    if (lastPathComponent(profile.executable) != profile.id) return std::nullopt;
    const QStringList &arguments = profile.arguments;
    if (*agent == opencode && !arguments.contains(QStringLiteral("--standalone"))) return std::nullopt;
    // This pass looks at every argument, values included, so a value that happens to equal a
    // refused flag also rules the profile out.
    for (const QString &argument : arguments) {
        if (isRefused(argument, *agent)) return std::nullopt;
    }
    // After the refusals, what remains must be flags and their values. A positional argument, such
    // as a subcommand or a prompt, means no capture.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-'))) return std::nullopt;
        // A hook given on the command line would replace the capture hook.
        if (*agent == codex && (argument == QLatin1String("-c") || argument == QLatin1String("--config"))
            && i + 1 < arguments.size() && arguments.at(i + 1).startsWith(QLatin1String("hooks")))
            return std::nullopt;
        // The joined form is a single argument, so the test above, which looks at the next one,
        // cannot see it.
        if (argument.startsWith(QLatin1String("--config=hooks"))) return std::nullopt;
        // Stepping over the value lets "--model x" pass, while a bare "x" at the next turn of the
        // loop would end with nothing.
        if (takesValue(argument, *agent) && isValue(arguments, i + 1)) ++i;
    }
    return agent;
}

QString TerminalAgent::rawValue() const
{
    switch (m_kind) {
    case claude: return QStringLiteral("claude");
    case codex: return QStringLiteral("codex");
    case grok: return QStringLiteral("grok");
    case opencode: return QStringLiteral("opencode");
    case agy: return QStringLiteral("agy");
    }
    // Reached only if the kind holds none of the five values; the empty text matches no agent's
    // name.
    return {};
}

QString TerminalAgent::displayName() const
{
    switch (m_kind) {
    case claude: return QStringLiteral("Claude");
    case codex: return QStringLiteral("Codex");
    case grok: return QStringLiteral("Grok");
    case opencode: return QStringLiteral("OpenCode");
    case agy: return QStringLiteral("Antigravity");
    }
    return {};
}

QString TerminalAgent::resumeNotice() const
{
    switch (m_kind) {
    case claude:
        return QStringLiteral("Automatic resume is waiting for a conversation ID. Check that session hooks are "
                              "enabled in this CLI.");
    case codex:
        return QStringLiteral("Automatic resume needs the Orvane capture hook. Open /hooks in Codex and trust that "
                              "hook, then start or resume a conversation.");
    case grok:
        return QStringLiteral("Automatic resume is waiting for a conversation ID. If Grok requests project trust, "
                              "review it there so session hooks can run.");
    // Unlike the other notices, this one does not wait for an ID: it is for a command that picks
    // its conversation itself.
    case opencode:
        return QStringLiteral("This command chooses its own OpenCode conversation, so Orvane cannot resume it "
                              "automatically. Use Start New Conversation to let Orvane assign one.");
    case agy:
        return QStringLiteral("Automatic resume is waiting for a conversation ID. Antigravity reports it when a "
                              "conversation starts.");
    }
    return {};
}

bool TerminalAgent::selectsConversation(const QStringList &arguments)
{
    // One selector table serves all agents, and both forms count: "--resume" and "--resume=abc"
    // each give true.
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const QString &argument) { return matchesAny(argument, conversationSelectors); });
}

QStringList TerminalAgent::argumentsWithoutConversation(const QStringList &arguments) const
{
    // Each agent has its own pair of tables because the same flag can mean different things: "-s
    // s1" is removed for Grok and OpenCode, but kept for Codex, where it is no conversation flag.
    switch (m_kind) {
    case claude: return withoutFlags(arguments, conversationValueFlagsOfClaude, conversationAloneFlags);
    case codex: return withoutFlags(arguments, conversationValueFlagsOfCodex, conversationAloneFlagsOfCodex);
    case grok: return withoutFlags(arguments, conversationValueFlagsOfGrok, conversationAloneFlags);
    case opencode: return withoutFlags(arguments, conversationValueFlagsOfOpenCode, conversationAloneFlagsOfOpenCode);
    case agy: return withoutFlags(arguments, conversationValueFlagsOfAntigravity, conversationAloneFlags);
    }
    return arguments;
}

QStringList argumentsWithoutDirectory(const QStringList &arguments)
{
    // All directory flags may carry a value, so the list of lone flags is empty: "--cd /a --model
    // x" leaves "--model x".
    return withoutFlags(arguments, directoryFlags, {});
}

QString openCodeSessionID(const QDateTime &date)
{
    // Twelve hexadecimal digits hold exactly 48 bits, so masking to that width keeps the number's
    // length fixed.
    constexpr std::uint64_t mask48 = (std::uint64_t(1) << 48) - 1;
    const std::uint64_t milliseconds = std::uint64_t(date.toMSecsSinceEpoch());
    // The 48-bit complement of milliseconds × 4096 + 1: a later time gives a smaller number.
    const std::uint64_t descending = (mask48 + 1 - 2 - milliseconds * 4096) & mask48;
    // Padding with zeros keeps the width at twelve, so comparing the text orders ids like the
    // numbers. Millisecond 0 gives "fffffffffffe" and millisecond 1 gives "ffffffffeffe", which
    // sorts before it.
    QString id = QStringLiteral("ses_") + QStringLiteral("%1").arg(descending, 12, 16, QLatin1Char('0'));

    static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr std::uint64_t size = sizeof alphabet - 1;
    // Draws at or above the largest multiple of the alphabet's size are rejected, so every character
    // is equally likely.
    constexpr std::uint64_t range = std::uint64_t(1) << 32;
    // 2^32 leaves a remainder of 4 when divided by 62, so the draws 4294967292 to 4294967295 are
    // repeated; without that, the first four characters would come up slightly more often.
    constexpr std::uint64_t accepted = range - range % size;
    QRandomGenerator *random = QRandomGenerator::system();
    // The random part keeps ids made in the same millisecond apart, since their time digits are
    // equal.
    for (int i = 0; i < 14; ++i) {
        std::uint64_t draw;
        do {
            draw = random->generate();
        } while (draw >= accepted);
        id += QLatin1Char(alphabet[draw % size]);
    }
    return id;
}

} // namespace orvane
