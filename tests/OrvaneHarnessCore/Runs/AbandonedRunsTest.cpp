/*
 * Records runs with SessionStore, lets some stores go without finishing them, and checks that
 * AbandonedRuns::close marks just those folders as failed. One table drives the main test: cases,
 * folders and before share an index, so a folder's earlier content can be compared with what close
 * left. Files are stamped with fixed times before close runs, because the finish time it records
 * comes from them. Stores of live runs are kept in a vector so that they still exist during the
 * call, and are finished afterwards to show that they work as before.
 */
#include "OrvaneHarnessCore/Runs/AbandonedRuns.h"

#include "../Console/EvidenceTestSupport.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "QtPrinters.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <sys/stat.h>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

// In UTC, so the expected text in the metadata does not depend on the machine's time zone.
const QDateTime abandonedCreatedAt(QDate(2025, 3, 4), QTime(5, 0, 0), Qt::UTC);

// Every file of a run folder with its bytes.
std::map<QString, QByteArray> folderContent(const QString &folder)
{
    std::map<QString, QByteArray> files;
    // Includes hidden files and subfolders, so a change anywhere in the run folder shows up in a
    // comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The extra 1 skips the slash, so the key for <folder>/session.json is session.json. This
        // relies on folder having no trailing slash.
        files[path.mid(folder.size() + 1)] = readAll(path);
    }
    return files;
}

// Gives every file of the folder the time `at`, and the event journal `journalAt`.
void stampEvidence(const QString &folder, const QDateTime &at, const QDateTime &journalAt)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The leading slash in the suffix limits the match to a file named exactly events.jsonl.
        const qint64 seconds = (path.endsWith(QLatin1String("/events.jsonl")) ? journalAt : at).toSecsSinceEpoch();
        const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        // The two times are access and modification, and a symbolic link would be stamped itself,
        // not its target. A fatal failure here returns from this helper, not from the test that
        // called it.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0) << path.toStdString();
    }
}

// Reads the file on disk, not a store's memory, so it shows what another process would find.
json metadataOf(const QString &folder) { return json::parse(readAll(folder + QStringLiteral("/session.json")).toStdString()); }

} // namespace

TEST(AbandonedRuns, RunsWithoutARecorderAreClosedAsFailedOnceAndTheRestIsLeftAlone)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QUrl storageRoot = folderURL(root.path());
    const QUrl sessions = folderURL(root.path() + QStringLiteral("/sessions"));
    const SessionStore::Clock clock = [] { return abandonedCreatedAt; };

    struct Case {
        const char *status;  // the status last recorded; none leaves the one of creation
        const char *recorder; // "gone" (the program ended mid-run), "live" or "finished"
        bool closed;
    };
    // The same status appears with different recorders: running is closed when its recorder is
    // gone and left alone when it is live. The status alone therefore cannot decide. The nullptr
    // row keeps the status of creation, preparing.
    const std::vector<Case> cases = {
        {"running", "gone", true},     {"building", "gone", true}, {"installing", "gone", true}, {"attaching", "gone", true},
        {"paused", "gone", true},      {"stopping", "gone", true}, {nullptr, "gone", true},      {"running", "live", false},
        {"building", "live", false},   {"exited", "finished", false}, {"failed", "finished", false},
    };
    std::vector<QString> folders;
    std::vector<std::unique_ptr<SessionStore>> live;
    for (const Case &c : cases) {
        auto store = std::make_unique<SessionStore>(sessions, json{{"targetName", "Sample"}}, false, fileTranscriptOutput, clock);
        if (c.status) store->updateMetadata({{"status", c.status}});
        store->appendStream(QStringLiteral("device.stdout"), "Hello from Sample!\ntick 1\n");
        // Without a newline, so the recording breaks off in the middle of a line, as it may when a
        // program dies.
        store->appendStream(QStringLiteral("device.stderr"), "half a line");
        store->recordProtocol(QStringLiteral("received"), {{"event", "stopped"}});
        // Has to be copied before the end of the loop body, where a store that was not moved to
        // live is destroyed.
        folders.push_back(store->artifacts().directoryPath());
        if (QLatin1String(c.recorder) == QLatin1String("finished")) store->finish(QString::fromLatin1(c.status));
        // Without its finish the folder is what a killed program leaves: its files close with the process.
        if (QLatin1String(c.recorder) == QLatin1String("live")) live.push_back(std::move(store));
    }
    // The journal is 30 seconds newer than the other files, so the expected finish time shows
    // which of them was used.
    const QDateTime evidenceAt = abandonedCreatedAt.addSecs(60), journalAt = abandonedCreatedAt.addSecs(90);
    std::vector<std::map<QString, QByteArray>> before;
    for (const QString &folder : folders) {
        // Runs after the whole table has been recorded, since a later write would replace the
        // stamped times.
        stampEvidence(folder, evidenceAt, journalAt);
        before.push_back(folderContent(folder));
    }

    const AbandonedRuns::Report report = AbandonedRuns::close(storageRoot);
    EXPECT_EQ(report.issues, QStringList());
    QStringList expectedClosed;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const QString &folder = folders[i];
        const std::string name = std::string(c.status ? c.status : "preparing") + " " + c.recorder;
        const std::map<QString, QByteArray> after = folderContent(folder);
        if (!c.closed) {
            // Runs that are live or already finished must stay identical byte for byte, metadata
            // included.
            EXPECT_EQ(after, before[i]) << name;
            continue;
        }
        expectedClosed << QFileInfo(folder).fileName();
        const json metadata = metadataOf(folder);
        EXPECT_EQ(metadata.at("status"), "failed") << name;
        // The status from before the closing is kept under its own key, since status itself now
        // says failed.
        EXPECT_EQ(metadata.at("unfinishedStatus"), c.status ? c.status : "preparing") << name;
        // 05:00:00 plus 90 seconds is 05:01:30. The other files would give 05:01:00, and the time
        // of the call something else entirely.
        EXPECT_EQ(metadata.at("finishedAt"), "2025-03-04T05:01:30Z") << name << ": the last evidence is the journal's";
        EXPECT_EQ(metadata.at("createdAt"), "2025-03-04T05:00:00Z") << name;
        EXPECT_EQ(metadata.at("eventCount"), 2) << name;
        EXPECT_EQ(metadata.at("lastMessage"), "Orvane ended before this run finished.") << name;
        EXPECT_EQ(metadata.at("transcriptState"), "incomplete") << name;
        EXPECT_EQ(metadata.at("targetName"), "Sample") << name;

        // The captured output is as it was; the transcript gains its end.
        for (const auto &[file, bytes] : before[i]) {
            // These two are rewritten with the new state, so their content is checked separately.
            if (file == QLatin1String("session.json") || file == QLatin1String("console-status.json")) continue;
            if (file == QLatin1String("console.txt")) {
                // The old transcript must be a prefix of the new one: close may append but not
                // rewrite. If a file had vanished, at would throw and fail the test.
                ASSERT_TRUE(after.at(file).startsWith(bytes)) << name;
                EXPECT_EQ(after.at(file).mid(bytes.size()),
                          QByteArray("\n[End of transcript | incomplete | 2 events]\nRecorded run status: \"failed\"\n"
                                     "Finished: \"2025-03-04T05:01:30Z\"\nOutcome: \"failed\"\n"
                                     "Last message: \"Orvane ended before this run finished.\"\n"
                                     "Transcript issue: \"Orvane ended before this run finished.\"\n"))
                    << name;
                continue;
            }
            EXPECT_EQ(after.at(file), bytes) << name << ' ' << file.toStdString();
        }
        const json status = json::parse(after.at(QStringLiteral("console-status.json")).toStdString());
        EXPECT_EQ(status.at("state"), "incomplete") << name;
        EXPECT_EQ(status.at("eventCount"), 2) << name;
    }
    expectedClosed.sort(); // closed in the order of the folder names
    EXPECT_EQ(report.closed, expectedClosed);

    // A second start finds nothing left to close and changes nothing.
    std::vector<std::map<QString, QByteArray>> closedOnce;
    for (const QString &folder : folders) closedOnce.push_back(folderContent(folder));
    const AbandonedRuns::Report again = AbandonedRuns::close(storageRoot);
    // The first call left the status at failed, so nothing counts as unfinished any more. Without
    // this, each start would append another end to the transcripts.
    EXPECT_EQ(again.closed, QStringList());
    EXPECT_EQ(again.issues, QStringList());
    for (size_t i = 0; i < folders.size(); ++i) EXPECT_EQ(folderContent(folders[i]), closedOnce[i]) << i;

    // The live runs were never touched and still finish as they would have.
    for (const auto &store : live) {
        // The file still agrees with the store's memory, so close did not write behind the back of
        // a recorder in use.
        EXPECT_EQ(metadataOf(store->artifacts().directoryPath()).at("status"), store->metadata().at("status"));
        store->finish(QStringLiteral("exited"));
        EXPECT_EQ(metadataOf(store->artifacts().directoryPath()).at("status"), "exited");
        EXPECT_EQ(store->transcriptStatus().state, ConsoleTranscriptState::complete);
    }
    // Now the formerly live runs have ended as well, so no folder under the root is left to close.
    EXPECT_EQ(AbandonedRuns::close(storageRoot).closed, QStringList()) << "a finished run is not closed again";
}

TEST(AbandonedRuns, FoldersThatAreNoRunsAreSkipped)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString sessions = root.path() + QStringLiteral("/sessions");
    QDir().mkpath(sessions + QStringLiteral("/NO-METADATA"));
    QDir().mkpath(sessions + QStringLiteral("/DAMAGED"));
    // The closing brace is missing, so the file is not valid JSON although the word running can be
    // read in it. The folder NOT-AN-OBJECT covers the other case: valid JSON, but an array without
    // a status key.
    writeAll(sessions + QStringLiteral("/DAMAGED/session.json"), "{\"status\": \"running\"");
    QDir().mkpath(sessions + QStringLiteral("/NOT-AN-OBJECT"));
    writeAll(sessions + QStringLiteral("/NOT-AN-OBJECT/session.json"), "[\"running\"]");
    const AbandonedRuns::Report report = AbandonedRuns::close(folderURL(root.path()));
    EXPECT_EQ(report.closed, QStringList());
    // Such folders are passed over silently and are not reported as issues.
    EXPECT_EQ(report.issues, QStringList());
    // The damaged file keeps its exact bytes; it is neither repaired nor replaced.
    EXPECT_EQ(readAll(sessions + QStringLiteral("/DAMAGED/session.json")), QByteArray("{\"status\": \"running\""));
    // A storage root that does not exist gives an empty result, as on a first start before
    // anything was recorded.
    EXPECT_EQ(AbandonedRuns::close(folderURL(root.path() + QStringLiteral("/absent"))).closed, QStringList());
}
