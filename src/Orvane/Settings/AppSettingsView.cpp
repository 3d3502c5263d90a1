/*
 * Lays out the settings page as a sidebar of category rows beside a detail column. A click or an
 * arrow key on a row goes to the navigation through select(), and its settingsCategoryChanged
 * signal comes back to refreshTabs() and rebuildDetail(), so a change made outside this page takes
 * the same path. rebuildDetail() discards the previous scroll area and asks makeSection() for a
 * new section. m_built holds the category on screen so that repeated calls do nothing, and
 * showEvent() clears it to force a fresh build.
 */
#include "Orvane/Settings/AppSettingsView.h"

#include "Orvane/Account/OurAppsView.h"
#include "Orvane/App/ZembraServices.h"
#include "Orvane/Components/OrvaneMark.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Settings/BuildStorageSections.h"
#include "Orvane/Settings/MembershipSections.h"
#include "Orvane/Settings/RemoteMacsSection.h"
#include "Orvane/Settings/SentrySettingsSection.h"
#include "Orvane/Settings/SettingsParts.h"
#include "Orvane/Settings/WorkspaceSyncSettings.h"
#include "Orvane/Terminals/ProjectClaudeSetupSection.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

// Stays outside the anonymous namespace because the header forward-declares it as the value type
// of the m_tabs map.
class SettingsTabButton final : public OvButton {
public:
    SettingsTabButton(SettingsCategory category, QWidget *parent)
        : OvButton(settingsTitle(category), OvActionRole::quiet, false, parent), m_category(category)
    {
        setSymbol(settingsShownSymbol(category));
        setLeadingLabel(true);
        setObjectName(QStringLiteral("settings-tab-") + toString(category));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    bool selected() const { return m_selected; }
    // The role changes how the base button is drawn, while the accent mark depends on m_selected
    // alone, so update() asks for the repaint that adds or removes it.
    void setSelected(bool selected)
    {
        m_selected = selected;
        setRole(selected ? OvActionRole::secondary : OvActionRole::quiet);
        update();
    }
    bool ovAccessibleSelected() const override { return m_selected; }

protected:
    // Up and Down step through the categories from this one, as in a list.
    void keyPressEvent(QKeyEvent *event) override
    {
        // An arrow with a modifier held falls through to OvButton. A plain one is accepted before
        // the lookup below, so it does not travel on to a parent even at the first or last row.
        if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && event->modifiers() == Qt::NoModifier) {
            event->accept();
            // Relies on the nesting built in AppSettingsView's constructor: the row's parent is
            // the sidebar and the sidebar's parent is the view. With another layer between them
            // the cast would give null and the arrows would do nothing.
            if (auto *view = qobject_cast<AppSettingsView *>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
                view->selectAdjacent(event->key() == Qt::Key_Up ? -1 : 1, m_category);
            return;
        }
        OvButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *event) override
    {
        // The base paints first so that the mark lies on top of the button's own background.
        OvButton::paintEvent(event);
        if (!m_selected) return;
        // The selection mark over the row's leading edge: a 3 × 20 capsule in the accent colour.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred vertically: a row 36 high gives (36 - 20) / 2 = 8, so the mark runs from 8 to
        // 28. The radius of 1.5 is half the width, which rounds the ends fully.
        const QRectF mark(0, (height() - 20) / 2.0, 3, 20);
        fillRounded(painter, mark, 1.5, OvTheme::current().accent());
    }

private:
    SettingsCategory m_category;
    bool m_selected = false;
};

namespace {

// A plain area in one of the theme's colours.
class ThemedPanel final : public QWidget {
public:
    // Keeps a pointer to the OvTheme getter rather than a colour. The getter is called at each
    // paint, so a repaint after a theme change uses the new value.
    ThemedPanel(QColor (OvTheme::*colour)() const, QWidget *parent) : QWidget(parent), m_colour(colour) { followAppearance(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), (OvTheme::current().*m_colour)());
    }

private:
    QColor (OvTheme::*m_colour)() const;
};

// Stands in for a section whose dependency is null, so the detail column still has a widget to
// hold.
QWidget *placeholder(const QString &text, QWidget *parent)
{
    auto *card = settingsCard(parent);
    card->addContent(settingsText(text, SettingsTextKind::body, card));
    return card;
}

} // namespace

AppSettingsView::AppSettingsView(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry *hostSentry, SettingsEnvironment environment,
                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_hostSentry(hostSentry), m_environment(environment)
{
    setObjectName(QStringLiteral("workspace-settings"));
    applyPageBackground(this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebar = new ThemedPanel(&OvTheme::navigation, this);
    sidebar->setObjectName(QStringLiteral("settings-sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 24, 16, 16);
    side->setSpacing(16);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(12);
    auto *mark = new OrvaneMark(sidebar);
    mark->setFixedSize(30, 30);
    header->addWidget(mark);
    auto *heading = new QLabel(QStringLiteral("Settings"), sidebar);
    heading->setFont(OvTheme::systemFont(17, QFont::DemiBold));
    header->addWidget(heading, 1);
    side->addLayout(header);
    m_back = new OvButton(QStringLiteral("Back to Workspace"), OvActionRole::secondary, false, sidebar);
    m_back->setSymbol(QStringLiteral("arrow.left"));
    m_back->setObjectName(QStringLiteral("settings-back"));
    m_back->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_back->setLeadingLabel(true);
    connect(m_back, &QAbstractButton::clicked, this, &AppSettingsView::closeSettings);
    side->addWidget(m_back);
    auto *list = new QVBoxLayout;
    list->setSpacing(4);
    // The array's order sets both the order of the rows and the steps of selectAdjacent(). A
    // category left out of it gets no row, and the m_tabs.at() lookups would throw for it.
    for (SettingsCategory category : allSettingsCategories) {
        auto *tab = new SettingsTabButton(category, sidebar);
        connect(tab, &QAbstractButton::clicked, this, [this, category] { select(category); });
        list->addWidget(tab);
        m_tabs.emplace(category, tab);
    }
    side->addLayout(list);
    side->addStretch(1);
    auto *caption = settingsText(QStringLiteral("Orvane \u00b7 Zembra"), SettingsTextKind::small, sidebar);
    caption->setObjectName(QStringLiteral("settings-caption"));
    caption->setContentsMargins(12, 0, 12, 0);
    side->addWidget(caption);
    row->addWidget(sidebar);

    auto *rule = new ThemedPanel(&OvTheme::border, this);
    rule->setFixedWidth(1);
    row->addWidget(rule);

    auto *detail = new ThemedPanel(&OvTheme::canvas, this);
    detail->setObjectName(QStringLiteral("settings-detail"));
    m_detail = new QVBoxLayout(detail);
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detail->setSpacing(0);
    auto *titleBlock = new QVBoxLayout;
    titleBlock->setContentsMargins(24, 24, 24, 24);
    titleBlock->setSpacing(8);
    m_title = new QLabel(detail);
    m_title->setObjectName(QStringLiteral("settings-title"));
    m_title->setFont(OvTheme::systemFont(24, QFont::DemiBold));
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    titleBlock->addWidget(m_title);
    m_summary = settingsText(QString(), SettingsTextKind::body, detail);
    m_summary->setObjectName(QStringLiteral("settings-summary"));
    titleBlock->addWidget(m_summary);
    m_detail->addLayout(titleBlock);
    row->addWidget(detail, 1);

    // The shortcut's context covers this widget and its children, so Escape closes the page from
    // any control inside it that leaves the key to shortcuts, but not while focus is elsewhere in
    // the window.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &AppSettingsView::closeSettings, Qt::WidgetWithChildrenShortcut);
    escape->setObjectName(QStringLiteral("settings-escape"));

    connect(&m_navigation, &WorkspaceNavigation::settingsCategoryChanged, this, [this] {
        refreshTabs();
        rebuildDetail();
    });
    // The signal reports only later changes, so the first state is drawn here, once the tabs,
    // labels and detail layout used by both calls exist.
    refreshTabs();
    rebuildDetail();
}

// Changes only the navigation's flag; the view neither hides nor deletes itself here.
void AppSettingsView::closeSettings() { m_navigation.setSettingsOpen(false); }

// Touches no widget itself: the rows and the section follow from the navigation's signal. Choosing
// the category already selected returns early and leaves its section as it is.
void AppSettingsView::select(SettingsCategory category)
{
    if (m_navigation.settingsCategory() == category) return;
    m_navigation.setSettingsCategory(category);
}

void AppSettingsView::selectAdjacent(int offset, std::optional<SettingsCategory> from)
{
    const auto &all = allSettingsCategories;
    // A row passes its own category, because the focused row need not be the selected one. Without
    // `from`, stepping starts at the selected category.
    const auto current = std::find(std::begin(all), std::end(all), from.value_or(m_navigation.settingsCategory()));
    if (current == std::end(all)) return;
    const auto index = std::distance(std::begin(all), current) + offset;
    // There is no wrapping: -1 from the first entry gives index -1 and returns, and +1 from the
    // last gives the array's length and returns too. Selection and focus then both stay put.
    if (index < 0 || index >= std::distance(std::begin(all), std::end(all))) return;
    const SettingsCategory next = *(std::begin(all) + index);
    select(next);
    // Focus moves even when `next` was already selected and select() did nothing. The reason tells
    // the row which way the keyboard came: backwards for Up, forwards for Down.
    m_tabs.at(next)->setFocus(offset < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

void AppSettingsView::focusCategories(Qt::FocusReason reason) { m_tabs.at(m_navigation.settingsCategory())->setFocus(reason); }

bool AppSettingsView::showsHostNotice() const
{
    const auto &link = m_model.remoteLink();
    // No link, a link that is not controlling, or one that is applying the host's actions each
    // rule the notice out before the category is considered.
    if (!link || !link->controlling || link->acceptingHostActions) return false;
    // The category is turned into its name and looked up again. A name that yields no category
    // means no notice.
    const std::optional<SettingsCategory> kind = settingsCategory(toString(m_navigation.settingsCategory()));
    return kind && settingsLiveOnHost(*kind);
}

// The QPointer becomes null when the host's model is destroyed, and the window's own model is used
// from then on. The result is null when neither exists, which makeSection() answers with the
// placeholder.
AppSentry *AppSettingsView::shownSentry() const { return m_hostSentry ? m_hostSentry.data() : m_environment.sentry; }

OvButton *AppSettingsView::tabButton(SettingsCategory category) const { return m_tabs.at(category); }

// Clearing m_built gets past the early return in rebuildDetail() when the category has not
// changed. The section is therefore new after each showing, and its scroll position starts over.
void AppSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page is rebuilt each time it is shown: the link may have started or stopped controlling since.
    m_built.reset();
    rebuildDetail();
}

void AppSettingsView::refreshTabs()
{
    const SettingsCategory selected = m_navigation.settingsCategory();
    for (auto &[category, tab] : m_tabs) tab->setSelected(category == selected);
}

void AppSettingsView::rebuildDetail()
{
    const SettingsCategory category = m_navigation.settingsCategory();
    // An empty m_built equals no category, so the first call and the one from showEvent() always
    // go through.
    if (m_built == category) return;
    m_built = category;
    m_title->setText(settingsTitle(category));
    m_summary->setText(settingsSummary(category));
    // deleteLater() waits for the event loop, so a control in the old section whose signal led
    // here is not destroyed in the middle of its own call. Until then the old area is out of the
    // layout and hidden. The section and the notice are its descendants, so their pointers are
    // cleared with it.
    if (m_scroll) {
        m_detail->removeWidget(m_scroll);
        m_scroll->hide();
        m_scroll->deleteLater();
        m_scroll = nullptr;
        m_section = nullptr;
        m_hostNotice = nullptr;
    }
    // A new scroll area per category, so each section starts at its top.
    m_scroll = new QScrollArea(m_detail->parentWidget());
    m_scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the section's controls, which it scrolls into view
    m_scroll->setObjectName(QStringLiteral("settings-scroll-") + toString(category));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it and
    // everything in it.
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(24, 0, 24, 24);
    outer->setSpacing(0);
    auto *column = new QWidget(body);
    column->setMaximumWidth(contentWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    if (showsHostNotice()) {
        m_hostNotice = new OvNotice(QString::fromUtf8(remoteSettingsNoticeText), false, false, std::nullopt, {}, column);
        m_hostNotice->setObjectName(QString::fromLatin1(remoteSettingsNoticeIdentifier));
        stack->addWidget(m_hostNotice);
    }
    m_section = makeSection(category, column);
    stack->addWidget(m_section);
    // The resizable scroll area stretches the body to at least the viewport's height; this takes
    // up the spare space so a short section stays at the top.
    stack->addStretch(1);
    // Up to its widest, then leading-aligned with the rest of the column empty.
    outer->addWidget(column, 1);
    // Receives what the column cannot use. A body 1000 wide has 952 between its margins: the
    // column stops at 860 and the remaining 92 stay empty here.
    outer->addStretch(0);
    // Comes after the layouts are in place, because QScrollArea does not show a widget whose
    // layout is added later.
    m_scroll->setWidget(body);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Set again because setWidget() switches the fill back on, which would cover the panel's
    // canvas colour.
    body->setAutoFillBackground(false);
    m_detail->addWidget(m_scroll, 1);
}

// A case whose dependency is null breaks out to the placeholder, so the result is never null.
// Build and storage need only the model and always get their real section. The new widget belongs
// to `parent`.
QWidget *AppSettingsView::makeSection(SettingsCategory category, QWidget *parent)
{
    ZembraServices *services = m_environment.services;
    switch (category) {
    case SettingsCategory::account:
        if (services) return new MembershipAccountView(*services, parent);
        break;
    case SettingsCategory::remote:
        if (services) return new RemoteMacsSettings(*services, parent);
        break;
    case SettingsCategory::workspace:
        if (m_environment.workspaceSync) return new WorkspaceSyncSettings(m_model, *m_environment.workspaceSync, parent);
        break;
    case SettingsCategory::diagnostics:
        if (services) return new MembershipDiagnosticsView(*services, parent);
        break;
    case SettingsCategory::build: return new BuildToolsSection(m_model, parent);
    case SettingsCategory::storage: return new StorageSection(m_model, parent);
    case SettingsCategory::agents:
        if (m_environment.terminals) return new ProjectClaudeSetupSection(m_model, *m_environment.terminals, parent);
        break;
    case SettingsCategory::connections:
        if (AppSentry *sentry = shownSentry()) return new SentrySettingsSection(*sentry, platform::desktopOpener(), parent);
        break;
    case SettingsCategory::about:
        if (services) return new MembershipAboutView(*services, parent);
        break;
    }
    return placeholder(QStringLiteral("This category is not available in this window."), parent);
}

} // namespace orvane
