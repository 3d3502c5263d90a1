/*
 * Shows a searchable commit list: a search field with spinner and clear button, a status line, and
 * a list whose cards are painted by a delegate. The query is owned outside: typing calls
 * m_setQuery, and the new value comes back through setInputs, which schedules a delayed search and
 * redraws. redraw filters the commits locally and passes them with the query and selected
 * identifier to the model. The delegate measures and paints a card with the same helpers,
 * cardLayout and wrapped, so row height and drawing agree. Clicks and keys report a commit through
 * the select callback; the highlighted card changes when the model gets a new selected identifier.
 */
#include "Orvane/GitPane/GitHistoryColumn.h"

#include "Orvane/GitPane/GitChangeList.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/InspectionText.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QHelpEvent>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace git_history_column {

// Whole characters as the reader sees them: a base and its combining marks.
QList<std::pair<qsizetype, qsizetype>> graphemes(const QString &text)
{
    // Each pair is start and length in UTF-16 units. An "e" followed by a combining acute accent
    // is one pair, {0, 2}.
    QList<std::pair<qsizetype, qsizetype>> ranges;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder starts at position 0 and reports the end of the text as its last boundary, so the
    // final character is included before -1 ends the loop.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) ranges.push_back({start, end - start});
        start = end;
    }
    return ranges;
}

// Canonically decomposed, marks removed, case folded.
QString folded(const QString &text)
{
    // Decomposing first splits an accented letter into base and mark, so the mark can be dropped:
    // "É" becomes "E" plus an accent, then "E", then "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing) continue;
        kept.push_back(c);
    }
    return kept.toCaseFolded();
}

// cardLayout measures with these insets and paint places the date column with them, so both must
// use the same values. rowGap is added by sizeHint and taken off again by paint, which leaves the
// space between cards.
constexpr int cardInsetX = 12;
constexpr int cardInsetY = 8;
constexpr int columnGap = 12;
constexpr int rowGap = 2;

QFont subjectFont()
{
    return OvTheme::systemFont(13, QFont::Medium);
}

QFont smallFont()
{
    return OvTheme::systemFont(12);
}

QFont digitsFont()
{
    return OvTheme::systemFont(12);
}

QFont historyBadgeFont()
{
    QFont font = OvTheme::monoFont();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

// Lays the highlighted text out in at most `maxLines` lines of `width`, the last one elided; paints it
// at `origin` when a painter is given. Answers the height used.
qreal wrapped(QPainter *painter, const QString &text, const QFont &font, const QColor &base, const QColor &accent, const QString &query,
              QPointF origin, qreal width, int maxLines)
{
    if (text.isEmpty() || width <= 0) return 0;
    const QFontMetricsF metrics(font);
    // The base colour covers the whole text and comes first; the accent ranges follow so that they
    // override it where they overlap. Ranges are computed from the string actually laid out,
    // because their offsets hold for that string alone.
    const auto formats = [&](const QString &shown) {
        QList<QTextLayout::FormatRange> ranges;
        QTextLayout::FormatRange all;
        all.start = 0;
        all.length = int(shown.size());
        all.format.setForeground(base);
        ranges.push_back(all);
        for (const auto &[start, length] : GitHistoryRow::highlights(shown, query)) {
            QTextLayout::FormatRange range;
            range.start = int(start);
            range.length = int(length);
            range.format.setForeground(accent);
            ranges.push_back(range);
        }
        return ranges;
    };
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFormats(formats(text));
    layout.beginLayout();
    QList<std::pair<int, int>> lines;
    // Lays out every line, even beyond maxLines, because the total tells whether the last shown
    // line has to be elided.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const int shown = std::min(int(lines.size()), maxLines);
    const qreal lineHeight = metrics.lineSpacing();
    if (painter) {
        for (int i = 0; i < shown; ++i) {
            const QPointF at(origin.x(), origin.y() + i * lineHeight);
            // On overflow the last line is built anew from everything that remains, so the
            // ellipsis stands for the whole rest. With five lines and maxLines 2, the second line
            // holds the text from line two onwards, elided to the width.
            if (i == shown - 1 && lines.size() > shown) {
                // Collapses line breaks and runs of spaces, so the remainder can stand on a single
                // line.
                QString rest = text.mid(lines[i].first).simplified();
                rest = metrics.elidedText(rest, Qt::ElideRight, width);
                QTextLayout last(rest, font);
                last.setFormats(formats(rest));
                last.beginLayout();
                QTextLine line = last.createLine();
                // The text has already been elided to the width; the extra room keeps a rounding
                // difference from wrapping it again.
                line.setLineWidth(width + 1000);
                last.endLayout();
                last.draw(painter, at - QPointF(0, 0));
            } else {
                // Drawing adds the line's own position within the layout, so it is subtracted to
                // put the line exactly at the computed point.
                layout.lineAt(i).draw(painter, at - QPointF(layout.lineAt(i).position().x(), layout.lineAt(i).position().y()));
            }
        }
    }
    // The same value comes back with and without a painter, which lets cardLayout measure what
    // paint will draw.
    return shown * lineHeight;
}

} // namespace git_history_column

// The row's derived texts.

QList<std::pair<qsizetype, qsizetype>> GitHistoryRow::highlights(const QString &text, const QString &query)
{
    // Finds matches regardless of case and marks and returns their ranges in the original text.
    // The search runs on folded text whose positions may differ from the original, so startOf maps
    // them back. For "Cafe" plus a combining accent plus " fix", the query "cafe" matches folded
    // positions 0 to 4; character 4 starts at unit 5, so the range is {0, 5} and includes the
    // accent.
    QList<std::pair<qsizetype, qsizetype>> found;
    const QString trimmed = query.trimmed();
    // Counts visible characters, not UTF-16 units, so a single letter with a combining mark is
    // still too short to highlight.
    if (git_history_column::graphemes(trimmed).size() < 2) return found;
    const QString needle = git_history_column::folded(trimmed);
    if (needle.isEmpty()) return found;

    // The folded text, and for each of its positions the character it came from.
    const QList<std::pair<qsizetype, qsizetype>> characters = git_history_column::graphemes(text);
    QString haystack;
    QList<qsizetype> startOf; // folded position → character index starting there, or -1
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString part = git_history_column::folded(text.mid(characters[i].first, characters[i].second));
        // A character that folds to nothing, such as a lone combining mark, takes no position in
        // the haystack and cannot match.
        if (part.isEmpty()) continue;
        // One character can fold to several units, as a Hangul syllable does when decomposed. The
        // units after the first get -1, so a match that begins or ends inside a character is
        // recognised and left out.
        for (qsizetype k = 0; k < part.size(); ++k) startOf.push_back(k == 0 ? i : -1);
        haystack += part;
    }
    // An entry for the position just past the end, so a match that reaches the end of the text can
    // look up where it stops.
    startOf.push_back(characters.size());

    qsizetype from = 0;
    // Sizes are signed: a needle longer than the haystack gives a negative limit and the loop does
    // not run.
    while (from <= haystack.size() - needle.size()) {
        const qsizetype at = haystack.indexOf(needle, from);
        if (at < 0) break;
        const qsizetype end = at + needle.size();
        const qsizetype first = startOf.at(at);
        const qsizetype after = startOf.at(end);
        if (first >= 0 && after >= 0) {
            const qsizetype start = characters.at(first).first;
            const qsizetype stop = after < characters.size() ? characters.at(after).first : text.size();
            found.push_back({start, stop - start});
        }
        // Continues behind the match, whether it was kept or not, so ranges come in order and
        // never overlap: "aa" in "aaaa" gives {0, 2} and {2, 2}.
        from = end;
    }
    return found;
}

// Joins the body's non-blank lines with single spaces, so "Fix\r\n\r\n  more " becomes "Fix more".
// A body of blank lines gives an empty string, which the card treats as no body.
QString GitHistoryRow::bodyPreview(const QString &body)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList pieces;
    for (const QString &piece : body.split(breaks, Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) pieces.push_back(trimmed);
    }
    return pieces.join(QLatin1Char(' '));
}

std::optional<GitHistoryRow::DateTexts> GitHistoryRow::dateTexts(const GitCommit &commit, const QDate &today)
{
    // A date that cannot be parsed gives no texts; the callers then show the commit's raw date
    // string instead.
    const std::optional<QDateTime> parsed = commit.parsedDate();
    if (!parsed) return std::nullopt;
    const QDateTime local = parsed->toLocalTime();
    const QLocale locale = QLocale::system();
    DateTexts texts;
    // The year is compared after the conversion to local time, since a commit made close to
    // midnight on New Year's Eve can fall in another year here. A commit from the current year
    // reads like "Mar 4"; others have the year added.
    texts.day = locale.toString(local.date(), local.date().year() == today.year() ? QStringLiteral("MMM d") : QStringLiteral("MMM d, yyyy"));
    texts.time = locale.toString(local.time(), QLocale::ShortFormat);
    texts.full = locale.toString(local.date(), QLocale::LongFormat) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
    return texts;
}

QString GitHistoryRow::accessibleLabel(const GitCommit &commit)
{
    const std::optional<DateTexts> texts = dateTexts(commit, QDate::currentDate());
    return commit.subject + QStringLiteral(", ") + commit.author + QStringLiteral(", ") + (texts ? texts->full : commit.date)
           + QStringLiteral(", ") + commit.shortID;
}

// The model.

void GitHistoryModel::setCommits(QList<GitCommit> commits, std::optional<QString> selectedID, QString query)
{
    // With the same commits, only the look of the rows changes, so dataChanged is enough. A reset
    // would invalidate the current index and the view's persistent indexes for the pressed and
    // hovered row.
    if (commits == m_commits) {
        if (selectedID == m_selectedID && query == m_query) return;
        m_selectedID = std::move(selectedID);
        m_query = std::move(query);
        // An empty model has no first or last index to report.
        if (!m_commits.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_commits.size()) - 1));
        return;
    }
    beginResetModel();
    m_commits = std::move(commits);
    m_selectedID = std::move(selectedID);
    m_query = std::move(query);
    endResetModel();
}

int GitHistoryModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: an index that names a row has no children.
    return parent.isValid() ? 0 : int(m_commits.size());
}

QVariant GitHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_commits.size()) return {};
    const GitCommit &commit = m_commits.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return commit.subject.isEmpty() ? QStringLiteral("No message") : commit.subject;
    case Qt::AccessibleTextRole:
        return GitHistoryRow::accessibleLabel(commit);
    case Qt::ToolTipRole: {
        const std::optional<GitHistoryRow::DateTexts> texts = GitHistoryRow::dateTexts(commit, QDate::currentDate());
        return texts ? texts->full : commit.date;
    }
    // Gives each row a stable name built from the commit's identifier. find compares against this
    // full string, so its argument needs the prefix too.
    case GitListRoles::identifier:
        return QStringLiteral("git-commit-") + commit.id;
    default:
        return {};
    }
}

// The list.

GitHistoryListView::GitHistoryListView(QWidget *parent)
    : QListView(parent), m_model(new GitHistoryModel(this)), m_hover(new OvMotion([this] { viewport()->update(); }, this))
{
    setObjectName(QStringLiteral("git-history-list"));
    setAccessibleName(QStringLiteral("Commits"));
    setModel(m_model);
    setItemDelegate(new GitHistoryDelegate(this));
    // The highlighted card comes from the model's selected identifier, not from Qt's selection.
    // The current index still exists and serves the keyboard and the focus ring.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the viewport's width, and with it the wrapping and
    // height of the rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lays the rows out again when the view is resized, as their heights depend on the width.
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setViewportMargins(4, 0, 4, 8);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

QModelIndex GitHistoryListView::find(const QString &identifier) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_model->index(row).data(GitListRoles::identifier).toString() == identifier) return m_model->index(row);
    return {};
}

QList<OvMenuOption> GitHistoryListView::contextMenu(const QModelIndex &index) const
{
    if (!index.isValid()) return {};
    const GitCommit commit = m_model->commits().at(index.row());
    const auto copy = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    // The actions hold their own copies of the strings, so they still copy the right commit if the
    // model changes while the menu is open.
    return {OvMenuOption::item(QStringLiteral("Copy Identifier"), [copy, id = commit.id] { copy(id); }),
            OvMenuOption::item(QStringLiteral("Copy Subject"), [copy, subject = commit.subject] { copy(subject); })};
}

double GitHistoryListView::hoverFraction() const
{
    return m_hover->fraction();
}

void GitHistoryListView::mousePressEvent(QMouseEvent *event)
{
    // The base handler is not called: a left press only marks the row and makes it current, and
    // other buttons leave both as they were.
    if (event->button() != Qt::LeftButton) return;
    m_pressed = indexAt(event->position().toPoint());
    if (m_pressed.isValid()) setCurrentIndex(m_pressed);
    setFocus(Qt::MouseFocusReason);
}

void GitHistoryListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click counts only when press and release hit the same row. The press is held as a
    // persistent index, so a model reset in between makes it invalid and the release selects
    // nothing.
    const bool same = index.isValid() && QModelIndex(m_pressed) == index;
    m_pressed = QPersistentModelIndex();
    if (same && m_select) m_select(m_model->commits().at(index.row()));
}

void GitHistoryListView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Moving within a row must not restart its fade.
    if (QModelIndex(m_hovered) == index) return;
    m_hovered = index;
    // All rows share one hover value, so it drops to zero at once before it rises for the new row.
    // With reduced motion it rises without animation.
    m_hover->set(false, false);
    if (index.isValid()) m_hover->set(true, !Appearance::current().reduceMotion());
    viewport()->update();
}

void GitHistoryListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    // Nothing fades out on leaving: paint applies the hover value just to the hovered row, and
    // there is none any more.
    m_hovered = QPersistentModelIndex();
    m_hover->set(false, false);
    viewport()->update();
}

void GitHistoryListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    // Return, Enter and Space choose the current commit, as a click does. Without a current row or
    // a callback they go to QListView like other keys.
    if (index.isValid() && m_select && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        m_select(m_model->commits().at(index.row()));
        return;
    }
    QListView::keyPressEvent(event);
}

void GitHistoryListView::contextMenuEvent(QContextMenuEvent *event)
{
    // indexAt expects viewport coordinates, and the event's global position is mapped to them. A
    // point outside the rows gives an invalid index, hence no options and no menu.
    const QList<OvMenuOption> options = contextMenu(indexAt(viewport()->mapFromGlobal(event->globalPos())));
    if (options.isEmpty()) return;
    if (m_menu) m_menu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("git-commit-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(OvTheme::bodyFont());
    buildMenu(*menu, options);
    // popup returns at once, so the menu is kept in m_menu to be closed if another one is
    // requested.
    menu->popup(event->globalPos());
    m_menu = menu;
}

bool GitHistoryListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
        } else {
            // With the row's rectangle given, Qt hides the tip as soon as the pointer leaves that
            // row.
            QToolTip::showText(help->globalPos(), plainToolTipMarkup(index.data(Qt::ToolTipRole).toString()), viewport(), visualRect(index));
        }
        // Handled here, so the item view does not show a tip of its own through the delegate.
        return true;
    }
    return QListView::viewportEvent(event);
}

// The card.

GitHistoryDelegate::GitHistoryDelegate(GitHistoryListView *view) : QStyledItemDelegate(view), m_view(view) {}

namespace git_history_column {

// The measurements of one card, without the gap below it. The left rectangle is relative to the
// card's top left corner; paint adds the card's position to it.
struct CardLayout {
    QRectF left;
    qreal rightWidth = 0;
    qreal subjectHeight = 0;
    qreal bodyHeight = 0;
    qreal height = 0;
};

CardLayout cardLayout(const GitCommit &commit, const QString &query, qreal width)
{
    CardLayout card;
    const std::optional<GitHistoryRow::DateTexts> texts = GitHistoryRow::dateTexts(commit, QDate::currentDate());
    const QFontMetricsF digits(digitsFont());
    // The date column is as wide as the longer of day and time, or as the raw date when it could
    // not be parsed.
    card.rightWidth = std::max(digits.horizontalAdvance(texts ? texts->day : commit.date), texts ? digits.horizontalAdvance(texts->time) : 0.0);
    // What remains beside the date column, but at least 40. A width of 300 with dates 50 wide
    // leaves 300 - 24 - 12 - 50 = 214; a width of 60 would leave -26 and is raised to 40.
    const qreal leftWidth = std::max<qreal>(40, width - 2 * cardInsetX - columnGap - card.rightWidth);
    const QString subject = commit.subject.isEmpty() ? QStringLiteral("No message") : commit.subject;
    // Without a painter nothing is drawn, so the colours can stay empty. Font, width and line
    // limit must match the calls in paint, or the text will not fit its row.
    card.subjectHeight = wrapped(nullptr, subject, subjectFont(), {}, {}, query, {}, leftWidth, 2);
    const QString body = GitHistoryRow::bodyPreview(commit.body);
    card.bodyHeight = body.isEmpty() ? 0 : wrapped(nullptr, body, smallFont(), {}, {}, query, {}, leftWidth, 2);
    const qreal meta = QFontMetricsF(historyBadgeFont()).height() + 4;
    // Follows the order in paint: subject, a gap of 4, the body with its own gap if there is one,
    // then the badge line, whose height is the font's plus 4.
    const qreal content = card.subjectHeight + 4 + (card.bodyHeight > 0 ? card.bodyHeight + 4 : 0) + meta;
    const qreal right = digits.lineSpacing() * (texts ? 2 : 1) + (texts ? 2 : 0);
    // Rounds up so the whole-pixel row does not cut the content. Content of 60.4 beside a date
    // column of 32 gives 60.4 + 16 = 76.4, so 77; sizeHint adds the gap and answers 79.
    card.height = std::ceil(std::max(content, right) + 2 * cardInsetY);
    card.left = QRectF(cardInsetX, cardInsetY, leftWidth, content);
    return card;
}

} // namespace git_history_column

QSize GitHistoryDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const GitCommit &commit = m_view->historyModel()->commits().at(index.row());
    // Uses the viewport's width because text wraps by it; paint measures again with the width of
    // the row it is given.
    const int width = m_view->viewport()->width();
    const git_history_column::CardLayout card = git_history_column::cardLayout(commit, m_view->historyModel()->query(), width);
    return QSize(width, int(card.height) + git_history_column::rowGap);
}

void GitHistoryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using namespace git_history_column;
    const OvTheme theme = OvTheme::current();
    const GitHistoryModel *model = m_view->historyModel();
    const GitCommit &commit = model->commits().at(index.row());
    const QString &query = model->query();
    const bool selected = model->selected(index.row());
    const bool hovered = QModelIndex(m_view->hoveredIndex()) == index;
    const QRectF bounds = QRectF(option.rect).adjusted(0, 0, 0, -rowGap);
    // The layout is computed afresh for each paint, so it always fits the current query and width.
    const CardLayout card = cardLayout(commit, query, bounds.width());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover: a selected card keeps its full surface and border and ignores the
    // hover value.
    if (selected) {
        fillRounded(*painter, bounds, 8, theme.surface());
    } else if (hovered) {
        fillRounded(*painter, bounds, 8, withOpacity(theme.raised(), m_view->hoverFraction()));
    }
    if (selected) {
        fillRounded(*painter, QRectF(bounds.left(), bounds.top() + 8, 3, bounds.height() - 16), 1.5, theme.accent());
    }
    if (selected || hovered) strokeRounded(*painter, bounds, 8, selected ? theme.border() : withOpacity(theme.border(), m_view->hoverFraction()), 1);

    const QPointF origin = bounds.topLeft() + card.left.topLeft();
    qreal y = origin.y();
    const QString subject = commit.subject.isEmpty() ? QStringLiteral("No message") : commit.subject;
    // y moves down by the height wrapped returns plus the gap of 4, the same sum cardLayout made.
    y += wrapped(painter, subject, subjectFont(), theme.text(), theme.accent(), query, QPointF(origin.x(), y), card.left.width(), 2) + 4;
    const QString body = GitHistoryRow::bodyPreview(commit.body);
    if (!body.isEmpty())
        y += wrapped(painter, body, smallFont(), theme.secondary(), theme.accent(), query, QPointF(origin.x(), y), card.left.width(), 2) + 4;

    const QFontMetricsF badgeMetrics(historyBadgeFont());
    const QRectF badge(origin.x(), y, badgeMetrics.horizontalAdvance(commit.shortID) + 12, badgeMetrics.height() + 4);
    fillRounded(*painter, badge, 4, theme.raised());
    painter->setFont(historyBadgeFont());
    painter->setPen(theme.accent());
    painter->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, commit.shortID);
    const qreal authorLeft = badge.right() + 8;
    // The author gets what the badge leaves of the left column. A long identifier in a narrow list
    // can use it up, and then no author is drawn.
    const qreal authorWidth = origin.x() + card.left.width() - authorLeft;
    if (authorWidth > 0) {
        const QFontMetricsF small(smallFont());
        const QString author = small.elidedText(commit.author, Qt::ElideRight, authorWidth);
        // The name is already elided to fit; one extra unit of width keeps rounding from wrapping
        // it. Matches are looked up in the elided text, so a part that was cut off is not
        // highlighted.
        wrapped(painter, author, smallFont(), theme.secondary(), theme.accent(), query,
                QPointF(authorLeft, badge.center().y() - small.height() / 2), authorWidth + 1, 1);
    }

    const std::optional<GitHistoryRow::DateTexts> texts = GitHistoryRow::dateTexts(commit, QDate::currentDate());
    const QFontMetricsF digits(digitsFont());
    painter->setFont(digitsFont());
    painter->setPen(theme.secondary());
    const QRectF right(bounds.right() - cardInsetX - card.rightWidth, bounds.top() + cardInsetY, card.rightWidth, digits.lineSpacing());
    painter->drawText(right, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, texts ? texts->day : commit.date);
    // The time sits one line plus 2 below the day, which is the height cardLayout reserved for two
    // lines.
    if (texts) painter->drawText(right.translated(0, digits.lineSpacing() + 2), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, texts->time);

    // The focus ring marks the current row for keyboard users, and only while the list has focus.
    // It can be on a different card than the selected one.
    if (m_view->hasFocus() && m_view->currentIndex() == index) strokeRounded(*painter, bounds.adjusted(1, 1, -1, -1), 7, theme.accent(), 2);
    painter->restore();
}

// The column.

GitHistoryColumn::GitHistoryColumn(std::chrono::milliseconds delay, StartPause startPause, std::function<void(const QString &)> setQuery,
                                   std::function<bool()> onSearch, std::function<void(const GitCommit &)> select, QWidget *parent)
    : QWidget(parent), m_delay(delay), m_startPause(std::move(startPause)), m_setQuery(std::move(setQuery)), m_onSearch(std::move(onSearch))
{
    setObjectName(QStringLiteral("git-history"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(4);

    m_field = new QLineEdit();
    m_field->setObjectName(QStringLiteral("git-history-search"));
    m_field->setPlaceholderText(QStringLiteral("Search commits"));
    m_field->setAccessibleName(QStringLiteral("Search commits"));
    m_chrome = new OvFieldChrome(m_field, this);
    m_chrome->setObjectName(QStringLiteral("git-history-search-row"));
    // The cast is unchecked and relies on OvFieldChrome using a QHBoxLayout. If that layout
    // changes, this line must change with it.
    auto *row = static_cast<QHBoxLayout *>(m_chrome->layout());
    row->setSpacing(8);
    row->insertWidget(0, new OvSymbolView(QStringLiteral("magnifyingglass"), 13, [](const OvTheme &theme) { return theme.secondary(); }, m_chrome));
    m_spinner = new OvWorkingMark(OvTheme::current(), m_chrome);
    m_spinner->setObjectName(QStringLiteral("git-history-spinner"));
    m_spinner->setAccessibleName(QStringLiteral("Searching commits"));
    row->addWidget(m_spinner);
    m_clear = new QToolButton(m_chrome);
    m_clear->setObjectName(QStringLiteral("git-history-clear"));
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(QStringLiteral("Clear commit search"));
    m_clear->setCursor(Qt::ArrowCursor);
    row->addWidget(m_clear);
    setPlainToolTip(m_chrome,
                    QStringLiteral("Search commit messages, authors, and identifiers on this branch. An identifier can match a commit outside this branch."));
    column->addWidget(m_chrome);

    m_status = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), this);
    m_status->setObjectName(QStringLiteral("git-history-status"));
    column->addWidget(m_status);

    m_list = new GitHistoryListView(this);
    m_list->setSelect(std::move(select));
    column->addWidget(m_list, 1);

    // textEdited fires for the user's typing only, so the setText call in setInputs does not send
    // the query back out.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_setQuery(text); });
    connect(m_field, &QLineEdit::returnPressed, this, &GitHistoryColumn::submitSearch);
    // Clearing does not touch the field directly; the empty query returns through setInputs like a
    // typed one.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_setQuery(QString()); });
    const auto restyle = [this] {
        const OvTheme theme = OvTheme::current();
        inspection_text::setForeground(m_status, theme.secondary());
        m_spinner->setTheme(theme);
        m_clear->setIcon(QIcon(QPixmap::fromImage(OvSymbol::image(QStringLiteral("xmark.circle.fill"), 14, theme.secondary(), 2))));
        m_list->viewport()->update();
    };
    // Runs once now for the first colours, and again through followAppearance when the appearance
    // changes.
    restyle();
    followAppearance(this, restyle);
    redraw();
}

// Keeps the commits in which any of the five fields contains the trimmed query, ignoring case, and
// preserves their order. A blank query keeps them all.
QList<GitCommit> GitHistoryColumn::visibleCommits(const QList<GitCommit> &commits, const QString &query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) return commits;
    QList<GitCommit> kept;
    for (const GitCommit &commit : commits) {
        for (const QString *field : {&commit.subject, &commit.body, &commit.author, &commit.shortID, &commit.id}) {
            if (field->contains(trimmed, Qt::CaseInsensitive)) {
                kept.push_back(commit);
                // One matching field is enough; going on would add the same commit twice.
                break;
            }
        }
    }
    return kept;
}

QString GitHistoryColumn::statusLine(qsizetype visible, qsizetype all, const QString &query)
{
    const bool searching = !query.trimmed().isEmpty();
    // Without a search nothing is filtered out, so zero visible commits then means there are none
    // at all.
    if (visible == 0) return searching ? QStringLiteral("No commits match this search.") : QStringLiteral("No commits yet.");
    if (searching) {
        // Exactly 80 commits, all of them matching, is reported as a cut-off list. If the local
        // filter hides one, the line reads "79 matching commits" instead.
        if (all == 80 && visible == all) return QStringLiteral("Showing the first 80 matches.");
        return QString::number(visible) + QStringLiteral(" matching ") + (visible == 1 ? QStringLiteral("commit") : QStringLiteral("commits"));
    }
    if (all == 60) return QStringLiteral("Showing the latest 60 commits.");
    return QString::number(all) + QLatin1Char(' ') + (all == 1 ? QStringLiteral("commit") : QStringLiteral("commits"));
}

void GitHistoryColumn::setInputs(const Inputs &inputs)
{
    // The new inputs are stored first, because scheduleSearch and redraw read the query from
    // m_inputs.
    const Inputs before = std::exchange(m_inputs, inputs);
    const bool first = std::exchange(m_first, false);
    // Setting equal text again would move the cursor to the end while the user types in the
    // middle.
    if (m_field->text() != inputs.query) m_field->setText(inputs.query);
    // The first inputs are the starting state, not a change, so they trigger no search even if
    // they carry a query.
    if (!first) {
        if (inputs.query != before.query) scheduleSearch();
        // A refresh that has just ended also ends the search the spinner was showing.
        if (before.refreshing && !inputs.refreshing) m_spinning = false;
    }
    redraw();
}

void GitHistoryColumn::scheduleSearch()
{
    // Each change takes a new number, and a delayed search runs only if its number is still the
    // latest. Typing "f" and then "fi" schedules 1 and 2; when the first pause ends, 1 no longer
    // equals 2 and it returns.
    const quint64 generation = ++m_generation;
    // An emptied query is searched without delay, so the full list comes back at once.
    const bool immediate = m_inputs.query.trimmed().isEmpty();
    m_spinning = true;
    const auto search = [this, generation] {
        if (m_generation != generation) return;
        // False from the callback means there is nothing to wait for. Otherwise the spinner stays
        // until setInputs sees refreshing go from true to false.
        if (!m_onSearch()) m_spinning = false;
        redraw();
    };
    if (immediate)
        search();
    else if (m_startPause)
        m_startPause(m_delay, this, search);
    else
        QTimer::singleShot(m_delay, this, search);
}

void GitHistoryColumn::submitSearch()
{
    // Makes a search still waiting for its pause outdated, so Return searches once and right away.
    ++m_generation;
    m_spinning = true;
    if (!m_onSearch()) m_spinning = false;
    redraw();
}

void GitHistoryColumn::redraw()
{
    const QString trimmed = m_inputs.query.trimmed();
    const QList<GitCommit> visible = visibleCommits(m_inputs.commits, m_inputs.query);
    m_status->setText(statusLine(visible.size(), m_inputs.commits.size(), m_inputs.query));
    // The spinner also shows for a refresh not started here, provided a search is active.
    m_spinner->setVisible(m_spinning || (m_inputs.refreshing && !trimmed.isEmpty()));
    // Tests the untrimmed query, so a field holding only spaces can still be cleared.
    m_clear->setVisible(!m_inputs.query.isEmpty());
    m_list->historyModel()->setCommits(visible, m_inputs.selectedID, trimmed);
    m_list->viewport()->update();
}

} // namespace orvane
