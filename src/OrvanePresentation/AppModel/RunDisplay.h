#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

namespace orvane {

// Times, elapsed times and outcome words of recorded runs, for display. Pure; any thread.
namespace RunDisplay {

// A record time: an internet date-time with or without a fraction of a second and with a zone
// ("Z" or ±hh:mm); any other layout gives nothing.
std::optional<QDateTime> date(const std::optional<QString> &text);
// "Time unavailable", or the abbreviated month and day (in the locale's order), hour and minute.
QString time(const std::optional<QString> &text, const QLocale &locale = QLocale::system(),
             const QTimeZone &zone = QTimeZone::systemTimeZone());
// "59s", "1m 0s", "75m 3s"; nothing when either time is missing or the end comes first.
std::optional<QString> elapsed(const std::optional<QString> &start, const std::optional<QString> &end);
// The outcome word of a recorded status.
QString outcome(const std::optional<QString> &status);

// What a recorded run's end was, for its mark: a check mark means success and nothing else.
enum class OutcomeKind {
    success,    // completed, or exited with code 0
    failure,    // failed
    stopped,    // stopped or cancelled by the user
    ended,      // exited otherwise, or a status with no meaning here
    unfinished, // a status of a run still being recorded, or recorded so by one that never finished
    saved,      // no status at all
};
struct RecordedOutcome {
    QString word;
    OutcomeKind kind = OutcomeKind::saved;
    bool operator==(const RecordedOutcome &) const = default;
};
// The word and kind of a recorded run from its status, the "outcome" its finish recorded and its exit
// code: a run that exited shows its code ("Exited (3)"), one the user stopped is "Stopped", one a signal
// ended names the signal ("Killed (SIGKILL)").
RecordedOutcome recordedOutcome(const std::optional<QString> &status, const std::optional<QString> &finishOutcome,
                                std::optional<qint64> exitCode, std::optional<qint64> exitSignal = std::nullopt);
// A process ended by `signal`: "Killed (SIGKILL)", "Terminated (SIGTERM)", "Ended by signal (SIGUSR1)",
// "Ended by signal 70" for a number without a name.
QString signalEnding(qint64 signal);
// The same from the metadata text a summary of the console index keeps.
RecordedOutcome recordedOutcome(const std::optional<QString> &status, const QString &metadataJSON);

// How a recorded run finished, as its metadata says: the finish outcome ("stopped", …) and the exit code.
struct RecordedFinish {
    std::optional<QString> outcome;
    std::optional<qint64> exitCode;
    std::optional<qint64> exitSignal;
};
RecordedFinish recordedFinish(const QString &metadataJSON);

} // namespace RunDisplay

} // namespace orvane
