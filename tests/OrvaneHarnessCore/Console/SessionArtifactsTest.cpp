/*
 * Checks how the evidence folder of a run is located, read and described: paths are built from a
 * storage root and a run identifier, files are read under a byte limit, metadata is turned into
 * summary text, and the transcript status is written and read back. Tests of pure text or path
 * rules build their own objects on roots that need not exist, while tests that touch the disk
 * share a fixture with a temporary folder. Refusals are compared by their exact message through
 * anyErrorText where the wording matters, and by exception type elsewhere.
 */
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"

#include "EvidenceTestSupport.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

// GoogleTest constructs this fixture anew for each test, so a session.json left by one test is not
// seen by the next.
class EvidenceFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test writes to a
        // path built from an invalid temporary folder.
        ASSERT_TRUE(root.isValid());
        // The member is default-constructed with the fixture and gets its root and run only here;
        // pathOf and urlOf depend on this assignment.
        artifacts = SessionArtifacts(folderURL(root.path()), QStringLiteral("RUN-1"));
        // Creates the whole chain of folders below the root, because the tests write straight into
        // the run's folder.
        ASSERT_TRUE(QDir().mkpath(artifacts.directoryPath()));
    }

    QString pathOf(const char *name) const { return artifacts.directoryPath() + QLatin1Char('/') + QLatin1String(name); }
    QUrl urlOf(const char *name) const { return fileLocation(pathOf(name)); }

    // Owns the folder on disk and removes it with its content when the fixture is destroyed.
    QTemporaryDir root;
    SessionArtifacts artifacts;
};

} // namespace

TEST(SessionArtifacts, RunIdentifierRules)
{
    struct Case {
        QString runID;
        bool valid;
    };
    // The rows fix the limits of the rule: 128 characters pass and 129 do not, hyphen and
    // underscore are accepted, and a dot is refused even inside a name, not only as "." or "..".
    // The accented letter shows that being a letter is not enough.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QString(128, QLatin1Char('a')), true},
        {QString(129, QLatin1Char('a')), false},
        {QStringLiteral("Run-2024_01-abc9"), true},
        {QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), true},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral("caf\u00e9"), false},
        {QStringLiteral("a\r\nb"), false},
    };
    // The root ends in a slash, and the expected path still has a single one before "sessions".
    const QUrl storageRoot = QUrl::fromLocalFile(QStringLiteral("/data/root/"));
    for (const Case &c : cases) {
        if (c.valid) {
            const SessionArtifacts located(storageRoot, c.runID);
            EXPECT_EQ(located.directoryPath(), QStringLiteral("/data/root/sessions/") + c.runID) << c.runID.toStdString();
            EXPECT_EQ(located.runID(), c.runID);
        } else {
            // The constructor itself refuses the identifier, so building a temporary is enough.
            // The message is the same for every invalid row and does not repeat the identifier.
            EXPECT_EQ(anyErrorText([&] { SessionArtifacts(storageRoot, c.runID); }), QStringLiteral("Invalid run identifier"))
                << c.runID.toStdString();
        }
    }
}

TEST(SessionArtifacts, NamesEveryFileOfTheFolder)
{
    // Nothing here creates /data/root; only the text of the paths is compared.
    const SessionArtifacts located(QUrl::fromLocalFile(QStringLiteral("/data/root/")), QStringLiteral("R"));
    EXPECT_EQ(filePath(located.transcriptURL()), QStringLiteral("/data/root/sessions/R/console.txt"));
    EXPECT_EQ(filePath(located.transcriptStatusURL()), QStringLiteral("/data/root/sessions/R/console-status.json"));
    EXPECT_EQ(filePath(located.metadataURL()), QStringLiteral("/data/root/sessions/R/session.json"));
    EXPECT_EQ(filePath(located.eventsURL()), QStringLiteral("/data/root/sessions/R/events.jsonl"));
    EXPECT_EQ(filePath(located.protocolURL()), QStringLiteral("/data/root/sessions/R/dap.jsonl"));
    EXPECT_EQ(filePath(located.streamsURL()), QStringLiteral("/data/root/sessions/R/streams"));
    EXPECT_EQ(filePath(located.stopsURL()), QStringLiteral("/data/root/sessions/R/stops"));
}

TEST_F(EvidenceFolder, BoundedReadAcceptsTheLimitAndRefusesOneByteMore)
{
    // The limit is inclusive: 10 bytes pass with a limit of 10, while a limit of 9 gives an error
    // instead of the first 9 bytes. The message carries the file's name without its folder.
    writeAll(pathOf("session.json"), QByteArray(10, 'x'));
    EXPECT_EQ(SessionArtifacts::read(urlOf("session.json"), 10), QByteArray(10, 'x'));
    EXPECT_EQ(anyErrorText([&] { SessionArtifacts::read(urlOf("session.json"), 9); }),
              QStringLiteral("session.json exceeds its 9-byte read limit"));
    // An empty file is a successful read of nothing, not a failure.
    writeAll(pathOf("empty.json"), {});
    EXPECT_EQ(SessionArtifacts::read(urlOf("empty.json"), 10), QByteArray());
}

TEST_F(EvidenceFolder, SymbolicLinkIsRefusedAndFolderIsNotRegular)
{
    // The link's target is a readable regular file well under the limit, so the refusal below can
    // only come from the link.
    writeAll(pathOf("real.json"), "{}");
    ASSERT_EQ(::symlink(QFile::encodeName(pathOf("real.json")).constData(), QFile::encodeName(pathOf("session.json")).constData()), 0);
    EXPECT_THROW(SessionArtifacts::read(urlOf("session.json"), 100), platform::FileError);
    EXPECT_FALSE(SessionArtifacts::isRegularFile(urlOf("session.json")));
    EXPECT_TRUE(SessionArtifacts::isRegularFile(urlOf("real.json")));

    // Opening a folder read-only can succeed on POSIX systems, so the file's type has to be
    // checked and not just the result of the open.
    ASSERT_TRUE(QDir().mkpath(pathOf("folder.json")));
    EXPECT_EQ(anyErrorText([&] { SessionArtifacts::read(urlOf("folder.json"), 100); }), QStringLiteral("folder.json is not a regular evidence file"));
    EXPECT_FALSE(SessionArtifacts::isRegularFile(urlOf("folder.json")));
    // A missing file answers false, without an exception.
    EXPECT_FALSE(SessionArtifacts::isRegularFile(urlOf("missing.json")));
}

TEST_F(EvidenceFolder, NamedPipeReturnsAtOnce)
{
    // Nobody ever opens the pipe for writing: a blocking open would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pathOf("session.json")).constData(), 0600), 0);
    // The pipe gets the same message as a folder, so the type decides and not the lack of data.
    EXPECT_EQ(anyErrorText([&] { SessionArtifacts::read(urlOf("session.json"), 100); }), QStringLiteral("session.json is not a regular evidence file"));
    // readSummary passes the read error on unchanged, so it is covered by the same protection
    // against waiting.
    EXPECT_EQ(anyErrorText([&] { artifacts.readSummary(); }), QStringLiteral("session.json is not a regular evidence file"));
    EXPECT_FALSE(SessionArtifacts::isRegularFile(urlOf("session.json")));
}

TEST(SessionArtifacts, JsonQuotingEscapesWhatJsonRequires)
{
    EXPECT_EQ(SessionArtifacts::jsonQuoted(QStringLiteral("plain")), QStringLiteral("\"plain\""));
    // JSON allows a slash to be escaped but does not require it; paths stay readable this way.
    EXPECT_EQ(SessionArtifacts::jsonQuoted(QStringLiteral("a/b")), QStringLiteral("\"a/b\""));
    EXPECT_EQ(SessionArtifacts::jsonQuoted(QStringLiteral("say \"hi\"\\\n\t\x1b")), QStringLiteral("\"say \\\"hi\\\"\\\\\\n\\t\\u001b\""));
    EXPECT_EQ(SessionArtifacts::jsonQuoted(QStringLiteral("caf\u00e9")), QStringLiteral("\"caf\u00e9\""));
    // A lone surrogate is not valid Unicode text, and the byte 0xFF cannot occur in UTF-8. Both
    // give a quoted placeholder, so the caller still gets a valid JSON string and no exception.
    EXPECT_EQ(SessionArtifacts::jsonQuoted(QString(QChar(0xD800))), QStringLiteral("\"unavailable\""));
    EXPECT_EQ(SessionArtifacts::jsonQuoted(std::string("\xFF")), QStringLiteral("\"unavailable\""));
}

TEST(SessionArtifacts, OutcomeLinesReadTheKeysRunsWrite)
{
    struct Case {
        const char *name;
        json metadata;
        QString expected;
    };
    // Expected lines follow an order set by outcomeLines, not by the JSON: nlohmann's default
    // object sorts its keys, which puts bundleID before outcome, yet the outcome is printed first.
    // Values of an unexpected type drop their line: the text "3" is not converted to an exit code,
    // and one number among the clean-up errors discards the whole list, "one" included.
    const Case cases[] = {
        {"none of its keys", json::object(), QString()},
        {"keys runs write",
         {{"outcome", "exited"}, {"bundleID", "dev.example.App"}, {"version", "1.2"}, {"build", "42"}, {"exitCode", 3}},
         QStringLiteral("Outcome: \"exited\"\nBundle identifier: \"dev.example.App\"\nVersion: \"1.2\"\nBuild number: \"42\"\nExit code: 3\n")},
        {"older key names",
         {{"bundleIdentifier", "dev.example.Old"}, {"buildNumber", "7"}},
         QStringLiteral("Bundle identifier: \"dev.example.Old\"\nBuild number: \"7\"\n")},
        {"the keys runs write win",
         {{"bundleID", "new"}, {"bundleIdentifier", "old"}, {"build", "2"}, {"buildNumber", "1"}},
         QStringLiteral("Bundle identifier: \"new\"\nBuild number: \"2\"\n")},
        {"same error and last message",
         {{"error", "Boom"}, {"lastMessage", "Boom"}},
         QStringLiteral("Failure: \"Boom\"\n")},
        {"last message alone", {{"lastMessage", "Stopped"}}, QStringLiteral("Last message: \"Stopped\"\n")},
        {"clean-up",
         {{"cleanupVerified", false}, {"cleanupErrors", {"one", "two"}}},
         QStringLiteral("Cleanup verified: false\nCleanup issue: \"one\"\nCleanup issue: \"two\"\n")},
        {"clean-up errors of another shape", {{"cleanupErrors", {"one", 2}}}, QString()},
        {"exit code that is not an integer", {{"exitCode", "3"}}, QString()},
    };
    for (const Case &c : cases) EXPECT_EQ(SessionArtifacts::outcomeLines(c.metadata), c.expected) << c.name;
}

TEST(SessionArtifacts, SummaryOfEmptyMetadataIsSevenLines)
{
    const SessionArtifacts located(QUrl::fromLocalFile(QStringLiteral("/d/")), QStringLiteral("R1"));
    // The run and the six locations are printed whatever the metadata holds; lines without a value
    // are left out, not printed empty.
    EXPECT_EQ(located.summary(json::object()),
              QStringLiteral("Run: \"R1\"\n"
                             "Console: \"/d/sessions/R1/console.txt\"\n"
                             "Metadata: \"/d/sessions/R1/session.json\"\n"
                             "Events: \"/d/sessions/R1/events.jsonl\"\n"
                             "Debugger protocol: \"/d/sessions/R1/dap.jsonl\"\n"
                             "Raw streams: \"/d/sessions/R1/streams\"\n"
                             "Captured stops: \"/d/sessions/R1/stops\"\n"));
}

TEST(SessionArtifacts, SummaryListsTheRunAndItsOutcome)
{
    const SessionArtifacts located(QUrl::fromLocalFile(QStringLiteral("/d/")), QStringLiteral("R1"));
    // The newline in the scheme must come out escaped, or one value could spread over two lines of
    // the summary. The status key is present, but the expected text has no line for it.
    const json metadata = {{"container", "/p/App.xcodeproj"}, {"targetName", "App"}, {"scheme", "App\nScheme"},
                           {"status", 7},                     {"createdAt", "2025-01-02T03:04:05Z"}, {"outcome", "failed"},
                           {"bundleID", "dev.example.App"}};
    EXPECT_EQ(located.summary(metadata),
              QStringLiteral("Run: \"R1\"\n"
                             "Project: \"/p/App.xcodeproj\"\n"
                             "Target: \"App\"\n"
                             "Scheme: \"App\\nScheme\"\n"
                             "Started: \"2025-01-02T03:04:05Z\"\n"
                             "Outcome: \"failed\"\n"
                             "Bundle identifier: \"dev.example.App\"\n"
                             "Console: \"/d/sessions/R1/console.txt\"\n"
                             "Metadata: \"/d/sessions/R1/session.json\"\n"
                             "Events: \"/d/sessions/R1/events.jsonl\"\n"
                             "Debugger protocol: \"/d/sessions/R1/dap.jsonl\"\n"
                             "Raw streams: \"/d/sessions/R1/streams\"\n"
                             "Captured stops: \"/d/sessions/R1/stops\"\n"));
}

TEST_F(EvidenceFolder, ReadSummaryRequiresAnObject)
{
    // An empty file reaches the parser, whose own exception type comes through.
    writeAll(pathOf("session.json"), {});
    EXPECT_THROW(artifacts.readSummary(), nlohmann::json::parse_error);
    // Valid JSON with the wrong top-level type gets the dedicated message.
    writeAll(pathOf("session.json"), "[1]");
    EXPECT_EQ(anyErrorText([&] { artifacts.readSummary(); }), QStringLiteral("Run metadata is not a JSON object"));
    // For a bare number the test fixes only that the text differs from the array's message, not
    // what it is.
    writeAll(pathOf("session.json"), "5");
    EXPECT_NE(anyErrorText([&] { artifacts.readSummary(); }), QStringLiteral("Run metadata is not a JSON object"));
    writeAll(pathOf("session.json"), R"({"scheme":"S"})");
    EXPECT_TRUE(artifacts.readSummary().contains(QStringLiteral("Scheme: \"S\"\n")));
}

TEST_F(EvidenceFolder, TranscriptStatusRoundTripsWithSortedKeys)
{
    // Before the first write there is no file, which reads as no status and not as an error.
    EXPECT_EQ(artifacts.readTranscriptStatus(), std::nullopt);
    ConsoleTranscriptStatus status = ConsoleTranscriptStatus::make(ConsoleTranscriptState::incomplete, true, {QStringLiteral("one")});
    // Sets both optional fields, so the round trip and the key order below cover them too.
    status.eventCount = 3;
    status.journalBytes = 120;
    artifacts.writeTranscriptStatus(status);
    EXPECT_EQ(artifacts.readTranscriptStatus(), status);

    const QByteArray text = readAll(pathOf("console-status.json"));
    // indexOf returns -1 for a missing key, which is not greater than any earlier position, so the
    // loop catches missing keys as well as misplaced ones. Starting at -1 lets the first key sit
    // at any offset.
    qsizetype previous = -1;
    for (const char *key : {"\"eventCount\"", "\"formatVersion\"", "\"issues\"", "\"journalBytes\"", "\"reconstructed\"", "\"state\""}) {
        const qsizetype at = text.indexOf(key);
        EXPECT_GT(at, previous) << key;
        previous = at;
    }

    // Absent optionals are left out.
    artifacts.writeTranscriptStatus(ConsoleTranscriptStatus::make(ConsoleTranscriptState::capturing, false));
    // This second write replaces the first: the event count of 3 must be gone from the file, and
    // not be kept as null.
    const QByteArray capturing = readAll(pathOf("console-status.json"));
    EXPECT_FALSE(capturing.contains("eventCount"));
    EXPECT_FALSE(capturing.contains("journalBytes"));
    EXPECT_FALSE(capturing.contains("null"));
}

TEST_F(EvidenceFolder, TranscriptStatusReadingFailures)
{
    // The other fields are valid, so only the version can cause the refusal.
    writeAll(pathOf("console-status.json"), R"({"formatVersion":2,"state":"complete","reconstructed":false,"issues":[]})");
    EXPECT_EQ(anyErrorText([&] { artifacts.readTranscriptStatus(); }), QStringLiteral("Unsupported transcript status format"));
    // Here the version is right but the state is not a known one; the next text leaves out the
    // required "reconstructed".
    writeAll(pathOf("console-status.json"), R"({"formatVersion":1,"state":"finished","reconstructed":false,"issues":[]})");
    EXPECT_THROW(artifacts.readTranscriptStatus(), platform::UserError);
    writeAll(pathOf("console-status.json"), R"({"formatVersion":1,"state":"complete","issues":[]})");
    EXPECT_THROW(artifacts.readTranscriptStatus(), platform::UserError);
    // Unknown extra keys are ignored, and the rest is read as usual.
    writeAll(pathOf("console-status.json"), R"({"formatVersion":1,"state":"complete","reconstructed":false,"issues":[],"extra":1})");
    EXPECT_EQ(artifacts.readTranscriptStatus(), ConsoleTranscriptStatus::make(ConsoleTranscriptState::complete, false));
    // One byte above the limit. Blank text is not valid JSON either, so getting the size message
    // shows that the limit is checked before parsing.
    writeAll(pathOf("console-status.json"), QByteArray(65'537, ' '));
    EXPECT_EQ(anyErrorText([&] { artifacts.readTranscriptStatus(); }), QStringLiteral("console-status.json exceeds its 65536-byte read limit"));
}
