#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <optional>

namespace orvane {

struct TerminalProfile;

// The agent command-line tools whose conversations are captured and resumed. The raw value equals
// the case name and the tool's executable file name.
class TerminalAgent {
public:
    enum Kind : std::uint8_t { claude, codex, grok, opencode, agy };

    constexpr TerminalAgent(Kind kind) : m_kind(kind) {}
    constexpr operator Kind() const { return m_kind; }

    // The five cases in declaration order.
    static constexpr std::array<Kind, 5> allCases{claude, codex, grok, opencode, agy};

    // The raw values exactly (case-sensitive); anything else gives nothing.
    static std::optional<TerminalAgent> fromRawValue(const QString &text);
    // The agent a profile runs in a way whose conversation can be captured, or nothing: the id names
    // an agent, the executable's file name is that id, and the arguments keep to the flags capture
    // allows ("--standalone" is required for OpenCode).
    static std::optional<TerminalAgent> fromProfile(const TerminalProfile &profile);

    QString rawValue() const;
    // "Claude", "Codex", "Grok", "OpenCode", "Antigravity".
    QString displayName() const;
    // The notice shown while automatic resume waits for a conversation ID.
    QString resumeNotice() const;

    // True when an argument selects a conversation ("--resume", "-c", "--session", …).
    static bool selectsConversation(const QStringList &arguments);
    // The arguments without this agent's conversation flags (and their values).
    QStringList argumentsWithoutConversation(const QStringList &arguments) const;

private:
    Kind m_kind;
};

// The arguments without the worktree and working-folder flags (and their values), for every agent.
QStringList argumentsWithoutDirectory(const QStringList &arguments);

// An OpenCode conversation id for a new conversation at `date`: "ses_", twelve hexadecimal digits that
// fall as time passes, fourteen random letters and digits.
QString openCodeSessionID(const QDateTime &date);

} // namespace orvane
