// The catalog of past conversations over hand-written stores of all five agents.
#include "OrvaneHarnessCore/Terminals/AgentSessionCatalog.h"

#include "TerminalTestSupport.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;

namespace {

// Pads n with zeros to twelve digits, so uuid(31) ends in 000000000031. Equal width makes text
// order follow number order, which the sorted comparisons below rely on.
QString uuid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Runs one or more statements on a connection of its own, creating the file if needed. The
// connection is closed before returning, so no lock is left when the catalog reads the store.
void execute(const QString &database, const std::string &sql)
{
    sqlite3 *handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(database).constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    char *error = nullptr;
    const int result = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << sql;
    // On success error is still null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(handle);
}

// Makes an SQL text literal by doubling each single quote inside: it's becomes 'it''s'.
std::string quoted(const QString &text)
{
    return "'" + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")).toStdString() + "'";
}

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

AgentSessionRecord recordIn(const QString &directory, const QString &id, qint64 seconds, TerminalAgent agent = TerminalAgent::claude)
{
    return {agent, id, QStringLiteral("T"), fileLocation(directory, true), at(seconds)};
}

QStringList ids(const QList<AgentSessionRecord> &records)
{
    QStringList result;
    for (const AgentSessionRecord &record : records) result << record.id;
    return result;
}

// Opening for writing empties an existing file, and resize() then sets its length without writing
// data. This gives files of half a gigabyte at almost no cost in disk space or time.
void sparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// Stores of every agent under one home folder, with the roots the catalog derives from it.
struct Stores {
    // Declared first because home and project are made inside it, and roots is built from home.
    Folder folder;
    QString home = folder.makeFolder(QStringLiteral("home"));
    QString project = folder.makeFolder(QStringLiteral("work/app"));
    // The empty environment makes every root fall back to its place under home, which is where the
    // helpers below write.
    AgentSessionCatalog::Roots roots{fileLocation(home, true), {}};

    // Writes one project folder's index and returns its path. A second call with the same name
    // replaces the file.
    QString claudeIndex(const QString &name, const json &entries) const
    {
        return folder.write(QStringLiteral("home/.claude/projects/") + name + QStringLiteral("/sessions-index.json"),
                            QByteArray::fromStdString(json{{"entries", entries}}.dump()));
    }

    // Makes an empty threads table in the named file. Each name can be used once per Stores, as
    // CREATE TABLE fails when the table is there already.
    QString codexDatabase(const QString &name) const
    {
        const QString path = folder.makeFolder(QStringLiteral("home/.codex")) + QLatin1Char('/') + name;
        execute(path, "CREATE TABLE threads (id TEXT, cwd TEXT, title TEXT, name TEXT, updated_at INTEGER, updated_at_ms INTEGER,"
                      " archived INTEGER, thread_source TEXT, source TEXT)");
        return path;
    }

    // Summaries lie two levels below the sessions folder, group first and then session.
    QString grokSummary(const QString &group, const QString &session, const json &summary) const
    {
        return folder.write(QStringLiteral("home/.grok/sessions/") + group + QLatin1Char('/') + session + QStringLiteral("/summary.json"),
                            QByteArray::fromStdString(summary.dump()));
    }

    // The table name is a parameter because the catalog knows two of them, session and session_v2.
    // The columns are the same in both.
    QString openCodeDatabase(const char *table) const
    {
        const QString path = folder.makeFolder(QStringLiteral("home/.local/share/opencode")) + QStringLiteral("/opencode.db");
        execute(path, std::string("CREATE TABLE ") + table
                          + " (id TEXT, directory TEXT, title TEXT, time_updated INTEGER, parent_id TEXT, time_archived INTEGER)");
        return path;
    }

    QString antigravityDatabase() const
    {
        const QString path = folder.makeFolder(QStringLiteral("home/.gemini/antigravity-cli")) + QStringLiteral("/conversation_summaries.db");
        execute(path, "CREATE TABLE conversation_summaries (conversation_id TEXT, title TEXT, workspace_uris TEXT,"
                      " last_modified_time TEXT, parent_conversation_id TEXT, nesting_depth INTEGER)");
        return path;
    }
};

} // namespace

TEST(AgentSessionCatalog, RootsFromHomeAndEnvironment)
{
    // The detour in the home path must be gone from every default root below, so this also checks
    // that paths are normalized.
    const QUrl home = QUrl::fromLocalFile(QStringLiteral("/home/u/./x/../"));
    const AgentSessionCatalog::Roots defaults(home, {});
    EXPECT_EQ(defaults.claudeProjects, QUrl::fromLocalFile(QStringLiteral("/home/u/.claude/projects/")));
    EXPECT_EQ(defaults.codexHome, QUrl::fromLocalFile(QStringLiteral("/home/u/.codex/")));
    EXPECT_EQ(defaults.grokSessions, QUrl::fromLocalFile(QStringLiteral("/home/u/.grok/sessions/")));
    EXPECT_EQ(defaults.openCodeDatabase, QUrl::fromLocalFile(QStringLiteral("/home/u/.local/share/opencode/opencode.db")));
    EXPECT_EQ(defaults.antigravitySummaries,
              QUrl::fromLocalFile(QStringLiteral("/home/u/.gemini/antigravity-cli/conversation_summaries.db")));

    // One variable for each case: an absolute path, a relative one, an absolute one with a parent
    // step, and an empty one.
    const AgentSessionCatalog::Roots set(home, {{QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("/opt/claude")},
                                                {QStringLiteral("CODEX_HOME"), QStringLiteral("relative")},
                                                {QStringLiteral("GROK_HOME"), QStringLiteral("/g/../grok/")},
                                                {QStringLiteral("XDG_DATA_HOME"), QString()}});
    // The variable stands for the .claude folder itself, so projects/ is still added to it.
    EXPECT_EQ(set.claudeProjects, QUrl::fromLocalFile(QStringLiteral("/opt/claude/projects/")));
    // A relative value is ignored, not resolved against the home or working folder.
    EXPECT_EQ(set.codexHome, defaults.codexHome);
    EXPECT_EQ(set.grokSessions, QUrl::fromLocalFile(QStringLiteral("/grok/sessions/")));
    EXPECT_EQ(set.openCodeDatabase, defaults.openCodeDatabase);
    // The tilde is not expanded. The value counts as relative and the default stays.
    EXPECT_EQ(AgentSessionCatalog::Roots(home, {{QStringLiteral("CODEX_HOME"), QStringLiteral("~/.codex2")}}).codexHome,
              defaults.codexHome);
}

TEST(AgentSessionCatalog, FoldersMatchByPathForms)
{
    Folder folder;
    const QString app = folder.makeFolder(QStringLiteral("Users/a/app"));
    folder.makeFolder(QStringLiteral("Users/a/x"));
    const QString link = folder.link(QStringLiteral("link"), app);
    // The same visible name in two Unicode forms: one code point for the accented letter here, and
    // a plain e with a combining accent below. Only the first form is made on disk.
    const QString accented = folder.makeFolder(QStringLiteral("Users/a/caf\u00e9"));
    const QString decomposed = folder.path(QStringLiteral("Users/a/cafe\u0301"));
    struct Case {
        QString recordFolder;
        QString projectFolder;
        bool matches;
    };
    // Dot steps, parent steps, links and Unicode forms must match whichever side they stand on. A
    // difference in letter case alone must not.
    const Case cases[] = {
        {app, app + QLatin1Char('/'), true},
        {app, folder.path(QStringLiteral("Users/a/./app")), true},
        {app, folder.path(QStringLiteral("Users/a/x/../app")), true},
        {folder.path(QStringLiteral("Users/a/x/../app")), app, true},
        {app, link, true},
        {link, app, true},
        {folder.path(QStringLiteral("Users/a/App")), app, false},
        {decomposed, accented, true},
        {accented, decomposed, true},
        {folder.path(QStringLiteral("Users/a/other")), app, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.recordFolder + QStringLiteral(" in ") + c.projectFolder).toStdString());
        // With a single record in, the result size is simply whether the folder matched.
        const QList<AgentSessionRecord> selected =
            AgentSessionCatalog::selectRecords({recordIn(c.recordFolder, uuid(1), 100)}, QUrl::fromLocalFile(c.projectFolder));
        EXPECT_EQ(selected.size(), c.matches ? 1 : 0);
    }
}

TEST(AgentSessionCatalog, SelectionOrderDuplicatesAndLimit)
{
    const QString app = QStringLiteral("/Users/a/app");
    QList<AgentSessionRecord> records;
    // Times run from 1001 to 1031, one record more than the limit of 30. The newest, uuid(31),
    // must lead, and uuid(1), the oldest, must fall out.
    for (int i = 1; i <= 31; ++i) records << recordIn(app, uuid(i), 1000 + i);
    const QList<AgentSessionRecord> newest = AgentSessionCatalog::selectRecords(records, QUrl::fromLocalFile(app));
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_EQ(newest.size(), 30);
    EXPECT_EQ(newest.front().id, uuid(31));
    EXPECT_EQ(newest.back().id, uuid(2));

    // The two ids differ in letter case alone. Small letters sort above capitals, so at equal
    // times lower comes before upper, and both come before uuid(9), which starts with a zero.
    const QString upper = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
    const QString lower = upper.toLower();
    // This record gets the latest time, 9, yet must not appear: an id that is not a UUID cannot be
    // resumed with this agent.
    const QString invalid = QStringLiteral("not-a-uuid");
    // Equal times: the higher id first; case-only duplicates keep the first of that order.
    EXPECT_EQ(ids(AgentSessionCatalog::selectRecords({recordIn(app, upper, 5), recordIn(app, lower, 5), recordIn(app, uuid(9), 5),
                                                      recordIn(app, invalid, 9)},
                                                     QUrl::fromLocalFile(app))),
              (QStringList{lower, uuid(9)}));
    // Here the times differ, so the newer record wins over the higher id: upper at 6 stays and
    // lower at 5 is dropped as its duplicate.
    EXPECT_EQ(ids(AgentSessionCatalog::selectRecords({recordIn(app, lower, 5), recordIn(app, upper, 6)}, QUrl::fromLocalFile(app))),
              QStringList{upper});
    // A record with a folder that is not absolute never resumes.
    AgentSessionRecord web = recordIn(app, uuid(3), 5);
    // The path part is the same as the project's. The record is refused for its scheme alone.
    web.directory = QUrl(QStringLiteral("https://example.com/Users/a/app/"));
    EXPECT_TRUE(AgentSessionCatalog::selectRecords({web}, QUrl::fromLocalFile(app)).isEmpty());
}

TEST(AgentSessionCatalog, TitlesDatesAndMenuTexts)
{
    struct TitleCase {
        std::optional<QString> text;
        std::optional<int> limit;
        QString expected;
    };
    // Blanks, line ends and the control characters U+0007 and U+0085 each turn into a space, and
    // runs of them into one, while U+0090 stays. The limit counts visible characters: 59 letters
    // and the joined family emoji make 60, so the emoji is kept whole and the y is cut.
    const TitleCase titles[] = {
        {std::nullopt, std::nullopt, QStringLiteral("Untitled session")},
        {QStringLiteral(" \t\r\n "), std::nullopt, QStringLiteral("Untitled session")},
        {QStringLiteral("one\ttwo\n\nthree"), std::nullopt, QStringLiteral("one two three")},
        {QStringLiteral("a\u0007b"), std::nullopt, QStringLiteral("a b")},
        {QStringLiteral("a\u0085b\u2003c"), std::nullopt, QStringLiteral("a b c")},
        {QStringLiteral("a\u0090b"), std::nullopt, QStringLiteral("a\u0090b")},
        {QString(61, QLatin1Char('x')), 60, QString(60, QLatin1Char('x'))},
        {QString(59, QLatin1Char('x')) + QStringLiteral("👩‍👩‍👧‍👦y"), 60, QString(59, QLatin1Char('x')) + QStringLiteral("👩‍👩‍👧‍👦")},
    };
    for (const TitleCase &c : titles) EXPECT_EQ(AgentSessionCatalog::cleanTitle(c.text, c.limit), c.expected);

    struct DateCase {
        const char *text;
        QDateTime expected;
    };
    const QDateTime base = QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15), QTimeZone::utc());
    // Offsets are converted to UTC: 16:30:15 at +02:00 and 12:00:15 at -02:30 are both 14:30:15.
    // The form with a blank needs no zone and is read as UTC, but the form with T must have one,
    // with a colon in a numeric offset. Whatever else is refused, such as 30 February or a leading
    // blank, gives distantPast().
    const DateCase dates[] = {
        {"2024-03-05T14:30:15.250Z", base.addMSecs(250)},
        {"2024-03-05T14:30:15Z", base},
        {"2024-03-05T16:30:15+02:00", base},
        {"2024-03-05T12:00:15-02:30", base},
        {"2024-03-05 14:30:15", base},
        {"2024-03-05", distantPast()},
        {"2024-03-05T14:30Z", distantPast()},
        {"2024-03-05T14:30:15", distantPast()},
        {"2024-03-05T14:30:15+0200", distantPast()},
        {"2024-02-30T14:30:15Z", distantPast()},
        {" 2024-03-05T14:30:15Z", distantPast()},
        {"", distantPast()},
    };
    for (const DateCase &c : dates) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AgentSessionCatalog::parseDate(QString::fromUtf8(c.text)), c.expected);
    }
    EXPECT_EQ(AgentSessionCatalog::parseDate(std::nullopt), distantPast());
    // Pins the value that stands for an unknown date, the first instant of year 1 in UTC. It sorts
    // behind any real date.
    EXPECT_EQ(distantPast(), QDateTime::fromString(QStringLiteral("0001-01-01T00:00:00Z"), Qt::ISODate));

    // Values up to 10,000,000,000 are seconds and larger ones milliseconds. So 10,000,000,000 is a
    // date in the year 2286, while the next number up is one in April 1970. Zero and negative
    // values count as no date.
    const std::pair<std::optional<std::int64_t>, std::optional<QDateTime>> epochs[] = {
        {1'700'000'000'000, at(1'700'000'000)},
        {1'700'000'000, at(1'700'000'000)},
        {10'000'000'000, at(10'000'000'000)},
        {10'000'000'001, QDateTime::fromMSecsSinceEpoch(10'000'000'001, QTimeZone::utc())},
        {0, std::nullopt},
        {-5, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[value, expected] : epochs) EXPECT_EQ(AgentSessionCatalog::epochDate(value), expected);

    // An unknown date and a title one character too long. The menu title is cut to 60 and shows no
    // date, while detail() keeps all 61 characters and goes straight on to the id.
    const AgentSessionRecord unknown{TerminalAgent::codex, uuid(1), QString(61, QLatin1Char('t')),
                                     QUrl::fromLocalFile(QStringLiteral("/Users/a/x/../app/")), distantPast()};
    EXPECT_EQ(unknown.menuTitle(), QString(60, QLatin1Char('t')));
    EXPECT_EQ(unknown.detail(), QString(61, QLatin1Char('t')) + QLatin1Char('\n') + uuid(1));
    EXPECT_EQ(unknown.conversation(), TerminalConversation(TerminalAgent::codex, uuid(1), QUrl::fromLocalFile(QStringLiteral("/Users/a/app/"))));
    // Compared as text as well, so the parent step has to be gone from the stored URL itself.
    EXPECT_EQ(unknown.conversation().directory.toString(), QStringLiteral("file:///Users/a/app/"));

    AgentSessionRecord known = unknown;
    known.title = QString(60, QLatin1Char('t'));
    known.updated = base;
    // Built with the system locale and local time zone, as the menu text is, so the check holds
    // whatever settings the machine has.
    const QString dateText = QLocale::system().toString(base.toLocalTime(), QLocale::ShortFormat);
    EXPECT_EQ(known.menuTitle(), QString(60, QLatin1Char('t')) + QStringLiteral(" — ") + dateText);
    EXPECT_EQ(known.detail(), QString(60, QLatin1Char('t')) + QLatin1Char('\n') + dateText + QLatin1Char('\n') + uuid(1));
}

TEST(AgentSessionCatalog, ClaudeIndexes)
{
    Stores stores;
    const std::string app = stores.project.toStdString();
    // Six entries, of which the first, second and last survive. The second has no modified date
    // and falls back to created. The third is a side chain, the fourth has a relative path, and
    // the fifth has no id. The last shows that a null summary is allowed.
    stores.claudeIndex(QStringLiteral("-work-app"),
                       json::array({{{"sessionId", uuid(1).toStdString()}, {"summary", "First"}, {"projectPath", app},
                                     {"modified", "2024-03-05T14:30:15Z"}, {"created", "2020-01-01T00:00:00Z"}},
                                    {{"sessionId", uuid(2).toStdString()}, {"projectPath", app}, {"created", "2024-03-04T00:00:00Z"},
                                     {"isSidechain", false}},
                                    {{"sessionId", uuid(3).toStdString()}, {"projectPath", app}, {"isSidechain", true}},
                                    {{"sessionId", uuid(4).toStdString()}, {"projectPath", "relative/app"}},
                                    {{"summary", "no id"}, {"projectPath", app}},
                                    {{"sessionId", uuid(5).toStdString()}, {"projectPath", app}, {"summary", nullptr}}}));
    // One entry with a date as a number spoils its whole file.
    stores.claudeIndex(QStringLiteral("-spoiled"), json::array({{{"sessionId", uuid(6).toStdString()}, {"projectPath", app}},
                                                                 {{"sessionId", uuid(7).toStdString()}, {"projectPath", app}, {"modified", 5}}}));
    // The entry itself is valid, so uuid(8) can stay out of the result only because its folder
    // name starts with a dot.
    stores.claudeIndex(QStringLiteral(".hidden"), json::array({{{"sessionId", uuid(8).toStdString()}, {"projectPath", app}}}));
    stores.folder.write(QStringLiteral("home/.claude/projects/no-entries/sessions-index.json"), R"({"version":1})");
    const QList<AgentSessionRecord> records = AgentSessionCatalog::readClaude(stores.roots.claudeProjects);
    QStringList found = ids(records);
    // Sorted first, because the order in which the project folders are read is not part of the
    // contract.
    found.sort();
    EXPECT_EQ(found, (QStringList{uuid(1), uuid(2), uuid(5)}));
    for (const AgentSessionRecord &record : records) {
        if (record.id == uuid(1)) {
            EXPECT_EQ(record.title, QStringLiteral("First"));
            EXPECT_EQ(record.updated, QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15), QTimeZone::utc()));
            EXPECT_EQ(record.directory, fileLocation(stores.project, true));
        }
        // The created date is used here because the entry has no modified date.
        if (record.id == uuid(2)) {
            EXPECT_EQ(record.updated, QDateTime(QDate(2024, 3, 4), QTime(0, 0), QTimeZone::utc()));
        }
        if (record.id == uuid(5)) {
            EXPECT_EQ(record.title, QStringLiteral("Untitled session"));
        }
    }
}

TEST(AgentSessionCatalog, FileSizeLimits)
{
    Stores stores;
    const json entry = {{"sessionId", uuid(1).toStdString()}, {"projectPath", stores.project.toStdString()}};
    const QString index = stores.claudeIndex(QStringLiteral("p"), json::array({entry}));
    QByteArray bytes = contents(index);
    // Blanks after the opening brace do not change the JSON, so the file can be padded to exactly
    // 4,194,304 bytes, the largest size still read.
    bytes.insert(1, QByteArray(4194304 - bytes.size(), ' '));
    stores.folder.write(QStringLiteral("home/.claude/projects/p/sessions-index.json"), bytes);
    EXPECT_EQ(AgentSessionCatalog::readClaude(stores.roots.claudeProjects).size(), 1);
    // One more blank makes the same valid JSON a byte too long, and the whole file is skipped.
    stores.folder.write(QStringLiteral("home/.claude/projects/p/sessions-index.json"), QByteArray(bytes).insert(1, ' '));
    EXPECT_EQ(AgentSessionCatalog::readClaude(stores.roots.claudeProjects).size(), 0);

    const json summary = {{"info", {{"id", uuid(2).toStdString()}, {"cwd", stores.project.toStdString()}}}};
    QByteArray summaryBytes = QByteArray::fromStdString(summary.dump());
    // The same test at the smaller limit for summaries, 262,144 bytes.
    summaryBytes.insert(1, QByteArray(262144 - summaryBytes.size(), ' '));
    stores.folder.write(QStringLiteral("home/.grok/sessions/g/s/summary.json"), summaryBytes);
    EXPECT_EQ(AgentSessionCatalog::readGrok(stores.roots.grokSessions).size(), 1);
    stores.folder.write(QStringLiteral("home/.grok/sessions/g/s/summary.json"), QByteArray(summaryBytes).insert(1, ' '));
    EXPECT_EQ(AgentSessionCatalog::readGrok(stores.roots.grokSessions).size(), 0);

    // Oversized databases are never opened (sparse files of the size alone).
    const QString openCode = stores.openCodeDatabase("session_v2");
    execute(openCode, "INSERT INTO session_v2 VALUES (" + quoted(QStringLiteral("ses_a")) + ", " + quoted(stores.project) + ", 't', 1, NULL, NULL)");
    EXPECT_EQ(AgentSessionCatalog::readOpenCode(stores.roots.openCodeDatabase).size(), 1);
    // One byte above 512 MiB, that is 536,870,912 + 1.
    sparseFile(openCode, 536870913);
    EXPECT_EQ(AgentSessionCatalog::readOpenCode(stores.roots.openCodeDatabase).size(), 0);
    const QString antigravity = stores.antigravityDatabase();
    sparseFile(antigravity, 268435457);
    // Asking isReadableFile() directly shows that the limit is inclusive: a file of 268,435,457
    // bytes fails a limit one byte lower and passes a limit equal to its size.
    EXPECT_FALSE(AgentSessionCatalog::isReadableFile(stores.roots.antigravitySummaries, 268435456));
    EXPECT_TRUE(AgentSessionCatalog::isReadableFile(stores.roots.antigravitySummaries, 268435457));
    EXPECT_TRUE(AgentSessionCatalog::readAntigravity(stores.roots.antigravitySummaries).isEmpty());
}

TEST(AgentSessionCatalog, CodexDatabaseChoice)
{
    Stores stores;
    const QString codex = stores.folder.makeFolder(QStringLiteral("home/.codex"));
    // Gives the bare file name of the chosen database, or an empty string when there is none, so
    // each check reads as one comparison.
    auto chosen = [&] {
        const std::optional<QUrl> url = AgentSessionCatalog::codexDatabase(stores.roots.codexHome);
        return url ? QFileInfo(url->toLocalFile()).fileName() : QString();
    };
    EXPECT_EQ(chosen(), QString());
    // The numbers are compared as numbers. As text, state_9 would come after state_12.
    stores.codexDatabase(QStringLiteral("state_9.sqlite"));
    stores.codexDatabase(QStringLiteral("state_12.sqlite"));
    // None of these names may be taken: no digits, a letter after the digits, an extra suffix, a
    // sign, a number too large for 64 bits, and another extension. Most would beat 12 if their
    // number were read loosely.
    for (const char *name : {"state_.sqlite", "state_1a.sqlite", "state_99.sqlite.bak", "state_-5.sqlite",
                             "state_99999999999999999999.sqlite", "state_88.db"})
        stores.folder.write(QStringLiteral("home/.codex/") + QString::fromUtf8(name), "x");
    // The link has a higher number than the real databases and points to a good one, but links are
    // not considered.
    stores.folder.link(QStringLiteral("home/.codex/state_30.sqlite"), codex + QStringLiteral("/state_9.sqlite"));
    // One byte over the limit keeps state_20 out, so the choice falls back to 12.
    sparseFile(codex + QStringLiteral("/state_20.sqlite"), 536870913);
    EXPECT_EQ(chosen(), QStringLiteral("state_12.sqlite"));
    // At exactly 512 MiB it is eligible and wins. The file holds nothing but zeros, so the choice
    // rests on name and size, not on content.
    sparseFile(codex + QStringLiteral("/state_20.sqlite"), 536870912);
    EXPECT_EQ(chosen(), QStringLiteral("state_20.sqlite"));
}

TEST(AgentSessionCatalog, CodexRows)
{
    Stores stores;
    const QString database = stores.codexDatabase(QStringLiteral("state_3.sqlite"));
    const std::string app = quoted(stores.project);
    // The rest argument starts with the cwd value and must go on in the column order of the
    // INSERT, down to source.
    auto row = [&](int n, const std::string &rest) {
        execute(database, "INSERT INTO threads (id, cwd, title, name, updated_at, updated_at_ms, archived, thread_source, source) VALUES ("
                              + quoted(uuid(n)) + ", " + rest + ")");
    };
    // The title wins over the name, and the millisecond column alone is enough for the date.
    row(1, app + ", 'Title', 'Name', NULL, 1700000000000, NULL, NULL, 'cli'");
    // An empty title gives way to the name, and a zero in the millisecond column gives way to
    // updated_at. Archived 0 and a thread source of user do not exclude a row.
    row(2, app + ", '', 'Name', 1700000000, 0, 0, 'user', 'exec'");
    row(3, app + ", NULL, NULL, 10000000000, NULL, NULL, NULL, 'vscode'");
    // A title of blanks is not empty, so the name is not used, and cleaning then leaves nothing of
    // it. The time is one above the limit for seconds, so it is read as milliseconds although it
    // stands in updated_at.
    row(4, app + ", '   ', 'Name', 10000000001, NULL, NULL, NULL, 'cli'");
    row(5, app + ", 't', 'n', NULL, NULL, NULL, NULL, 'cli'");
    // From here on each row breaks a single rule: archived, started by a subagent, an unlisted
    // source, and a relative folder. The INSERT after them has a null id.
    row(6, app + ", 't', 'n', 1, 1, 1, NULL, 'cli'");
    row(7, app + ", 't', 'n', 1, 1, NULL, 'subagent', 'cli'");
    row(8, app + ", 't', 'n', 1, 1, NULL, NULL, 'web'");
    row(9, "'relative', 't', 'n', 1, 1, NULL, NULL, 'cli'");
    execute(database, "INSERT INTO threads (id, cwd, source) VALUES (NULL, " + app + ", 'cli')");
    const QList<AgentSessionRecord> records = AgentSessionCatalog::readCodex(stores.roots.codexHome);
    // The list is not in order of time: uuid(3) has the latest date and stands third. Ordering by
    // date is left to selectRecords(). The check is fatal because the records are indexed below.
    ASSERT_EQ(ids(records), (QStringList{uuid(1), uuid(2), uuid(3), uuid(4), uuid(5)}));
    EXPECT_EQ(records[0].title, QStringLiteral("Title"));
    EXPECT_EQ(records[0].updated, at(1'700'000'000));
    EXPECT_EQ(records[1].title, QStringLiteral("Name"));
    EXPECT_EQ(records[1].updated, at(1'700'000'000));
    EXPECT_EQ(records[2].title, QStringLiteral("Untitled session"));
    EXPECT_EQ(records[2].updated, at(10'000'000'000));
    EXPECT_EQ(records[3].title, QStringLiteral("Untitled session"));
    EXPECT_EQ(records[3].updated, QDateTime::fromMSecsSinceEpoch(10'000'000'001, QTimeZone::utc()));
    EXPECT_EQ(records[4].updated, distantPast());

    // A database without the table gives nothing.
    execute(database, "DROP TABLE threads");
    EXPECT_TRUE(AgentSessionCatalog::readCodex(stores.roots.codexHome).isEmpty());
}

TEST(AgentSessionCatalog, GrokSummaries)
{
    Stores stores;
    const std::string app = stores.project.toStdString();
    // Both dates are present, and last_active_at must win over updated_at.
    stores.grokSummary(QStringLiteral("g1"), QStringLiteral("a"),
                       {{"generated_title", "Grok one"}, {"last_active_at", "2024-03-05T14:30:15Z"}, {"updated_at", "2020-01-01T00:00:00Z"},
                        {"info", {{"id", uuid(1).toStdString()}, {"cwd", app}}}});
    stores.grokSummary(QStringLiteral("g1"), QStringLiteral("b"), {{"session_kind", "subagent"}, {"info", {{"id", uuid(2).toStdString()}, {"cwd", app}}}});
    // The kind is compared with its letter case, so this capitalized one is not taken for a
    // subagent and uuid(3) is kept.
    stores.grokSummary(QStringLiteral("g1"), QStringLiteral("c"), {{"session_kind", "Subagent"}, {"info", {{"id", uuid(3).toStdString()}, {"cwd", app}}}});
    stores.grokSummary(QStringLiteral("g1"), QStringLiteral("d"), {{"generated_title", "no info"}});
    // An id that is a number and not text drops this summary, but the others are still read.
    stores.grokSummary(QStringLiteral("g1"), QStringLiteral("e"), {{"info", {{"id", 5}, {"cwd", app}}}});
    // With no last_active_at the date comes from updated_at, here in the form with a blank, which
    // is read as UTC.
    stores.grokSummary(QStringLiteral("g2"), QStringLiteral("f"), {{"updated_at", "2024-03-05 14:30:15"}, {"info", {{"id", uuid(6).toStdString()}, {"cwd", app}}}});
    // A linked summary and a linked group are not read.
    const QString outside = stores.folder.write(QStringLiteral("outside/summary.json"),
                                                QByteArray::fromStdString(json{{"info", {{"id", uuid(7).toStdString()}, {"cwd", app}}}}.dump()));
    stores.folder.link(QStringLiteral("home/.grok/sessions/g2/linked/summary.json"), outside);
    stores.folder.link(QStringLiteral("home/.grok/sessions/g3"), stores.folder.path(QStringLiteral("outside")));
    QList<AgentSessionRecord> records = AgentSessionCatalog::readGrok(stores.roots.grokSessions);
    // Brings the records into a fixed order, since they are collected by walking folders.
    std::sort(records.begin(), records.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
    ASSERT_EQ(ids(records), (QStringList{uuid(1), uuid(3), uuid(6)}));
    EXPECT_EQ(records[0].title, QStringLiteral("Grok one"));
    EXPECT_EQ(records[0].updated, QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15), QTimeZone::utc()));
    EXPECT_EQ(records[2].updated, QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15), QTimeZone::utc()));
}

TEST(AgentSessionCatalog, GrokReadStopsAfterTwoThousandFiles)
{
    Stores stores;
    const std::string app = stores.project.toStdString();
    // 2500 summaries spread over five groups, 500 in each. No single group reaches the limit of
    // 2000, so the count has to run across groups.
    for (int i = 0; i < 2500; ++i) {
        stores.grokSummary(QStringLiteral("g%1").arg(i % 5), QStringLiteral("s%1").arg(i),
                           {{"info", {{"id", uuid(i).toStdString()}, {"cwd", app}}}});
    }
    EXPECT_EQ(AgentSessionCatalog::readGrok(stores.roots.grokSessions).size(), 2000);
    // sessions() also selects by folder and age, so the 2000 records that were read come down to
    // the usual 30.
    const auto sessions = AgentSessionCatalog::sessions(fileLocation(stores.project, true), stores.roots);
    ASSERT_EQ(sessions.count(TerminalAgent::grok), 1u);
    EXPECT_EQ(sessions.at(TerminalAgent::grok).size(), 30);
}

TEST(AgentSessionCatalog, OpenCodeTables)
{
    Stores stores;
    const QString database = stores.openCodeDatabase("session");
    const std::string app = quoted(stores.project);
    // ses_child is dropped for its parent. ses_gone has an empty parent, which counts as none, so
    // it is dropped for its archive time alone.
    execute(database, "INSERT INTO session VALUES ('ses_old', " + app + ", 'Old table', 1700000000000, NULL, NULL);"
                      "INSERT INTO session VALUES ('ses_child', " + app + ", 'c', 1, 'ses_old', NULL);"
                      "INSERT INTO session VALUES ('ses_gone', " + app + ", 'c', 1, '', 5)");
    EXPECT_EQ(ids(AgentSessionCatalog::readOpenCode(stores.roots.openCodeDatabase)), QStringList{QStringLiteral("ses_old")});
    // Once session_v2 exists it is read in place of session, not together with it, so ses_old
    // disappears although its table is still there.
    execute(database, "CREATE TABLE session_v2 (id TEXT, directory TEXT, title TEXT, time_updated INTEGER, parent_id TEXT, time_archived INTEGER);"
                      "INSERT INTO session_v2 VALUES ('ses_new', " + app + ", NULL, NULL, '', NULL)");
    const QList<AgentSessionRecord> records = AgentSessionCatalog::readOpenCode(stores.roots.openCodeDatabase);
    ASSERT_EQ(ids(records), QStringList{QStringLiteral("ses_new")});
    EXPECT_EQ(records[0].title, QStringLiteral("Untitled session"));
    EXPECT_EQ(records[0].updated, distantPast());
    // A table with a similar name is not picked up. With neither known table the result is empty.
    execute(database, "DROP TABLE session; DROP TABLE session_v2; CREATE TABLE sessions (id TEXT)");
    EXPECT_TRUE(AgentSessionCatalog::readOpenCode(stores.roots.openCodeDatabase).isEmpty());
}

TEST(AgentSessionCatalog, AntigravityWorkspaces)
{
    Stores stores;
    const QString database = stores.antigravityDatabase();
    const QString spaced = stores.folder.makeFolder(QStringLiteral("work/My App"));
    // Fully encoded, the blank in the folder name becomes %20, so the catalog has to decode the
    // URL to get back to the folder.
    const QString spacedURL = QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded);
    auto row = [&](int n, const QString &uris, const std::string &rest) {
        execute(database, "INSERT INTO conversation_summaries VALUES (" + quoted(uuid(n)) + ", 'Title', " + quoted(uris) + ", " + rest + ")");
    };
    row(1, QStringLiteral("[\"") + spacedURL + QStringLiteral("\"]"), "'2024-03-05T14:30:15Z', NULL, NULL");
    // The first entry decides. It is a web address, so the row is dropped although the second
    // entry is a good folder.
    row(2, QStringLiteral("[\"https://example.com/x\", \"") + stores.project + QStringLiteral("\"]"), "NULL, NULL, 0");
    // Blanks around the path are trimmed. The time is a bare number, which the date parser does
    // not accept, so the record stays but with distantPast(). An empty parent and depth 0 count as
    // a top-level conversation.
    row(3, QStringLiteral("[\" ") + stores.project + QStringLiteral(" \"]"), "1700000000, '', 0");
    // This and the following rows must all be left out: an empty list, an entry that is not text,
    // a path that is not a JSON list, a parent, a depth above 0, and a relative file URL.
    row(4, QStringLiteral("[]"), "NULL, NULL, NULL");
    row(5, QStringLiteral("[1]"), "NULL, NULL, NULL");
    row(6, stores.project, "NULL, NULL, NULL");
    row(7, QStringLiteral("[\"") + stores.project + QStringLiteral("\"]"), "NULL, 'parent', NULL");
    row(8, QStringLiteral("[\"") + stores.project + QStringLiteral("\"]"), "NULL, NULL, 1");
    row(9, QStringLiteral("[\"file:relative\"]"), "NULL, NULL, NULL");
    const QList<AgentSessionRecord> records = AgentSessionCatalog::readAntigravity(stores.roots.antigravitySummaries);
    ASSERT_EQ(ids(records), (QStringList{uuid(1), uuid(3)}));
    EXPECT_EQ(records[0].directory, fileLocation(spaced, true));
    EXPECT_EQ(records[0].updated, QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15), QTimeZone::utc()));
    EXPECT_EQ(records[1].directory, fileLocation(stores.project, true));
    EXPECT_EQ(records[1].updated, distantPast());
}

TEST(AgentSessionCatalog, AllFiveAgentsLeaveTheirStoresUntouched)
{
    Stores stores;
    const std::string app = stores.project.toStdString();
    const std::string appSQL = quoted(stores.project);
    const QString other = stores.folder.makeFolder(QStringLiteral("work/other"));
    const QString claude = stores.claudeIndex(QStringLiteral("p"), json::array({{{"sessionId", uuid(1).toStdString()}, {"projectPath", app}}}));
    const QString codex = stores.codexDatabase(QStringLiteral("state_1.sqlite"));
    execute(codex, "INSERT INTO threads (id, cwd, source) VALUES (" + quoted(uuid(2)) + ", " + appSQL + ", 'cli')");
    const QString grok = stores.grokSummary(QStringLiteral("g"), QStringLiteral("s"), {{"info", {{"id", uuid(3).toStdString()}, {"cwd", app}}}});
    const QString openCode = stores.openCodeDatabase("session_v2");
    // The journal mode is stored in the database, so later readers use it too. When execute()
    // closes this last connection, SQLite moves the log into the main file and removes it, so the
    // snapshot below sees all the data.
    execute(openCode, "PRAGMA journal_mode=WAL; INSERT INTO session_v2 VALUES ('ses_4', " + appSQL + ", 't', 1, NULL, NULL)");
    const QString antigravity = stores.antigravityDatabase();
    execute(antigravity, "INSERT INTO conversation_summaries VALUES (" + quoted(uuid(5)) + ", 't', " + quoted(QStringLiteral("[\"") + stores.project + QStringLiteral("\"]")) + ", NULL, NULL, NULL);"
                         "INSERT INTO conversation_summaries VALUES (" + quoted(uuid(6)) + ", 't', '[\"/nowhere\"]', NULL, NULL, NULL)");
    // A conversation in a folder next to the project. Like the one in /nowhere, it can be read but
    // must not be selected.
    execute(antigravity, "INSERT INTO conversation_summaries VALUES (" + quoted(uuid(7)) + ", 't', "
                             + quoted(QStringLiteral("[\"") + other + QStringLiteral("\"]")) + ", NULL, NULL, NULL)");

    const QString stores_[] = {claude, codex, grok, openCode, antigravity};
    std::vector<std::pair<QByteArray, QDateTime>> before;
    // Taken after the last write of the test and before the first read by the catalog, so any
    // difference later comes from reading.
    for (const QString &file : stores_) before.emplace_back(contents(file), QFileInfo(file).lastModified());

    // The doubled slash at the end of the folder must not prevent a match.
    const auto sessions = AgentSessionCatalog::sessions(fileLocation(stores.project + QLatin1Char('/'), true), stores.roots);
    ASSERT_EQ(sessions.size(), 5u);
    EXPECT_EQ(ids(sessions.at(TerminalAgent::claude)), QStringList{uuid(1)});
    EXPECT_EQ(ids(sessions.at(TerminalAgent::codex)), QStringList{uuid(2)});
    EXPECT_EQ(ids(sessions.at(TerminalAgent::grok)), QStringList{uuid(3)});
    EXPECT_EQ(ids(sessions.at(TerminalAgent::opencode)), QStringList{QStringLiteral("ses_4")});
    EXPECT_EQ(ids(sessions.at(TerminalAgent::agy)), QStringList{uuid(5)});
    // The parent folder of the project matches nothing, so selection does not reach into
    // subfolders. An agent without matching records gets no entry in the map, not an empty list.
    EXPECT_TRUE(AgentSessionCatalog::sessions(fileLocation(stores.folder.path(QStringLiteral("work")), true), stores.roots).empty());

    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(stores_[i].toStdString());
        EXPECT_EQ(contents(stores_[i]), before[i].first);
        // The time is compared as well, since a write that puts back the same bytes would pass the
        // check on contents.
        EXPECT_EQ(QFileInfo(stores_[i]).lastModified(), before[i].second);
    }
    // Read-only opens create nothing beside the rollback-journal stores.
    EXPECT_FALSE(exists(codex + QStringLiteral("-journal")));
    EXPECT_FALSE(exists(codex + QStringLiteral("-wal")));
    EXPECT_FALSE(exists(antigravity + QStringLiteral("-wal")));
    // A write-ahead store read this way gets what SQLite makes for any reader: an empty log and the
    // shared index beside it; its own bytes stay as they were (above).
    EXPECT_TRUE(exists(openCode + QStringLiteral("-wal")));
    EXPECT_EQ(contents(openCode + QStringLiteral("-wal")), QByteArray());
    EXPECT_TRUE(exists(openCode + QStringLiteral("-shm")));
}

TEST(AgentSessionCatalog, LockedStoreGivesNoRecordsAndNoError)
{
    Stores stores;
    const QString codex = stores.codexDatabase(QStringLiteral("state_1.sqlite"));
    execute(codex, "INSERT INTO threads (id, cwd, source) VALUES (" + quoted(uuid(1)) + ", " + quoted(stores.project) + ", 'cli')");
    // Shows that the store is readable to begin with, so the empty results below can be put down
    // to the lock.
    ASSERT_EQ(AgentSessionCatalog::readCodex(stores.roots.codexHome).size(), 1);
    {
        // A second process holds the lock, as a running agent might. With a rollback journal,
        // BEGIN EXCLUSIVE keeps other connections from reading too.
        Program holder(QStringLiteral(SQLITE_LOCK_HELPER_PATH), {codex, QStringLiteral("BEGIN EXCLUSIVE")}, stores.folder.path(),
                       plainEnvironment(stores.home));
        // Reading before this line appears would race with the lock being taken.
        ASSERT_TRUE(holder.waitForOutput("locked\n")) << holder.err().toStdString();
        EXPECT_TRUE(AgentSessionCatalog::readCodex(stores.roots.codexHome).isEmpty());
        EXPECT_TRUE(AgentSessionCatalog::sessions(fileLocation(stores.project, true), stores.roots).empty());
        // Ends the holder and with it the lock, which the last read below depends on.
        EXPECT_EQ(holder.finish(), 0);
    }
    // The same call works again once the lock is gone, so a failed read leaves nothing behind that
    // affects later ones.
    EXPECT_EQ(AgentSessionCatalog::readCodex(stores.roots.codexHome).size(), 1);
}
