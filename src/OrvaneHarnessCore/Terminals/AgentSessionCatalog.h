#pragma once
#include "OrvaneHarnessCore/Terminals/AgentSessionRecord.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdint>
#include <map>
#include <optional>

namespace orvane {

// The past conversations the agent tools held in a project folder, read from their own stores. Reads
// only: nothing is created, locked or written, and nothing is reported; what cannot be read is
// skipped.
class AgentSessionCatalog {
public:
    AgentSessionCatalog() = delete;

    // Where each agent keeps its store.
    struct Roots {
        QUrl claudeProjects;       // one folder per Claude project
        QUrl codexHome;            // holds the "state_N.sqlite" databases
        QUrl grokSessions;         // one folder per group of conversations
        QUrl openCodeDatabase;     // the database file
        QUrl antigravitySummaries; // the conversation-summaries database file

        Roots() = default;
        Roots(QUrl claudeProjects, QUrl codexHome, QUrl grokSessions, QUrl openCodeDatabase, QUrl antigravitySummaries);
        // The stores of the user with that home folder; CLAUDE_CONFIG_DIR, CODEX_HOME, GROK_HOME and
        // XDG_DATA_HOME count only when absolute and free of NUL.
        Roots(const QUrl &home, const QMap<QString, QString> &environment);

        bool operator==(const Roots &) const = default;
    };

    static constexpr int perAgentLimit = 30;

    // Per agent, its newest conversations in `folder`, at most 30; an agent without any has no key.
    static std::map<TerminalAgent, QList<AgentSessionRecord>> sessions(const QUrl &folder, const Roots &roots);

    // Controls as blanks, runs of white space as one blank, ends trimmed; "Untitled session" when
    // nothing is left; cut to `limit` characters when given.
    static QString cleanTitle(const std::optional<QString> &title, std::optional<int> limit = std::nullopt);
    // The records of one reader that resume in `folder`, newest first, one per id (letter case
    // ignored), at most 30.
    static QList<AgentSessionRecord> selectRecords(const QList<AgentSessionRecord> &records, const QUrl &folder);

    // The stores' readers, each returning its agent's records in store order.
    static QList<AgentSessionRecord> readClaude(const QUrl &claudeProjects);
    static QList<AgentSessionRecord> readCodex(const QUrl &codexHome);
    static QList<AgentSessionRecord> readGrok(const QUrl &grokSessions);
    static QList<AgentSessionRecord> readOpenCode(const QUrl &openCodeDatabase);
    static QList<AgentSessionRecord> readAntigravity(const QUrl &antigravitySummaries);

    // A regular file (not a link) of at most `maximumSize` bytes.
    static bool isReadableFile(const QUrl &file, qint64 maximumSize);
    // An RFC 3339 date and time (with or without a fraction), or "yyyy-MM-dd HH:mm:ss" in UTC;
    // distantPast() for anything else.
    static QDateTime parseDate(const std::optional<QString> &text);
    // Seconds up to 10,000,000,000, milliseconds above; nothing for none, zero or negative.
    static std::optional<QDateTime> epochDate(std::optional<std::int64_t> value);
    // The "state_N.sqlite" of the Codex home with the greatest N that is a usable file.
    static std::optional<QUrl> codexDatabase(const QUrl &codexHome);
    // The first element of a JSON array of texts as a folder: an absolute path or a file URL.
    static std::optional<QUrl> workspaceFolder(const QString &uris);
};

} // namespace orvane
