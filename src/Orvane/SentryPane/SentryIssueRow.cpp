/*
 * Turns an issue entry into the texts and colours of a list row and paints that row.
 * sentryIssueRowLook gathers the row's content into a SentryIssueRowLook, which the delegate reads
 * back through lookRole to size, paint and explain the row. sizeHint and paint share rowGeometry,
 * while paint and helpEvent share lastSeenRect, so heights and tooltip areas follow what is drawn.
 * A change to the line order or the gaps has to be made in rowGeometry, projectRect and paint
 * together.
 */
#include "Orvane/SentryPane/SentryIssueRow.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/PlainToolTip.h"

#include <QtCore/QLocale>
#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QToolTip>

namespace orvane {

// The divisions drop the remainder, so ages are rounded down: 119 minutes read "1 hr ago". A time
// in the future gives negative seconds and reads "now".
QString sentryRelativeTime(const QDateTime &when, const QDateTime &now)
{
    const qint64 seconds = when.secsTo(now);
    if (seconds < 60) return QStringLiteral("now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min ago");
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + QStringLiteral(" hr ago");
    const qint64 days = hours / 24;
    // Days run up to 13, so weeks start at 14 / 7 = 2 and "1 wk" never appears; 59 days read "8 wk
    // ago". From 60 days on it is months, up to 364 / 30 = 12, and 365 days read "1 yr ago".
    if (days < 14) return QString::number(days) + (days == 1 ? QStringLiteral(" day ago") : QStringLiteral(" days ago"));
    if (days < 60) return QString::number(days / 7) + QStringLiteral(" wk ago");
    if (days < 365) return QString::number(days / 30) + QStringLiteral(" mo ago");
    return QString::number(days / 365) + QStringLiteral(" yr ago");
}

QString sentryIssueCounts(qint64 events, qint64 users)
{
    return QString::number(events) + (events == 1 ? QStringLiteral(" event") : QStringLiteral(" events")) + QStringLiteral(" \u00B7 ") +
           QString::number(users) + (users == 1 ? QStringLiteral(" user") : QStringLiteral(" users"));
}

QString sentryDateTimeText(const QDateTime &when, bool seconds)
{
    const QLocale locale;
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           local.time().toString(seconds ? QStringLiteral("HH:mm:ss") : locale.timeFormat(QLocale::ShortFormat));
}

// Raises the first letter of each word and leaves the other characters alone: "not found" becomes
// "Not Found" and "iOS app" becomes "IOS App". A word that opens with a digit or a bracket stays
// as it is, because that first character already clears `start`.
QString sentryCapitalized(const QString &text)
{
    QString result = text;
    bool start = true;
    for (QChar &c : result) {
        if (start && c.isLetter()) c = c.toUpper();
        start = c.isSpace();
    }
    return result;
}

// The optional is tested first, so an absent URL gives false. QUrl keeps the scheme in lower case,
// so "HTTPS" passes as well.
bool sentryOpensAsLink(const std::optional<QUrl> &url)
{
    return url && url->isValid() && url->scheme() == QLatin1String("https") && !url->host().isEmpty();
}

// Qt labels, buttons and menus take a single & as the mark of a shortcut key and hide it; doubled,
// "A&B" shows as written.
QString sentryLiteralText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

QColor SentryStatusLook::color(const OvTheme &theme) const
{
    switch (tone) {
    case Tone::success: return theme.success();
    case Tone::warning: return theme.warning();
    case Tone::secondary: break;
    }
    return theme.secondary();
}

// Resolved is tested before the substatus, so a resolved issue shows success even if its substatus
// is "regressed". An issue that meets neither condition keeps the default tone and badge.
SentryStatusLook sentryStatusLook(const SentryIssue &issue)
{
    SentryStatusLook look;
    look.words = issue.statusText();
    look.unhandled = issue.unhandled;
    const bool attention = issue.substatus && (*issue.substatus == QLatin1String("escalating") || *issue.substatus == QLatin1String("regressed"));
    if (issue.status == QLatin1String("resolved")) {
        look.tone = SentryStatusLook::Tone::success;
        look.badge = OvStatusBadge::Kind::success;
    } else if (attention) {
        look.tone = SentryStatusLook::Tone::warning;
        look.badge = OvStatusBadge::Kind::warning;
    }
    return look;
}

OvStatusBadge::Kind sentryLevelKind(const QString &level)
{
    if (level == QLatin1String("fatal") || level == QLatin1String("error")) return OvStatusBadge::Kind::fault;
    if (level == QLatin1String("warning")) return OvStatusBadge::Kind::warning;
    return OvStatusBadge::Kind::neutral;
}

SentryIssueRowLook sentryIssueRowLook(const SentryIssueEntry &entry, bool changing, const QDateTime &now)
{
    const SentryIssue &issue = entry.issue;
    SentryIssueRowLook look;
    look.headline = issue.errorType ? *issue.errorType : issue.title;
    // The text and its tip are set together; helpEvent relies on this when it tests only the tip
    // before asking for the text's rectangle.
    if (issue.lastSeen) {
        look.lastSeen = sentryRelativeTime(*issue.lastSeen, now);
        look.lastSeenTip = QStringLiteral("Last seen ") + sentryDateTimeText(*issue.lastSeen, true);
    }
    look.project = entry.link.title();
    look.detail = issue.errorValue ? *issue.errorValue : issue.culprit;
    look.shortID = issue.shortID;
    look.counts = sentryIssueCounts(issue.events, issue.users);
    look.status = sentryStatusLook(issue);
    look.changing = changing;
    return look;
}

QColor sentryRowHighlight(bool selected, const OvTheme &theme)
{
    if (!selected) return Qt::transparent;
    return withOpacity(theme.accent(), theme.dark ? 0.13 : 0.08);
}

// The row's painting.

namespace {

// Outside text may carry line breaks and control characters; a row line shows them as spaces.
QString rowLine(const QString &text)
{
    // Each such character becomes exactly one space. The two Unicode separators lie outside the
    // control category and need their own test; QTextLayout would break the line at them.
    QString line = text;
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = QLatin1Char(' ');
    return line;
}

// The rows' text lines, laid out for a width: the headline, the project, the detail (two lines at
// most) and the bottom line.
struct RowGeometry {
    int headline = 0;
    int project = 0;
    int detailLines = 1;
    int detailLine = 0;
    int bottom = 0;
    int height = 0;
};

RowGeometry rowGeometry(const SentryIssueRowLook &look, int width)
{
    RowGeometry g;
    const QFontMetrics head(OvTheme::labelFont());
    const QFontMetrics small(OvTheme::captionFont());
    const QFontMetrics mono(OvTheme::monoFont());
    g.headline = head.height();
    g.project = small.height();
    g.detailLine = small.height();
    // Measures the detail as one unbroken line against the width inside the padding: 300 pixels of
    // text in a space of 280 reserve two lines, 280 pixels reserve one. Longer text still gets
    // two, and paint elides the rest.
    g.detailLines = small.horizontalAdvance(rowLine(look.detail)) > width - 2 * SentryIssueRowDelegate::padding ? 2 : 1;
    g.bottom = std::max(small.height(), mono.height());
    // Four blocks of text have three gaps between them. The sum must match the steps by which
    // paint moves `top`.
    g.height = 2 * SentryIssueRowDelegate::padding + g.headline + g.project + g.detailLines * g.detailLine + g.bottom +
               3 * SentryIssueRowDelegate::lineGap;
    return g;
}

// While sizes are being worked out, option.rect need not hold the row's final width, so the
// viewport is asked first.
int issueRowWidth(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) return view->viewport()->width();
    return option.rect.width();
}

QString statusRowText(const SentryStatusLook &status) { return status.unhandled ? QStringLiteral("Unhandled ") + status.words : status.words; }

} // namespace

// QRect::right() is the last pixel inside the rectangle, hence the + 1: a text 40 pixels wide that
// ends at 291 starts at 291 - 40 + 1 = 252. The headline's height is used so that the smaller text
// is centred on the same line.
QRect SentryIssueRowDelegate::lastSeenRect(const SentryIssueRowLook &look, const QRect &row)
{
    if (!look.lastSeen) return {};
    const QFontMetrics small(OvTheme::captionFont());
    const QFontMetrics head(OvTheme::labelFont());
    const int width = small.horizontalAdvance(*look.lastSeen);
    return QRect(row.right() - padding - width + 1, row.top() + padding, width, head.height());
}

QRect SentryIssueRowDelegate::projectRect(const SentryIssueRowLook &look, const QRect &row)
{
    const RowGeometry g = rowGeometry(look, row.width());
    return QRect(row.left() + padding, row.top() + padding + g.headline + lineGap, row.width() - 2 * padding, g.project);
}

QSize SentryIssueRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto look = index.data(lookRole).value<SentryIssueRowLook>();
    const int width = issueRowWidth(option);
    return QSize(width, rowGeometry(look, width).height);
}

void SentryIssueRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto look = index.data(lookRole).value<SentryIssueRowLook>();
    const bool selected = index.data(selectedRole).toBool();
    const OvTheme theme = OvTheme::current();
    const QRect row = option.rect;
    const RowGeometry g = rowGeometry(look, row.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    fillRounded(*painter, QRectF(row), 8, sentryRowHighlight(selected, theme));
    if (option.state & QStyle::State_HasFocus && option.state & QStyle::State_Active)
        strokeRounded(*painter, QRectF(row).adjusted(1, 1, -1, -1), 8, withOpacity(theme.accent(), 0.5), 1.5);

    const int left = row.left() + padding;
    const int right = row.right() - padding;
    const int width = right - left + 1;
    int top = row.top() + padding;

    // Line 1: the headline, then the last-seen time at the trailing edge.
    const QFontMetrics head(OvTheme::labelFont());
    const QFontMetrics small(OvTheme::captionFont());
    const QFontMetrics mono(OvTheme::monoFont());
    int trailing = 0;
    if (look.lastSeen) {
        const QRect seen = lastSeenRect(look, row);
        painter->setFont(OvTheme::captionFont());
        painter->setPen(theme.secondary());
        painter->drawText(seen, Qt::AlignRight | Qt::AlignVCenter, *look.lastSeen);
        // The headline stays 8 pixels clear of the time, 4 from here and 4 below: with 280 pixels
        // and a time 60 wide, trailing is 64 and the headline gets 212.
        trailing = seen.width() + 4;
    }
    painter->setFont(OvTheme::labelFont());
    painter->setPen(theme.text());
    painter->drawText(QRect(left, top, std::max(0, width - trailing - 4), g.headline), Qt::AlignLeft | Qt::AlignVCenter,
                      head.elidedText(rowLine(look.headline), Qt::ElideRight, std::max(0, width - trailing - 4)));
    top += g.headline + lineGap;

    // Line 2: the project, shortened in the middle.
    painter->setFont(OvTheme::captionFont());
    painter->setPen(theme.secondary());
    painter->drawText(QRect(left, top, width, g.project), Qt::AlignLeft | Qt::AlignVCenter,
                      small.elidedText(rowLine(look.project), Qt::ElideMiddle, width));
    top += g.project + lineGap;

    // Line 3: the error value or culprit, two lines at most.
    QTextLayout layout(rowLine(look.detail), OvTheme::captionFont());
    layout.beginLayout();
    QStringList lines;
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Must come before textLength is read, as the width decides how much text the line takes.
        line.setLineWidth(width);
        const QString rest = layout.text().mid(line.textStart());
        // The second line takes all the remaining text, not just its own share, so that a longer
        // detail ends in an ellipsis.
        lines << (n == 1 ? small.elidedText(rest, Qt::ElideRight, width) : layout.text().mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    for (const QString &line : lines) {
        painter->drawText(QRect(left, top, width, g.detailLine), Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
        top += g.detailLine;
    }
    if (lines.isEmpty()) top += g.detailLine;
    // Ends the detail at the reserved height whatever the layout gave: two lines reserved and one
    // drawn add one line, one reserved and two drawn take one back. Otherwise the bottom line
    // would leave the place that sizeHint made for it.
    top += (g.detailLines - std::max<qsizetype>(1, lines.size())) * g.detailLine + lineGap;

    // Line 4: the short ID and the counts, then the status (or the running change's mark) at the end.
    int x = left;
    painter->setFont(OvTheme::monoFont());
    const QString shortID = rowLine(look.shortID);
    painter->drawText(QRect(x, top, width, g.bottom), Qt::AlignLeft | Qt::AlignVCenter, shortID);
    x += mono.horizontalAdvance(shortID) + 8;
    int statusWidth = 0;
    if (look.changing) {
        statusWidth = 12;
        const QRectF mark(right - 11, top + (g.bottom - 12) / 2.0, 11, 11);
        painter->setPen(QPen(theme.accent(), 1.5));
        painter->setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: the arc starts at the top and runs 270 degrees
        // clockwise, leaving the upper left quarter open.
        painter->drawArc(mark, 90 * 16, -270 * 16);
    } else {
        painter->setFont(OvTheme::captionFont());
        // Measured as one string but drawn in two parts, because "Unhandled" has the fault colour;
        // `sx` then moves past the word and its space.
        statusWidth = small.horizontalAdvance(statusRowText(look.status));
        int sx = right - statusWidth + 1;
        if (look.status.unhandled) {
            const QString word = QStringLiteral("Unhandled");
            painter->setPen(theme.fault());
            painter->drawText(QRect(sx, top, small.horizontalAdvance(word), g.bottom), Qt::AlignLeft | Qt::AlignVCenter, word);
            sx += small.horizontalAdvance(word + QLatin1Char(' '));
        }
        painter->setPen(look.status.color(theme));
        painter->drawText(QRect(sx, top, right - sx + 1, g.bottom), Qt::AlignLeft | Qt::AlignVCenter, look.status.words);
    }
    painter->setFont(OvTheme::captionFont());
    painter->setPen(theme.secondary());
    // The counts come last because they get what the short ID and the status leave: with x at 90,
    // right at 291 and a status 60 wide, 291 - 60 - 8 - 90 = 133 pixels. In a narrow row the
    // result could be negative, so it stops at 0.
    const int countsWidth = std::max(0, right - statusWidth - 8 - x);
    painter->drawText(QRect(x, top, countsWidth, g.bottom), Qt::AlignLeft | Qt::AlignVCenter, small.elidedText(look.counts, Qt::ElideRight, countsWidth));
    painter->restore();
}

bool SentryIssueRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid()) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto look = index.data(lookRole).value<SentryIssueRowLook>();
    QString tip;
    if (look.lastSeenTip && lastSeenRect(look, option.rect).contains(event->pos()))
        tip = *look.lastSeenTip;
    else if (projectRect(look, option.rect).contains(event->pos()))
        tip = look.project;
    // Away from both areas an old tip is taken down, and returning true marks the event as
    // handled, so the base class is not asked for a tip.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Passing the row's rectangle makes Qt hide the tip once the cursor leaves the row.
    QToolTip::showText(event->globalPos(), plainToolTipMarkup(tip), view->viewport(), option.rect);
    return true;
}

} // namespace orvane
