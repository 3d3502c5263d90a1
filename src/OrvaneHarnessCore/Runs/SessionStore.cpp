/*
 * Records the evidence of one run in a folder of its own: raw stream bytes, a journal of decoded
 * records, the debugger protocol, a readable transcript and the metadata in session.json. Stream
 * data goes to its raw file first, is then cut into records for the journal, and reaches the
 * transcript from there. A capture error is stored in m_failure instead of being thrown at the
 * writer; it stops further stream capture and surfaces in checkCapture(), flushPartialLines() and
 * finish(). The shared state is guarded by m_lock, which helpers may take again on the same
 * thread. finish() writes the remaining text, syncs the files and closes them; later appends
 * reopen a file for just that call.
 */
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/Utf8.h"

#include "OrvaneHarnessCore/Console/EvidenceErrors.h"
#include "OrvaneHarnessCore/Console/JournalFormat.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUuid>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;

namespace {

// Raw file names stay well inside NAME_MAX; a longer or already used name gets a hash of the stream.
constexpr qsizetype maximumRawBaseLength = 120;
// Counted in hex digits, so a name carries the first 64 bits of the digest.
constexpr qsizetype rawHashLength = 16;

// Returns 0 or an errno value. A short write continues with the remaining bytes, so after an error
// part of the data may already be in the file; appendLine() cuts that part off again.
int writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that accepts nothing sets no errno and would repeat forever, so it is reported
        // as an I/O error.
        if (written == 0) return EIO;
        data += written;
        size -= written;
    }
    return 0;
}

// Returns 0 or an errno value; only an interrupted call is repeated.
int syncFile(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// The folder opened and locked exclusively; -1 with errno when it cannot be opened or locked.
int lockFolder(const QString &folder, bool wait)
{
    int fd;
    do {
        // O_DIRECTORY and O_NOFOLLOW refuse a plain file or a link in the folder's place.
        // O_CLOEXEC matters for the lock: a flock belongs to the open file, so a started program
        // that inherited the descriptor would keep the lock held after it is closed here.
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int locked;
    do {
        // Without waiting, a lock held elsewhere ends the call at once with EWOULDBLOCK, which the
        // caller sees as -1.
        locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // close() may change errno, so the reason for the failed lock is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

platform::FileError fileError(const QString &action, const QString &name, int error)
{
    return platform::FileError(QStringLiteral("Could not %1 “%2”: %3.").arg(action, name, platform::systemErrorText(error)), error);
}

// UTF-8 text with each maximal invalid subpart replaced by one U+FFFD, so an incomplete character at
// the end of a record becomes one replacement character.
QString decodeReplacing(const QByteArray &bytes)
{
    // Valid text, the usual case, is converted directly; only damaged bytes go through the repair
    // below. There the bytes 41 E2 82 42 become "A", one U+FFFD and "B".
    if (bytes.isValidUtf8()) return QString::fromUtf8(bytes);
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string repaired;
    repaired.reserve(size_t(bytes.size()) + 16);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const platform::Utf8Sequence sequence = platform::scanUtf8(p + i, p + n);
        if (sequence.valid)
            repaired.append(reinterpret_cast<const char *>(p + i), sequence.length);
        else
            repaired.append(replacement, 3);
        i += qsizetype(sequence.length);
    }
    return QString::fromStdString(repaired);
}

// Each character of the stream name kept when it is an ASCII letter, digit, "." or "-", else "_".
QString mappedStreamName(const QString &stream)
{
    // Works on whole user-visible characters, so a letter with a combining accent becomes one "_"
    // instead of two. "device.stdout" stays as it is, while "a b/c" becomes "a_b_c". Different
    // streams can therefore map to the same name, which rawFileName() resolves.
    QString mapped;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stream);
    qsizetype start = 0;
    while (start < stream.size()) {
        qsizetype end = characters.toNextBoundary();
        // The finder answers -1 when it has no further boundary. Taking the rest as one character
        // keeps the loop moving forward.
        if (end <= start) end = stream.size();
        const QStringView character = QStringView(stream).mid(start, end - start);
        // A character of several UTF-16 units gets the value 0, which lies in none of the kept
        // ranges.
        const char16_t c = character.size() == 1 ? character.front().unicode() : 0;
        const bool kept = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        mapped += kept ? QChar(c) : QLatin1Char('_');
        start = end;
    }
    return mapped;
}

} // namespace

// Creates the folder and its files at once, so a constructed store is ready to record. The
// generated identifier names the folder and is also written as launchID.
SessionStore::SessionStore(const QUrl &sessionsFolder, const nlohmann::json &metadata, bool trackFixtureMarkers,
                           TranscriptOutputFactory makeTranscriptOutput, Clock clock)
    : m_clock(std::move(clock)), m_trackFixtureMarkers(trackFixtureMarkers)
{
    m_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_directory = standardizedLocation(appendingDirectory(sessionsFolder, m_id));
    const SessionArtifacts folder = artifacts();
    try {
        create(folder, metadata, makeTranscriptOutput);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the descriptors
        // opened so far have to be closed here.
        closeFiles();
        throw;
    }
}

// The order matters: session.json is written last, when the lock, the journals and the transcript
// state are settled. A folder abandoned halfway has no session.json, and listSessions() passes
// over it.
void SessionStore::create(const SessionArtifacts &folder, const nlohmann::json &metadata, const TranscriptOutputFactory &makeTranscriptOutput)
{
    platform::createDirectories(filePath(folder.streamsURL()), SessionArtifacts::folderMode);
    platform::createDirectories(filePath(folder.stopsURL()), SessionArtifacts::folderMode);
    // Taken before "session.json" exists; the start-up closing of abandoned runs holds it only briefly.
    // A file system without locks leaves the run unlocked, and such a folder is never closed.
    m_recorderLock = lockFolder(folder.directoryPath(), true);
    createAppendFile(m_events, QStringLiteral("events.jsonl"));
    createAppendFile(m_protocol, QStringLiteral("dap.jsonl"));

    // Anything but an object is replaced by an empty one, as members could not be set on it. The
    // four members below are set afterwards and so win over the caller's values of the same name.
    m_metadata = metadata.is_object() ? metadata : nlohmann::json::object();
    m_metadata["schemaVersion"] = 1;
    m_metadata["launchID"] = m_id.toStdString();
    m_metadata["createdAt"] = timestamp().toStdString();
    m_metadata["status"] = "preparing";

    // Compiled once for all records. A bad pattern fails the construction even when marker
    // tracking is off.
    m_markerPattern = QRegularExpression(FixtureMarker::pattern);
    if (!m_markerPattern.isValid())
        throw HarnessError(QStringLiteral("The fixture marker pattern cannot be compiled: ") + m_markerPattern.errorString());

    // A transcript that cannot be made normally does not end the run: the failure is kept as a
    // status, which the next call copies into the metadata.
    setUpTranscript(makeTranscriptOutput ? makeTranscriptOutput : TranscriptOutputFactory(fileTranscriptOutput));
    refreshTranscriptMembers();
    writeMetadataFile();
}

SessionStore::~SessionStore() { closeFiles(); }

// Closes the descriptors but keeps each file's name and length, so reopen() can carry on with it;
// closeFiles() forgets the raw files altogether. Setting each descriptor to -1 keeps a second call
// from closing a number the system has since given to another file. The recorder lock goes last,
// by closing its descriptor.
void SessionStore::closeDescriptors()
{
    for (auto &[stream, file] : m_raw) {
        if (file.fd >= 0) ::close(std::exchange(file.fd, -1));
    }
    if (m_events.fd >= 0) ::close(std::exchange(m_events.fd, -1));
    if (m_protocol.fd >= 0) ::close(std::exchange(m_protocol.fd, -1));
    if (m_transcript) m_transcript->releaseOutput();
    if (m_recorderLock >= 0) ::close(std::exchange(m_recorderLock, -1));
}

// Does nothing during the run. After finish() it closes whatever the current call had to reopen.
void SessionStore::closeDescriptorsIfFinished()
{
    if (m_finished) closeDescriptors();
}

// Returns 0 or an errno value, and at once when the file is still open. O_CREAT is left out on
// purpose: a file deleted meanwhile gives an error instead of silently starting again empty, which
// would contradict the remembered length.
int SessionStore::reopen(AppendFile &file)
{
    if (file.fd >= 0) return 0;
    const QByteArray native = QFile::encodeName(filePath(m_directory) + QLatin1Char('/') + file.name);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    file.fd = fd;
    return 0;
}

// Used by the destructor and by a failed constructor. The transcript writer is destroyed first,
// then every descriptor still open is closed.
void SessionStore::closeFiles()
{
    m_transcript.reset();
    for (auto &[stream, file] : m_raw) {
        if (file.fd >= 0) ::close(file.fd);
    }
    m_raw.clear();
    if (m_events.fd >= 0) ::close(std::exchange(m_events.fd, -1));
    if (m_protocol.fd >= 0) ::close(std::exchange(m_protocol.fd, -1));
    if (m_recorderLock >= 0) ::close(std::exchange(m_recorderLock, -1));
}

// UTC in whole seconds with a trailing "Z". Records within one second share the same text, so
// their order is told by the sequence, not by the time.
QString SessionStore::timestamp() const
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    return now.toUTC().toString(Qt::ISODate);
}

void SessionStore::createAppendFile(AppendFile &file, const QString &relativePath)
{
    const QString path = filePath(m_directory) + QLatin1Char('/') + relativePath;
    const QByteArray native = QFile::encodeName(path);
    // Replaces whatever has the name, never writing through it.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) throw HarnessError(QStringLiteral("Cannot create ") + path);
    int fd;
    do {
        // O_EXCL makes the call fail if something took the name after the unlink, a link included,
        // instead of writing into it.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, SessionArtifacts::fileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw HarnessError(QStringLiteral("Cannot create ") + path);
    // The fields are set only after the file is open, so a failed creation leaves the caller's
    // entry as it was.
    file.fd = fd;
    file.name = relativePath;
    file.length = 0;
}

// One line in one write. A failed write is cut back to the last complete line, so the file never
// keeps a partial line; if even that fails, the file takes no more lines.
void SessionStore::appendLine(AppendFile &file, const QByteArray &line)
{
    // A file that could not be cut back may end in a partial line. Further lines are refused with
    // the error that first broke it, because they would be glued to that remainder.
    if (file.brokenError) throw fileError(QStringLiteral("write"), file.name, file.brokenError);
    if (const int error = reopen(file)) throw fileError(QStringLiteral("write"), file.name, error);
    const int error = writeAll(file.fd, line.constData(), line.size());
    if (error == 0) {
        file.length += line.size();
        return;
    }
    int truncated;
    do {
        // The length counts complete lines only. If it is 200 and a line fails after 30 of its 50
        // bytes, the file has 230 bytes and is cut back to 200.
        truncated = ::ftruncate(file.fd, file.length);
    } while (truncated != 0 && errno == EINTR);
    if (truncated != 0) file.brokenError = error;
    throw fileError(QStringLiteral("write"), file.name, error);
}

// Finds a name no other stream of this run uses. "a b" and "a/b" both map to "a_b": the first gets
// that name, the second gets "a_b-" and 16 hex digits of the hash of its own stream name.
QString SessionStore::rawFileName(const QString &stream) const
{
    const QString mapped = mappedStreamName(stream);
    if (mapped.size() <= maximumRawBaseLength && !m_rawNames.contains(mapped)) return mapped;
    for (int attempt = 0;; ++attempt) {
        QByteArray hashed = stream.toUtf8();
        // Should the hashed name be taken too, a zero byte and the attempt number change the input
        // and thus the hash.
        if (attempt > 0) hashed += '\0' + QByteArray::number(attempt);
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex().left(rawHashLength));
        // The mapped part is cut to 120 - 16 - 1 = 103 characters, so with the dash and the hash
        // the name is at most 120 long.
        const QString candidate = mapped.left(maximumRawBaseLength - rawHashLength - 1) + QLatin1Char('-') + hash;
        if (!m_rawNames.contains(candidate)) return candidate;
    }
}

// Opens a stream's file when its first data arrives. The name is reserved and the entry stored
// only after the creation succeeded, so a failure leaves neither behind.
SessionStore::AppendFile &SessionStore::rawFile(const QString &stream)
{
    const auto found = m_raw.find(stream);
    if (found != m_raw.end()) return found->second;
    const QString name = rawFileName(stream);
    AppendFile file;
    createAppendFile(file, QStringLiteral("streams/") + name + QStringLiteral(".raw"));
    m_rawNames.insert(name);
    return m_raw.emplace(stream, file).first->second;
}

nlohmann::json SessionStore::metadata() const
{
    std::lock_guard lock(m_lock);
    return m_metadata;
}

// Leaves either m_transcript or m_transcriptCreationFailure set, and the code that reads the
// status relies on it when it dereferences the failure. The writer is handed over only after its
// opening and its first status are written, so a half-started one is never used.
void SessionStore::setUpTranscript(const TranscriptOutputFactory &makeTranscriptOutput)
{
    const SessionArtifacts folder = artifacts();
    try {
        auto writer = std::make_unique<ConsoleTranscriptWriter>(folder, makeTranscriptOutput(folder.transcriptURL()), true,
                                                                ConsoleTranscriptStatus::make(ConsoleTranscriptState::capturing, false), m_clock);
        writer->emitOpening(m_metadata);
        writer->setLastRunUpdate(ConsoleTranscriptWriter::statusLine(m_metadata));
        folder.writeTranscriptStatus(writer->status());
        m_transcript = std::move(writer);
    } catch (const std::exception &error) {
        m_transcriptCreationFailure = ConsoleTranscriptStatus::make(ConsoleTranscriptState::failed, false,
                                                                    {QStringLiteral("Cannot create console.txt: ") + errorDescription(error)});
        // A status file that cannot be written either is ignored: the failure is already held in
        // memory and still reaches session.json.
        try {
            folder.writeTranscriptStatus(*m_transcriptCreationFailure);
        } catch (...) {
        }
    }
}

void SessionStore::refreshTranscriptMembers()
{
    // Also reached from writeRecord(), updateMetadata() and finish(), whose callers or bodies
    // already hold this lock, so m_lock has to be one the same thread can take again.
    std::lock_guard lock(m_lock);
    const ConsoleTranscriptStatus status = m_transcript ? m_transcript->status() : *m_transcriptCreationFailure;
    m_metadata["consoleLogPath"] = filePath(artifacts().transcriptURL()).toStdString();
    m_metadata["transcriptState"] = toString(status.state).toStdString();
    if (status.state == ConsoleTranscriptState::failed) m_metadata["transcriptError"] = status.issues.join(QLatin1Char(' ')).toStdString();
}

// Takes no lock itself. Its callers hold m_lock, apart from the constructor, where no other thread
// can know the object yet.
void SessionStore::writeMetadataFile()
{
    platform::atomicReplace(filePath(artifacts().metadataURL()),
                            platform::writeJson(m_metadata, platform::JsonLayout::pretty, platform::JsonKeys::sorted), SessionArtifacts::fileMode);
}

// Writes one record to the journal and then passes it on to the marker counts and the transcript.
// The caller must hold m_lock, since the sequence and the counts change here.
void SessionStore::writeRecord(const QString &stream, const QByteArray &bytes, bool continued)
{
    const QString text = decodeReplacing(bytes);
    // The number is taken only by a record that reaches the journal, so sequences never skip.
    const std::int64_t sequence = m_eventSequence + 1;
    const QString receivedAt = timestamp();
    nlohmann::json record = {{"continued", continued},
                             {"receivedAt", receivedAt.toStdString()},
                             {"sequence", sequence},
                             {"stream", stream.toStdString()},
                             {"text", text.toStdString()}};
    std::vector<FixtureMarker> found;
    if (m_trackFixtureMarkers && (stream == QLatin1String("device.stdout") || stream == QLatin1String("device.stderr"))) {
        found = FixtureMarker::scan(m_markerPattern, text, m_id, m_metadata);
        // A record can hold several markers. Only the last one is shown in the record, but all of
        // them are counted below.
        if (!found.empty()) record["fixture"] = found.back().recordMember(m_id);
    }
    // Everything after this line depends on the journal having taken the record. With the sequence
    // at 41, a failed write of record 42 throws here, leaves the sequence at 41, counts no marker
    // and adds nothing to the transcript.
    appendLine(m_events, platform::writeJson(record) + '\n');
    m_eventSequence = sequence;
    for (const FixtureMarker &marker : found) ++m_markers[marker];

    if (m_transcript) {
        // session.json is rewritten only when this record changed the transcript's state, not for
        // each record.
        const ConsoleTranscriptState before = m_transcript->status().state;
        m_transcript->append(TranscriptEvent{sequence, receivedAt, stream, text, continued});
        if (m_transcript->status().state != before) {
            refreshTranscriptMembers();
            // The record is already in the journal, so a failed metadata write must not count as a
            // capture failure. The members stay in memory for the next write of the file.
            try {
                writeMetadataFile();
            } catch (...) {
            }
        }
    }
}

// Takes a chunk cut at any point, even inside a character, and does not throw capture errors: the
// first one is stored and later chunks are dropped.
void SessionStore::appendStream(const QString &stream, const QByteArray &data)
{
    std::lock_guard lock(m_lock);
    if (m_failure) return;
    try {
        AppendFile &raw = rawFile(stream);
        int error = reopen(raw);
        // The bytes are saved undecoded before any record is cut, so the raw file keeps exactly
        // what arrived, even where the journal text needs replacement characters.
        if (error == 0) error = writeAll(raw.fd, data.constData(), data.size());
        if (error) throw fileError(QStringLiteral("write"), raw.name, error);
        raw.length += data.size();

        QByteArray &pending = m_partial[stream];
        pending.append(data);
        qsizetype consumed = 0;
        try {
            // Cuts off records as long as the pending bytes yield one. If 100 bytes are pending
            // and records of 40 and 35 are cut, 75 are consumed and 25 wait for the next chunk.
            while (const auto cut = JournalFormat::nextRecord(pending.constData() + consumed, pending.size() - consumed)) {
                writeRecord(stream, QByteArray(pending.constData() + consumed, cut->length), cut->continued);
                consumed += cut->length;
            }
        } catch (...) {
            // Records already written are dropped from the pending bytes even on failure, so
            // finish() does not write them twice; the record that failed stays pending.
            pending.remove(0, consumed);
            throw;
        }
        pending.remove(0, consumed);
        if (pending.isEmpty()) m_partial.erase(stream);
    } catch (...) {
        m_failure = std::current_exception();
    }
    closeDescriptorsIfFinished();
}

// Runs even after a stored capture failure, so the protocol log continues when the streams have
// stopped. A failure of its own is stored in the same place and ends stream capture too.
void SessionStore::recordProtocol(const QString &direction, const nlohmann::json &message)
{
    std::lock_guard lock(m_lock);
    try {
        const nlohmann::json record = {{"direction", direction.toStdString()}, {"message", message}, {"receivedAt", timestamp().toStdString()}};
        appendLine(m_protocol, platform::writeJson(record) + '\n');
    } catch (...) {
        m_failure = std::current_exception();
    }
    closeDescriptorsIfFinished();
}

// Members are merged first and names removed afterwards, so a name given in both ends up removed.
void SessionStore::updateMetadata(const nlohmann::json &members, const QStringList &removing)
{
    std::lock_guard lock(m_lock);
    if (members.is_object()) {
        for (auto member = members.begin(); member != members.end(); ++member) m_metadata[member.key()] = member.value();
    }
    for (const QString &name : removing) m_metadata.erase(name.toStdString());
    // The transcript takes the update before its state is copied into the metadata, so a
    // transcript that fails on this very update is already reported in the file written below.
    if (m_transcript) m_transcript->recordRunUpdate(m_metadata);
    closeDescriptorsIfFinished();
    refreshTranscriptMembers();
    writeMetadataFile();
}

// Throws to the caller, unlike the stream methods, and leaves m_failure alone. The path is checked
// part by part: "stops/../x" is refused, while a name such as "a..b" passes.
void SessionStore::writeFile(const QString &relativePath, const nlohmann::json &value)
{
    std::lock_guard lock(m_lock);
    const QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (relativePath.startsWith(QLatin1Char('/')) || parts.contains(QStringLiteral("..")))
        throw HarnessError(QStringLiteral("Invalid session path"));
    const QByteArray bytes = platform::writeJson(value, platform::JsonLayout::pretty, platform::JsonKeys::sorted);
    platform::atomicReplace(filePath(m_directory) + QLatin1Char('/') + relativePath, bytes, SessionArtifacts::fileMode);
}

// Brings unfinished lines into the journal without waiting for their end, marked as continued.
void SessionStore::flushPartialLines()
{
    std::lock_guard lock(m_lock);
    // Declared after the lock guard and so destroyed before it: the descriptors are closed while
    // the lock is still held, also when a write throws.
    struct Release {
        SessionStore *store;
        ~Release() { store->closeDescriptorsIfFinished(); }
    } release{this};
    for (auto it = m_partial.begin(); it != m_partial.end();) {
        QByteArray &pending = it->second;
        const qsizetype length = JournalFormat::utf8CutLength(pending.constData(), pending.size());
        // If the cut allows 8 of 10 pending bytes, those 8 become a record and 2 stay for the next
        // chunk. They are removed only after the write, so a failed write loses nothing.
        if (length >= 1) {
            writeRecord(it->first, pending.left(length), true);
            pending.remove(0, length);
        }
        it = pending.isEmpty() ? m_partial.erase(it) : std::next(it);
    }
    if (m_failure) std::rethrow_exception(m_failure);
}

// Ends the recording in a fixed order: remaining text, syncing of the files, final metadata,
// transcript, session.json. The final status is thus set only after the journals and raw files
// have been synced; an error on the way there is thrown before it is set.
void SessionStore::finish(const QString &status, const nlohmann::json &members)
{
    std::lock_guard lock(m_lock);
    // However the finish ends, the store keeps no descriptor afterwards.
    struct Release {
        SessionStore *store;
        ~Release()
        {
            store->m_finished = true;
            store->closeDescriptors();
        }
    } release{this};
    for (auto it = m_partial.begin(); it != m_partial.end();) {
        // No more data is expected, so the whole remainder is written as a complete record,
        // including an incomplete character, which becomes a replacement character.
        if (!it->second.isEmpty()) writeRecord(it->first, it->second, false);
        it = m_partial.erase(it);
    }

    const auto sync = [this](AppendFile &file) {
        // The descriptor may be closed already, for instance when finish() is called again, so it
        // is reopened before syncing.
        int error = reopen(file);
        if (error == 0) error = syncFile(file.fd);
        if (error) throw fileError(QStringLiteral("synchronize"), file.name, error);
    };
    sync(m_events);
    sync(m_protocol);
    for (auto &[stream, raw] : m_raw) sync(raw);

    if (members.is_object()) {
        for (auto member = members.begin(); member != members.end(); ++member) m_metadata[member.key()] = member.value();
    }
    // Set after the caller's members, so these cannot override the status, the finishing time or
    // the event count.
    m_metadata["status"] = status.toStdString();
    m_metadata["finishedAt"] = timestamp().toStdString();
    m_metadata["eventCount"] = m_eventSequence;
    QStringList issues;
    // An earlier capture failure does not prevent the closing files: it is noted in the metadata
    // and the transcript first, and thrown only at the very end.
    if (m_failure) {
        const QString description = errorDescription(m_failure);
        m_metadata["captureError"] = description.toStdString();
        issues.push_back(QStringLiteral("Authoritative capture reported: ") + description);
    }
    if (m_transcript) m_transcript->finish(m_metadata, issues, std::nullopt);
    refreshTranscriptMembers();
    writeMetadataFile();
    if (m_failure) std::rethrow_exception(m_failure);
}

ConsoleTranscriptStatus SessionStore::transcriptStatus() const
{
    std::lock_guard lock(m_lock);
    return m_transcript ? m_transcript->status() : *m_transcriptCreationFailure;
}

// Lets the running side notice a failure that appendStream() kept to itself. The failure stays
// stored, so every later call throws it again.
void SessionStore::checkCapture() const
{
    std::lock_guard lock(m_lock);
    if (m_failure) std::rethrow_exception(m_failure);
}

nlohmann::json SessionStore::fixtureReport(const QStringList &expectedEvents) const
{
    std::lock_guard lock(m_lock);
    return FixtureMarker::report(m_markers, expectedEvents);
}

// Does not wait. The caller owns the returned descriptor and holds the lock until closing it; -1
// means the folder is locked elsewhere or could not be opened, with errno telling which.
int SessionStore::tryLockRecorder(const QString &folder)
{
    return lockFolder(folder, false);
}

// Returns the metadata of the runs, oldest first. Only a failure to list the folder itself throws;
// an entry without a readable session.json is left out.
std::vector<nlohmann::json> SessionStore::listSessions(const QUrl &sessionsFolder)
{
    const QString folder = filePath(sessionsFolder);
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing) throw posixError(errno);
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names.push_back(name);
    }
    // Kept before closedir(), which may change errno. readdir() answers null both at the end and
    // on failure, and only errno tells the two apart.
    const int listError = errno;
    ::closedir(listing);
    if (listError) throw posixError(listError);
    // Folder order is arbitrary. Sorting by name first, with the stable sort below, gives runs of
    // the same second the same order on each call.
    names.sort();

    struct Listed {
        std::string createdAt;
        nlohmann::json metadata;
    };
    std::vector<Listed> runs;
    for (const QString &name : std::as_const(names)) {
        try {
            // Bounded and without following a link: a hostile entry costs at most one bounded read.
            const QByteArray bytes = SessionArtifacts::read(fileLocation(folder + QLatin1Char('/') + name + QStringLiteral("/session.json")),
                                                            SessionArtifacts::metadataReadLimit);
            nlohmann::json metadata = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
            if (!metadata.is_object()) continue;
            const auto createdAt = metadata.find("createdAt");
            // A run without a textual createdAt gets an empty key and is listed before all dated
            // ones.
            std::string key = createdAt != metadata.end() && createdAt->is_string() ? createdAt->get<std::string>() : std::string();
            runs.push_back(Listed{std::move(key), std::move(metadata)});
        } catch (...) {
        }
    }
    // Comparing the texts is enough, because timestamp() writes them in UTC with a fixed width.
    std::stable_sort(runs.begin(), runs.end(), [](const Listed &a, const Listed &b) { return a.createdAt < b.createdAt; });
    std::vector<nlohmann::json> result;
    result.reserve(runs.size());
    for (Listed &run : runs) result.push_back(std::move(run.metadata));
    return result;
}

} // namespace orvane
