/*
 * Drives a ConsoleTranscriptWriter through event, run update and finish calls and compares the
 * exact text it emits. The fixture gives the writer an in-memory output and keeps a shared handle
 * on the recording, so a test can read the text or inject a write failure while the writer owns
 * the output. Status is checked in two places, the writer itself and the copy read back through
 * the session artifacts, because the two must agree. The last test leaves the writer out and
 * exercises the real file output on disk.
 */
#include "OrvaneHarnessCore/Console/ConsoleTranscriptWriter.h"
#include "OrvaneHarnessCore/Console/FileTranscriptOutput.h"

#include "EvidenceTestSupport.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

// Keeps every chunk written; fails every write from a chosen one on.
struct Recorded {
    QByteArray text;
    // One size per successful write, in order. The number of entries also serves as the write
    // counter that failFromWrite is compared with.
    std::vector<qsizetype> chunks;
    int synchronized = 0;
    // Index of the first write that fails, counted in successful writes. A negative value turns
    // failures off.
    int failFromWrite = -1;
};

class RecordingOutput : public TranscriptOutput {
public:
    explicit RecordingOutput(std::shared_ptr<Recorded> recorded) : m_recorded(std::move(recorded)) {}
    void write(const QByteArray &bytes) override
    {
        // The check comes before anything is recorded, so a failed write leaves text and chunks
        // untouched. As chunks then stops growing, later writes fail too until the test resets the
        // threshold. With 2 chunks recorded and a threshold of 2, the next write throws.
        if (m_recorded->failFromWrite >= 0 && int(m_recorded->chunks.size()) >= m_recorded->failFromWrite)
            throw platform::FileError(QStringLiteral("No space left on device"), ENOSPC);
        m_recorded->text += bytes;
        m_recorded->chunks.push_back(bytes.size());
    }
    void synchronize() override { ++m_recorded->synchronized; }

private:
    // Shared with the fixture, because the output itself is moved into the writer and the test has
    // no other way to see what was written.
    std::shared_ptr<Recorded> m_recorded;
};

class TranscriptWriting : public ::testing::Test {
protected:
    // The run folder has to exist before a writer is made, since tests read the saved status back
    // from it.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        artifacts = SessionArtifacts(folderURL(root.path()), QStringLiteral("RUN"));
        ASSERT_TRUE(QDir().mkpath(artifacts.directoryPath()));
    }

    // The clock is frozen at 10:00:00 UTC, while events carry 03:04:05. A timestamp in the text
    // therefore shows whether it came from the writer's clock or from the event.
    std::unique_ptr<ConsoleTranscriptWriter> makeWriter(bool persist = true)
    {
        return std::make_unique<ConsoleTranscriptWriter>(artifacts, std::make_unique<RecordingOutput>(recorded), persist,
                                                         ConsoleTranscriptStatus::make(ConsoleTranscriptState::capturing, false),
                                                         [] { return QDateTime(QDate(2025, 1, 2), QTime(10, 0, 0), Qt::UTC); });
    }

    static TranscriptEvent event(std::int64_t sequence, const QString &stream, const QString &text, bool continued = false)
    {
        return TranscriptEvent{sequence, QStringLiteral("2025-01-02T03:04:05Z"), stream, text, continued};
    }

    QString written() const { return QString::fromUtf8(recorded->text); }

    QTemporaryDir root;
    SessionArtifacts artifacts;
    // GoogleTest builds a new fixture object for each test, so recordings do not leak from one
    // test to the next.
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
};

} // namespace

TEST_F(TranscriptWriting, EventWithoutFinalLineFeedGetsTheFragmentNotice)
{
    auto writer = makeWriter();
    // The header still says "ends", because that word follows the continued flag, which is false
    // here. The missing line feed is reported separately by the notice, after a line feed the
    // writer adds itself.
    writer->append(event(1, QStringLiteral("device.stdout"), QStringLiteral("hello")));
    EXPECT_EQ(written(), QStringLiteral("[event 1 | \"2025-01-02T03:04:05Z\" | source \"device.stdout\" | start | ends]\n"
                                        "hello\n[end fragment; original text has no final newline]\n"));
}

TEST_F(TranscriptWriting, ContinuationIsTrackedPerStream)
{
    auto writer = makeWriter();
    // The true flag leaves stream "a" open. Event 2 on stream "b" comes in between and is still a
    // "start", and event 3 on "a" is a "continuation", so one flag for the whole transcript would
    // not be enough.
    writer->append(event(1, QStringLiteral("a"), QStringLiteral("one "), true));
    writer->append(event(2, QStringLiteral("b"), QStringLiteral("other\n")));
    writer->append(event(3, QStringLiteral("a"), QStringLiteral("two\n")));
    EXPECT_EQ(written(), QStringLiteral("[event 1 | \"2025-01-02T03:04:05Z\" | source \"a\" | start | more follows]\n"
                                        "one \n[end fragment; original text has no final newline]\n"
                                        "[event 2 | \"2025-01-02T03:04:05Z\" | source \"b\" | start | ends]\n"
                                        "other\n"
                                        "[event 3 | \"2025-01-02T03:04:05Z\" | source \"a\" | continuation | ends]\n"
                                        "two\n"));
}

TEST_F(TranscriptWriting, ControlsAreEscaped)
{
    auto writer = makeWriter();
    writer->append(event(1, QStringLiteral("s"), QStringLiteral("a\r\nb\tc\x7f\u00e9\x1b[0m\x01\u0085\n")));
    EXPECT_TRUE(written().endsWith(QStringLiteral("]\na\\u{000D}\nb\tc\\u{007F}\u00e9\\u{001B}[0m\\u{0001}\u0085\n"))) << written().toStdString();
}

TEST_F(TranscriptWriting, LongTextIsWrittenInChunksOfAtLeast32KiB)
{
    auto writer = makeWriter();
    const QString text(100'000, QLatin1Char('x'));
    writer->append(event(1, QStringLiteral("s"), text));
    // Four writes means the header, at least two pieces of text and the notice. Stopping here on
    // fewer also keeps the iterator range below valid.
    ASSERT_GE(recorded->chunks.size(), size_t(4));
    // Header, then the escaped text in chunks, then the fragment notice.
    const std::vector<qsizetype> textChunks(recorded->chunks.begin() + 1, recorded->chunks.end() - 1);
    qsizetype total = 0;
    for (size_t i = 0; i < textChunks.size(); ++i) {
        // The last piece holds whatever remains, so it may be shorter. At 32 KiB apiece, 100,000
        // bytes would give three pieces of 32,768 and a rest of 1,696.
        if (i + 1 < textChunks.size()) {
            EXPECT_GE(textChunks[i], ConsoleTranscriptWriter::escapeBufferBytes);
        }
        total += textChunks[i];
    }
    // Each 'x' is one byte and needs no escape, so the byte total equals the character count. The
    // first and last chunks are left out because they are not event text.
    EXPECT_EQ(total, 100'000);
    EXPECT_TRUE(recorded->text.contains(text.toUtf8()));
}

TEST_F(TranscriptWriting, RunUpdatesOnlyWhenTheTextChanges)
{
    auto writer = makeWriter();
    const json opening = {{"status", "building"}};
    // Tells the writer which status line is already known. Recording the same metadata next must
    // then write nothing.
    writer->setLastRunUpdate(ConsoleTranscriptWriter::statusLine(opening));
    writer->recordRunUpdate(opening);
    EXPECT_EQ(written(), QString());
    const json running = {{"status", "running"}};
    writer->recordRunUpdate(running);
    EXPECT_EQ(written(), QStringLiteral("\n[Orvane run update | 2025-01-02T10:00:00Z]\nRecorded status: \"running\"\n\n"));
    // The comparison is with the last recorded line, so a repeated update adds no second block.
    writer->recordRunUpdate(running);
    EXPECT_EQ(written().count(QStringLiteral("run update")), 1);
    // The status is still "running", but the added exit code changes the resulting text, and that
    // is enough for a new block.
    writer->recordRunUpdate({{"status", "running"}, {"exitCode", 2}});
    EXPECT_TRUE(written().endsWith(QStringLiteral("Recorded status: \"running\"\nExit code: 2\n\n")));
}

TEST_F(TranscriptWriting, FinishWithoutIssuesIsComplete)
{
    auto writer = makeWriter();
    for (int i = 1; i <= 3; ++i) writer->append(event(i, QStringLiteral("s"), QStringLiteral("line\n")));
    writer->finish({{"status", "exited"}, {"finishedAt", "2025-01-02T03:05:00Z"}}, {}, std::nullopt);
    EXPECT_TRUE(written().endsWith(QStringLiteral("\n[End of transcript | complete | 3 events]\n"
                                                  "Recorded run status: \"exited\"\nFinished: \"2025-01-02T03:05:00Z\"\n")));
    // Three appends and one finish give a single synchronize, so appending events does not force
    // the output to storage; only finishing does.
    EXPECT_EQ(recorded->synchronized, 1);
    ConsoleTranscriptStatus expected = ConsoleTranscriptStatus::make(ConsoleTranscriptState::complete, false);
    expected.eventCount = 3;
    EXPECT_EQ(writer->status(), expected);
    // The status on disk must match the one in memory, as later readers of the run have only the
    // saved copy.
    EXPECT_EQ(artifacts.readTranscriptStatus(), expected);
}

TEST_F(TranscriptWriting, FinishWithAnIssueIsIncomplete)
{
    auto writer = makeWriter();
    // The empty run object gives no status or finish lines, so the issue follows the end line
    // directly. Quotes inside the issue are escaped, which keeps it one quoted value on one line.
    writer->finish(json::object(), {QStringLiteral("Lost \"it\"")}, std::nullopt);
    EXPECT_EQ(writer->status().state, ConsoleTranscriptState::incomplete);
    EXPECT_TRUE(written().endsWith(QStringLiteral("[End of transcript | incomplete | 0 events]\nTranscript issue: \"Lost \\\"it\\\"\"\n")));
}

TEST_F(TranscriptWriting, OutputAfterACompleteFinishIsNoticedOnce)
{
    auto writer = makeWriter();
    writer->finish(json::object(), {}, std::nullopt);
    // The transcript already claims to be complete, so the first late event must be preceded by a
    // notice that takes this back. The second late event finds the notice already given.
    writer->append(event(1, QStringLiteral("s"), QStringLiteral("late\n")));
    writer->append(event(2, QStringLiteral("s"), QStringLiteral("later\n")));
    EXPECT_EQ(written().count(QStringLiteral("[Transcript notice: output arrived after finalization]")), 1);
    EXPECT_TRUE(written().contains(QStringLiteral("events]\n\n[Transcript notice: output arrived after finalization]\n[event 1 |")));
    // Late output turns a complete transcript into an incomplete one, adds one issue rather than
    // one per event, and still counts both events. The saved status is rewritten to match.
    ConsoleTranscriptStatus expected = ConsoleTranscriptStatus::make(ConsoleTranscriptState::incomplete, false,
                                                                     {QStringLiteral("Output arrived after the run was finalized.")});
    expected.eventCount = 2;
    EXPECT_EQ(writer->status(), expected);
    EXPECT_EQ(artifacts.readTranscriptStatus(), expected);
}

TEST_F(TranscriptWriting, OutputAfterAnIncompleteFinishAddsNoNotice)
{
    auto writer = makeWriter();
    writer->finish(json::object(), {QStringLiteral("issue")}, std::nullopt);
    // The end line already said "incomplete", so there is no claim to correct: neither a notice
    // nor a further issue is added. The event count still goes up, in memory and on disk.
    writer->append(event(1, QStringLiteral("s"), QStringLiteral("late\n")));
    EXPECT_FALSE(written().contains(QStringLiteral("Transcript notice")));
    EXPECT_EQ(writer->status().issues, QStringList{QStringLiteral("issue")});
    EXPECT_EQ(writer->status().eventCount, 1);
    EXPECT_EQ(artifacts.readTranscriptStatus()->eventCount, 1);
}

TEST_F(TranscriptWriting, WriteFailureFailsTheTranscriptForGood)
{
    auto writer = makeWriter();
    writer->append(event(1, QStringLiteral("s"), QStringLiteral("one\n")));
    // The count of writes so far becomes the threshold, so the very next write fails, however many
    // writes the first event took.
    recorded->failFromWrite = int(recorded->chunks.size());
    writer->append(event(2, QStringLiteral("s"), QStringLiteral("two\n")));
    ConsoleTranscriptStatus expected = ConsoleTranscriptStatus::make(ConsoleTranscriptState::failed, false,
                                                                     {QStringLiteral("Cannot write console.txt: No space left on device")});
    // The event whose write failed is not counted, so the total stays at the one event that was
    // written.
    expected.eventCount = 1;
    EXPECT_EQ(writer->status(), expected);
    EXPECT_EQ(artifacts.readTranscriptStatus(), expected);

    // The output works again from here on, yet the writer must stay failed. Otherwise the
    // transcript would resume with an unmarked hole where event 2 belongs.
    recorded->failFromWrite = -1;
    const QByteArray before = recorded->text;
    writer->append(event(3, QStringLiteral("s"), QStringLiteral("three\n")));
    writer->recordRunUpdate({{"status", "running"}});
    writer->finish(json::object(), {}, std::nullopt);
    EXPECT_EQ(recorded->text, before);
    EXPECT_EQ(writer->status(), expected);
}

TEST_F(TranscriptWriting, FileOutputNeverOpensAnExistingFile)
{
    const QString path = artifacts.directoryPath() + QStringLiteral("/console.txt");
    writeAll(path, "kept");
    // Refusing to open is not enough: the old content must survive as well, so the file may not be
    // truncated before the constructor throws.
    EXPECT_THROW(FileTranscriptOutput(artifacts.transcriptURL()), platform::FileError);
    EXPECT_EQ(readAll(path), QByteArray("kept"));

    // The path must be free before the output can create its own file there.
    QFile::remove(path);
    {
        // The inner scope destroys the output before the file is read back.
        FileTranscriptOutput output(artifacts.transcriptURL());
        output.write("text");
        output.synchronize();
    }
    EXPECT_EQ(readAll(path), QByteArray("text"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. Only the owner may read or
    // write a transcript, since console output can hold private data.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
