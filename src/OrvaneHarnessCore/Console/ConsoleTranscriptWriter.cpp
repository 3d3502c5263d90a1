/*
 * Writes the readable transcript of a run: an opening, one annotated block for each event, run
 * updates and a closing section. Everything passes through emitBytes() to one output, while
 * m_status follows the transcript from capturing to complete, incomplete or failed. An exception
 * while an update, an event or the closing section is written ends in fail(), after which those
 * three calls do nothing. Statuses are saved through the session artifacts only when
 * m_persistStatus is set.
 */
#include "OrvaneHarnessCore/Console/ConsoleTranscriptWriter.h"
#include "Platform/Utf8.h"

#include "OrvaneHarnessCore/Console/EvidenceErrors.h"
#include "Platform/JsonMember.h"

#include <string>

namespace orvane {

namespace {

// Tab (9) and line feed (10) stay as they are, so lines and columns survive. Carriage return (13)
// is escaped, and so is delete (127).
bool escaped(char16_t unit) { return unit <= 8 || (unit >= 11 && unit <= 31) || unit == 127; }

QString now(const ConsoleTranscriptWriter::Clock &clock)
{
    // An empty clock means the system time. A supplied time is converted to UTC, so stamps are
    // comparable whatever zone the clock uses.
    const QDateTime time = clock ? clock() : QDateTime::currentDateTimeUtc();
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace

ConsoleTranscriptWriter::ConsoleTranscriptWriter(SessionArtifacts artifacts, std::unique_ptr<TranscriptOutput> output,
                                                 bool persistStatus, ConsoleTranscriptStatus status, Clock clock)
    : m_artifacts(std::move(artifacts)),
      m_output(std::move(output)),
      m_persistStatus(persistStatus),
      m_status(std::move(status)),
      m_clock(std::move(clock))
{
}

// Nothing is caught here: an exception from the output goes on to the public method that started
// the write.
void ConsoleTranscriptWriter::emitBytes(const QByteArray &bytes) { m_output->write(bytes); }

void ConsoleTranscriptWriter::emit(const QString &text) { emitBytes(text.toUtf8()); }

// Unlike the later writes, this one does not turn an exception into the failed state; the caller
// receives it.
void ConsoleTranscriptWriter::emitOpening(const nlohmann::json &metadata)
{
    QString opening = QStringLiteral("Orvane console transcript · format 1\n");
    opening += m_artifacts.summary(metadata);
    opening += QStringLiteral("\nAnnotated output follows. Event headers and separators are added.\n"
                              "Continuation refers to the previous unfinished event from the same source.\n"
                              "Nonprinting controls are escaped; raw streams and events.jsonl remain authoritative.\n");
    if (m_status.reconstructed) opening += QStringLiteral("This transcript was reconstructed from saved events.\n");
    opening += QLatin1Char('\n');
    emit(opening);
}

QString ConsoleTranscriptWriter::statusLine(const nlohmann::json &metadata)
{
    QString text;
    // The value is quoted as JSON, so a line break inside it cannot pass for a line of the
    // transcript.
    if (const auto status = platform::optionalMember<std::string>(metadata, "status"))
        text = QStringLiteral("Recorded status: ") + SessionArtifacts::jsonQuoted(*status) + QLatin1Char('\n');
    return text + SessionArtifacts::outcomeLines(metadata);
}

void ConsoleTranscriptWriter::recordRunUpdate(const nlohmann::json &metadata)
{
    if (m_status.state == ConsoleTranscriptState::failed) return;
    const QString text = statusLine(metadata);
    // Metadata may be handed over repeatedly with the same status and outcome; only a change in
    // the resulting text gives a new block.
    if (text == m_lastRunUpdate) return;
    try {
        emit(QStringLiteral("\n[Orvane run update | ") + now(m_clock) + QStringLiteral("]\n") + text + QLatin1Char('\n'));
        m_lastRunUpdate = text;
    } catch (const std::exception &error) {
        fail(error);
    }
}

// Writes the text with its controls made visible, in chunks of about escapeBufferBytes, without a
// second copy of a long text.
void ConsoleTranscriptWriter::emitEscaped(const QString &text)
{
    std::string buffer;
    // One step adds at most 8 bytes, the length of an escape, and a flush follows as soon as the
    // limit is reached. The buffer thus exceeds the limit by at most 7 bytes and does not have to
    // grow.
    buffer.reserve(size_t(escapeBufferBytes) + 16);
    auto flushIfFull = [&] {
        if (qsizetype(buffer.size()) >= escapeBufferBytes) {
            // The QByteArray only points at the buffer, which is cleared and refilled right
            // afterwards, so the output must be done with the bytes when write() returns.
            emitBytes(QByteArray::fromRawData(buffer.data(), qsizetype(buffer.size())));
            buffer.clear();
        }
    };
    static constexpr char hex[] = "0123456789ABCDEF";
    const qsizetype size = text.size();
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (escaped(unit)) {
            buffer.append("\\u{00");
            buffer.push_back(hex[(unit >> 4) & 0xF]);
            buffer.push_back(hex[unit & 0xF]);
            buffer.push_back('}');
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            platform::appendUtf8(buffer, QChar::surrogateToUcs4(unit, units[i + 1]));
            // The low half was written together with the high half and must not be seen again as a
            // lone surrogate.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            platform::appendUtf8(buffer, 0xFFFD);
        } else {
            platform::appendUtf8(buffer, unit);
        }
        // The check runs after a whole scalar or escape, so a chunk never ends in the middle of
        // one.
        flushIfFull();
    }
    if (!buffer.empty()) emitBytes(QByteArray::fromRawData(buffer.data(), qsizetype(buffer.size())));
}

void ConsoleTranscriptWriter::append(const TranscriptEvent &event)
{
    if (m_status.state == ConsoleTranscriptState::failed) return;
    try {
        // An event after a clean finish revokes the complete state. The notice appears once, since
        // the state is incomplete from then on.
        if (m_status.state == ConsoleTranscriptState::complete) {
            m_status.state = ConsoleTranscriptState::incomplete;
            m_status.issues.push_back(QStringLiteral("Output arrived after the run was finalized."));
            emit(QStringLiteral("\n[Transcript notice: output arrived after finalization]\n"));
        }
        // Read before the set is updated below. If "stdout" sends a fragment with more to follow
        // and then its last one, the headers say "start, more follows" and "continuation, ends";
        // events of other streams in between do not disturb this.
        const bool continuation = m_unfinishedStreams.contains(event.stream);
        emit(QStringLiteral("[event ") + QString::number(event.sequence) + QStringLiteral(" | ") +
             SessionArtifacts::jsonQuoted(event.receivedAt) + QStringLiteral(" | source ") + SessionArtifacts::jsonQuoted(event.stream) +
             QStringLiteral(" | ") + (continuation ? QStringLiteral("continuation") : QStringLiteral("start")) + QStringLiteral(" | ") +
             (event.continued ? QStringLiteral("more follows") : QStringLiteral("ends")) + QStringLiteral("]\n"));
        emitEscaped(event.text);
        // The marker puts the next header on its own line and shows that the line break was not in
        // the output. Empty text gets it too.
        if (!event.text.endsWith(QLatin1Char('\n'))) emit(QStringLiteral("\n[end fragment; original text has no final newline]\n"));
        if (event.continued) {
            m_unfinishedStreams.insert(event.stream);
        } else {
            m_unfinishedStreams.remove(event.stream);
        }
        // Counted only once the whole block is written, so an event that failed half way is not
        // included.
        ++m_count;
        // While capturing, no status is saved for each event. Once the state is incomplete, as
        // after late output, each further event saves it again so that the stored count keeps up.
        if (m_status.state == ConsoleTranscriptState::incomplete) {
            m_status.eventCount = m_count;
            if (m_persistStatus) m_artifacts.writeTranscriptStatus(m_status);
        }
    } catch (const std::exception &error) {
        fail(error);
    }
}

void ConsoleTranscriptWriter::finish(const nlohmann::json &metadata, const QStringList &issues, std::optional<std::uint64_t> journalBytes)
{
    if (m_status.state == ConsoleTranscriptState::failed) return;
    // New issues join those already recorded, so one noted earlier is enough to make the
    // transcript incomplete even if this list is empty.
    m_status.issues += issues;
    m_status.state = m_status.issues.isEmpty() ? ConsoleTranscriptState::complete : ConsoleTranscriptState::incomplete;
    m_status.eventCount = m_count;
    m_status.journalBytes = journalBytes;
    try {
        emit(QStringLiteral("\n[End of transcript | ") + toString(m_status.state) + QStringLiteral(" | ") + QString::number(m_count) +
             QStringLiteral(" events]\n"));
        if (const auto status = platform::optionalMember<std::string>(metadata, "status"))
            emit(QStringLiteral("Recorded run status: ") + SessionArtifacts::jsonQuoted(*status) + QLatin1Char('\n'));
        if (const auto finished = platform::optionalMember<std::string>(metadata, "finishedAt"))
            emit(QStringLiteral("Finished: ") + SessionArtifacts::jsonQuoted(*finished) + QLatin1Char('\n'));
        const QString outcome = SessionArtifacts::outcomeLines(metadata);
        if (!outcome.isEmpty()) emit(outcome);
        for (const QString &issue : std::as_const(m_status.issues))
            emit(QStringLiteral("Transcript issue: ") + SessionArtifacts::jsonQuoted(issue) + QLatin1Char('\n'));
        // Synchronising comes before the status is saved, so an exception here is recorded as
        // failed and no complete status is stored first.
        m_output->synchronize();
        if (m_persistStatus) m_artifacts.writeTranscriptStatus(m_status);
    } catch (const std::exception &error) {
        fail(error);
    }
}

// Called from the catch blocks of the writing methods. No method here leaves the failed state
// again, so the count and the issue recorded now stay as the final account.
void ConsoleTranscriptWriter::fail(const std::exception &error)
{
    m_status.state = ConsoleTranscriptState::failed;
    m_status.eventCount = m_count;
    m_status.issues.push_back(QStringLiteral("Cannot write console.txt: ") + errorDescription(error));
    if (m_persistStatus) {
        // Saving the status may fail for the same reason as the transcript. That second exception
        // is dropped so that it does not escape to the caller; the failure still stands in
        // m_status.
        try {
            m_artifacts.writeTranscriptStatus(m_status);
        } catch (...) {
        }
    }
}

} // namespace orvane
