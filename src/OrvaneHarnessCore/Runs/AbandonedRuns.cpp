/*
 * Finds run folders whose record still shows a run in progress and rewrites that record as failed.
 * close walks the folders by name, takes each one's recorder lock and calls closeRun, which
 * derives the finish time and event count from the files on disk. The record is written before the
 * transcript is ended, and a second time only when ending the transcript failed. An error in one
 * run becomes an issue in the report and the walk goes on.
 */
#include "OrvaneHarnessCore/Runs/AbandonedRuns.h"

#include "OrvaneHarnessCore/Console/ConsoleTranscriptWriter.h"
#include "OrvaneHarnessCore/Console/EvidenceErrors.h"
#include "OrvaneHarnessCore/Console/FileTranscriptOutput.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// The newest modification time among the folder's evidence files (links are not followed), in
// seconds since the epoch; 0 when none can be read.
qint64 lastEvidenceSeconds(const SessionArtifacts &artifacts)
{
    const QString folder = artifacts.directoryPath();
    QStringList paths;
    for (const char *name : {"session.json", "events.jsonl", "dap.jsonl", "console.txt", "console-status.json", "exit.json"})
        paths << folder + QLatin1Char('/') + QLatin1String(name);
    // A missing subfolder lists no names and so adds nothing.
    for (const QString &sub : {QStringLiteral("streams"), QStringLiteral("stops")}) {
        const QDir inner(folder + QLatin1Char('/') + sub);
        for (const QString &name : inner.entryList(QDir::Files | QDir::Hidden | QDir::System)) paths << inner.filePath(name);
    }
    qint64 newest = 0;
    for (const QString &path : std::as_const(paths)) {
        struct stat info {};
        // lstat describes a link itself, so the S_ISREG test drops links along with folders; a
        // missing file fails the call and is skipped.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)) newest = std::max<qint64>(newest, info.st_mtim.tv_sec);
    }
    return newest;
}

// The complete records of the event journal: its line feeds.
qint64 journalRecords(const SessionArtifacts &artifacts)
{
    if (!SessionArtifacts::isRegularFile(artifacts.eventsURL())) return 0;
    const EvidenceFile journal = SessionArtifacts::openEvidenceFile(artifacts.eventsURL());
    QByteArray chunk(65'536, Qt::Uninitialized);
    qint64 count = 0;
    for (;;) {
        ssize_t got;
        // A signal can interrupt read before any byte arrives; that is a retry, not a failure.
        do {
            got = ::read(journal.fd(), chunk.data(), size_t(chunk.size()));
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw posixError(errno);
        if (got == 0) return count;
        // A last record cut off before its line feed is not counted: two ended lines and half a
        // third give 2.
        count += std::count(chunk.constData(), chunk.constData() + got, '\n');
    }
}

QString utcText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

void writeMetadata(const SessionArtifacts &artifacts, const nlohmann::json &metadata)
{
    platform::atomicReplace(filePath(artifacts.metadataURL()),
                            platform::writeJson(metadata, platform::JsonLayout::pretty, platform::JsonKeys::sorted), SessionArtifacts::fileMode);
}

// Closes one run whose folder this process has locked; false when it was not left unfinished.
bool closeRun(const SessionArtifacts &artifacts)
{
    if (!SessionArtifacts::isRegularFile(artifacts.metadataURL())) return false;
    // A record that cannot be read says nothing about the run being unfinished.
    nlohmann::json metadata =
        nlohmann::json::parse(SessionArtifacts::read(artifacts.metadataURL(), SessionArtifacts::metadataReadLimit).toStdString(), nullptr, false);
    // With exceptions turned off, text that is not JSON parses to a discarded value, which is no
    // object and ends here too.
    if (!metadata.is_object()) return false;
    const auto status = metadata.find("status");
    if (status == metadata.end() || !status->is_string() || !AbandonedRuns::isUnfinished(status->get<std::string>())) return false;

    // Taken before the writes below, because those give the files they touch a new modification
    // time.
    qint64 finished = lastEvidenceSeconds(artifacts);
    if (const auto created = metadata.find("createdAt"); created != metadata.end() && created->is_string()) {
        const QDateTime start = QDateTime::fromString(QString::fromStdString(created->get<std::string>()), Qt::ISODate);
        // The finish never falls before the start: created at 1000 with the newest evidence at 900
        // gives 1000.
        if (start.isValid()) finished = std::max(finished, start.toSecsSinceEpoch());
    }
    const qint64 events = journalRecords(artifacts);

    std::optional<ConsoleTranscriptStatus> transcript;
    try {
        transcript = artifacts.readTranscriptStatus();
    } catch (...) {
    }
    // An unreadable transcript status leaves the optional empty, so the record is still closed and
    // the transcript is not touched.
    const bool endsTranscript = transcript && transcript->state == ConsoleTranscriptState::capturing && artifacts.hasTranscript();

    // Copied first: the next statement overwrites the value that the iterator points to.
    metadata["unfinishedStatus"] = *status;
    metadata["status"] = "failed";
    metadata["outcome"] = "failed";
    metadata["finishedAt"] = utcText(finished).toStdString();
    metadata["eventCount"] = events;
    metadata["lastMessage"] = AbandonedRuns::endedMessage;
    if (endsTranscript) metadata["transcriptState"] = toString(ConsoleTranscriptState::incomplete).toStdString();
    // The record first: a transcript left without its end is told as such, a second end never written.
    writeMetadata(artifacts, metadata);

    if (endsTranscript) {
        ConsoleTranscriptWriter writer(artifacts, FileTranscriptOutput::appending(artifacts.transcriptURL()), true, *transcript);
        writer.resume(events);
        writer.finish(metadata, {QString::fromLatin1(AbandonedRuns::endedMessage)}, std::nullopt);
        // The record on disk says "incomplete" by now, so a failed ending needs this second write
        // to replace that state and add the reasons.
        if (writer.status().state == ConsoleTranscriptState::failed) {
            metadata["transcriptState"] = toString(ConsoleTranscriptState::failed).toStdString();
            metadata["transcriptError"] = writer.status().issues.join(QLatin1Char(' ')).toStdString();
            writeMetadata(artifacts, metadata);
        }
    }
    return true;
}

} // namespace

bool AbandonedRuns::isUnfinished(const std::string &status)
{
    // The match is exact, case included. Any other word, even an unknown one, counts as finished,
    // and closeRun then leaves the run as it is.
    for (const char *word : {"preparing", "idle", "building", "installing", "attaching", "running", "paused", "stopping"})
        if (status == word) return true;
    return false;
}

AbandonedRuns::Report AbandonedRuns::close(const QUrl &storageRoot)
{
    Report report;
    const QDir sessions(filePath(storageRoot) + QStringLiteral("/sessions"));
    for (const QString &name : sessions.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (!SessionArtifacts::isValidRunID(name)) continue;
        const SessionArtifacts artifacts(storageRoot, name);
        // A live recorder holds the lock; a folder that cannot be locked at all is left alone too.
        const int lock = SessionStore::tryLockRecorder(artifacts.directoryPath());
        // From here on the descriptor is held until the end of the loop body. It is closed there
        // with a leading "::", because plain close would name this class's own method.
        if (lock < 0) continue;
        try {
            if (closeRun(artifacts)) report.closed << name;
        } catch (const std::exception &error) {
            // The error is kept to this one run: control continues after the catch, so the lock is
            // still released and the next folder gets its turn.
            report.issues << QStringLiteral("Cannot close the unfinished run ") + name + QStringLiteral(": ") + errorDescription(error);
        }
        ::close(lock);
    }
    return report;
}

} // namespace orvane
