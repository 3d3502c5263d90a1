#pragma once
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

struct TerminalLaunch;

// One running agent terminal's private channel: a capture folder only this user may enter, a token
// the hook must echo, and the conversation last read back. Destroying it removes the folder.
class TerminalConversationCapture {
public:
    // The content of "conversation.json".
    struct Record {
        QString token;
        TerminalConversation conversation;
    };

    // Creates "orvane-conversation-" + a new upper-case UUID inside `temporaryDirectory` (which must
    // exist) with mode 0700. Throws the file error when the folder cannot be made.
    TerminalConversationCapture(TerminalAgent agent, const QUrl &temporaryDirectory);
    ~TerminalConversationCapture();
    TerminalConversationCapture(const TerminalConversationCapture &) = delete;
    TerminalConversationCapture &operator=(const TerminalConversationCapture &) = delete;

    // The per-user temporary folder: $XDG_RUNTIME_DIR when it is this user's folder with mode 0700,
    // else the system's temporary folder.
    static QUrl temporaryDirectory();

    TerminalAgent agent() const { return m_agent; }
    const QUrl &directory() const { return m_directory; }
    const QString &token() const { return m_token; }
    const std::optional<TerminalConversation> &conversation() const { return m_conversation; }
    void setConversation(std::optional<TerminalConversation> conversation) { m_conversation = std::move(conversation); }

    // Adopts a valid "conversation.json" of this terminal (its token and agent) and returns the
    // conversation held now. Never fails.
    std::optional<TerminalConversation> refresh();

    // Rewrites the launch's command for capture and resume, adds the capture variables to the
    // environment and installs the agent's hook; returns the profile to execute. Throws HarnessError,
    // the parse error of Claude settings or a file error.
    TerminalProfile prepare(const TerminalLaunch &launch, QMap<QString, QString> &environment,
                            const QString &helperPath);

private:
    QStringList installClaudeSettings(const QStringList &arguments, const QUrl &directory,
                                      const nlohmann::json &group) const;

    const TerminalAgent m_agent;
    QUrl m_directory;
    const QString m_token;
    std::optional<TerminalConversation> m_conversation;
};

void to_json(nlohmann::json &j, const TerminalConversationCapture::Record &record);
void from_json(const nlohmann::json &j, TerminalConversationCapture::Record &record);

} // namespace orvane
