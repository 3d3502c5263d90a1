/*
 * Renders one Sentry issue, and its event when there is one, as a Markdown brief. `copyBrief`
 * finds the issue in the project's current state and decides whether the loaded event belongs to
 * it; `markdown` then collects the text as a list of lines. Optional fields go through
 * `briefField`, which drops missing values, and stack frames go into a fence sized to their
 * content. Both exits of `markdown` pass through `briefJoin`, where control characters are
 * removed, so new output must be added as separate list entries and not with embedded line feeds.
 */
#include "OrvanePresentation/Sentry/SentryBrief.h"

#include "OrvanePresentation/Sentry/AppSentry.h"

#include <QtCore/QStringList>
#include <QtCore/QTimeZone>

namespace orvane {

namespace {

// The Z in the format is quoted text, not a computed offset, so the conversion to UTC has to come
// first: 12:15:30 at UTC+2 becomes 10:15:30Z.
QString briefDate(const QDateTime &date) { return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")); }

// A missing and an empty value are treated alike: no line is written, so callers need not test
// first.
void briefField(QStringList &lines, const QString &label, const std::optional<QString> &value)
{
    if (value && !value->isEmpty()) lines.append(QStringLiteral("- ") + label + QStringLiteral(": ") + *value);
}

std::optional<QString> briefDateText(const std::optional<QDateTime> &date) { return date ? std::optional(briefDate(*date)) : std::nullopt; }

// Crash text comes from end users' devices: every run of control characters (line and paragraph
// separators too) becomes one space, so no value can start a line of its own.
QString briefLine(const QString &line)
{
    QString kept;
    kept.reserve(line.size());
    bool inRun = false;
    for (const QChar c : line) {
        // The two separators are named because Unicode puts them in categories of their own,
        // outside Other_Control. Tabs, line feeds and carriage returns are covered by the
        // category.
        const bool control = c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        // Only the first character of a run adds a space: "a", CR, LF, tab, "b" becomes "a b".
        if (control && !inRun) kept += QLatin1Char(' ');
        if (!control) kept += c;
        inRun = control;
    }
    return kept;
}

// One backtick longer than the longest run inside the fenced lines, and never shorter than three.
QString briefFence(const QStringList &lines)
{
    // The longest run is taken over the whole list, and the count starts again on each line. A run
    // of four gives a fence of five; text without backticks gives three.
    qsizetype longest = 0;
    for (const QString &line : lines) {
        qsizetype run = 0;
        for (const QChar c : line) {
            run = c == QLatin1Char('`') ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return QString(std::max<qsizetype>(3, longest + 1), QLatin1Char('`'));
}

// Cleaning happens per entry before the join, so the line feeds in the result are just those added
// here. A value that spans several lines ends up on one.
QString briefJoin(QStringList lines)
{
    for (QString &line : lines) line = briefLine(line);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

QString SentryBrief::markdown(const SentryIssue &issue, const std::optional<SentryProjectLink> &link, const std::optional<SentryEventDetail> &event,
                              const std::optional<QString> &detailIssue)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    QStringList lines{QStringLiteral("## Sentry issue ") + issue.shortID + QStringLiteral(": ") + issue.title, QString()};
    briefField(lines, QStringLiteral("URL"), issue.permalink ? std::optional(issue.permalink->toString(QUrl::FullyEncoded)) : std::nullopt);
    briefField(lines, QStringLiteral("Project"), link ? std::optional(link->title()) : std::nullopt);
    // Empty parts are left out before joining, so no separator dangles. A level of "error" on an
    // unhandled issue adds "level error" and "unhandled" after the status text.
    QStringList status;
    for (const QString &part : {issue.statusText(), issue.level.isEmpty() ? QString() : QStringLiteral("level ") + issue.level,
                                issue.unhandled ? QStringLiteral("unhandled") : QString()})
        if (!part.isEmpty()) status.append(part);
    briefField(lines, QStringLiteral("Status"), status.join(dot));
    briefField(lines, QStringLiteral("Events"), QString::number(issue.events) + QStringLiteral(" \u00B7 Users: ") + QString::number(issue.users));
    briefField(lines, QStringLiteral("First seen"), briefDateText(issue.firstSeen));
    briefField(lines, QStringLiteral("Last seen"), briefDateText(issue.lastSeen));
    briefField(lines, QStringLiteral("Culprit"), issue.culprit);
    // Without an event the brief ends here, with the issue's own fields and the reason if one is
    // known. The code below may therefore dereference `event` freely.
    if (!event) {
        lines.append(QString());
        lines.append(QStringLiteral("Event details were not loaded") + (detailIssue ? QStringLiteral(": ") + *detailIssue : QStringLiteral(".")) +
                     QStringLiteral(" Open the issue URL for the full event."));
        return briefJoin(lines);
    }
    briefField(lines, QStringLiteral("Event"), event->eventID + (event->date ? QStringLiteral(" at ") + briefDate(*event->date) : QString()));
    briefField(lines, QStringLiteral("Release"), event->release);
    briefField(lines, QStringLiteral("Environment"), event->environment);
    briefField(lines, QStringLiteral("App"), event->app);
    briefField(lines, QStringLiteral("OS"), event->operatingSystem);
    briefField(lines, QStringLiteral("Device"), event->device);
    briefField(lines, QStringLiteral("Message"), event->message);
    if (!event->exceptions.isEmpty()) {
        lines << QString() << QStringLiteral("### Exceptions") << QString();
        for (const SentryException &exception : event->exceptions) {
            QString line = QStringLiteral("- ") + exception.type;
            if (exception.value) line += QStringLiteral(": ") + *exception.value;
            QStringList notes;
            if (exception.mechanism && !exception.mechanism->isEmpty()) notes.append(*exception.mechanism);
            // `handled` has three states: when it is absent, neither word is written. Type
            // "TypeError", value "x is null", mechanism "generic" and handled false give "-
            // TypeError: x is null (generic, unhandled)".
            if (exception.handled) notes.append(*exception.handled ? QStringLiteral("handled") : QStringLiteral("unhandled"));
            if (!notes.isEmpty()) line += QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + QLatin1Char(')');
            lines.append(line);
        }
    }
    const QList<SentryFrame> frames = event->frames();
    if (frames.isEmpty()) {
        lines << QString() << QStringLiteral("The event contains no stack frames.");
    } else {
        // Names where the frames came from, trying the exception first, then the event's own
        // frames, then a thread, by name if it has one.
        const QString origin = event->framesFromException()   ? QStringLiteral("exception")
                               : !event->eventFrames.isEmpty() ? QStringLiteral("event")
                               : (event->threadName ? QStringLiteral("thread ") + *event->threadName : QStringLiteral("thread that crashed"));
        QStringList fenced;
        // Numbering starts at 1 and stops at the limit. For 45 frames the block holds 30 numbered
        // lines and then "… 15 more frames".
        for (qsizetype index = 0; index < std::min<qsizetype>(frames.size(), SentryBrief::frameLimit); ++index) {
            const SentryFrame &frame = frames[index];
            const std::optional<QString> location = frame.location();
            fenced.append(QString::number(index + 1) + QStringLiteral(". ") + (frame.inApp ? QStringLiteral("[app] ") : QString()) + frame.symbol() +
                          (location ? QStringLiteral(" \u2014 ") + *location : QString()));
        }
        if (frames.size() > SentryBrief::frameLimit)
            fenced.append(QStringLiteral("\u2026 ") + QString::number(frames.size() - SentryBrief::frameLimit) + QStringLiteral(" more frames"));
        // Measured before `briefJoin` cleans the lines. That is sound because cleaning puts a
        // space where control characters stood, so it cannot merge two backtick runs into a longer
        // one.
        const QString fence = briefFence(fenced);
        // `fenced` is appended entry by entry, so each frame is cleaned as its own line. The
        // closing fence must have the same length as the opening one.
        lines << QString() << QStringLiteral("### Frames (") + origin + QStringLiteral(", crashing frame first; [app] marks in-app code)") << QString()
              << fence + QStringLiteral("text") << fenced << fence;
    }
    const qsizetype unsymbolicated = event->unsymbolicatedFrameCount();
    // Either condition is enough: missing debug files are reported even when no frame is counted
    // as unsymbolicated.
    if (unsymbolicated > 0 || !event->missingImages.isEmpty()) {
        QString note = QString::number(unsymbolicated) + QStringLiteral(" of ") + QString::number(frames.size()) + QStringLiteral(" frames have no symbols.");
        if (!event->missingImages.isEmpty())
            note += QStringLiteral(" Sentry has no debug files for: ") + event->missingImages.mid(0, SentryBrief::imageLimit).join(QStringLiteral(", ")) +
                    QLatin1Char('.');
        note += QStringLiteral(" Upload the build's dSYM files to symbolicate them.");
        lines << QString() << note;
    }
    if (!event->breadcrumbs.isEmpty()) {
        lines << QString() << QStringLiteral("### Last breadcrumbs (oldest first)") << QString();
        // Keeps the tail of the list: 37 breadcrumbs start at index 27, while 4 would give -6 and
        // are clamped to 0.
        const qsizetype first = std::max<qsizetype>(0, event->breadcrumbs.size() - SentryBrief::breadcrumbLimit);
        for (qsizetype index = first; index < event->breadcrumbs.size(); ++index) {
            const SentryBreadcrumb &crumb = event->breadcrumbs[index];
            QStringList parts;
            if (crumb.timestamp) parts.append(briefDate(*crumb.timestamp));
            if (crumb.category && !crumb.category->isEmpty()) parts.append(*crumb.category);
            if (crumb.level && !crumb.level->isEmpty()) parts.append(*crumb.level);
            lines.append(QStringLiteral("- ") + parts.join(dot) + (crumb.message ? QStringLiteral(": ") + *crumb.message : QString()));
        }
    }
    return briefJoin(lines);
}

// Returns nothing when the entry is no longer in the project's issue list.
std::optional<QString> AppSentry::copyBrief(const QUuid &project, const QString &entryID) const
{
    const SentryProjectState current = state(project);
    const auto entry = std::find_if(current.issues.begin(), current.issues.end(), [&](const SentryIssueEntry &e) { return e.id() == entryID; });
    if (entry == current.issues.end()) return std::nullopt;
    const bool selected = current.selection == entryID;
    // The state holds one event detail, for the selection. Its issue ID is compared as well, so a
    // detail belonging to a different issue is not attached to this one.
    const std::optional<SentryEventDetail> event = selected && current.detail && current.detail->issueID == entry->issue.id ? current.detail : std::nullopt;
    // The load error also belongs to the selection; a brief for another row just says that the
    // event was not loaded.
    return SentryBrief::markdown(entry->issue, entry->link, event, selected ? current.detailIssue : std::nullopt);
}

} // namespace orvane
