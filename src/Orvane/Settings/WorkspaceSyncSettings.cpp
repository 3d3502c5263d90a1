/*
 * Lays out three cards once and then keeps the first two in step with the sync model and the app
 * model. Most controls only call the sync model; its signals lead back to refresh, which rereads
 * the whole state of the first card, or to refreshProjects, which rebuilds the project rows. The
 * key sheets and the question about an empty folder open without blocking, and their results also
 * arrive through the model. The third card is fixed text.
 */
#include "Orvane/Settings/WorkspaceSyncSettings.h"

#include "Orvane/Components/OvAlert.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Settings/SettingsParts.h"
#include "Orvane/Settings/SyncFolderKeySheet.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// The dynamic property in which projectRow leaves the shared project's id, so that a row taken
// from projectRows can be matched to its project.
constexpr auto projectRowProperty = "sharedProjectID";

} // namespace

// Creates every lasting widget before the first refresh, because refresh and refreshProjects use
// the member pointers without testing them. A control added here whose look depends on the model
// gets its state there, not here.
WorkspaceSyncSettings::WorkspaceSyncSettings(OrvaneAppModel &model, AppWorkspaceSync &sync, QWidget *parent)
    : QWidget(parent), m_model(model), m_sync(sync)
{
    setObjectName(QStringLiteral("workspace-sync-settings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The workspace: switch, status and notices.
    auto *first = settingsCard(this);
    // Kept because refresh puts the issue and conflict notices between the card's items by index.
    m_first = first->contentLayout();
    m_syncNow = new OvButton(QStringLiteral("Sync Now"), OvActionRole::secondary, false);
    m_syncNow->setObjectName(QStringLiteral("workspace-sync-now"));
    connect(m_syncNow, &QAbstractButton::clicked, this, [this] { m_sync.syncNow(); });
    first->addContent(new OvSectionHeading(QStringLiteral("Sync folder workspace"), m_syncNow, first));
    // The folder: chosen here, and its key moved here between computers.
    first->addContent(settingsText(QStringLiteral("Sync folder"), SettingsTextKind::emphasis, first));
    // This label and m_noFolder are both built and both stay in the card; refresh shows one of
    // them, and folderLabel answers with the same one.
    m_folderPath = settingsText(QString(), SettingsTextKind::path, first);
    m_folderPath->setObjectName(QStringLiteral("workspace-sync-folder"));
    first->addContent(m_folderPath);
    m_noFolder = settingsText(QStringLiteral("No sync folder chosen. Sync is off until you choose one."), SettingsTextKind::body, first);
    m_noFolder->setObjectName(QStringLiteral("workspace-sync-no-folder"));
    first->addContent(m_noFolder);
    first->addContent(settingsText(QStringLiteral("Choose a folder that a file-sync tool (Syncthing, Nextcloud, Dropbox) keeps equal on your "
                                                  "computers. On the first computer choose an empty folder; on the others choose the same folder "
                                                  "once it has arrived, and enter its key."),
                                   SettingsTextKind::small, first));
    // The buttons share a parent so that refresh can hide them all in one call, whatever each
    // one's own visibility is.
    m_folderButtons = new QWidget(first);
    auto *buttons = new QHBoxLayout(m_folderButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_chooseFolder = new OvButton(QStringLiteral("Choose Folder\u2026"), OvActionRole::secondary, false, m_folderButtons);
    m_chooseFolder->setObjectName(QStringLiteral("workspace-sync-choose-folder"));
    connect(m_chooseFolder, &QAbstractButton::clicked, this, [this] { m_sync.chooseFolder(); });
    m_showKey = new OvButton(QStringLiteral("Show Key\u2026"), OvActionRole::secondary, false, m_folderButtons);
    m_showKey->setObjectName(QStringLiteral("workspace-sync-show-key"));
    connect(m_showKey, &QAbstractButton::clicked, this, &WorkspaceSyncSettings::showKey);
    m_enterKey = new OvButton(QStringLiteral("Enter Key\u2026"), OvActionRole::secondary, false, m_folderButtons);
    m_enterKey->setObjectName(QStringLiteral("workspace-sync-enter-key"));
    connect(m_enterKey, &QAbstractButton::clicked, this, &WorkspaceSyncSettings::enterKey);
    m_stopFolder = new OvButton(QStringLiteral("Stop Using This Folder"), OvActionRole::quiet, false, m_folderButtons);
    m_stopFolder->setObjectName(QStringLiteral("workspace-sync-stop-folder"));
    connect(m_stopFolder, &QAbstractButton::clicked, this, [this] { m_sync.stopUsingFolder(); });
    buttons->addWidget(m_chooseFolder);
    buttons->addWidget(m_showKey);
    buttons->addWidget(m_enterKey);
    buttons->addWidget(m_stopFolder);
    buttons->addStretch(1);
    first->addContent(m_folderButtons);
    first->addContent(settingsRule(first));
    // Without a folder the switch reads as off even if the model's enabled flag is set, so it
    // never claims a sync that has nowhere to go.
    m_enabled = settingsSwitch(
        QStringLiteral("Sync this workspace with the sync folder"), [this] { return m_sync.enabled() && !m_sync.folder().isEmpty(); },
        [this](bool on) { m_sync.setEnabled(on); }, first);
    m_enabled->setObjectName(QStringLiteral("workspace-sync-enabled"));
    first->addContent(m_enabled);
    m_development = new OvNotice(QStringLiteral("This development build uses a separate sync folder workspace. Use matching builds on both computers."),
                                 false, false, std::nullopt, {}, first);
    m_development->setObjectName(QStringLiteral("workspace-sync-development"));
    first->addContent(m_development);
    first->addContent(settingsText(
        QStringLiteral("Your projects, Notes, Tasks, prompts, and portable settings follow you to computers that use the same sync folder."),
        SettingsTextKind::body, first));
    // refresh finds this row in the card through m_status->parentWidget(). The status label must
    // therefore stay a direct child of the row, and the row a direct item of the card's content
    // layout; otherwise the issue notice loses its place.
    auto *statusRow = new QWidget(first);
    statusRow->setObjectName(QStringLiteral("workspace-sync-status"));
    auto *status = new QHBoxLayout(statusRow);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    m_progress = new OvWorkingMark(OvTheme::current(), statusRow, OvWorkingMark::Size::small);
    status->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_symbol = new OvSymbolView(QStringLiteral("icloud"), 13, [](const OvTheme &theme) { return theme.secondary(); }, statusRow);
    status->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_status = settingsText(QString(), SettingsTextKind::emphasis, statusRow);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->addWidget(m_status, 1, Qt::AlignVCenter);
    first->addContent(statusRow);
    // Besides being a button, this is the mark before which refresh inserts the conflict notice,
    // so it stays in the layout even while hidden.
    m_review = new OvButton(QStringLiteral("Mark Conflict Copies Reviewed"), OvActionRole::secondary, false, first);
    m_review->setObjectName(QStringLiteral("workspace-sync-review-conflicts"));
    connect(m_review, &QAbstractButton::clicked, this, [this] { m_sync.markConflictCopiesReviewed(); });
    first->addContent(m_review);
    column->addWidget(first);

    // The shared projects.
    auto *second = settingsCard(this);
    second->addContent(settingsText(QStringLiteral("Shared projects"), SettingsTextKind::heading, second));
    second->addContent(settingsText(QStringLiteral("Connect each project to its checkout on this computer. Orvane retains existing notes and tasks "
                                                   "when you connect an existing project."),
                                    SettingsTextKind::small, second));
    m_empty = settingsText(QStringLiteral("Shared projects appear here after the sync folder syncs. Add a local project to share its workspace."),
                           SettingsTextKind::body, second);
    second->addContent(m_empty);
    // The rows get a widget and layout of their own, which refreshProjects can empty completely
    // without touching the card's heading and texts.
    auto *rows = new QWidget(second);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    second->addContent(rows);
    column->addWidget(second);

    // What follows the user and what stays.
    auto *third = settingsCard(this);
    third->addContent(settingsText(QStringLiteral("Settings that follow you"), SettingsTextKind::heading, third));
    third->addContent(settingsText(QStringLiteral("Console text size and wrapping, target and scheme names, build configuration, Claude setup "
                                                  "names, and Sentry project links sync automatically."),
                                   SettingsTextKind::body, third));
    third->addContent(settingsText(QStringLiteral("Run preferences apply when you next open a project. Choose Claude configuration folders and "
                                                  "sign in to Sentry separately on each computer."),
                                   SettingsTextKind::small, third));
    third->addContent(settingsRule(third));
    third->addContent(settingsText(QStringLiteral("Work on this computer"), SettingsTextKind::heading, third));
    third->addContent(settingsText(QStringLiteral("Pull your Git changes and start the agent sessions you need. Source code, terminal sessions, "
                                                  "credentials, build devices, Xcode paths, caches, and run logs stay on their original computer."),
                                   SettingsTextKind::small, third));
    third->addContent(settingsText(QStringLiteral("Sync uses encrypted fields in the sync folder. Local Notes, Tasks, and sync records stay "
                                                  "encrypted. Local changes remain available while offline."),
                                   SettingsTextKind::small, third));
    column->addWidget(third);

    // The braced list compiles only while all its signals have the same signature. A signal with
    // other arguments needs its own connect, as emptyFolderChosen has below.
    for (auto signal : {&AppWorkspaceSync::enabledChanged, &AppWorkspaceSync::readyChanged, &AppWorkspaceSync::syncingChanged,
                        &AppWorkspaceSync::issueChanged, &AppWorkspaceSync::pendingCountChanged, &AppWorkspaceSync::conflictCountChanged,
                        &AppWorkspaceSync::lastSyncedChanged, &AppWorkspaceSync::folderChanged, &AppWorkspaceSync::folderKeyChanged})
        connect(&m_sync, signal, this, &WorkspaceSyncSettings::refresh);
    connect(&m_sync, &AppWorkspaceSync::emptyFolderChosen, this, &WorkspaceSyncSettings::askAboutEmptyFolder);
    // A row depends on three things: the shared projects, the bindings, and the local projects
    // offered in its menu. A change in any of them rebuilds the rows.
    connect(&m_sync, &AppWorkspaceSync::projectsChanged, this, &WorkspaceSyncSettings::refreshProjects);
    connect(&m_sync, &AppWorkspaceSync::bindingsChanged, this, &WorkspaceSyncSettings::refreshProjects);
    connect(&m_model, &OrvaneAppModel::projectsChanged, this, &WorkspaceSyncSettings::refreshProjects);
    // The signals report later changes only, so the starting state is read here.
    refresh();
    refreshProjects();
}

// Adds the name of the enclosing directory, which tells apart two checkouts of one project. With
// the id "/src/shop-2/Shop.xcodeproj" and the display name "Shop", path() is "/src/shop-2" and the
// title reads "Use Shop · shop-2".
QString WorkspaceSyncSettings::menuTitle(const CatalogEntry &entry)
{
    const QFileInfo container(entry.container.id());
    return QStringLiteral("Use ") + entry.container.displayName() + QStringLiteral(" \u00b7 ") + QFileInfo(container.path()).fileName();
}

// Null before a sheet is first opened and again once a closed one has been deleted.
SyncFolderKeySheet *WorkspaceSyncSettings::keySheet() const { return m_sheet.data(); }

QLabel *WorkspaceSyncSettings::folderLabel() const { return m_sync.folder().isEmpty() ? m_noFolder : m_folderPath; }

// One sheet is kept at a time, whichever its mode, so an open one is dismissed first. deleteLater
// lets a handler of the old sheet that is still running finish before the sheet goes.
void WorkspaceSyncSettings::showKey()
{
    if (m_sheet) m_sheet->deleteLater();
    m_sheet = new SyncFolderKeySheet(m_sync, SyncFolderKeySheet::Mode::show, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so model signals keep refreshing the section behind
    // the sheet.
    m_sheet->open();
}

// Replaces an open sheet as showKey does. Nothing here waits for the outcome: when a key is kept,
// the model's signals run refresh, which chooses again between the two key buttons.
void WorkspaceSyncSettings::enterKey()
{
    if (m_sheet) m_sheet->deleteLater();
    m_sheet = new SyncFolderKeySheet(m_sync, SyncFolderKeySheet::Mode::enter, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

// Puts the choice to the user and returns before it is made; the folder is used only from the
// button handler. A second question replaces one still open, so two answers cannot compete.
void WorkspaceSyncSettings::askAboutEmptyFolder(const QString &folder)
{
    if (m_emptyFolderAlert) m_emptyFolderAlert->deleteLater();
    auto *alert = new QMessageBox(this);
    m_emptyFolderAlert = alert;
    alert->setObjectName(QStringLiteral("sync-folder-empty"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The folder's path appears in the alert and may hold characters that look like markup; plain
    // text shows them as they are.
    alert->setTextFormat(Qt::PlainText);
    applyDesignAlert(*alert, OvAlertKind::information, window());
    alert->setWindowTitle(QStringLiteral("Choose Sync Folder"));
    alert->setText(QString::fromLatin1(AppWorkspaceSync::emptyFolderQuestion));
    alert->setInformativeText(folder);
    QPushButton *make = alert->addButton(QStringLiteral("Make It the Workspace's Folder"), QMessageBox::AcceptRole);
    make->setObjectName(QStringLiteral("sync-folder-empty-make"));
    QPushButton *wait = alert->addButton(QStringLiteral("Wait for It"), QMessageBox::AcceptRole);
    wait->setObjectName(QStringLiteral("sync-folder-empty-wait"));
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("sync-folder-empty-cancel"));
    // Waiting is the answer that can do no harm on a computer that is not the first.
    alert->setDefaultButton(wait);
    alert->setEscapeButton(cancel);
    // Two buttons have the accept role, so the answer is told by comparing pointers, not roles.
    // Cancel, which Escape also presses, matches neither, and no folder is taken into use. The
    // path is captured by value because the signal's argument is gone by then.
    connect(alert, &QMessageBox::buttonClicked, this, [this, folder, make, wait](QAbstractButton *clicked) {
        if (clicked == make) m_sync.useFolder(folder, AppWorkspaceSync::EmptyFolder::makeAccount);
        else if (clicked == wait) m_sync.useFolder(folder, AppWorkspaceSync::EmptyFolder::wait);
    });
    alert->open();
}

// Sets everything from the model's present state and keeps nothing from the last run, so it may
// run for any signal, in any order and repeatedly. New state shown in the first card belongs here,
// with its change signal added to the constructor's list.
void WorkspaceSyncSettings::refresh()
{
    const bool chosen = !m_sync.folder().isEmpty();
    // A window mirroring another computer shows that computer's state; its folder is chosen there.
    const bool mirrored = m_sync.remoteLink() && m_sync.remoteLink()->divertsActions();
    m_folderPath->setText(m_sync.folder());
    m_folderPath->setVisible(chosen);
    m_noFolder->setVisible(!chosen);
    // Hiding the parent outweighs the setVisible calls on the single buttons below, so these need
    // not ask about mirroring.
    m_folderButtons->setVisible(!mirrored);
    m_chooseFolder->setText(chosen ? QStringLiteral("Choose Another Folder\u2026") : QStringLiteral("Choose Folder\u2026"));
    m_stopFolder->setVisible(chosen);
    // The two key buttons never show together, as one needs needsKey() false and the other true.
    // With a folder chosen and a locked keyring but no key needed, neither shows.
    m_showKey->setVisible(chosen && !m_sync.needsKey() && !m_sync.keyringLocked());
    m_enterKey->setVisible(chosen && m_sync.needsKey());
    m_enabled->setEnabled(chosen || mirrored);
    // With sync enabled, ready and a folder chosen, the button is still off while a sync runs;
    // syncingChanged brings it back. A mirrored window passes without a folder of its own.
    m_syncNow->setEnabled(m_sync.enabled() && m_sync.ready() && !m_sync.syncing() && (chosen || mirrored));
    // The model's flag alone is not enough: enabled but with no folder, and not mirrored, shows as
    // off, and the symbol below follows the same condition.
    m_enabled->setChecked(m_sync.enabled() && (chosen || mirrored));
    m_development->setVisible(m_sync.isDevelopment());
    m_progress->setVisible(m_sync.syncing());
    m_symbol->setSymbol(m_sync.enabled() && (chosen || mirrored) ? QStringLiteral("icloud") : QStringLiteral("icloud.slash"));
    m_status->setText(m_sync.statusText());
    // Taken before the old notices are deleted, which does no harm: both stand after the status
    // row, so removing them leaves its index alone.
    const int statusIndex = m_first->indexOf(m_status->parentWidget());
    // Deleted at once, not with deleteLater: the old notice leaves the layout now, so the indexes
    // below are right and two notices never stand together.
    delete m_issue;
    m_issue = nullptr;
    if (m_sync.issue()) {
        m_issue = new OvNotice(*m_sync.issue(), true, false, std::nullopt, {}, this);
        m_issue->setObjectName(QStringLiteral("workspace-sync-issue"));
        m_first->insertWidget(statusIndex + 1, m_issue);
    }
    delete m_conflicts;
    m_conflicts = nullptr;
    if (m_sync.conflictCount() >= 1) {
        m_conflicts = new OvNotice(QString::number(m_sync.conflictCount()) +
                                       QStringLiteral(" items have versions from concurrent edits. Orvane keeps conflict copies in Notes or "
                                                      "Tasks. Review the copies, then mark them reviewed."),
                                   false, false, std::nullopt, {}, this);
        m_conflicts->setObjectName(QStringLiteral("workspace-sync-conflicts"));
        // The button's index is looked up afresh because an issue notice inserted above moves it
        // by one. With the status row at 12 and an issue at 13, the button is at 14, and the
        // conflict notice takes 14 and pushes it to 15.
        m_first->insertWidget(m_first->indexOf(m_review), m_conflicts);
    }
    // The button comes and goes with the notice that explains it.
    m_review->setVisible(m_conflicts != nullptr);
}

// Throws all rows away and builds them again in the model's order, so no row has to follow changes
// by itself. Pointers to rows or their buttons do not outlive this call.
void WorkspaceSyncSettings::refreshProjects()
{
    // takeAt hands over the layout item, and deleting that item does not delete its widget. The
    // widget goes first because it is reached through the item.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_empty->setVisible(m_sync.projects().isEmpty());
    for (const SharedWorkspaceProject &shared : m_sync.projects()) m_rows->addWidget(projectRow(shared));
}

// Builds a row in one of two forms: with a local project bound to the shared one it shows the path
// and a badge, otherwise a button with ways to connect. The row has no parent until
// refreshProjects adds it to the layout.
QWidget *WorkspaceSyncSettings::projectRow(const SharedWorkspaceProject &shared)
{
    const CatalogEntry *connected = nullptr;
    // Walks the local projects, not the bindings, so a binding whose project is no longer in the
    // model counts as not connected. If several local projects are bound to this one, the first in
    // the model's order is shown.
    for (const CatalogEntry &entry : m_model.projects()) {
        const auto bound = m_sync.bindings().constFind(entry.id);
        if (bound != m_sync.bindings().cend() && *bound == shared.id) {
            connected = &entry;
            break;
        }
    }
    auto *row = new QWidget;
    row->setProperty(projectRowProperty, shared.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    auto *symbol = new OvSymbolView(QStringLiteral("folder"), 13, [](const OvTheme &theme) { return theme.accent(); }, row);
    symbol->setContentsMargins(0, 3, 0, 0);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    lines->addWidget(settingsText(shared.name, SettingsTextKind::emphasis, row));
    lines->addWidget(settingsText(shared.containerName, SettingsTextKind::small, row));
    // Where it comes from, when the computer that shared it said.
    if (shared.computer) {
        // Told apart by who wrote the record, not by name: two computers may have the same name.
        const bool here = m_sync.sharedHere(shared.id);
        // The + binds tighter than the conditional, so the computer's name is joined to "From "
        // only, not to the text for this computer.
        auto *from = settingsText(here ? QStringLiteral("From this computer") : QStringLiteral("From ") + *shared.computer, SettingsTextKind::small, row);
        from->setObjectName(QStringLiteral("workspace-project-computer"));
        lines->addWidget(from);
    }
    if (connected) lines->addWidget(settingsText(connected->container.id(), SettingsTextKind::path, row));
    else lines->addWidget(settingsText(QStringLiteral("Choose a checkout on this computer"), SettingsTextKind::small, row));
    layout->addLayout(lines, 1);
    // A connected row ends here without a button, which is why connectButton finds nothing for it.
    if (connected) {
        auto *badge = new OvStatusBadge(QStringLiteral("Connected"), OvStatusBadge::Kind::neutral, row);
        layout->addWidget(badge, 0, Qt::AlignTop);
        return row;
    }
    auto *button = new QToolButton(row);
    button->setText(QStringLiteral("Connect\u2026"));
    // The id makes the name unique among the rows. connectButton builds the same string, without
    // braces and in upper case, so both must change together.
    button->setObjectName(QStringLiteral("workspace-connect-") + shared.id.toString(QUuid::WithoutBraces).toUpper());
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button owns its menu, so both go when the row is deleted. With InstantPopup a click
    // opens the menu, and no click handler is needed.
    auto *menu = new QMenu(button);
    // The actions run long after this method returns, when the model's list may have changed, so
    // they carry their own copies of the project and the entry.
    const SharedWorkspaceProject project = shared;
    menu->addAction(QStringLiteral("Choose Project or Workspace\u2026"), this, [this, project] { m_sync.connectCheckout(project); });
    if (!m_model.projects().isEmpty()) {
        menu->addSeparator();
        // Every local project is offered, also one already bound to another shared project; what
        // connecting it then means is left to the model.
        for (const CatalogEntry &entry : m_model.projects())
            menu->addAction(menuTitle(entry), this, [this, project, entry] { m_sync.connect(project, entry); });
    }
    button->setMenu(menu);
    layout->addWidget(button, 0, Qt::AlignTop);
    return row;
}

// Searches all descendants by the name given in projectRow. Null for an unknown id and for a
// project that is already connected.
QToolButton *WorkspaceSyncSettings::connectButton(const QUuid &shared) const
{
    return findChild<QToolButton *>(QStringLiteral("workspace-connect-") + shared.toString(QUuid::WithoutBraces).toUpper());
}

// The row widgets from top to bottom, in the order of the model's shared projects. The list is
// valid until the next refreshProjects, which deletes them.
QList<QWidget *> WorkspaceSyncSettings::projectRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_rows->count(); ++i) rows.append(m_rows->itemAt(i)->widget());
    return rows;
}

} // namespace orvane
