/*
 * Builds the display texts of a past conversation; both leave out the time when it equals
 * distantPast().
 */
#include "OrvaneHarnessCore/Terminals/AgentSessionRecord.h"

#include "OrvaneHarnessCore/Terminals/AgentSessionCatalog.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>

namespace orvane {

namespace {

constexpr int menuTitleCharacters = 60;

// The date and time in the user's locale and time zone, short forms.
QString localDateText(const QDateTime &updated)
{
    return QLocale::system().toString(updated.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

QDateTime distantPast()
{
    // Being so early, it puts conversations of unknown time last in a newest-first list.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

TerminalConversation AgentSessionRecord::conversation() const
{
    return TerminalConversation(agent, id, directory);
}

QString AgentSessionRecord::menuTitle() const
{
    // Only the title is limited; the date is added afterwards, so the full text can exceed 60
    // characters.
    const QString title = AgentSessionCatalog::cleanTitle(this->title, menuTitleCharacters);
    if (updated == distantPast()) return title;
    return title + QStringLiteral(" — ") + localDateText(updated);
}

QString AgentSessionRecord::detail() const
{
    QStringList lines{AgentSessionCatalog::cleanTitle(title)};
    if (updated != distantPast()) lines << localDateText(updated);
    lines << id;
    // An empty id would otherwise leave a blank last line.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace orvane
