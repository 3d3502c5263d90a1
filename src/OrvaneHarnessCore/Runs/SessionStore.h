#pragma once
#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"
#include "OrvaneHarnessCore/Console/ConsoleTranscriptWriter.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/Console/TranscriptOutput.h"
#include "OrvaneHarnessCore/Runs/FixtureMarker.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvane {

// Writes the evidence of one run into its own folder: "session.json", the raw bytes of every output
// stream under "streams", the event journal "events.jsonl" (one numbered record per line or part of a
// line, across all streams), the debugger journal "dap.jsonl" and the console transcript. Every
// operation but the listing holds one recursive lock, so it may be called from any thread.
//
// The files stay open while the run writes; finish() closes them, so a finished store holds no
// descriptor however long it is kept. Output that still arrives afterwards is written all the same,
// each file opened again for that write only.
class SessionStore {
public:
    using Clock = std::function<QDateTime()>;

    // Creates "<sessionsFolder>/<new upper-case UUID>" with its files. Throws when a folder, a journal
    // or "session.json" cannot be created; a transcript that cannot be set up only records a failed
    // transcript status.
    SessionStore(const QUrl &sessionsFolder, const nlohmann::json &metadata, bool trackFixtureMarkers,
                 TranscriptOutputFactory makeTranscriptOutput = fileTranscriptOutput, Clock clock = {});
    ~SessionStore();
    SessionStore(const SessionStore &) = delete;
    SessionStore &operator=(const SessionStore &) = delete;

    const QString &id() const { return m_id; }
    const QUrl &directory() const { return m_directory; }
    SessionArtifacts artifacts() const { return SessionArtifacts(m_directory); }
    // The current content of "session.json".
    nlohmann::json metadata() const;

    // Keeps the chunk in the stream's raw file and cuts the stream into journal records. Never
    // throws; a failure is kept as the capture failure and later appends are ignored.
    void appendStream(const QString &stream, const QByteArray &data);
    // Appends one record to "dap.jsonl". Never throws; a failure is kept as the capture failure.
    void recordProtocol(const QString &direction, const nlohmann::json &message);
    // Merges the members (new values win), removes the named ones and rewrites "session.json".
    void updateMetadata(const nlohmann::json &members, const QStringList &removing = {});
    // A pretty-printed JSON file at a path inside the folder, replaced atomically; throws
    // "Invalid session path" for a path that begins with "/" or has a ".." part.
    void writeFile(const QString &relativePath, const nlohmann::json &value);
    // Writes each stream's unfinished line, up to an incomplete UTF-8 character, as a continued record.
    void flushPartialLines();
    // Writes what is pending, syncs the files, records the finish in "session.json", ends the
    // transcript and closes the files; then throws the capture failure, if any.
    void finish(const QString &status, const nlohmann::json &metadata = nlohmann::json::object());

    ConsoleTranscriptStatus transcriptStatus() const;
    void checkCapture() const;
    nlohmann::json fixtureReport(const QStringList &expectedEvents) const;

    // The metadata objects of the runs in a sessions folder, oldest "createdAt" first; runs without
    // a readable "session.json" object are left out.
    static std::vector<nlohmann::json> listSessions(const QUrl &sessionsFolder);

    // A recording store holds an exclusive lock on its run folder from its creation to its finish, so a
    // folder that can be locked has no recorder left. The locked descriptor, or -1 when another holder
    // has the lock or the folder cannot be locked at all.
    static int tryLockRecorder(const QString &folder);

private:
    struct AppendFile {
        int fd = -1; // -1 while closed after the finish
        QString name;     // for messages, relative to the session folder
        qint64 length = 0; // bytes of complete lines
        int brokenError = 0; // a partial line could not be cut back
    };

    void create(const SessionArtifacts &folder, const nlohmann::json &metadata, const TranscriptOutputFactory &makeTranscriptOutput);
    void closeFiles();
    void closeDescriptors();
    // A finished store lets go of its descriptors again once an operation is done with them.
    void closeDescriptorsIfFinished();
    // The file's descriptor, opened again for appending after the finish closed it; 0 or the errno.
    int reopen(AppendFile &file);
    QString timestamp() const;
    void createAppendFile(AppendFile &file, const QString &relativePath);
    void appendLine(AppendFile &file, const QByteArray &line);
    AppendFile &rawFile(const QString &stream);
    QString rawFileName(const QString &stream) const;
    void writeRecord(const QString &stream, const QByteArray &bytes, bool continued);
    void setUpTranscript(const TranscriptOutputFactory &makeTranscriptOutput);
    void refreshTranscriptMembers();
    void writeMetadataFile();

    const Clock m_clock;
    QString m_id;
    QUrl m_directory;
    mutable std::recursive_mutex m_lock;
    nlohmann::json m_metadata;
    std::map<QString, AppendFile> m_raw;
    QSet<QString> m_rawNames;
    std::map<QString, QByteArray> m_partial;
    std::map<FixtureMarker, std::int64_t> m_markers;
    std::int64_t m_eventSequence = 0;
    AppendFile m_events;
    AppendFile m_protocol;
    std::exception_ptr m_failure;
    int m_recorderLock = -1; // released at the finish
    std::unique_ptr<ConsoleTranscriptWriter> m_transcript;
    std::optional<ConsoleTranscriptStatus> m_transcriptCreationFailure;
    QRegularExpression m_markerPattern;
    bool m_trackFixtureMarkers;
    bool m_finished = false;
};

} // namespace orvane
