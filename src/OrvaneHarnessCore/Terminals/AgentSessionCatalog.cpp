/*
 * Works out where the agents keep their stores and turns what the five readers return into a short
 * list per agent for one folder. sessions() runs each reader on its root and hands the result to
 * selectRecords, which filters by id and folder, then sorts, and only then drops duplicates and
 * cuts to the limit. No state is kept between calls, so each call reads the stores again.
 */
#include "OrvaneHarnessCore/Terminals/AgentSessionCatalog.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "OrvaneHarnessCore/Terminals/TerminalText.h"

#include <QtCore/QSet>

#include <algorithm>

namespace orvane {

namespace {

// The two path forms of a folder, in NFC: standardised, and with symbolic links resolved.
QStringList pathForms(const QUrl &folder)
{
    // NFC makes an accented letter compare equal whether it was stored as one code point or as a
    // letter plus a combining mark.
    const QString path = folder.toLocalFile();
    return {standardizedPath(path).normalized(QString::NormalizationForm_C),
            standardizedResolvedPath(path).normalized(QString::NormalizationForm_C)};
}

// One common form is enough. If /link points to /real, a record holding /real matches the folder
// /link through the resolved form.
bool sharesAForm(const QStringList &a, const QStringList &b)
{
    return std::any_of(a.begin(), a.end(), [&](const QString &form) { return b.contains(form); });
}

} // namespace

AgentSessionCatalog::Roots::Roots(QUrl claudeProjects, QUrl codexHome, QUrl grokSessions, QUrl openCodeDatabase,
                                  QUrl antigravitySummaries)
    : claudeProjects(std::move(claudeProjects)), codexHome(std::move(codexHome)), grokSessions(std::move(grokSessions)),
      openCodeDatabase(std::move(openCodeDatabase)), antigravitySummaries(std::move(antigravitySummaries))
{
}

AgentSessionCatalog::Roots::Roots(const QUrl &home, const QMap<QString, QString> &environment)
{
    const QString homePath = standardizedPath(filePath(home));
    // A variable counts only as an absolute path; "~" is not expanded.
    auto folder = [&](const char *variable, const char *fallback) {
        // An unset variable gives an empty text, which fails the test below and so leads to the
        // fallback under the home folder.
        const QString value = environment.value(QLatin1String(variable));
        if (value.startsWith(QLatin1Char('/')) && !terminaltext::hasNul(value))
            return fileLocation(standardizedPath(value), true);
        return fileLocation(standardizedPath(appendingPathComponent(homePath, QLatin1String(fallback))), true);
    };
    claudeProjects = appendingDirectory(folder("CLAUDE_CONFIG_DIR", ".claude"), QStringLiteral("projects"));
    codexHome = folder("CODEX_HOME", ".codex");
    grokSessions = appendingDirectory(folder("GROK_HOME", ".grok"), QStringLiteral("sessions"));
    // With XDG_DATA_HOME=/data this is /data/opencode/opencode.db.
    openCodeDatabase = fileLocation(appendingPathComponent(filePath(folder("XDG_DATA_HOME", ".local/share")),
                                           QStringLiteral("opencode/opencode.db")));
    antigravitySummaries = fileLocation(
        appendingPathComponent(homePath, QStringLiteral(".gemini/antigravity-cli/conversation_summaries.db")));
}

std::map<TerminalAgent, QList<AgentSessionRecord>> AgentSessionCatalog::sessions(const QUrl &folder, const Roots &roots)
{
    std::map<TerminalAgent, QList<AgentSessionRecord>> result;
    auto add = [&](TerminalAgent agent, const QList<AgentSessionRecord> &records) {
        // Selected per agent, so a busy agent cannot use up the places of another.
        QList<AgentSessionRecord> selected = selectRecords(records, folder);
        if (!selected.isEmpty()) result.emplace(agent, std::move(selected));
    };
    add(TerminalAgent::claude, readClaude(roots.claudeProjects));
    add(TerminalAgent::codex, readCodex(roots.codexHome));
    add(TerminalAgent::grok, readGrok(roots.grokSessions));
    add(TerminalAgent::opencode, readOpenCode(roots.openCodeDatabase));
    add(TerminalAgent::agy, readAntigravity(roots.antigravitySummaries));
    return result;
}

QString AgentSessionCatalog::cleanTitle(const std::optional<QString> &title, std::optional<int> limit)
{
    QString text = title.value_or(QString());
    // simplified() folds white space only, so other controls such as escape must become blanks
    // first.
    for (QChar &unit : text) {
        if (unit.unicode() < 0x20 || unit.unicode() == 0x7F) unit = QLatin1Char(' ');
    }
    // QChar::isSpace is the Unicode White_Space property.
    text = text.simplified();
    // Returned before the cut, so a limit below 16 still gives the whole phrase.
    if (text.isEmpty()) return QStringLiteral("Untitled session");
    if (limit && terminaltext::characterCount(text) > *limit) text = terminaltext::leadingCharacters(text, *limit);
    return text;
}

QList<AgentSessionRecord> AgentSessionCatalog::selectRecords(const QList<AgentSessionRecord> &records,
                                                             const QUrl &folder)
{
    const QStringList folderForms = pathForms(folder);
    QList<AgentSessionRecord> kept;
    for (const AgentSessionRecord &record : records) {
        // Dropped before the limit is applied, so unusable records take no places.
        if (record.conversation().hasValidID() && sharesAForm(pathForms(record.directory), folderForms))
            kept.push_back(record);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const AgentSessionRecord &a, const AgentSessionRecord &b) {
        // Equal times fall back to descending ids, which keeps the order independent of the order
        // in the store.
        if (a.updated != b.updated) return a.updated > b.updated;
        return textLess(b.id, a.id);
    });
    QList<AgentSessionRecord> selected;
    QSet<QString> seen;
    for (const AgentSessionRecord &record : std::as_const(kept)) {
        // The list is already sorted, so the first of several equal ids is the newest: "ABC" from
        // 10:00 stays and "abc" from 09:00 goes.
        const QString key = record.id.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        selected.push_back(record);
        if (selected.size() == perAgentLimit) break;
    }
    return selected;
}

} // namespace orvane
