/*
 * Shows one project's Sentry scope, filter and refresh state, and turns clicks into calls on
 * AppSentry. Controls are created once in the constructor; redraw then fills them from the model's
 * links, active links and state whenever linksChanged or statesChanged fires or the appearance
 * changes. The scope menu is the exception, being emptied and built again on each redraw. A click
 * handler stores nothing here, so the toolbar shows a new choice only when the model reports it.
 * The static helpers work out texts, scopes and addresses from their arguments alone.
 */
#include "Orvane/SentryPane/SentryToolbar.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/SentryPane/SentryIssueRow.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Sentry/AppSentry.h"

#include <QtCore/QLocale>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

QIcon sentryToolbarIcon(const QString &symbol, const QColor &tint)
{
    return QIcon(QPixmap::fromImage(OvSymbol::image(symbol, 14, tint, 2)));
}

// Keeps the order of the links, one ID for each.
QStringList sentryLinkIDs(const QList<SentryProjectLink> &links)
{
    QStringList ids;
    for (const SentryProjectLink &link : links) ids.append(link.id());
    return ids;
}

} // namespace

// The project ID is fixed for the toolbar's lifetime, and redraw reads the links and state under
// it. The manage callback may be empty; both places that call it test it first.
SentryToolbar::SentryToolbar(OrvaneAppModel &model, AppSentry &sentry, QUuid project, std::function<void()> manage, QWidget *parent)
    : QWidget(parent), m_model(model), m_sentry(&sentry), m_project(project), m_openManager(std::move(manage))
{
    setObjectName(QStringLiteral("crashes-toolbar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);

    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    m_scope = new QToolButton(this);
    m_scope->setObjectName(QStringLiteral("crashes-project"));
    m_scope->setAccessibleName(QStringLiteral("Sentry projects"));
    m_scope->setPopupMode(QToolButton::InstantPopup);
    m_scope->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_scope->setAutoRaise(true);
    m_scope->setMaximumWidth(300);
    m_scope->setFont(OvTheme::systemFont(13, QFont::Medium));
    m_menu = new QMenu(m_scope);
    m_menu->setObjectName(QStringLiteral("crashes-project-menu"));
    m_scope->setMenu(m_menu);
    row->addWidget(m_scope, 0, Qt::AlignLeft);
    row->addSpacing(8);
    row->addStretch(1);

    m_period = new QComboBox(this);
    m_period->setObjectName(QStringLiteral("crashes-period"));
    m_period->setAccessibleName(QStringLiteral("Period"));
    m_period->setFixedWidth(110); // the widest choice fits
    for (SentryPeriod period : SentryVocabulary::allPeriods) m_period->addItem(SentryVocabulary::title(period));
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("crashes-sort"));
    m_sort->setAccessibleName(QStringLiteral("Sort issues"));
    m_sort->setFixedWidth(120);
    for (SentrySort sort : SentryVocabulary::allSorts) m_sort->addItem(SentryVocabulary::title(sort));
    // `activated` also reports the choice already shown: the model decides that nothing changed.
    connect(m_period, &QComboBox::activated, this, &SentryToolbar::choosePeriod);
    connect(m_sort, &QComboBox::activated, this, &SentryToolbar::chooseSort);
    row->addWidget(m_period);
    row->addWidget(m_sort);

    m_refresh = new OvButton(QString(), OvActionRole::quiet, true, this);
    m_refresh->setObjectName(QStringLiteral("crashes-refresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setFixedSize(m_refresh->sizeHint()); // the same size with the symbol or the busy mark
    m_refresh->setToolTip(QStringLiteral("Refresh issues"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh issues"));
    // The state is copied before the refresh starts, so the retry below is decided by what was on
    // screen at the click and not by what refreshIssues has changed since. The retry needs a
    // selected issue whose detail reported a problem and is not loading already.
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (!m_sentry) return;
        const SentryProjectState current = m_sentry->state(m_project);
        m_sentry->refreshIssues(m_project, true);
        // An event that failed to load is asked for again: selecting the selected row retries it.
        if (current.selection && current.detailIssue && !current.detailLoading) m_sentry->selectIssue(current.selection, m_project);
    });
    // The busy mark sits on the button in place of its symbol while the list loads.
    m_busy = new OvWorkingMark(OvTheme::current(), m_refresh, OvWorkingMark::Size::mini);
    // A child of the button but in no layout, so redraw has to place it by hand.
    m_busy->setObjectName(QStringLiteral("crashes-refresh-busy"));
    m_busy->hide();
    row->addWidget(m_refresh);
    column->addLayout(row);

    auto *footer = new QHBoxLayout();
    m_manage = new OvButton(QStringLiteral("Manage Sentry Projects…"), OvActionRole::quiet, true, this);
    m_manage->setObjectName(QStringLiteral("crashes-manage-projects"));
    connect(m_manage, &QAbstractButton::clicked, this, [this] {
        if (m_openManager) m_openManager();
    });
    footer->addWidget(m_manage);
    footer->addStretch(1);
    m_checked = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), this);
    m_checked->setObjectName(QStringLiteral("crashes-checked"));
    footer->addWidget(m_checked);
    column->addLayout(footer);

    // Both signals lead to the same full redraw: a changed link alters the scope label and the
    // menu, a changed state the filter, the busy mark and the time of the check.
    for (auto signal : {&AppSentry::linksChanged, &AppSentry::statesChanged}) connect(&sentry, signal, this, &SentryToolbar::redraw);
    followAppearance(this, [this] { redraw(); });
    redraw();
}

// No selection means every linked project and is tested first, so a project with a single link
// still reads "All linked (1)". With three links, an explicit choice of one shows that project's
// name and a choice of two shows "2 of 3". An explicit choice of all three reads "3 of 3", not
// "All linked (3)".
QString SentryToolbar::scopeText(const QList<SentryProjectLink> &links, const QList<SentryProjectLink> &active,
                                 const std::optional<QSet<QString>> &selected)
{
    if (!selected) return QStringLiteral("All linked (%1)").arg(links.size());
    if (active.size() == 1) return active.first().project.name;
    return QStringLiteral("%1 of %2").arg(active.size()).arg(links.size());
}

// Starts from the links active now, so unticking works from the "all" state too: with A, B and C
// active, turning B off gives {A, C}. Being a set, it is unchanged by turning on a link already in
// it. The result is always an explicit set, never the "all" state.
QSet<QString> SentryToolbar::toggledScope(const QList<SentryProjectLink> &active, const QString &linkID, bool on)
{
    QSet<QString> scope;
    for (const SentryProjectLink &link : active) scope.insert(link.id());
    if (on) scope.insert(linkID);
    else scope.remove(linkID);
    return scope;
}

// Gives an address only when the link has one and its scheme is https; QUrl keeps schemes in lower
// case, so the plain comparison is enough. The menu leaves out links without a result.
std::optional<QUrl> SentryToolbar::webAddress(const SentryProjectLink &link)
{
    const std::optional<QUrl> address = link.issuesURL();
    if (!address || address->scheme() != QLatin1String("https")) return std::nullopt;
    return address;
}

// Only the time of day, in local time and the user's locale; the date is left to the tool tip.
QString SentryToolbar::checkedText(const QDateTime &checked)
{
    return QStringLiteral("Checked ") + QLocale().toString(checked.toLocalTime().time(), QLocale::ShortFormat);
}

QString SentryToolbar::checkedToolTip(const QDateTime &checked)
{
    return QLocale().toString(checked.toLocalTime(), QLocale::LongFormat);
}

// Safe to run at any moment and any number of times, since it sets every control from the model
// and calls nothing that changes the model.
void SentryToolbar::redraw()
{
    if (!m_sentry) return;
    const OvTheme theme = OvTheme::current();
    const QList<SentryProjectLink> links = m_sentry->links(m_project);
    const QList<SentryProjectLink> active = m_sentry->activeLinks(m_project);
    const SentryProjectState state = m_sentry->state(m_project);

    // The room works out at 300 - 14 - 40 = 246. The label is shortened before it is made literal,
    // so characters added for an "&" do not count towards the width.
    const QString label = QStringLiteral("Projects: ") + scopeText(links, active, state.selectedLinks);
    // One line, shortened in the middle within the menu's 300 points (icon and arrow included).
    const int room = 300 - 14 - 40;
    // A Sentry project name is shown as it is: an "&" in it is no mnemonic.
    m_scope->setText(sentryLiteralText(QFontMetrics(m_scope->font()).elidedText(label, Qt::ElideMiddle, room)));
    // Keeps the whole label readable from the button even when its visible text was shortened.
    m_scope->setProperty("fullText", label);
    m_scope->setIcon(sentryToolbarIcon(QStringLiteral("ladybug"), theme.text()));
    QStringList titles;
    for (const SentryProjectLink &link : active) titles.append(link.title());
    setPlainToolTip(m_scope, titles.join(QLatin1Char('\n')));
    rebuildMenu(links, active, state.selectedLinks);

    // The combo boxes were filled in the order of these arrays, so a value's position in the array
    // is its row. Setting the index from code does not emit activated, so this never comes back as
    // a user's choice through choosePeriod or chooseSort.
    m_period->setCurrentIndex(int(std::find(SentryVocabulary::allPeriods.begin(), SentryVocabulary::allPeriods.end(), state.filter.period) -
                                  SentryVocabulary::allPeriods.begin()));
    m_sort->setCurrentIndex(int(std::find(SentryVocabulary::allSorts.begin(), SentryVocabulary::allSorts.end(), state.filter.sort) -
                                SentryVocabulary::allSorts.begin()));

    // Pressable while the list loads too: a new refresh replaces a load that hangs.
    m_refresh->setSymbol(state.loading ? QString() : QStringLiteral("arrow.clockwise"));
    m_busy->setTheme(theme);
    m_busy->setVisible(state.loading);
    if (state.loading) {
        // Centres the mark by halving the space left over: on a button 28 wide, a mark 16 wide
        // starts at (28 - 16) / 2 = 6. The button's size is fixed, so the position holds until the
        // next redraw.
        const QSize mark = m_busy->sizeHint();
        m_busy->setGeometry(QRect(QPoint((m_refresh->width() - mark.width()) / 2, (m_refresh->height() - mark.height()) / 2), mark));
    }

    inspection_text::setForeground(m_checked, theme.secondary());
    m_checked->setVisible(state.checked.has_value());
    m_checked->setText(state.checked ? checkedText(*state.checked) : QString());
    m_checked->setToolTip(state.checked ? checkedToolTip(*state.checked) : QString());
}

// The handlers capture link IDs and addresses by value, because they run long after the lists
// passed in here are gone.
void SentryToolbar::rebuildMenu(const QList<SentryProjectLink> &links, const QList<SentryProjectLink> &active,
                                const std::optional<QSet<QString>> &selected)
{
    const OvTheme theme = OvTheme::current();
    m_menu->clear();
    // Submenus are children of the menu, which clear() leaves; one may still be reporting its click.
    for (QMenu *old : m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
        // Detaching takes the submenu out of the children at once, so the next rebuild does not
        // find it again; the deletion itself waits for the event loop.
        old->setParent(nullptr);
        old->deleteLater();
    }
    const QStringList activeIDs = sentryLinkIDs(active);

    QAction *all = m_menu->addAction(QStringLiteral("All Linked Projects"));
    all->setObjectName(QStringLiteral("crashes-project-all"));
    // Marked only while no explicit choice exists. The single projects below carry their own ticks
    // in that state as well, since all of them are active.
    if (!selected) all->setIcon(sentryToolbarIcon(QStringLiteral("checkmark"), theme.text()));
    connect(all, &QAction::triggered, this, [this] {
        if (m_sentry) m_sentry->setSelectedLinks(std::nullopt, m_project);
    });
    m_menu->addSeparator();
    for (const SentryProjectLink &link : links) {
        QAction *item = m_menu->addAction(sentryLiteralText(link.title()));
        item->setObjectName(QStringLiteral("crashes-project-") + link.id());
        item->setCheckable(true);
        item->setChecked(activeIDs.contains(link.id()));
        // The last active project cannot be unticked, so this menu never asks for an empty scope:
        // with only A active, A is disabled and B can still be added; with A and B active, both
        // can be toggled.
        item->setEnabled(!(active.size() == 1 && activeIDs.contains(link.id())));
        // The flag is the item's state after the click. The active links are asked for again here,
        // so the toggle applies to the scope at the click and not to the one the menu was built
        // from.
        connect(item, &QAction::triggered, this, [this, id = link.id()](bool on) {
            if (m_sentry) m_sentry->setSelectedLinks(toggledScope(m_sentry->activeLinks(m_project), id, on), m_project);
        });
    }
    // Replaces the scope with one project in a single step, where the ticks above would need each
    // other project turned off.
    QMenu *only = m_menu->addMenu(QStringLiteral("Show Only"));
    only->setObjectName(QStringLiteral("crashes-project-only"));
    for (const SentryProjectLink &link : links)
        connect(only->addAction(sentryLiteralText(link.title())), &QAction::triggered, this, [this, id = link.id()] {
            if (m_sentry) m_sentry->setSelectedLinks(QSet<QString>{id}, m_project);
        });
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Manage Sentry Projects…")), &QAction::triggered, this, [this] {
        if (m_openManager) m_openManager();
    });
    QMenu *web = m_menu->addMenu(QStringLiteral("Open in Sentry"));
    web->setObjectName(QStringLiteral("crashes-project-web"));
    // Offers only the projects in scope, not every linked one, and the submenu stays empty when
    // none of them has a usable address.
    for (const SentryProjectLink &link : active) {
        const std::optional<QUrl> address = webAddress(link);
        if (!address) continue;
        connect(web->addAction(sentryLiteralText(link.title())), &QAction::triggered, this, [this, url = *address] {
            if (m_sentry && m_sentry->services().open) m_sentry->services().open(url);
        });
    }
}

// The index is checked against the array before it is used, which also covers the -1 of a combo
// box without a choice. The model receives a function that changes the period alone, so the sort
// order and the rest of the filter stay as they are.
void SentryToolbar::choosePeriod(int index)
{
    if (!m_sentry || index < 0 || index >= int(SentryVocabulary::allPeriods.size())) return;
    const std::optional<CatalogEntry> selected = m_model.selectedProject();
    if (!selected) return;
    const SentryPeriod period = SentryVocabulary::allPeriods[size_t(index)];
    m_sentry->setFilter([period](SentryIssueFilter &filter) { filter.period = period; }, selected->id);
}

// The counterpart of choosePeriod: the same checks, with the row looked up in allSorts and only
// the sort order changed.
void SentryToolbar::chooseSort(int index)
{
    if (!m_sentry || index < 0 || index >= int(SentryVocabulary::allSorts.size())) return;
    const std::optional<CatalogEntry> selected = m_model.selectedProject();
    if (!selected) return;
    const SentrySort sort = SentryVocabulary::allSorts[size_t(index)];
    m_sentry->setFilter([sort](SentryIssueFilter &filter) { filter.sort = sort; }, selected->id);
}

} // namespace orvane
