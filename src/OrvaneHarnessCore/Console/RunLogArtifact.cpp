/*
 * Chooses the file that serves as a run's log and rebuilds a missing console.txt from the event
 * journal when the run has ended. load() settles the status and metadata first, then prefers an
 * existing transcript, then a reconstruction, then the journal itself; problems met on the way are
 * collected as issues that travel with the result. reconstructTranscript() replays the journal
 * through a ConsoleTranscriptWriter into a temporary file and gives it the final name only after
 * checking that the journal did not change meanwhile.
 */
#include "OrvaneHarnessCore/Console/RunLogArtifact.h"

#include "OrvaneHarnessCore/Console/ConsoleTranscriptWriter.h"
#include "OrvaneHarnessCore/Console/EvidenceErrors.h"
#include "OrvaneHarnessCore/Console/JournalFormat.h"
#include "OrvaneHarnessCore/Console/TranscriptEvent.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;

namespace {

constexpr qint64 replayChunkBytes = 65'536;
constexpr qsizetype maximumLogStreamNameBytes = 4'096;

// Device, inode, size and modification time: what tells a journal that changed under the replay.
struct JournalIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    bool operator==(const JournalIdentity &) const = default;

    static JournalIdentity of(const struct stat &info)
    {
        // Anything but a regular file is refused, which includes a symbolic link when the
        // information comes from lstat.
        if (!S_ISREG(info.st_mode) || info.st_size < 0) throw HarnessError(QStringLiteral("Unsupported event journal file"));
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }
};

// Removes the temporary transcript on every way out.
struct TemporaryTranscript {
    QByteArray path;
    // After a successful publication this removes only the temporary name; the data lives on under
    // the transcript's own name, which is a second hard link to it.
    ~TemporaryTranscript()
    {
        if (!path.isEmpty()) ::unlink(path.constData());
    }
};

QString fromDecimal(qint64 number) { return QString::number(number); }

QString laterOutputIssue(qint64 offset, const QString &reason)
{
    return QStringLiteral("Cannot read event at byte ") + fromDecimal(offset) + QStringLiteral(": ") + reason +
           QStringLiteral(". Later output is not included.");
}

QString recordLimitIssue(qint64 offset)
{
    return QStringLiteral("Event at byte ") + fromDecimal(offset) + QStringLiteral(" exceeds the 8 MiB record limit. Later output is not included.");
}

} // namespace

QString toString(RunLogKind kind)
{
    switch (kind) {
    case RunLogKind::consoleTranscript: return QStringLiteral("consoleTranscript");
    case RunLogKind::eventJournal: return QStringLiteral("eventJournal");
    }
    return {};
}

// Needs both a "finishedAt" string and one of the listed final states. Any other status counts as
// unfinished, so load() does not replay the journal of such a run.
bool RunLogArtifact::isFinishedRun(const nlohmann::json &metadata)
{
    if (!metadata.is_object()) return false;
    const auto finishedAt = metadata.find("finishedAt");
    const auto status = metadata.find("status");
    if (finishedAt == metadata.end() || !finishedAt->is_string() || status == metadata.end() || !status->is_string()) return false;
    const std::string &text = status->get_ref<const std::string &>();
    return text == "exited" || text == "failed" || text == "passed" || text == "cancelled" || text == "stopped";
}

// The last resort of load(): when the journal is not a regular file either, there is no log to
// offer and this throws.
RunLogArtifact RunLogArtifact::eventJournalLog(const SessionArtifacts &artifacts, const std::optional<ConsoleTranscriptStatus> &status,
                                               const QStringList &issues)
{
    if (!SessionArtifacts::isRegularFile(artifacts.eventsURL()))
        throw HarnessError(QStringLiteral("Neither a usable console transcript nor an event journal is available for run ") + artifacts.runID());
    return RunLogArtifact{artifacts.eventsURL(), RunLogKind::eventJournal, status, issues};
}

RunLogArtifact RunLogArtifact::load(const SessionArtifacts &artifacts, const std::optional<ConsoleTranscriptStatus> &liveStatus,
                                    const platform::Cancellation &cancellation, const TranscriptOutputFactory &makeOutput)
{
    cancellation.check();
    QStringList issues;

    // A live status takes precedence; the recorded one is read only without it.
    std::optional<ConsoleTranscriptStatus> status = liveStatus;
    if (!status) {
        try {
            status = artifacts.readTranscriptStatus();
        } catch (const std::exception &error) {
            // An unreadable status is treated as absent from here on, with the reason kept as an
            // issue.
            status.reset();
            issues.push_back(QStringLiteral("Cannot read transcript status: ") + errorDescription(error));
        }
    }

    nlohmann::json metadata = nlohmann::json::object();
    try {
        metadata = artifacts.readMetadata();
    } catch (const std::exception &error) {
        metadata = nlohmann::json::object();
        issues.push_back(QStringLiteral("Cannot read run context: ") + errorDescription(error));
    }

    // An error recorded in the metadata overrides any status that does not already say "failed". A
    // status that does say so is kept, since its own issues are reported below.
    if (const auto transcriptError = metadata.find("transcriptError"); transcriptError != metadata.end() && transcriptError->is_string()) {
        if (!(status && status->state == ConsoleTranscriptState::failed))
            status = ConsoleTranscriptStatus::make(ConsoleTranscriptState::failed, false,
                                                   {QString::fromStdString(transcriptError->get<std::string>())});
    }

    // A failed transcript is passed over even if console.txt exists, because its content may be
    // partial; the journal is returned instead.
    if (status && status->state == ConsoleTranscriptState::failed) {
        issues += status->issues;
        return eventJournalLog(artifacts, status, issues);
    }

    if (artifacts.hasTranscript()) {
        ConsoleTranscriptStatus used;
        if (status) {
            used = *status;
            // "capturing" is expected from a live run. Read from disk without one, it only shows
            // that no end was saved.
            if (used.state == ConsoleTranscriptState::capturing && !liveStatus)
                issues.push_back(QStringLiteral("This transcript has no recorded end. Its current capture state is unknown."));
        } else {
            used = ConsoleTranscriptStatus::make(ConsoleTranscriptState::existing, false,
                                                 {QStringLiteral("This existing transcript has no completion information.")});
        }
        return RunLogArtifact{artifacts.transcriptURL(), RunLogKind::consoleTranscript, used, issues + used.issues};
    }

    if (status) {
        // A transcript that once existed is never rebuilt over.
        issues.push_back(QStringLiteral("The recorded console.txt is unavailable. It was not replaced."));
        return eventJournalLog(artifacts, status, issues);
    }

    if (isFinishedRun(metadata)) {
        try {
            const ConsoleTranscriptStatus rebuilt = artifacts.reconstructTranscript(metadata, cancellation, makeOutput);
            return RunLogArtifact{artifacts.transcriptURL(), RunLogKind::consoleTranscript, rebuilt, issues + rebuilt.issues};
        } catch (const std::exception &error) {
            // A cancellation must reach the caller as an error; otherwise it would look like a
            // failed reconstruction and yield the journal.
            if (cancellation.isCancelled()) throw HarnessError(QStringLiteral("Operation cancelled"));
            issues.push_back(QStringLiteral("Cannot reconstruct console.txt: ") + errorDescription(error));
            return eventJournalLog(artifacts, std::nullopt, issues);
        }
    }

    issues.push_back(QStringLiteral("This older run has no recorded end. Its event journal is the log path."));
    return eventJournalLog(artifacts, std::nullopt, issues);
}

// A record that cannot be accepted ends the replay but not the reconstruction: the events before
// it are still published, with an issue. Read errors, a failed writer, cancellation and a changed
// journal throw before anything is published.
ConsoleTranscriptStatus SessionArtifacts::reconstructTranscript(const nlohmann::json &metadata, const platform::Cancellation &cancellation,
                                                                const TranscriptOutputFactory &makeOutput) const
{
    const QUrl journalURL = eventsURL();
    if (!isRegularFile(journalURL)) throw HarnessError(QStringLiteral("The event journal is unavailable or is not a regular file"));
    const EvidenceFile journal = openEvidenceFile(journalURL);
    struct stat opened;
    if (::fstat(journal.fd(), &opened) != 0) throw posixError(errno);
    const JournalIdentity identity = JournalIdentity::of(opened);

    // The temporary file sits in the run's own directory because a hard link cannot cross file
    // systems.
    const QUrl temporaryURL = fileLocation(directoryPath() + QStringLiteral("/.console-") +
                                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp"));
    std::unique_ptr<TranscriptOutput> output = makeOutput(temporaryURL);
    // The guard is set up only after the output was created, so a failed creation never removes a
    // file that this call did not make.
    TemporaryTranscript temporary{QFile::encodeName(filePath(temporaryURL))};

    // The writer is told not to persist its status; it is saved at the end, once the transcript
    // has its final name.
    ConsoleTranscriptWriter writer(*this, std::move(output), false, ConsoleTranscriptStatus::make(ConsoleTranscriptState::capturing, true));
    writer.emitOpening(metadata);
    writer.setLastRunUpdate(ConsoleTranscriptWriter::statusLine(metadata));

    // append() and finish() report failure only through the status, so it is checked after each
    // call and turned into an exception.
    auto throwIfFailed = [&writer] {
        if (writer.status().state == ConsoleTranscriptState::failed) throw HarnessError(writer.status().issues.join(QLatin1Char(' ')));
    };

    // Only the bytes present when the journal was opened are read. Growth after that is not
    // followed, but the identity check at the end detects it.
    qint64 remaining = identity.size;
    qint64 offset = 0;
    std::int64_t lastSequence = 0;
    QByteArray pending;
    qsizetype lineStart = 0;  // first byte of pending not yet replayed
    qsizetype searchFrom = 0; // where the next line-feed search resumes
    QStringList issues;
    bool stopped = false;

    QByteArray chunk(qsizetype(replayChunkBytes), Qt::Uninitialized);
    while (remaining > 0 && !stopped) {
        cancellation.check();
        ssize_t got;
        do {
            got = ::read(journal.fd(), chunk.data(), size_t(std::min(remaining, replayChunkBytes)));
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw posixError(errno);
        if (got == 0) throw HarnessError(QStringLiteral("The event journal became shorter during reconstruction"));
        remaining -= got;
        pending.append(chunk.constData(), got);

        for (;;) {
            // Lines are taken out of pending by moving lineStart, and the used bytes are removed
            // once per chunk. With "ab\ncd" pending, the line feed is at 2 and lineStart becomes
            // 3; the next search finds nothing and sets searchFrom to 5. Removing 3 bytes leaves
            // "cd" with searchFrom at 2, so those bytes are not searched again when the next chunk
            // arrives.
            const qsizetype lineFeed = pending.indexOf('\n', searchFrom);
            if (lineFeed < 0) {
                searchFrom = pending.size();
                break;
            }
            cancellation.check();
            const qsizetype length = lineFeed - lineStart;
            if (!JournalFormat::lineFits(length + 1)) {
                issues.push_back(recordLimitIssue(offset));
                stopped = true;
                break;
            }
            TranscriptEvent event;
            try {
                event = TranscriptEvent::fromJson(nlohmann::json::parse(pending.constData() + lineStart, pending.constData() + lineFeed));
            } catch (const std::exception &error) {
                issues.push_back(laterOutputIssue(offset, errorDescription(error)));
                stopped = true;
                break;
            }
            const qsizetype streamBytes = event.stream.toUtf8().size();
            // Sequences must run 1, 2, 3 without gaps or repeats. The maximum is tested first
            // because adding 1 to it would overflow.
            if (lastSequence == std::numeric_limits<std::int64_t>::max() || event.sequence != lastSequence + 1 || streamBytes == 0 ||
                streamBytes > maximumLogStreamNameBytes) {
                issues.push_back(laterOutputIssue(offset, QStringLiteral("Missing or repeated sequence, or invalid source")));
                stopped = true;
                break;
            }
            writer.append(event);
            throwIfFailed();
            // Counts accepted lines only, line feed included, so an issue names the first byte of
            // the record that was refused.
            offset += length + 1;
            lastSequence = event.sequence;
            lineStart = lineFeed + 1;
            searchFrom = lineStart;
        }
        if (stopped) break;
        pending.remove(0, lineStart);
        searchFrom -= lineStart;
        lineStart = 0;
        // An unfinished line that is already too long can never be accepted, so the replay stops
        // here instead of buffering more of it.
        if (JournalFormat::pendingExceedsLimit(pending.size())) {
            issues.push_back(recordLimitIssue(offset));
            stopped = true;
        }
    }
    // Leftover bytes are reported only if the replay ran to the end; after a stop, an issue
    // already explains what is missing.
    if (!stopped && pending.size() > lineStart)
        issues.push_back(QStringLiteral("The final event record is unfinished and was not included."));

    const auto eventCount = metadata.find("eventCount");
    if (eventCount != metadata.end() && eventCount->is_number_integer()) {
        // lastSequence equals the number of replayed events because the sequence has no gaps.
        // Comparing in the number's own signedness keeps -1 from matching a huge count and a value
        // above the signed range from turning negative. A recorded 12 with 10 events replayed adds
        // an issue but does not prevent publication.
        const bool matches = !eventCount->is_number_unsigned() ? eventCount->get<std::int64_t>() == lastSequence
                                                                : eventCount->get<std::uint64_t>() == std::uint64_t(lastSequence);
        if (!matches) {
            const QString recorded = eventCount->is_number_unsigned() ? QString::number(eventCount->get<std::uint64_t>())
                                                                      : QString::number(eventCount->get<std::int64_t>());
            issues.push_back(QStringLiteral("The run records ") + recorded + QStringLiteral(" events; this transcript includes ") +
                             fromDecimal(lastSequence) + QStringLiteral("."));
        }
    } else {
        issues.push_back(QStringLiteral("No final event count was recorded; completeness cannot be verified."));
    }
    if (const auto captureError = metadata.find("captureError"); captureError != metadata.end() && captureError->is_string())
        issues.push_back(QStringLiteral("Authoritative capture reported: ") + QString::fromStdString(captureError->get<std::string>()));

    writer.finish(metadata, issues, std::uint64_t(offset));
    throwIfFailed();
    cancellation.check();

    struct stat now;
    // Looks at the path again, not at the open descriptor, so a journal replaced by another file
    // is noticed as well as one changed in place.
    if (::lstat(QFile::encodeName(filePath(journalURL)).constData(), &now) != 0) throw posixError(errno);
    if (!(JournalIdentity::of(now) == identity))
        throw HarnessError(QStringLiteral("The event journal changed during reconstruction. No transcript was published"));

    const QByteArray transcriptPath = QFile::encodeName(filePath(transcriptURL()));
    // link() fails if the name exists, whereas rename() would replace a transcript published in
    // the meantime.
    if (::link(temporary.path.constData(), transcriptPath.constData()) != 0) {
        // Saved at once, since the calls below may change errno.
        const int error = errno;
        if (error == EEXIST && hasTranscript()) {
            // The other writer's recorded status is the best description of its transcript; if it
            // is absent or unreadable, the generic one below is returned.
            try {
                if (const auto published = readTranscriptStatus()) return *published;
            } catch (...) {
            }
            return ConsoleTranscriptStatus::make(ConsoleTranscriptState::existing, false,
                                                 {QStringLiteral("Another writer published the transcript. It was not replaced.")});
        }
        throw posixError(error);
    }

    // The status is saved only after the link. Saved earlier, a failed link would leave a status
    // without console.txt, which load() takes for a lost transcript and never rebuilds.
    ConsoleTranscriptStatus status = writer.status();
    try {
        writeTranscriptStatus(status);
    } catch (const std::exception &error) {
        // The transcript stays published; only the returned status is lowered to incomplete.
        status.state = ConsoleTranscriptState::incomplete;
        status.issues.push_back(QStringLiteral("The transcript was created, but its completion record could not be saved: ") +
                                errorDescription(error));
    }
    return status;
}

} // namespace orvane
