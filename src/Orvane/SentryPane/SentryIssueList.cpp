/*
 * Shows one project's Sentry issues as a column: a status filter, then a message or the rows, then
 * "Load More". Each SentryProjectState enters through SentryIssueList::setState, which updates the
 * controls and passes the state on to the list model with the current time. The model answers the
 * row delegate's roles from it. Clicks travel the other way: they call AppSentry for this project
 * and change nothing here, so the column moves on only when the next state is handed in.
 */
#include "Orvane/SentryPane/SentryIssueList.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/SentryPane/SentryIssueRow.h"
#include "OrvanePresentation/Sentry/AppSentry.h"

#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

// The rows.

void SentryIssueListModel::setState(const SentryProjectState &state, const QDateTime &now)
{
    const QSet<QString> changing(state.changing.keyBegin(), state.changing.keyEnd());
    const auto sameRows = [&](qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            if (!(m_entries[i] == state.issues[i])) return false;
        return true;
    };
    // The held rows are kept when they are an exact prefix of the new ones. With 25 rows held and
    // 50 arriving whose first 25 are equal, rows 25 to 49 are inserted and the view keeps its
    // place. An empty model is a prefix of anything, so the first fill is an insert too. A
    // removed, moved or no longer equal entry leads to the reset below. The size test must come
    // first, because sameRows indexes state.issues unchecked.
    if (state.issues.size() >= m_entries.size() && sameRows(m_entries.size())) {
        // The entries are equal here, so a held row can look different only through these three. A
        // later `now` alone is enough to repaint the rows and refresh their "min ago" texts.
        const bool looksChanged = changing != m_changing || state.selection != m_selection || now != m_now;
        m_changing = changing;
        m_selection = state.selection;
        m_now = now;
        // Sent while m_entries still has its old length, so the range covers just the rows the
        // view already knows.
        if (looksChanged && !m_entries.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1));
        if (state.issues.size() > m_entries.size()) {
            beginInsertRows({}, int(m_entries.size()), int(state.issues.size()) - 1);
            m_entries = state.issues;
            endInsertRows();
        }
        return;
    }
    beginResetModel();
    m_entries = state.issues;
    m_changing = changing;
    m_selection = state.selection;
    m_now = now;
    endResetModel();
}

int SentryIssueListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

QVariant SentryIssueListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size()) return {};
    const SentryIssueEntry &entry = m_entries[index.row()];
    switch (role) {
    case SentryIssueRowDelegate::lookRole: return QVariant::fromValue(sentryIssueRowLook(entry, m_changing.contains(entry.id()), m_now));
    case SentryIssueRowDelegate::selectedRole: return m_selection == entry.id();
    case identifierRole: return QStringLiteral("crashes-issue-") + entry.issue.shortID;
    case entryRole: return entry.id();
    // Reads the row's parts out in a fixed order. While a change runs the status is left out, as
    // the painted row shows a mark in its place.
    case Qt::AccessibleTextRole: {
        const SentryIssueRowLook look = sentryIssueRowLook(entry, m_changing.contains(entry.id()), m_now);
        QStringList parts{look.headline};
        if (look.lastSeen) parts << *look.lastSeen;
        parts << look.project << look.detail << look.shortID << look.counts;
        if (!look.changing) parts << (look.status.unhandled ? QStringLiteral("Unhandled ") + look.status.words : look.status.words);
        return parts.join(QStringLiteral(", "));
    }
    default: return {};
    }
}

// The list.

namespace {

// The ids double as status values: setState selects by SentryVocabulary::rawValue and chooseStatus
// compares with it, so a choice whose id matches no raw value would do nothing when picked.
const QList<OvSegmentChoice> &statusChoices()
{
    static const QList<OvSegmentChoice> choices{
        {QStringLiteral("unresolved"), QStringLiteral("Unresolved"), QStringLiteral("exclamationmark.circle"), std::nullopt},
        {QStringLiteral("archived"), QStringLiteral("Archived"), QStringLiteral("archivebox"), std::nullopt},
        {QStringLiteral("resolved"), QStringLiteral("Resolved"), QStringLiteral("checkmark.circle"), std::nullopt},
        {QStringLiteral("all"), QStringLiteral("All"), QStringLiteral("list.bullet"), std::nullopt},
    };
    return choices;
}

// Right click opens the row's menu; the list view itself stays plain.
class IssueListView final : public QListView {
public:
    explicit IssueListView(const SentryIssueList &list, QWidget *parent) : QListView(parent), m_list(list)
    {
        setViewportMargins(6, 6, 6, 6); // with the item spacing, 8 from every edge
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid()) return;
        // contextMenu hands over ownership, so the menu is deleted once exec returns. A row
        // without a usable link yields a menu with no actions, and then nothing pops up.
        std::unique_ptr<QMenu> menu(m_list.contextMenu(index, this));
        if (menu && !menu->actions().isEmpty()) menu->exec(event->globalPos());
    }

private:
    const SentryIssueList &m_list;
};

} // namespace

SentryIssueList::SentryIssueList(AppSentry &sentry, const QUuid &project, std::function<QDateTime()> now, QWidget *parent)
    : QWidget(parent), m_sentry(&sentry), m_project(project), m_now(now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); }))
{
    setObjectName(QStringLiteral("crashes-issue-list"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The filter and "Load More" keep their own heights: without rows, the height left over goes to the
    // message under the filter, not to bands around it.
    auto *filterBox = new QWidget(this);
    filterBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *filterInset = new QVBoxLayout(filterBox);
    filterInset->setContentsMargins(8, 8, 8, 8);
    m_filter = new OvSegmentedControl(QStringLiteral("Status"), QStringLiteral("crashes-status-filter"), statusChoices(), QStringLiteral("unresolved"),
                                      [this](const QString &id) { chooseStatus(id); }, filterBox);
    filterInset->addWidget(m_filter);
    column->addWidget(filterBox);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("crashes-list-message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(OvTheme::captionFont());
    // The label's own margin: a frame's contents margins are set anew from its frame on every style change.
    m_message->setMargin(20);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_message);

    m_rows = new SentryIssueListModel(this);
    m_view = new IssueListView(*this, this);
    m_view->setObjectName(QStringLiteral("crashes-issues"));
    m_view->setAccessibleName(QStringLiteral("Issues"));
    m_view->setModel(m_rows);
    m_view->setItemDelegate(new SentryIssueRowDelegate(m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSpacing(2); // 4 between rows
    // A row's height depends on its width, since the detail takes one or two lines, so the rows
    // are laid out again when the view is resized.
    m_view->setResizeMode(QListView::Adjust);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The selected row comes from the state through selectedRole and is painted by the delegate.
    // Qt's own selection stays off, so the two cannot disagree.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setMouseTracking(true);
    m_view->setUniformItemSizes(false);
    column->addWidget(m_view, 1);
    connect(m_view, &QListView::clicked, this, &SentryIssueList::activate);
    connect(m_view, &QListView::activated, this, &SentryIssueList::activate);

    m_loadMoreBox = new QWidget(this);
    m_loadMoreBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *moreInset = new QVBoxLayout(m_loadMoreBox);
    moreInset->setContentsMargins(8, 8, 8, 8);
    m_loadMore = new OvButton(QStringLiteral("Load More"), OvActionRole::quiet, false, m_loadMoreBox);
    m_loadMore->setObjectName(QStringLiteral("crashes-load-more"));
    moreInset->addWidget(m_loadMore);
    connect(m_loadMore, &OvButton::clicked, this, [this] {
        if (m_sentry) m_sentry->loadMore(m_project);
    });
    column->addWidget(m_loadMoreBox);

    const auto restyle = [this] {
        const OvTheme theme = OvTheme::current();
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, theme.navigation());
        palette.setColor(QPalette::Base, theme.navigation());
        setPalette(palette);
        QPalette text = m_message->palette();
        text.setColor(QPalette::WindowText, theme.secondary());
        m_message->setPalette(text);
        // The delegate reads the theme while painting, so the rows need a repaint to pick up new
        // colours.
        m_view->viewport()->update();
    };
    followAppearance(this, restyle);
    restyle();
    setAutoFillBackground(true);
    // Comes last because setState writes to the controls created above.
    setState({});
}

// The order of the cases matters. Rows or a running load silence the message, even when some
// projects failed. After that, failures win over "Loading issues…", and only a checked, empty
// state without failures gets the "No … issues" sentence.
std::optional<QString> SentryIssueList::message(const SentryProjectState &state)
{
    if (!state.issues.isEmpty() || state.loading) return std::nullopt;
    if (!state.failures().isEmpty()) {
        return state.feed.nothingChecked() ? QStringLiteral("No project could be checked. Refresh to retry.")
                                           : QStringLiteral("Some projects could not be checked. Refresh to retry.");
    }
    if (!state.checked) return QStringLiteral("Loading issues\u2026");
    // The word brings its own trailing space, so the filter "all" gives "No issues in the last …"
    // without a double space.
    const QString word = state.filter.status == SentryStatusFilter::all ? QString() : SentryVocabulary::rawValue(state.filter.status) + QLatin1Char(' ');
    return QStringLiteral("No ") + word + QStringLiteral("issues in the last ") + SentryVocabulary::title(state.filter.period) + QLatin1Char('.');
}

void SentryIssueList::setState(const SentryProjectState &state)
{
    m_filter->setSelection(SentryVocabulary::rawValue(state.filter.status));
    const std::optional<QString> text = message(state);
    m_message->setText(text.value_or(QString()));
    m_message->setVisible(text.has_value());
    m_rows->setState(state, m_now());
    // While a load runs on an empty list there is no message either. The view then stays visible
    // and fills the space under the filter.
    m_view->setVisible(!state.issues.isEmpty() || !text);
    m_loadMoreBox->setVisible(state.hasMore());
    m_loadMore->setText(state.loadingMore ? QStringLiteral("Loading\u2026") : QStringLiteral("Load More"));
    m_loadMore->setEnabled(!state.loadingMore);
}

QModelIndex SentryIssueList::row(const QString &identifier) const
{
    for (int i = 0; i < m_rows->rowCount(); ++i)
        if (m_rows->index(i).data(SentryIssueListModel::identifierRole).toString() == identifier) return m_rows->index(i);
    return {};
}

void SentryIssueList::chooseStatus(const QString &id)
{
    for (SentryStatusFilter status : SentryVocabulary::allStatusFilters)
        if (SentryVocabulary::rawValue(status) == id) {
            // Changes only the status, so the period and the rest of the filter stay as they are.
            // `status` is captured by value because the loop variable is gone once this method
            // returns.
            if (m_sentry) m_sentry->setFilter([status](SentryIssueFilter &filter) { filter.status = status; }, m_project);
            return;
        }
}

void SentryIssueList::activate(const QModelIndex &index)
{
    if (!index.isValid() || !m_sentry) return;
    m_sentry->selectIssue(index.data(SentryIssueListModel::entryRole).toString(), m_project);
}

// Returns a menu in each case, never null; it is empty when the row is invalid or
// sentryOpensAsLink refuses its link. That check also fails for an absent link, so `*link` is read
// only when it holds a value.
QMenu *SentryIssueList::contextMenu(const QModelIndex &row, QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("crashes-issue-menu"));
    if (!row.isValid() || row.row() >= m_rows->entries().size()) return menu;
    const std::optional<QUrl> link = m_rows->entries()[row.row()].issue.permalink;
    if (!sentryOpensAsLink(link)) return menu;
    // The action holds a QPointer and its own copy of the URL, so it depends neither on this list
    // nor on AppSentry still being there when it is chosen.
    QPointer<AppSentry> sentry = m_sentry;
    menu->addAction(QStringLiteral("Open in Sentry"), menu, [sentry, url = *link] {
        if (sentry && sentry->services().open) sentry->services().open(url);
    });
    menu->addAction(QStringLiteral("Copy Issue Link"), menu, [url = *link] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(url.toString(QUrl::FullyEncoded));
    });
    return menu;
}

} // namespace orvane
