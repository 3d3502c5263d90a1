/*
 * Sets up run folders by hand and checks which log RunLogArtifact::load chooses for them.
 * Depending on the files and the metadata, it returns the transcript that is there, rebuilds one
 * from the event journal, or falls back to the journal with issues that say why. The tests look at
 * the returned value and also at the folder afterwards, because a load must leave no partial files
 * and must not replace a transcript that already exists. Tests that change the metadata work on
 * copies of one finished run.
 */
#include "OrvaneHarnessCore/Console/RunLogArtifact.h"

#include "OrvaneHarnessCore/Console/FileTranscriptOutput.h"
#include "OrvaneHarnessCore/Console/JournalFormat.h"
#include "EvidenceTestSupport.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

// Describes a run that qualifies for reconstruction: it has ended, it has a finish time, and its
// event count matches the two records of twoEvents().
const json finishedMetadata = {{"status", "exited"}, {"finishedAt", "2025-01-02T03:05:00Z"}, {"eventCount", 2}, {"scheme", "App"}};

class SavedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        artifacts = SessionArtifacts(folderURL(root.path()), QStringLiteral("RUN-7"));
        ASSERT_TRUE(QDir().mkpath(artifacts.directoryPath()));
    }

    QString pathOf(const char *name) const { return artifacts.directoryPath() + QLatin1Char('/') + QLatin1String(name); }
    void writeMetadata(const json &metadata) { writeAll(pathOf("session.json"), QByteArray::fromStdString(metadata.dump())); }
    void writeJournal(const QByteArray &bytes) { writeAll(pathOf("events.jsonl"), bytes); }
    // Sequence numbers start at 1 without a gap, as the replay stops at the first record that
    // breaks the order.
    static QByteArray twoEvents() { return journalLine(1, "build.stdout", "one\n") + journalLine(2, "device.stdout", "two\n"); }

    QTemporaryDir root;
    SessionArtifacts artifacts;
};

// The file output, which once appends a record to the journal as the first event is written.
class GrowingJournalOutput : public TranscriptOutput {
public:
    GrowingJournalOutput(const QUrl &file, QString journal) : m_file(file), m_journal(std::move(journal)) {}
    void write(const QByteArray &bytes) override
    {
        // The header lines come before the first event, so waiting for "[event " places the change
        // after the replay has begun. The flag limits it to one record.
        if (!m_grown && bytes.startsWith("[event ")) {
            m_grown = true;
            QFile journal(m_journal);
            // The added record is valid and next in sequence, so the growth of the journal is the
            // only thing the load can object to.
            if (journal.open(QIODevice::Append)) journal.write(journalLine(3, "device.stdout", "late\n"));
        }
        m_file.write(bytes);
    }
    void synchronize() override { m_file.synchronize(); }

private:
    FileTranscriptOutput m_file;
    QString m_journal;
    bool m_grown = false;
};

} // namespace

TEST_F(SavedRun, FinishedRunWithOnlyMetadataAndJournalIsReconstructed)
{
    writeMetadata(finishedMetadata);
    writeJournal(twoEvents());
    const RunLogArtifact log = RunLogArtifact::load(artifacts, std::nullopt);

    ConsoleTranscriptStatus expected = ConsoleTranscriptStatus::make(ConsoleTranscriptState::complete, true);
    expected.eventCount = 2;
    // Records how much of the journal the transcript covers, here the whole file.
    expected.journalBytes = std::uint64_t(twoEvents().size());
    EXPECT_EQ(log, (RunLogArtifact{artifacts.transcriptURL(), RunLogKind::consoleTranscript, expected, {}}));
    EXPECT_EQ(artifacts.readTranscriptStatus(), expected);

    const QString transcript = QString::fromUtf8(readAll(pathOf("console.txt")));
    EXPECT_TRUE(transcript.startsWith(QStringLiteral("Orvane console transcript · format 1\nRun: \"RUN-7\"\nScheme: \"App\"\n")));
    // A rebuilt transcript says so in its heading, and events follow directly after it.
    EXPECT_TRUE(transcript.contains(QStringLiteral("remain authoritative.\nThis transcript was reconstructed from saved events.\n\n[event 1 | ")));
    EXPECT_TRUE(transcript.contains(QStringLiteral("[event 2 | \"2025-01-02T03:04:05Z\" | source \"device.stdout\" | start | ends]\ntwo\n")));
    EXPECT_TRUE(transcript.endsWith(QStringLiteral("\n[End of transcript | complete | 2 events]\nRecorded run status: \"exited\"\n"
                                                   "Finished: \"2025-01-02T03:05:00Z\"\n")));
    // The journal holds only events, so the status changes seen during a live run do not appear in
    // a rebuilt transcript.
    EXPECT_FALSE(transcript.contains(QStringLiteral("run update")));
    // The exact list also proves that no temporary file is left behind.
    EXPECT_EQ(entries(artifacts.directoryPath()), (QStringList{QStringLiteral("console-status.json"), QStringLiteral("console.txt"),
                                                               QStringLiteral("events.jsonl"), QStringLiteral("session.json")}));

    // Later loads take the published transcript.
    EXPECT_EQ(RunLogArtifact::load(artifacts, std::nullopt), log);
}

TEST_F(SavedRun, TwoConcurrentLoadsPublishOneFile)
{
    writeMetadata(finishedMetadata);
    QByteArray journal;
    // Texts of 20,000 characters give each replay more to write, which makes it likelier that the
    // two loads overlap.
    for (int i = 1; i <= 2; ++i) journal += journalLine(i, "device.stdout", std::string(20'000, char('a' + i)) + "\n");
    writeJournal(journal);

    // Holds each thread until both have arrived, so that neither load gets a head start.
    std::latch start(2);
    std::optional<RunLogArtifact> answers[2];
    std::thread loaders[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own slot and both are joined before the slots are read, so the answers need no
        // lock.
        loaders[i] = std::thread([&, i] {
            start.arrive_and_wait();
            answers[i] = RunLogArtifact::load(artifacts, std::nullopt);
        });
    }
    for (std::thread &loader : loaders) loader.join();

    const ConsoleTranscriptStatus published = *artifacts.readTranscriptStatus();
    EXPECT_TRUE(published.reconstructed);
    EXPECT_EQ(published.state, ConsoleTranscriptState::complete);
    // The answer of a loader that finds, when it comes to publish, that the other one was faster.
    // It still points to the transcript but does not vouch for its content.
    const ConsoleTranscriptStatus lost = ConsoleTranscriptStatus::make(ConsoleTranscriptState::existing, false,
                                                                       {QStringLiteral("Another writer published the transcript. It was not replaced.")});
    for (const auto &answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, RunLogKind::consoleTranscript);
        EXPECT_EQ(answer->url, artifacts.transcriptURL());
        // Which thread wins is open, and there may be no loser at all: a loader that starts
        // looking after the other has published simply reads the finished status.
        EXPECT_TRUE(answer->transcriptStatus == published || answer->transcriptStatus == lost);
    }
    // The losing loader must also remove its own unfinished copy.
    EXPECT_EQ(entries(artifacts.directoryPath()), (QStringList{QStringLiteral("console-status.json"), QStringLiteral("console.txt"),
                                                               QStringLiteral("events.jsonl"), QStringLiteral("session.json")}));
    EXPECT_TRUE(readAll(pathOf("console.txt")).endsWith("[End of transcript | complete | 2 events]\nRecorded run status: \"exited\"\n"
                                                        "Finished: \"2025-01-02T03:05:00Z\"\n"));
}

TEST_F(SavedRun, JournalThatGrowsDuringReplayPublishesNothing)
{
    writeMetadata(finishedMetadata);
    writeJournal(twoEvents());
    const QString journal = pathOf("events.jsonl");
    // Passes an output factory that grows the journal in the middle of the replay. The file name
    // comes from the load itself, so the factory does not need to know where the copy is built.
    const RunLogArtifact log = RunLogArtifact::load(artifacts, std::nullopt, platform::Cancellation(),
                                                    [journal](const QUrl &file) { return std::make_unique<GrowingJournalOutput>(file, journal); });
    // The load does not fail as a whole. It answers with the journal, no transcript status, and
    // the reason as an issue.
    EXPECT_EQ(log, (RunLogArtifact{artifacts.eventsURL(), RunLogKind::eventJournal, std::nullopt,
                                   {QStringLiteral("Cannot reconstruct console.txt: The event journal changed during reconstruction. "
                                                   "No transcript was published")}}));
    // Neither a transcript nor a status file may appear, since either would make later loads
    // believe that the reconstruction had succeeded.
    EXPECT_EQ(entries(artifacts.directoryPath()), (QStringList{QStringLiteral("events.jsonl"), QStringLiteral("session.json")}));
}

TEST_F(SavedRun, ChoosingTheLog)
{
    const ConsoleTranscriptStatus capturing = ConsoleTranscriptStatus::make(ConsoleTranscriptState::capturing, false);
    struct Case {
        const char *name;
        bool transcript;
        bool journal;
        std::optional<json> metadata;
        // Written to the run folder before the load, as an earlier process would have left it.
        std::optional<ConsoleTranscriptStatus> savedStatus;
        // Handed to the load directly, standing for a writer that is still active. It explains why
        // a capturing transcript raises no issue in the first case but does in the second, where
        // only the saved status says so.
        std::optional<ConsoleTranscriptStatus> liveStatus;
        RunLogKind kind;
        std::optional<ConsoleTranscriptStatus> status;
        QStringList issues;
    };
    // A transcript error in the metadata outranks the saved status: the folder says "capturing",
    // but the result is a failed status and the journal as the log.
    const ConsoleTranscriptStatus failedFromMetadata =
        ConsoleTranscriptStatus::make(ConsoleTranscriptState::failed, false, {QStringLiteral("Cannot write console.txt: disk full")});
    const ConsoleTranscriptStatus existing =
        ConsoleTranscriptStatus::make(ConsoleTranscriptState::existing, false, {QStringLiteral("This existing transcript has no completion information.")});
    // The last two cases show that reconstruction needs both signs of an end. One run has a finish
    // time but is still "running"; the other has "exited" but no finish time. Each keeps its
    // journal as the log.
    const Case cases[] = {
        {"live capturing run", true, true, json{{"status", "running"}}, std::nullopt, capturing, RunLogKind::consoleTranscript, capturing, {}},
        {"saved run stopped while capturing", true, true, json{{"status", "running"}}, capturing, std::nullopt, RunLogKind::consoleTranscript,
         capturing, {QStringLiteral("This transcript has no recorded end. Its current capture state is unknown.")}},
        {"transcript without status", true, true, finishedMetadata, std::nullopt, std::nullopt, RunLogKind::consoleTranscript, existing,
         existing.issues},
        {"transcript error in the metadata", true, true, json{{"transcriptError", "Cannot write console.txt: disk full"}}, capturing,
         std::nullopt, RunLogKind::eventJournal, failedFromMetadata, failedFromMetadata.issues},
        {"status but the transcript was deleted", false, true, finishedMetadata, capturing, std::nullopt, RunLogKind::eventJournal, capturing,
         {QStringLiteral("The recorded console.txt is unavailable. It was not replaced.")}},
        {"unfinished older run", false, true, json{{"status", "running"}, {"finishedAt", "x"}}, std::nullopt, std::nullopt,
         RunLogKind::eventJournal, std::nullopt, {QStringLiteral("This older run has no recorded end. Its event journal is the log path.")}},
        {"no finish time", false, true, json{{"status", "exited"}}, std::nullopt, std::nullopt, RunLogKind::eventJournal, std::nullopt,
         {QStringLiteral("This older run has no recorded end. Its event journal is the log path.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is rebuilt for each case so that files from the previous one cannot influence
        // the choice.
        QDir(artifacts.directoryPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(artifacts.directoryPath()));
        if (c.transcript) writeAll(pathOf("console.txt"), "transcript\n");
        if (c.journal) writeJournal(twoEvents());
        if (c.metadata) writeMetadata(*c.metadata);
        if (c.savedStatus) artifacts.writeTranscriptStatus(*c.savedStatus);
        const RunLogArtifact log = RunLogArtifact::load(artifacts, c.liveStatus);
        EXPECT_EQ(log.kind, c.kind);
        EXPECT_EQ(log.url, c.kind == RunLogKind::consoleTranscript ? artifacts.transcriptURL() : artifacts.eventsURL());
        EXPECT_EQ(log.transcriptStatus, c.status);
        EXPECT_EQ(log.issues, c.issues);
        // Loading must not alter the transcript or create one in these cases. An absent file reads
        // as empty bytes, so one comparison covers both.
        EXPECT_EQ(readAll(pathOf("console.txt")), c.transcript ? QByteArray("transcript\n") : QByteArray());
    }
}

TEST_F(SavedRun, NeitherFileNamesTheRun)
{
    writeMetadata(finishedMetadata);
    // Metadata alone offers nothing to show, so this is an error rather than an issue, and the
    // message names the run.
    EXPECT_EQ(anyErrorText([&] { RunLogArtifact::load(artifacts, std::nullopt); }),
              QStringLiteral("Neither a usable console transcript nor an event journal is available for run RUN-7"));
}

TEST_F(SavedRun, MissingMetadataIsAnIssue)
{
    writeJournal(twoEvents());
    const RunLogArtifact log = RunLogArtifact::load(artifacts, std::nullopt);
    EXPECT_EQ(log.kind, RunLogKind::eventJournal);
    ASSERT_EQ(log.issues.size(), 2);
    // Only the prefix is compared, because the rest depends on the reason given for the failed
    // read. The journal is still returned, as missing context does not make it unusable.
    EXPECT_TRUE(log.issues[0].startsWith(QStringLiteral("Cannot read run context: "))) << log.issues[0].toStdString();
}

TEST_F(SavedRun, CancelledLoadThrows)
{
    writeMetadata(finishedMetadata);
    writeJournal(twoEvents());
    platform::Cancellation cancellation;
    // Cancelled before the load begins. The load must throw instead of falling back to the
    // journal, which would look like a proper answer.
    cancellation.cancel();
    EXPECT_EQ(anyErrorText([&] { RunLogArtifact::load(artifacts, std::nullopt, cancellation); }), QStringLiteral("Operation cancelled"));
    EXPECT_FALSE(QFile::exists(pathOf("console.txt")));
}

TEST_F(SavedRun, ReplayCases)
{
    struct Case {
        const char *name;
        QByteArray journal;
        json metadata;
        // Counts only the bytes of accepted records, so it is less than the file size when the
        // replay stops early.
        qint64 journalBytes;
        std::int64_t events;
        QStringList issues;
    };
    const QByteArray first = journalLine(1, "s", "a\n");
    const QByteArray second = journalLine(2, "s", "b\n");
    // Jumps from 2 to 4, so the replay must stop before this record.
    const QByteArray gap = journalLine(4, "s", "d\n");
    json noCount = finishedMetadata;
    noCount.erase("eventCount");
    json zero = finishedMetadata;
    zero["eventCount"] = 0;
    json captured = finishedMetadata;
    captured["captureError"] = "disk full";
    // Records one and two take 95 bytes each, so the gap is reported at byte 190. Two events were
    // accepted there, matching the recorded count, and no second issue follows. Cutting off the
    // last line feed drops record two, which leaves 95 bytes and one event against a recorded 2,
    // hence the extra count issue.
    const Case cases[] = {
        {"missing sequence", first + second + gap, finishedMetadata, first.size() + second.size(), 2,
         {QStringLiteral("Cannot read event at byte %1: Missing or repeated sequence, or invalid source. Later output is not included.")
              .arg(first.size() + second.size())}},
        {"last line without its line feed", first + second.chopped(1), finishedMetadata, first.size(), 1,
         {QStringLiteral("The final event record is unfinished and was not included."),
          QStringLiteral("The run records 2 events; this transcript includes 1.")}},
        {"empty journal", QByteArray(), zero, 0, 0, {}},
        {"no event count", first + second, noCount, first.size() + second.size(), 2,
         {QStringLiteral("No final event count was recorded; completeness cannot be verified.")}},
        {"empty stream name", first + journalLine(2, "", "b\n"), finishedMetadata, first.size(), 1,
         {QStringLiteral("Cannot read event at byte %1: Missing or repeated sequence, or invalid source. Later output is not included.").arg(first.size()),
          QStringLiteral("The run records 2 events; this transcript includes 1.")}},
        {"capture failure", first + second, captured, first.size() + second.size(), 2, {QStringLiteral("Authoritative capture reported: disk full")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(artifacts.directoryPath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(artifacts.directoryPath()));
        writeMetadata(c.metadata);
        writeJournal(c.journal);
        // Problems in the journal do not prevent publication: the usable part still becomes a
        // transcript, with its shortcomings listed.
        const RunLogArtifact log = RunLogArtifact::load(artifacts, std::nullopt);
        ASSERT_EQ(log.kind, RunLogKind::consoleTranscript);
        ASSERT_TRUE(log.transcriptStatus);
        EXPECT_EQ(log.transcriptStatus->journalBytes, std::uint64_t(c.journalBytes));
        EXPECT_EQ(log.transcriptStatus->eventCount, c.events);
        EXPECT_EQ(log.transcriptStatus->issues, c.issues);
        EXPECT_EQ(log.issues, c.issues);
        // A single issue is enough to make the transcript incomplete, including one that concerns
        // only the missing event count. The end line in the file must say the same.
        EXPECT_EQ(log.transcriptStatus->state, c.issues.isEmpty() ? ConsoleTranscriptState::complete : ConsoleTranscriptState::incomplete);
        const QByteArray transcript = readAll(pathOf("console.txt"));
        EXPECT_TRUE(transcript.contains("[End of transcript | " + QByteArray(c.issues.isEmpty() ? "complete" : "incomplete") + " | " +
                                        QByteArray::number(c.events) + " events]"));
    }
}

// The reconstruction takes a record exactly as the console index does: up to the shared limit with
// its line feed.
TEST_F(SavedRun, RecordSizeLimitIsTheIndexLimit)
{
    const QByteArray empty = journalLine(1, "s", "");
    // An empty text gives the fixed size of a record, 92 bytes here. Each 'x' adds exactly one
    // byte to the JSON, so 8,388,516 of them fill the limit with the line feed included.
    const qsizetype padding = qsizetype(JournalFormat::lineLimit) - empty.size();
    const QByteArray fitting = journalLine(1, "s", std::string(size_t(padding), 'x'));
    ASSERT_EQ(fitting.size(), JournalFormat::lineLimit);
    const QByteArray overlong = journalLine(1, "s", std::string(size_t(padding + 1), 'x'));
    json one = finishedMetadata;
    // The count is set to match the single record, so that the fitting case ends with no issue at
    // all.
    one["eventCount"] = 1;
    writeMetadata(one);

    writeJournal(fitting);
    RunLogArtifact log = RunLogArtifact::load(artifacts, std::nullopt);
    ASSERT_TRUE(log.transcriptStatus);
    EXPECT_EQ(log.transcriptStatus->eventCount, 1);
    EXPECT_TRUE(log.issues.isEmpty()) << log.issues.join(QLatin1Char('|')).toStdString();

    // Both published files have to go, or the second load would return the first transcript
    // without looking at the new journal.
    QFile::remove(pathOf("console.txt"));
    QFile::remove(pathOf("console-status.json"));
    writeJournal(overlong);
    log = RunLogArtifact::load(artifacts, std::nullopt);
    ASSERT_TRUE(log.transcriptStatus);
    EXPECT_EQ(log.transcriptStatus->eventCount, 0);
    // The oversized record is the first one, so the replay stops at byte 0 with nothing included,
    // and the recorded count of 1 adds the second issue.
    EXPECT_EQ(log.issues, (QStringList{QStringLiteral("Event at byte 0 exceeds the 8 MiB record limit. Later output is not included."),
                                       QStringLiteral("The run records 1 events; this transcript includes 0.")}));
}
