#pragma once
#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/Console/TranscriptEvent.h"
#include "OrvaneHarnessCore/Console/TranscriptOutput.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Writes "console.txt", the readable transcript of a run's output, and keeps its status. Not safe for
// concurrent use: a live run calls it under the session store's lock, a reconstruction on one thread.
// recordRunUpdate, append and finish never throw; a failed write makes the transcript "failed".
class ConsoleTranscriptWriter {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr qsizetype escapeBufferBytes = 32'768;

    ConsoleTranscriptWriter(SessionArtifacts artifacts, std::unique_ptr<TranscriptOutput> output, bool persistStatus,
                            ConsoleTranscriptStatus status, Clock clock = {});

    // Writes the text as UTF-8; throws the output's error.
    void emit(const QString &text);
    // The opening block for the metadata: title, run summary, the explanatory lines (with the
    // reconstruction line when the status says so) and an empty line. Throws the output's error.
    void emitOpening(const nlohmann::json &metadata);

    void recordRunUpdate(const nlohmann::json &metadata);
    void append(const TranscriptEvent &event);
    void finish(const nlohmann::json &metadata, const QStringList &issues, std::optional<std::uint64_t> journalBytes);
    // Carries on a transcript that already holds `count` events.
    void resume(qint64 count) { m_count = count; }
    // Lets go of the output's descriptor until the next write needs it again.
    void releaseOutput() { m_output->release(); }

    // "Recorded status: ..." and the outcome block of a metadata object; both may be empty.
    static QString statusLine(const nlohmann::json &metadata);

    const SessionArtifacts &artifacts() const { return m_artifacts; }
    const ConsoleTranscriptStatus &status() const { return m_status; }
    qint64 count() const { return m_count; }
    const QString &lastRunUpdate() const { return m_lastRunUpdate; }
    void setLastRunUpdate(const QString &text) { m_lastRunUpdate = text; }

private:
    void emitBytes(const QByteArray &bytes);
    void emitEscaped(const QString &text);
    void fail(const std::exception &error);

    SessionArtifacts m_artifacts;
    std::unique_ptr<TranscriptOutput> m_output;
    bool m_persistStatus;
    QSet<QString> m_unfinishedStreams;
    ConsoleTranscriptStatus m_status;
    qint64 m_count = 0;
    QString m_lastRunUpdate;
    Clock m_clock;
};

} // namespace orvane
