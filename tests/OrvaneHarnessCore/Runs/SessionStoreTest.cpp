/*
 * Checks how a SessionStore turns chunks of output into evidence on disk: numbered records in
 * events.jsonl, untouched bytes under streams, a readable transcript in console.txt and the
 * metadata in session.json. The tests make stores below a temporary folder, feed them through
 * appendStream, recordProtocol, writeFile and updateMetadata, and then read the files back.
 * finish() closes the path: it writes what is still pending, records the totals and lets go of the
 * files. Write errors are provoked by lowering the file size limit of the process, so they come
 * from real system calls.
 */
#include "OrvaneHarnessCore/Runs/SessionStore.h"

#include "../Console/EvidenceTestSupport.h"
#include "Platform/HarnessError.h"
#include "Platform/UserError.h"
#include "QtPrinters.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <latch>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

// The most text one record holds. A longer line is cut here and goes on in the next record.
constexpr qsizetype MiB = 1'048'576;

// The journal fields that the tests compare; others in the same line are not looked at.
struct Record {
    std::int64_t sequence = 0;
    std::string stream;
    std::string text;
    // True when the record ends in the middle of a line, either at the size limit or at a flush.
    bool continued = false;

    // Compares all four fields, so whole journals can be checked with one EXPECT_EQ.
    bool operator==(const Record &) const = default;
};

// GoogleTest finds this by its name and argument when a comparison fails.
void PrintTo(const Record &record, std::ostream *out)
{
    // Some records hold a whole mebibyte. Of a text over 40 bytes only the first and last 20 are
    // shown; the printed size is still the full one.
    std::string shown = record.text.size() > 40 ? record.text.substr(0, 20) + "..." + record.text.substr(record.text.size() - 20) : record.text;
    *out << "{#" << record.sequence << ' ' << record.stream << " (" << record.text.size() << " bytes) " << json(shown).dump()
         << (record.continued ? " continued}" : "}");
}

// Gives the records in file order. at() throws on a missing field, so an incomplete record fails
// the test and is not filled with defaults.
std::vector<Record> journal(const SessionStore &store)
{
    std::vector<Record> records;
    const QByteArray text = readAll(store.artifacts().directoryPath() + QStringLiteral("/events.jsonl"));
    for (const QByteArray &line : text.split('\n')) {
        // The file ends in a line feed, after which split() yields one more, empty piece.
        if (line.isEmpty()) continue;
        const json record = json::parse(line.toStdString());
        records.push_back(Record{record.at("sequence").get<std::int64_t>(), record.at("stream").get<std::string>(),
                                 record.at("text").get<std::string>(), record.at("continued").get<bool>()});
    }
    return records;
}

json sessionFile(const SessionStore &store)
{
    return json::parse(readAll(store.artifacts().directoryPath() + QStringLiteral("/session.json")).toStdString());
}

QByteArray rawFile(const SessionStore &store, const QString &name)
{
    return readAll(store.artifacts().directoryPath() + QStringLiteral("/streams/") + name);
}

// Gives each test a folder of its own. The stores are locals of the test body, so they are gone
// before the folder is removed.
class StoreFolder : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    std::unique_ptr<SessionStore> makeStore(const json &metadata = json::object(), bool track = false,
                                            TranscriptOutputFactory factory = fileTranscriptOutput)
    {
        return std::make_unique<SessionStore>(sessions(), metadata, track, std::move(factory));
    }
    // Not created by the fixture: making a store has to create it.
    QUrl sessions() const { return folderURL(root.path() + QStringLiteral("/sessions")); }

    QTemporaryDir root;
};

// Lowers this process's file size limit for one scope; writes past it fail with EFBIG.
class FileSizeLimit {
public:
    // The limit holds for every thread and every file of the process, so the scope should cover
    // nothing but the write that is meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Only when it is ignored does the write return with
        // an error that the store can handle.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Lowers the soft limit only. A lowered hard limit could not be raised again without
        // privileges.
        const rlimit lowered{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Put back after the limit, so that no write can meet the low limit with the default
        // action in force.
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

// Feeds chunks that end at awkward places and checks that the records depend on the bytes and the
// flushes, not on how the bytes were split into chunks.
TEST_F(StoreFolder, JournalCases)
{
    struct Step {
        std::string stream; // empty: flush the partial lines
        QByteArray bytes;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<Record> expected;
    };
    // One byte short of the limit: with its line feed the line fills a record exactly and is not
    // cut.
    const QByteArray line1MiBLess1 = QByteArray(MiB - 1, 'x');
    // Fills a record without its line feed, which then becomes a second record of one byte. If
    // nothing follows, the bytes stay pending, because only the next byte shows that the line goes
    // on.
    const QByteArray line1MiB = QByteArray(MiB, 'y');
    // Two bytes. After 1,048,575 others the limit falls between them, so the cut moves back by one
    // and the character opens the second record whole.
    const std::string e_acute = "\xC3\xA9";
    // Three bytes. A flush after the first two writes the text before them and keeps the two until
    // the third arrives.
    const std::string euro = "\xE2\x82\xAC";
    // In the case with invalid bytes, FF is one bad sequence and the cut-off E2 82 is another, so
    // three bytes become two replacement characters, not three.
    const Case cases[] = {
        {"a, line feed, b then c and line feed",
         {{"s", "a\nb"}, {"s", "c\n"}},
         {{1, "s", "a\n", false}, {2, "s", "bc\n", false}}},
        {"1,048,575 bytes and a line feed",
         {{"s", line1MiBLess1 + '\n'}},
         {{1, "s", line1MiBLess1.toStdString() + "\n", false}}},
        {"1,048,576 bytes and a line feed",
         {{"s", line1MiB + '\n'}},
         {{1, "s", line1MiB.toStdString(), true}, {2, "s", "\n", false}}},
        {"1,048,576 bytes stay pending until one more arrives",
         {{"s", line1MiB}, {"s", "z"}},
         {{1, "s", line1MiB.toStdString(), true}}},
        {"a character across the cut stays whole",
         {{"s", line1MiBLess1 + QByteArray::fromStdString(e_acute) + "\n"}},
         {{1, "s", line1MiBLess1.toStdString(), true}, {2, "s", e_acute + "\n", false}}},
        {"a flush keeps the first bytes of a character",
         {{"s", QByteArray("ab") + QByteArray::fromStdString(euro.substr(0, 2))}, {"", {}}, {"s", QByteArray::fromStdString(euro.substr(2)) + "\n"}},
         {{1, "s", "ab", true}, {2, "s", euro + "\n", false}}},
        {"a single lead byte is not flushed",
         {{"s", QByteArray::fromStdString(euro.substr(0, 1))}, {"", {}}, {"s", QByteArray::fromStdString(euro.substr(1)) + "\n"}},
         {{1, "s", euro + "\n", false}}},
        {"interleaved streams share one sequence",
         {{"out", "o1\no2"}, {"err", "e1\n"}, {"out", "\n"}, {"err", "e2\ne3\n"}, {"out", "o3\n"}},
         {{1, "out", "o1\n", false}, {2, "err", "e1\n", false}, {3, "out", "o2\n", false}, {4, "err", "e2\n", false},
          {5, "err", "e3\n", false}, {6, "out", "o3\n", false}}},
        {"each invalid sequence becomes one replacement character",
         {{"s", QByteArray("a\xFF\xE2\x82" "b\n")}},
         {{1, "s", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\n", false}}},
        {"carriage return stays in the text",
         {{"s", "line\r\n"}},
         {{1, "s", "line\r\n", false}}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per case, so the numbering starts at 1 again.
        auto store = makeStore();
        std::map<std::string, QByteArray> raw;
        for (const Step &step : c.steps) {
            if (step.stream.empty()) {
                store->flushPartialLines();
                continue;
            }
            store->appendStream(QString::fromStdString(step.stream), step.bytes);
            // Collects what went in, stream by stream, to compare with the raw files.
            raw[step.stream] += step.bytes;
        }
        const std::vector<Record> records = journal(*store);
        EXPECT_EQ(records, c.expected);
        // One count runs over all streams, so the order between standard output and error can be
        // rebuilt from the journal.
        for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].sequence, std::int64_t(i + 1));
        // Raw files get the bytes as they came, including invalid ones and those still pending:
        // the lone z without a record is already there.
        for (const auto &[stream, bytes] : raw) EXPECT_EQ(rawFile(*store, QString::fromStdString(stream) + QStringLiteral(".raw")), bytes);
        EXPECT_NO_THROW(store->checkCapture());
    }
}

TEST_F(StoreFolder, FinishWritesPendingBytesAsAFinalRecord)
{
    auto store = makeStore();
    // A flush would hold back the last two bytes in the hope of a third. After finish() none is
    // expected, so they become one replacement character and the record is not marked as
    // continued.
    store->appendStream(QStringLiteral("s"), QByteArray("tail\xE2\x82"));
    store->finish(QStringLiteral("exited"));
    const std::vector<Record> records = journal(*store);
    ASSERT_EQ(records.size(), size_t(1));
    EXPECT_EQ(records[0], (Record{1, "s", "tail\xEF\xBF\xBD", false}));
    // Counts the record written by finish() itself, so the total is taken after the pending bytes
    // are out.
    EXPECT_EQ(sessionFile(*store).at("eventCount"), 1);
}

TEST_F(StoreFolder, AFinishedStoreHoldsNoDescriptorAndStillTakesLateOutput)
{
    // Only descriptors on files under this test's root count: other threads of the process open and close their own.
    const auto openDescriptors = [this] {
        // Looks at where each descriptor of this process points and counts those below the root.
        // The slash added to the root keeps a neighbour that merely starts with the same name from
        // matching.
        qsizetype count = 0;
        const QString fdFolder = QStringLiteral("/proc/self/fd");
        for (const QString &name : QDir(fdFolder).entryList(QDir::Files | QDir::System)) {
            if (QFileInfo(fdFolder + QLatin1Char('/') + name).symLinkTarget().startsWith(root.path() + QLatin1Char('/'))) ++count;
        }
        return count;
    };
    const qsizetype before = openDescriptors();
    ASSERT_EQ(before, 0);
    // A model keeps the finished runs it shows; their stores must not hold the files open.
    std::vector<std::unique_ptr<SessionStore>> finished;
    // Twenty stores make even one descriptor left open by each stand out clearly.
    for (int i = 0; i < 20; ++i) {
        auto store = makeStore();
        store->appendStream(QStringLiteral("device.stdout"), "one\n");
        store->appendStream(QStringLiteral("device.stderr"), "two\n");
        store->recordProtocol(QStringLiteral("sent"), {{"command", "threads"}});
        store->finish(QStringLiteral("exited"));
        // Keeps the stores alive. Destroying them would close their files and hide a finish() that
        // does not.
        finished.push_back(std::move(store));
    }
    EXPECT_EQ(openDescriptors(), before);

    // Output after the finish still reaches the files, marked late in the transcript, and lets them go again.
    SessionStore &store = *finished.back();
    store.appendStream(QStringLiteral("device.stdout"), "late\n");
    // This stream is first seen after the finish, so its raw file has to be created then.
    store.appendStream(QStringLiteral("device.new"), "new\n");
    store.recordProtocol(QStringLiteral("received"), {{"event", "exited"}});
    store.updateMetadata({{"note", "after"}});
    store.flushPartialLines();
    EXPECT_EQ(openDescriptors(), before);
    const std::vector<Record> records = journal(store);
    // Two records from before the finish and two late ones; the numbering goes on at 3.
    ASSERT_EQ(records.size(), size_t(4));
    EXPECT_EQ(records[2], (Record{3, "device.stdout", "late\n", false}));
    EXPECT_EQ(records[3], (Record{4, "device.new", "new\n", false}));
    // The file is opened again for appending: the earlier line must still be there.
    EXPECT_EQ(rawFile(store, QStringLiteral("device.stdout.raw")), QByteArray("one\nlate\n"));
    EXPECT_EQ(rawFile(store, QStringLiteral("device.new.raw")), QByteArray("new\n"));
    EXPECT_EQ(readAll(store.artifacts().directoryPath() + QStringLiteral("/dap.jsonl")).count('\n'), 2);
    const QByteArray transcript = readAll(store.artifacts().directoryPath() + QStringLiteral("/console.txt"));
    EXPECT_TRUE(transcript.contains("[Transcript notice: output arrived after finalization]\n")) << transcript.constData();
    // A transcript that was complete at the first finish must not keep saying so once more output
    // has come.
    EXPECT_EQ(store.transcriptStatus().state, ConsoleTranscriptState::incomplete);

    // A second finish syncs and records again, and lets go once more.
    store.finish(QStringLiteral("exited"));
    // The total is written anew: two at the first finish, four now.
    EXPECT_EQ(sessionFile(store).at("eventCount"), 4);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(StoreFolder, CreationLaysOutTheFolder)
{
    // status and launchID belong to the store, so the caller's values must lose; scheme is the
    // caller's and must stay.
    auto store = makeStore({{"status", "mine"}, {"launchID", "mine"}, {"scheme", "App"}});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(store->id()).hasMatch())
        << store->id().toStdString();
    const QString folder = store->artifacts().directoryPath();
    EXPECT_EQ(folder, root.path() + QStringLiteral("/sessions/") + store->id());
    // The journals and the transcript exist from the start, even while nothing has been recorded.
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("console-status.json"), QStringLiteral("console.txt"), QStringLiteral("dap.jsonl"),
                                            QStringLiteral("events.jsonl"), QStringLiteral("session.json"), QStringLiteral("stops"),
                                            QStringLiteral("streams")}));
    // Raw files appear with the first append to their stream.
    EXPECT_TRUE(entries(folder + QStringLiteral("/streams")).isEmpty());
    EXPECT_TRUE(readAll(folder + QStringLiteral("/events.jsonl")).isEmpty());

    const json metadata = sessionFile(*store);
    EXPECT_EQ(metadata.at("status"), "preparing");
    EXPECT_EQ(metadata.at("launchID"), store->id().toStdString());
    EXPECT_EQ(metadata.at("schemaVersion"), 1);
    EXPECT_EQ(metadata.at("scheme"), "App");
    // UTC in whole seconds. The fixed width makes the order of the texts the order of the times.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(QString::fromStdString(metadata.at("createdAt").get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(metadata.at("consoleLogPath"), (folder + QStringLiteral("/console.txt")).toStdString());
    EXPECT_EQ(metadata.at("transcriptState"), "capturing");
    EXPECT_FALSE(metadata.contains("transcriptError"));
    EXPECT_EQ(store->transcriptStatus(), ConsoleTranscriptStatus::make(ConsoleTranscriptState::capturing, false));
    // The status kept in memory and the one written for other readers have to agree from the
    // beginning.
    EXPECT_EQ(store->artifacts().readTranscriptStatus(), ConsoleTranscriptStatus::make(ConsoleTranscriptState::capturing, false));
}

// The evidence holds the application's output and debugger values: every file is the owner's only,
// in folders only the owner can enter.
TEST_F(StoreFolder, EvidenceIsForTheOwnerOnly)
{
    auto store = makeStore({{"scheme", "App"}});
    store->appendStream(QStringLiteral("device.stdout"), "a line\n");
    store->appendStream(QStringLiteral("device.stderr"), "a partial line");
    store->recordProtocol(QStringLiteral("send"), {{"seq", 1}, {"type", "request"}, {"command", "threads"}});
    store->writeFile(QStringLiteral("stops/stop-1.json"), {{"classification", "pause"}});
    store->writeFile(QStringLiteral("exit.json"), {{"exitCode", 0}});
    store->updateMetadata({{"status", "running"}});
    store->finish(QStringLiteral("exited"));

    const QString folder = store->artifacts().directoryPath();
    std::map<std::string, unsigned> modes;
    // lstat looks at the entry itself, not at the target of a link. The mask keeps the set-id and
    // sticky bits, so these would fail the comparison as well, and an entry that cannot be read
    // gives 0, which matches neither expected mode.
    const auto modeOf = [](const QString &path) {
        struct stat info{};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
    };
    // The iterator only yields what is inside the folder, so the folder itself is added here.
    modes[folder.toStdString()] = modeOf(folder);
    // Hidden and special entries are included, so a leftover temporary file would be checked too.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        modes[path.toStdString()] = modeOf(path);
    }
    ASSERT_GE(modes.size(), 11u); // the folder, its two subfolders, session, journals, transcript, status, two raw streams, two files
    // A folder needs the execute bit to be entered, hence 0700 for folders and 0600 for files.
    for (const auto &[path, mode] : modes) EXPECT_EQ(mode, QFileInfo(QString::fromStdString(path)).isDir() ? 0700u : 0600u) << path;
}

TEST_F(StoreFolder, FinishStatusWinsAndFinishRecordIsWritten)
{
    auto store = makeStore();
    store->appendStream(QStringLiteral("s"), "one\n");
    // The status given as argument wins over the one in the extra metadata, whose other fields are
    // merged in.
    store->finish(QStringLiteral("exited"), {{"status", "other"}, {"outcome", "exited"}});
    const json metadata = sessionFile(*store);
    EXPECT_EQ(metadata.at("status"), "exited");
    EXPECT_EQ(metadata.at("outcome"), "exited");
    EXPECT_EQ(metadata.at("eventCount"), 1);
    EXPECT_TRUE(metadata.at("finishedAt").is_string());
    EXPECT_EQ(metadata.at("transcriptState"), "complete");
    EXPECT_FALSE(metadata.contains("captureError"));
}

// Characters that do not suit a file name are replaced, so different streams can end up with the
// same name. They must still get separate files, or their bytes would be mixed.
TEST_F(StoreFolder, StreamNamesBecomeDistinctBoundedFileNames)
{
    auto store = makeStore();
    // 304 characters, more than the 255 bytes that common file systems allow for one name.
    const QString longName = QStringLiteral("dap.") + QString(300, QLatin1Char('c'));
    // This and the next two names all turn into my_stream_1. The first to arrive gets the plain
    // name, the later two get a suffix.
    store->appendStream(QStringLiteral("my stream/1"), "first");
    store->appendStream(QStringLiteral("my_stream_1"), "second");
    store->appendStream(QStringLiteral("my:stream:1"), "third");
    store->appendStream(longName, "long");
    // An append without bytes still creates the file, which shows that the stream existed.
    store->appendStream(QStringLiteral("empty"), {});

    const QStringList files = entries(store->artifacts().directoryPath() + QStringLiteral("/streams"));
    EXPECT_EQ(files.size(), 5) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(rawFile(*store, QStringLiteral("my_stream_1.raw")), QByteArray("first"));
    EXPECT_EQ(rawFile(*store, QStringLiteral("empty.raw")), QByteArray());
    QStringList contents;
    for (const QString &file : files) {
        EXPECT_LE(file.toUtf8().size(), 130) << file.toStdString();
        contents.push_back(QString::fromUtf8(rawFile(*store, file)));
    }
    // Sorted because the suffixes, and with them the order of the files, are not known here.
    contents.sort();
    EXPECT_EQ(contents, (QStringList{QString(), QStringLiteral("first"), QStringLiteral("long"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_TRUE(files.filter(QRegularExpression(QStringLiteral("^my_stream_1-[0-9a-f]{16}\\.raw$"))).size() == 2)
        << files.join(QLatin1Char(' ')).toStdString();
    // None of the chunks had a line feed and nothing was flushed, so all text is still pending
    // while the raw files already have it.
    EXPECT_TRUE(journal(*store).empty());
}

TEST_F(StoreFolder, WriteFilePaths)
{
    auto store = makeStore();
    // Any .. part is refused, even in a/../b.json, which would end up inside the folder. Absolute
    // paths are refused as well.
    for (const char *path : {"/etc/x.json", "../x.json", "stops/../../x.json", "stops/..", "a/../b.json"})
        EXPECT_EQ(anyErrorText([&] { store->writeFile(QString::fromLatin1(path), json::object()); }), QStringLiteral("Invalid session path")) << path;
    store->writeFile(QStringLiteral("stops/stop-1.json"), {{"b", 1}, {"a", "x/y"}});
    // A leading ./ does no harm and is accepted.
    store->writeFile(QStringLiteral("./initial-threads.json"), json::array());
    // A bare string is a JSON document too and is written in its quotes.
    store->writeFile(QStringLiteral("fragment.json"), "text");
    const QString folder = store->artifacts().directoryPath();
    const QByteArray stop = readAll(folder + QStringLiteral("/stops/stop-1.json"));
    // The keys come out sorted although b was given first, so equal content gives equal files.
    EXPECT_LT(stop.indexOf("\"a\""), stop.indexOf("\"b\""));
    EXPECT_TRUE(stop.contains('\n'));
    EXPECT_EQ(json::parse(stop.toStdString()), json({{"a", "x/y"}, {"b", 1}}));
    EXPECT_EQ(json::parse(readAll(folder + QStringLiteral("/initial-threads.json")).toStdString()), json::array());
    EXPECT_EQ(readAll(folder + QStringLiteral("/fragment.json")), QByteArray("\"text\""));
    // Parent folders are not created. This is an error of the file system, unlike the invalid
    // paths above.
    EXPECT_THROW(store->writeFile(QStringLiteral("missing/x.json"), json::object()), platform::FileError);
}

TEST_F(StoreFolder, ProtocolRecordsAreSortedCompactLines)
{
    auto store = makeStore();
    store->recordProtocol(QStringLiteral("sent"), {{"seq", 1}, {"command", "initialize"}});
    store->recordProtocol(QStringLiteral("received"), {{"seq", 2}, {"type", "event"}});
    const QList<QByteArray> lines = readAll(store->artifacts().directoryPath() + QStringLiteral("/dap.jsonl")).split('\n');
    // Two records, each ended by a line feed, split into three pieces of which the last is empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].isEmpty());
    // Compared only up to the opening quote of the time, which differs from run to run. The keys
    // of the message are sorted as well: command stands before seq.
    EXPECT_TRUE(lines[0].startsWith("{\"direction\":\"sent\",\"message\":{\"command\":\"initialize\",\"seq\":1},\"receivedAt\":\""));
    EXPECT_EQ(json::parse(lines[1].toStdString()).at("direction"), "received");
}

TEST_F(StoreFolder, MetadataUpdatesMergeRemoveAndReachTheTranscript)
{
    auto store = makeStore({{"lastMessage", "old"}});
    // The second argument names the keys to remove, in the same write as the merge.
    store->updateMetadata({{"status", "running"}, {"extra", 1}}, {QStringLiteral("lastMessage")});
    const json metadata = sessionFile(*store);
    EXPECT_EQ(metadata.at("status"), "running");
    EXPECT_EQ(metadata.at("extra"), 1);
    EXPECT_FALSE(metadata.contains("lastMessage"));
    // The copy in memory must follow what was written.
    EXPECT_EQ(store->metadata(), metadata);
    const QByteArray transcript = readAll(store->artifacts().directoryPath() + QStringLiteral("/console.txt"));
    EXPECT_TRUE(transcript.contains("[Orvane run update | "));
    // A changed status is also noted in the transcript, so that its reader sees where the run
    // stood between the lines of output.
    EXPECT_TRUE(transcript.endsWith("Recorded status: \"running\"\n\n"));
}

// The transcript is for reading along and can be lost; the journals are the record. A store
// without a transcript must therefore still be made and capture everything.
TEST_F(StoreFolder, TranscriptThatCannotBeOpenedLeavesTheJournals)
{
    auto store = makeStore(json::object(), false, [](const QUrl &) -> std::unique_ptr<TranscriptOutput> {
        throw platform::FileError(QStringLiteral("Permission denied"), EACCES);
    });
    // The cause is kept with the name of the file in front, and the same text is found in the
    // status file and in the metadata.
    const ConsoleTranscriptStatus failed = ConsoleTranscriptStatus::make(ConsoleTranscriptState::failed, false,
                                                                         {QStringLiteral("Cannot create console.txt: Permission denied")});
    EXPECT_EQ(store->transcriptStatus(), failed);
    EXPECT_EQ(store->artifacts().readTranscriptStatus(), failed);
    json metadata = sessionFile(*store);
    EXPECT_EQ(metadata.at("transcriptState"), "failed");
    EXPECT_EQ(metadata.at("transcriptError"), "Cannot create console.txt: Permission denied");
    store->appendStream(QStringLiteral("s"), "kept\n");
    store->finish(QStringLiteral("exited"));
    EXPECT_EQ(journal(*store), (std::vector<Record>{{1, "s", "kept\n", false}}));
    metadata = sessionFile(*store);
    // A successful finish does not turn a failed transcript into a complete one.
    EXPECT_EQ(metadata.at("transcriptState"), "failed");
}

// A record write that fails leaves no partial line and uses no sequence number: the journal stays
// readable to its end and numbered without gaps.
TEST_F(StoreFolder, FailedRecordWriteIsCutBackAndKeepsSequencesContiguous)
{
    auto store = makeStore();
    const QString folder = store->artifacts().directoryPath();
    store->appendStream(QStringLiteral("s"), "first\n");
    // The length with one whole record, to which the file must return after the failed write.
    const qint64 journalLength = QFileInfo(folder + QStringLiteral("/events.jsonl")).size();
    ASSERT_GT(journalLength, 0);
    {
        // Leaves the journal room for 20 more bytes, too few for a record, so the write breaks off
        // inside the line. The raw file is far shorter and still takes its bytes.
        const FileSizeLimit limit(rlim_t(journalLength + 20));
        store->appendStream(QStringLiteral("s"), "second\n");
    }
    EXPECT_EQ(QFileInfo(folder + QStringLiteral("/events.jsonl")).size(), journalLength);
    // appendStream did not throw. The store keeps the failure, and checkCapture() is where the
    // caller learns of it.
    EXPECT_THROW(store->checkCapture(), platform::FileError);

    store->appendStream(QStringLiteral("s"), "ignored\n");
    // Once capture has failed, further output is dropped from the raw file too: ignored is
    // missing, while second was written before the failure.
    EXPECT_EQ(rawFile(*store, QStringLiteral("s.raw")), QByteArray("first\nsecond\n"));
    // The protocol journal is separate and goes on.
    store->recordProtocol(QStringLiteral("sent"), {{"seq", 1}});
    EXPECT_FALSE(readAll(folder + QStringLiteral("/dap.jsonl")).isEmpty());

    // finish() throws the stored failure only after it has written everything it could, so the
    // files checked below are complete.
    const QString failure = anyErrorText([&] { store->finish(QStringLiteral("exited")); });
    EXPECT_TRUE(failure.contains(QStringLiteral("File too large"))) << failure.toStdString();
    // The record that failed was kept and is written by finish() now that there is room. It gets
    // number 2, as the failed attempt used none.
    EXPECT_EQ(journal(*store), (std::vector<Record>{{1, "s", "first\n", false}, {2, "s", "second\n", false}}));
    const json metadata = sessionFile(*store);
    EXPECT_EQ(metadata.at("captureError"), failure.toStdString());
    EXPECT_EQ(metadata.at("eventCount"), 2);
    EXPECT_EQ(metadata.at("transcriptState"), "incomplete");
    EXPECT_EQ(store->transcriptStatus().issues, QStringList{QStringLiteral("Authoritative capture reported: ") + failure});
    EXPECT_TRUE(readAll(folder + QStringLiteral("/console.txt")).contains("[End of transcript | incomplete | 2 events]"));
}

TEST_F(StoreFolder, FlushThrowsTheCaptureFailureAfterWriting)
{
    auto store = makeStore();
    // Has no line feed, so it only waits in memory as far as the journal is concerned.
    store->appendStream(QStringLiteral("a"), "pending");
    {
        // With a limit of 0 no regular file can take a byte, so capture fails on stream b.
        const FileSizeLimit limit(rlim_t(0));
        store->appendStream(QStringLiteral("b"), "x");
    }
    // Reports a failure that happened earlier on another stream. What was pending on stream a is
    // written first, as the journal shows.
    EXPECT_THROW(store->flushPartialLines(), platform::FileError);
    EXPECT_EQ(journal(*store), (std::vector<Record>{{1, "a", "pending", true}}));
}

TEST_F(StoreFolder, ThreadsAppendingAtOnceKeepOneContiguousSequence)
{
    auto store = makeStore();
    constexpr int threads = 4;
    constexpr int lines = 200;
    // Lets the writers begin together, so that their calls really overlap.
    std::latch start(threads);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        writers.emplace_back([&, t] {
            start.arrive_and_wait();
            const QString stream = QStringLiteral("stream-%1").arg(t);
            for (int i = 0; i < lines; ++i) {
                // Lines cut across chunks on purpose.
                const QByteArray line = QByteArray::number(t) + ':' + QByteArray::number(i) + '\n';
                store->appendStream(stream, line.left(2));
                store->appendStream(stream, line.mid(2));
            }
        });
    }
    for (std::thread &writer : writers) writer.join();

    const std::vector<Record> records = journal(*store);
    // 4 threads with 200 lines each make 800 records, none lost and none split.
    ASSERT_EQ(records.size(), size_t(threads * lines));
    std::map<std::string, int> next;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].sequence, std::int64_t(i + 1));
        const std::string stream = records[i].stream;
        // Skips the seven characters of "stream-" to get the thread number.
        const int t = std::stoi(stream.substr(7));
        // next starts at 0 for a new stream. The streams may be mixed in any way, but each must
        // keep its own order.
        EXPECT_EQ(records[i].text, std::to_string(t) + ":" + std::to_string(next[stream]++) + "\n");
    }
    for (int t = 0; t < threads; ++t) {
        QByteArray expected;
        for (int i = 0; i < lines; ++i) expected += QByteArray::number(t) + ':' + QByteArray::number(i) + '\n';
        EXPECT_EQ(rawFile(*store, QStringLiteral("stream-%1.raw").arg(t)), expected);
    }
}

// The listing meets whatever lies in the folder, so it must skip what is damaged, linked, special
// or too large and still return the rest.
TEST_F(StoreFolder, ListingReadsOnlyBoundedRegularMetadataOldestFirst)
{
    const QString folder = root.path() + QStringLiteral("/sessions");
    // B is older than A, so an order by name would give a different result from the order by time.
    writeAll(folder + QStringLiteral("/B/session.json"), R"({"createdAt":"2025-01-02T00:00:00Z","launchID":"B"})");
    writeAll(folder + QStringLiteral("/A/session.json"), R"({"createdAt":"2025-01-03T00:00:00Z","launchID":"A"})");
    // Without a creation time it sorts before all the others.
    writeAll(folder + QStringLiteral("/C/session.json"), R"({"launchID":"C"})");
    writeAll(folder + QStringLiteral("/D/session.json"), "{damaged");
    // Valid JSON but not an object, so it holds no metadata.
    writeAll(folder + QStringLiteral("/E/session.json"), "[]");
    // The content is valid, so L can only be left out because its session.json is a link.
    writeAll(folder + QStringLiteral("/linked.json"), R"({"launchID":"L"})");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/L")));
    ASSERT_EQ(::symlink(QFile::encodeName(folder + QStringLiteral("/linked.json")).constData(),
                        QFile::encodeName(folder + QStringLiteral("/L/session.json")).constData()),
              0);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/P")));
    // Opening a pipe for reading normally waits for a writer. None ever comes, so a listing that
    // simply opened the file would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/P/session.json")).constData(), 0600), 0);
    // The padding alone is as long as the limit, so the whole file is longer. Its JSON is valid,
    // which leaves the size as the only reason to skip it.
    writeAll(folder + QStringLiteral("/H/session.json"), "{\"launchID\":\"H\",\"pad\":\"" + QByteArray(SessionArtifacts::metadataReadLimit, 'x') + "\"}");

    QStringList order;
    for (const json &metadata : SessionStore::listSessions(folderURL(folder))) order.push_back(QString::fromStdString(metadata.at("launchID").get<std::string>()));
    EXPECT_EQ(order, (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));

    // A missing folder is an error and not an empty list, so the two can be told apart.
    EXPECT_THROW(SessionStore::listSessions(folderURL(root.path() + QStringLiteral("/missing"))), platform::FileError);
}
