/*
 * Turns the stored text of a recorded run into what the user reads: a local time, a duration, and
 * an outcome word with its kind. Time and duration both go through the strict date parser, so text
 * it rejects yields the fallback or nothing. For outcomes, the metadata text is first reduced to
 * its typed finish fields, which are then weighed together with the status. The functions keep no
 * state between calls apart from constant tables, and bad input gives a fallback rather than an
 * error.
 */
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

namespace orvane::RunDisplay {

namespace {

// Both accepted layouts in one: the fraction is optional, the zone is not. Qt's ISO parser would also
// take a bare date or a missing zone, so the layout is matched exactly first.
const QRegularExpression &recordTimePattern()
{
    // Groups 1 to 3 hold the date, 4 to 6 the clock, 7 the fraction, 8 the "Z", and 9 to 11 the
    // sign, hours and minutes of an offset. The parser reads them by number, so a new group must
    // not shift these.
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    return pattern;
}

int number(const QRegularExpressionMatch &match, int group)
{
    return match.captured(group).toInt();
}

// Lowers the rest of each word as well, so "timed OUT" becomes "Timed Out"; white space is kept as
// it stands.
QString capitalizedWords(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            result += c;
            wordStart = true;
        } else {
            result += wordStart ? c.toUpper() : c.toLower();
            wordStart = false;
        }
    }
    return result;
}

} // namespace

std::optional<QDateTime> date(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    const QRegularExpressionMatch match = recordTimePattern().match(*text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate day(number(match, 1), number(match, 2), number(match, 3));
    int milliseconds = 0;
    if (match.hasCaptured(7)) {
        // Pads, then cuts to three digits: "5" becomes "500", and "123456" becomes "123" without
        // rounding. The cut also keeps a long fraction within the range of an int.
        const QString fraction = (match.captured(7) + QStringLiteral("00")).left(3);
        milliseconds = fraction.toInt();
    }
    const QTime clock(number(match, 4), number(match, 5), number(match, 6), milliseconds);
    // The pattern checks only digit counts, so a month 13, a 30 February or a second 60 is turned
    // away here.
    if (!day.isValid() || !clock.isValid()) return std::nullopt;
    int offset = 0;
    if (!match.hasCaptured(8)) {
        const int hours = number(match, 10), minutes = number(match, 11);
        if (hours > 23 || minutes > 59) return std::nullopt;
        // The offset is in seconds and signed: "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800.
        offset = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // Local time is UTC plus the offset, so the offset is subtracted: 12:00 at +02:00 becomes
    // 10:00 UTC.
    const QDateTime result = QDateTime(day, clock, Qt::UTC).addSecs(-offset);
    if (!result.isValid()) return std::nullopt;
    return result;
}

QString time(const std::optional<QString> &text, const QLocale &locale, const QTimeZone &zone)
{
    const std::optional<QDateTime> parsed = date(text);
    if (!parsed) return QStringLiteral("Time unavailable");
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype dayAt = dateFormat.indexOf(QLatin1Char('d'));
    const qsizetype monthAt = dateFormat.indexOf(QLatin1Char('M'));
    // Only the order of the first "d" and the first "M" counts: "dd/MM/yyyy" puts the day first,
    // "yyyy-MM-dd" the month. A format lacking either letter falls back to month first.
    const bool dayFirst = dayAt >= 0 && monthAt >= 0 && dayAt < monthAt;
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    QString clock;
    // An "a" or "A" in the locale's pattern is its AM/PM marker and selects the 12-hour clock;
    // otherwise "HH" decides whether the hour keeps its leading zero.
    if (timeFormat.contains(QLatin1Char('A')) || timeFormat.contains(QLatin1Char('a')))
        clock = QStringLiteral("h:mm AP");
    else
        clock = timeFormat.contains(QStringLiteral("HH")) ? QStringLiteral("HH:mm") : QStringLiteral("H:mm");
    const QString format = (dayFirst ? QStringLiteral("d MMM") : QStringLiteral("MMM d")) + QStringLiteral(", ") + clock;
    return locale.toString(parsed->toTimeZone(zone), format);
}

std::optional<QString> elapsed(const std::optional<QString> &start, const std::optional<QString> &end)
{
    const std::optional<QDateTime> from = date(start), to = date(end);
    if (!from || !to) return std::nullopt;
    const qint64 milliseconds = from->msecsTo(*to);
    // A negative span would print as nonsense such as "-5s", so it counts as unknown.
    if (milliseconds < 0) return std::nullopt;
    // Part seconds are dropped: 59,999 ms shows as "59s". Minutes are not folded into hours, so
    // 4503 s becomes "75m 3s".
    const qint64 seconds = milliseconds / 1000;
    if (seconds < 60) return QString::number(seconds) + QLatin1Char('s');
    return QString::number(seconds / 60) + QStringLiteral("m ") + QString::number(seconds % 60) + QLatin1Char('s');
}

// Matching ignores case. The word lists for failure, success and stopping are repeated in
// recordedOutcome, so a new synonym belongs in both places or word and kind will disagree.
QString outcome(const std::optional<QString> &status)
{
    if (!status) return QStringLiteral("Saved");
    const QString lower = status->toLower();
    const auto is = [&lower](std::initializer_list<const char *> words) {
        for (const char *word : words) {
            if (lower == QLatin1String(word)) return true;
        }
        return false;
    };
    if (is({"failed", "failure"})) return QStringLiteral("Failed");
    if (is({"passed", "success", "succeeded", "complete", "completed"})) return QStringLiteral("Complete");
    if (is({"exited"})) return QStringLiteral("Exited");
    if (is({"stopped", "canceled", "cancelled"})) return QStringLiteral("Stopped");
    if (is({"paused"})) return QStringLiteral("Captured stop");
    if (is({"running", "building", "installing", "attaching"})) return QStringLiteral("Recorded ") + lower;
    // An unknown status is still shown, tidied from its original text rather than hidden.
    return capitalizedWords(*status);
}

QString signalEnding(qint64 signal)
{
    // Named as the shell's kill -l does, with the word a terminal prints for the common ones.
    static const struct {
        int number;
        const char *name;
        const char *word;
    } known[] = {{1, "SIGHUP", "Hung up"},        {2, "SIGINT", "Interrupted"},   {3, "SIGQUIT", "Quit"},
                 {4, "SIGILL", "Illegal instruction"}, {5, "SIGTRAP", "Trapped"}, {6, "SIGABRT", "Aborted"},
                 {7, "SIGBUS", "Bus error"},      {8, "SIGFPE", "Arithmetic error"}, {9, "SIGKILL", "Killed"},
                 {10, "SIGUSR1", nullptr},        {11, "SIGSEGV", "Segmentation fault"}, {12, "SIGUSR2", nullptr},
                 {13, "SIGPIPE", "Broken pipe"},  {14, "SIGALRM", "Alarm clock"}, {15, "SIGTERM", "Terminated"},
                 {24, "SIGXCPU", "CPU time limit exceeded"}, {25, "SIGXFSZ", "File size limit exceeded"},
                 {31, "SIGSYS", "Bad system call"}};
    for (const auto &entry : known) {
        if (entry.number != signal) continue;
        // Signals listed without a word get the general phrase, so 10 reads "Ended by signal
        // (SIGUSR1)".
        const QString word = entry.word ? QString::fromLatin1(entry.word) : QStringLiteral("Ended by signal");
        return word + QStringLiteral(" (") + QLatin1String(entry.name) + QLatin1Char(')');
    }
    return QStringLiteral("Ended by signal ") + QString::number(signal);
}

RecordedOutcome recordedOutcome(const std::optional<QString> &status, const std::optional<QString> &finishOutcome,
                                std::optional<qint64> exitCode, std::optional<qint64> exitSignal)
{
    const QString word = outcome(status);
    if (!status) return {word, OutcomeKind::saved};
    const QString lower = status->toLower();
    for (const char *failed : {"failed", "failure"})
        if (lower == QLatin1String(failed)) return {word, OutcomeKind::failure};
    for (const char *passed : {"passed", "success", "succeeded", "complete", "completed"})
        if (lower == QLatin1String(passed)) return {word, OutcomeKind::success};
    // The order of these tests is the precedence: a user's stop outranks a signal, and a signal
    // outranks an exit code. A run the user stopped that died of signal 15 therefore shows
    // "Stopped", not "Terminated (SIGTERM)".
    if (lower == QLatin1String("exited")) {
        // An absent finish outcome compares unequal here. Unlike the status, this text is compared
        // with its case as recorded.
        if (finishOutcome == QLatin1String("stopped")) return {outcome(QStringLiteral("stopped")), OutcomeKind::stopped};
        if (exitSignal && *exitSignal > 0) return {signalEnding(*exitSignal), OutcomeKind::ended};
        if (!exitCode) return {word, OutcomeKind::ended};
        // Code 0 gives "Exited (0)" as a success; code 3 gives "Exited (3)" as merely ended, since
        // a nonzero code alone is not counted as a failure.
        return {word + QStringLiteral(" (") + QString::number(*exitCode) + QLatin1Char(')'),
                *exitCode == 0 ? OutcomeKind::success : OutcomeKind::ended};
    }
    for (const char *stopped : {"stopped", "canceled", "cancelled"})
        if (lower == QLatin1String(stopped)) return {word, OutcomeKind::stopped};
    for (const char *recording : {"paused", "running", "building", "installing", "attaching", "preparing", "idle", "stopping"})
        if (lower == QLatin1String(recording)) return {word, OutcomeKind::unfinished};
    // Statuses that no list knows land here, so they can never earn the success mark.
    return {word, OutcomeKind::ended};
}

RecordedFinish recordedFinish(const QString &metadataJSON)
{
    RecordedFinish finish;
    // With exceptions turned off, malformed text yields a discarded value that is not an object,
    // and the finish stays empty.
    const nlohmann::json metadata = nlohmann::json::parse(metadataJSON.toStdString(), nullptr, false);
    if (metadata.is_object()) {
        if (const auto found = metadata.find("outcome"); found != metadata.end() && found->is_string())
            finish.outcome = QString::fromStdString(found->get<std::string>());
        // The library stores a parsed non-negative integer as unsigned and a negative one as
        // signed. Code -1 takes this branch and code 3 the next, which also drops values too large
        // for qint64. A fraction such as 3.0 matches neither.
        if (const auto found = metadata.find("exitCode"); found != metadata.end() && found->is_number_integer() && !found->is_number_unsigned())
            finish.exitCode = found->get<qint64>();
        else if (found != metadata.end() && found->is_number_unsigned() && found->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
            finish.exitCode = qint64(found->get<std::uint64_t>());
        // Zero or a negative number names no signal and is left out.
        if (const auto found = metadata.find("exitSignal"); found != metadata.end() && found->is_number_integer() && found->get<qint64>() > 0)
            finish.exitSignal = found->get<qint64>();
    }
    return finish;
}

RecordedOutcome recordedOutcome(const std::optional<QString> &status, const QString &metadataJSON)
{
    // Missing or mistyped metadata leaves these fields empty, so an "exited" run then shows plain
    // "Exited".
    const RecordedFinish finish = recordedFinish(metadataJSON);
    return recordedOutcome(status, finish.outcome, finish.exitCode, finish.exitSignal);
}

} // namespace orvane::RunDisplay
