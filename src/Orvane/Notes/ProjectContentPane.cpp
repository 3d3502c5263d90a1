/*
 * Builds the Notes or Tasks pane of the selected project and keeps it in step with the content
 * model. Model signals, the search field and the pane's own commands lead to refresh or
 * refreshMain, which read the model anew and decide what is shown. refresh redraws the status and
 * the banners and ends in refreshMain, which picks one page of the stack: progress, an empty
 * state, or the editor. Edits go to the model with the undo stack found at that moment. Work that
 * finishes later, such as loads, backups and save panels, reaches the pane through a QPointer,
 * since the pane may be gone by then.
 */
#include "ProjectContentPane.h"

#include "ContentRecoverySheet.h"
#include "NoteRichText.h"
#include "ProjectNotesEditor.h"
#include "ProjectTasksEditor.h"
#include "TaskImportSheet.h"

#include "Orvane/App/MainWindow.h"
#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Panels/WidgetFilePanels.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>
#include <QtGui/QUndoStack>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// Written whole or not at all, readable only by this user: the exports hold unencrypted content.
std::optional<QString> writePrivately(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it at `path` only on commit. Each early return
    // before that drops the temporary file, so a file already at `path` stays as it was. The
    // result is the error text, or nullopt on success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // Set before the first byte is written, so the content does not lie in a file with wider
    // permissions even while the write is under way.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) return file.errorString();
    if (!file.commit()) return file.errorString();
    // Only after a successful commit does `path` name the new file, so this has to stay behind the
    // commit.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return std::nullopt;
}

} // namespace

// The widgets come first, then the connections, then restyle and refresh, because those two use
// the header, the rows, the rule and the stack without testing them for null. A widget that either
// of them touches must be made before the followAppearance call. `tasks` is fixed for the pane's
// life and picks the titles, the object names and the kind of editor.
ProjectContentPane::ProjectContentPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppProjectContent &content, bool tasks,
                                       QWidget *parent, platform::UserDefaults defaults)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_content(content), m_defaults(std::move(defaults)), m_tasks(tasks)
{
    setObjectName(tasks ? QStringLiteral("tasks-pane") : QStringLiteral("notes-pane"));
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 8);
    header->setSpacing(8);
    m_titleLabel = new QLabel(tasks ? QStringLiteral("Project tasks") : QStringLiteral("Project notes"), this);
    m_titleLabel->setFont(OvTheme::systemFont(13, QFont::DemiBold));
    header->addWidget(m_titleLabel);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("project-content-save-status"));
    m_status->setFont(OvTheme::systemFont(12));
    header->addWidget(m_status);
    header->addStretch(1);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("project-content-search"));
    m_search->setPlaceholderText(tasks ? QStringLiteral("Search tasks") : QStringLiteral("Search notes"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_searchFrame = new OvFieldChrome(m_search, this);
    m_searchFrame->setMaximumWidth(200);
    m_search->setClearButtonEnabled(true);
    // Only the main area depends on the query, so typing redraws that and leaves the banners
    // alone.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        refreshMain();
    });
    header->addWidget(m_searchFrame);
    m_new = new OvButton(tasks ? QStringLiteral("New List") : QStringLiteral("New Note"), OvActionRole::secondary, true, this);
    m_new->setObjectName(tasks ? QStringLiteral("new-task-list") : QStringLiteral("new-note"));
    m_new->setSymbol(QStringLiteral("plus"));
    connect(m_new, &OvButton::clicked, this, &ProjectContentPane::newItem);
    header->addWidget(m_new);
    m_actions = new QToolButton(this);
    m_actions->setObjectName(QStringLiteral("project-content-actions"));
    m_actions->setAccessibleName(QStringLiteral("Notes and Tasks actions"));
    m_actions->setToolTip(QStringLiteral("Notes and Tasks actions"));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_actions);
    m_actions->setMenu(m_menu);
    // The entries are made each time the menu opens, so they match the read-only state, the
    // selected project and the removed projects of that moment.
    connect(m_menu, &QMenu::aboutToShow, this, &ProjectContentPane::rebuildMenu);
    header->addWidget(m_actions);
    m_layout->addLayout(header);

    m_issueRow = new QWidget(this);
    auto *issueLayout = new QHBoxLayout(m_issueRow);
    issueLayout->setContentsMargins(16, 0, 16, 8);
    issueLayout->setSpacing(8);
    m_layout->addWidget(m_issueRow);
    m_noticeRow = new QWidget(this);
    auto *noticeLayout = new QHBoxLayout(m_noticeRow);
    noticeLayout->setContentsMargins(16, 0, 16, 8);
    m_layout->addWidget(m_noticeRow);
    m_rule = new QWidget(this);
    m_rule->setAutoFillBackground(true);
    m_rule->setFixedHeight(1);
    m_layout->addWidget(m_rule);

    // The progress page is made once and kept in the stack. The empty states and the editors are
    // added by showEmpty and refreshMain when first needed.
    m_main = new QStackedWidget(this);
    m_progress = new QWidget(m_main);
    m_progress->setObjectName(QStringLiteral("project-content-loading"));
    auto *progressLayout = new QVBoxLayout(m_progress);
    auto *bar = new QProgressBar(m_progress);
    // An empty range makes the bar show activity without a percentage.
    bar->setRange(0, 0);
    bar->setMaximumWidth(160);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_main->addWidget(m_progress);
    m_layout->addWidget(m_main, 1);

    for (auto signal : {&AppProjectContent::vaultChanged, &AppProjectContent::savingChanged, &AppProjectContent::issueChanged,
                        &AppProjectContent::readOnlyChanged})
        connect(&m_content, signal, this, &ProjectContentPane::refresh);
    // This and the loading handler below act on a change of state, not on each signal.
    // prepareContent does nothing until the content is ready and not loading, so both edges are
    // needed: if ready turns true while loading still is, the first call returns early and the end
    // of loading makes the call that counts.
    connect(&m_content, &AppProjectContent::readyChanged, this, [this] {
        refresh();
        if (m_content.ready() && !m_wasReady) prepareContent();
        m_wasReady = m_content.ready();
    });
    connect(&m_content, &AppProjectContent::loadingChanged, this, [this] {
        refresh();
        if (!m_content.loading() && m_wasLoading) prepareContent();
        m_wasLoading = m_content.loading();
    });
    connect(&m_model, &OrvaneAppModel::projectsChanged, this, &ProjectContentPane::refresh);
    // The starting values are recorded without preparing anything, so that the handlers above see
    // only later changes. For content that is open already, the load below ends in prepareContent
    // itself.
    m_wasReady = m_content.ready();
    m_wasLoading = m_content.loading();

    followAppearance(this, [this] { restyle(); });
    restyle();
    refresh();

    // The first load; the model ignores it while loading or once open. The pane is made anew whenever
    // the selected project changes, so this runs for each project.
    // A locked keyring asks for its password with each load: it was asked at launch, and Try Again asks
    // again; a visit does not.
    if (m_model.ready() && !m_model.dataUnavailable() && !m_content.keyringUnavailable()) loadAgain();
}

// The task may outlive the pane, so the lambda holds the model by its own pointer and the pane by
// a QPointer, and never uses `this`. If the pane is closed during the load, the load still
// finishes and only the preparation is left out.
void ProjectContentPane::loadAgain()
{
    QPointer<ProjectContentPane> pane = this;
    AppProjectContent *content = &m_content;
    m_content.launchOwnedTask([pane, content](platform::Cancellation) -> platform::ModelTask<> {
        co_await content->load();
        if (pane) pane->prepareContent();
    });
}

ProjectContentPane::~ProjectContentPane() = default;

// A stack set on the pane wins over the main window's. The window is looked up on each call,
// because it depends on where the pane sits at that time. The result is null when the pane is in
// some other window and has no stack of its own.
QUndoStack *ProjectContentPane::undoStack() const
{
    if (m_undo) return m_undo;
    if (auto *main = qobject_cast<MainWindow *>(window())) return main->undoStack();
    return nullptr;
}

void ProjectContentPane::setShowTrash(bool on)
{
    if (m_showTrash == on) return;
    m_showTrash = on;
    refreshMain();
}

// nullopt takes the notice away. The refresh deletes the banner on display, so code run by that
// banner must not call this directly but queue it.
void ProjectContentPane::setNotice(const std::optional<QString> &notice)
{
    m_notice = notice;
    refresh();
}

// Deleted lists and notes that are not live are left out; a project with nothing else gives an
// empty string. Lists are joined by one line break, notes by a blank line: notes titled A and B
// whose Markdown is x and y give "# A", blank, "x", blank, "# B", blank, "y".
QString ProjectContentPane::markdownExport(const ProjectContent &project, bool tasks)
{
    QStringList pieces;
    if (tasks) {
        for (const ProjectTaskList &list : project.lists)
            if (!list.deleted) pieces << list.markdown();
        return pieces.join(QLatin1Char('\n'));
    }
    for (const ProjectNote &note : project.notes)
        if (note.isLive()) pieces << QStringLiteral("# ") + note.title + QStringLiteral("\n\n") + NoteRichText::markdown(note);
    return pieces.join(QStringLiteral("\n\n"));
}

// The vault's projects whose catalogue ID matches no project of the app model: with 1, 2 and 3 in
// the vault and 1 and 3 in the model, the content of 2 is returned. An empty project list in the
// model makes all of the vault's content count as removed.
QList<ProjectContent> ProjectContentPane::removedProjectContent() const
{
    QList<ProjectContent> removed;
    for (const ProjectContent &project : m_content.vault().projects) {
        const bool known = std::any_of(m_model.projects().begin(), m_model.projects().end(),
                                       [&project](const CatalogEntry &entry) { return entry.id == project.catalogID; });
        if (!known) removed << project;
    }
    return removed;
}

// Leaves the deleted items first, so that the new item is not added behind a list of trash.
// Without content for the selected project nothing is added, and the main area only shows its
// current state.
void ProjectContentPane::newItem()
{
    m_showTrash = false;
    const auto project = m_content.content(m_model.selectedProjectID());
    if (!project) {
        refreshMain();
        return;
    }
    if (m_tasks)
        m_content.addTaskList(project->catalogID, ProjectTaskList::make(QStringLiteral("Tasks")), undoStack());
    else
        m_content.addNote(project->catalogID, QStringLiteral("Untitled note"), QString(), undoStack());
    // Has to come before the focus call: when an empty state was shown there is no notes editor
    // yet, and this is what makes it.
    refreshMain();
    // Typing goes into the new note, not to the button (where a space would make another note).
    if (!m_tasks && m_notes) m_notes->focusText();
}

// Can be called at any time and more than once for the same load: it returns unless the content is
// open and a project is selected, and it adds a task list only where the project has none.
void ProjectContentPane::prepareContent()
{
    if (!m_content.ready() || m_content.loading()) return;
    const std::optional<CatalogEntry> entry = m_model.selectedProject();
    if (!entry) return;
    m_content.ensureContent(*entry);
    if (!m_tasks) return;
    // Looked up after ensureContent, so that it reflects what that call did for the project.
    const auto project = m_content.content(entry->id);
    // The first list cannot be undone: a deleted list counts, so none comes back once it is deleted.
    if (project && project->lists.isEmpty()) m_content.addTaskList(entry->id, ProjectTaskList::make(QStringLiteral("Tasks")), nullptr);
}

// Each check runs only while `failure` is empty, so the first problem found is the one reported,
// and the note is added only when there was none. Without a selected project the result is false
// and no notice is set. The file limit counts bytes and the note limit UTF-16 units: "é" is two of
// the former and one of the latter.
bool ProjectContentPane::importNote(const QString &path)
{
    const auto projectID = m_model.selectedProjectID();
    if (!projectID) return false;
    QFile file(path);
    QString failure;
    QString body;
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else if (file.size() > importLimit) {
        failure = QStringLiteral("The file is larger than 4 MiB.");
    } else {
        // The size checked above may be out of date or, for a special file, zero. Reading at most
        // one byte past the limit finds a longer file without taking it all into memory: with a
        // limit of N, a result of N + 1 bytes means too large.
        const QByteArray bytes = file.read(importLimit + 1);
        if (bytes.size() > importLimit) {
            failure = QStringLiteral("The file is larger than 4 MiB.");
        } else {
            // Stateless makes a character cut off at the end of the file an error. Otherwise the
            // decoder would keep the incomplete bytes and wait for more input.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // The conversion runs when the result is assigned to the string, so hasError means
            // something only after this line.
            body = decoder.decode(bytes);
            if (decoder.hasError()) failure = QStringLiteral("The file is not valid UTF-8 text.");
        }
    }
    // The file may hold more than a note does: such a note is refused whole, as typing or a paste past
    // the bound is.
    if (failure.isEmpty() && body.size() > NoteRichText::noteLimit) failure = QString::fromUtf8(NoteRichText::noteLimitText);
    // Tested last, so that a fault of the file itself is named before the read-only state. The
    // final test below covers both.
    if (failure.isEmpty() && m_content.readOnly()) failure = m_content.readOnlyText();
    if (!failure.isEmpty()) {
        setNotice(QStringLiteral("Cannot import this text file: ") + failure);
        return false;
    }
    // Only the last suffix is dropped for the title: "plan.v2.md" becomes "plan.v2".
    m_content.addNote(*projectID, QFileInfo(path).completeBaseName(), body, undoStack());
    return true;
}

// False means nothing was written: with a notice when writing failed, without one when there is no
// content to export.
bool ProjectContentPane::exportMarkdown(const QString &path)
{
    // What the note editor holds back goes into the export too.
    if (m_notes) m_notes->flushText();
    const auto project = m_content.content(m_model.selectedProjectID());
    if (!project) return false;
    if (const auto failure = writePrivately(path, markdownExport(*project, m_tasks).toUtf8())) {
        setNotice(QStringLiteral("Cannot export: ") + *failure);
        return false;
    }
    return true;
}

// Success and failure both end as one notice, including an exception thrown while the backup is
// made. The file is written even if the pane has gone meanwhile; only the notice is dropped then.
void ProjectContentPane::exportEncryptedBackup(const QString &path)
{
    QPointer<ProjectContentPane> pane = this;
    AppProjectContent *content = &m_content;
    m_content.launchOwnedTask([pane, content, path](platform::Cancellation) -> platform::ModelTask<> {
        QString notice;
        try {
            const QByteArray bytes = co_await content->exportBackup();
            if (const auto failure = writePrivately(path, bytes))
                notice = QStringLiteral("Cannot export backup: ") + *failure;
            else
                notice = QStringLiteral("Encrypted backup saved. Keep the recovery key from Backup and Recovery separately.");
        } catch (const std::exception &error) {
            notice = QStringLiteral("Cannot export backup: ") + QString::fromUtf8(error.what());
        }
        if (pane) pane->setNotice(notice);
    });
}

// The dialog deletes itself when closed. Cancelling emits no fileSelected, so nothing happens, and
// the result of importNote can be ignored because it sets its own notice on failure.
void ProjectContentPane::chooseImport()
{
    if (!m_model.selectedProjectID()) return;
    auto *dialog = new QFileDialog(this, QStringLiteral("Import Text or Markdown"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Text (*.txt *.md *.markdown *.text)"), QStringLiteral("All files (*)")});
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) { importNote(path); });
    WidgetFilePanels::openSized(dialog);
}

void ProjectContentPane::chooseExport()
{
    if (!m_content.content(m_model.selectedProjectID())) return;
    SavePanelRequest request;
    request.title = QStringLiteral("Export Markdown");
    request.proposedName = m_tasks ? QStringLiteral("Tasks.md") : QStringLiteral("Notes.md");
    request.message = QStringLiteral("This export contains readable, unencrypted project content.");
    // The answer may come after the pane is gone, and it is empty when no file was chosen.
    // exportMarkdown looks the content up again, so edits made while the panel was open are in the
    // export.
    WidgetFilePanels(this).save(request, [pane = QPointer(this)](std::optional<QUrl> chosen) {
        if (pane && chosen) pane->exportMarkdown(chosen->toLocalFile());
    });
}

// Unlike the Markdown export this does not depend on a selected project, since the backup holds
// all of them.
void ProjectContentPane::chooseBackup()
{
    SavePanelRequest request;
    request.title = QStringLiteral("Export Encrypted Backup");
    request.proposedName = QStringLiteral("Orvane.orvanecontent");
    request.message = QStringLiteral("This encrypted backup contains all projects. Keep its recovery key separately.");
    WidgetFilePanels(this).save(request, [pane = QPointer(this)](std::optional<QUrl> chosen) {
        if (pane && chosen) pane->exportEncryptedBackup(chosen->toLocalFile());
    });
}

void ProjectContentPane::rebuildMenu()
{
    m_menu->clear();
    if (m_content.ready()) {
        QAction *trash = m_menu->addAction(QStringLiteral("Show Deleted Items"));
        trash->setCheckable(true);
        // Set before the signal is connected, so that building the menu does not count as a
        // toggle.
        trash->setChecked(m_showTrash);
        connect(trash, &QAction::toggled, this, &ProjectContentPane::setShowTrash);
        const bool readOnly = m_content.readOnly().has_value();
        // Read-only notes take nothing new.
        if (!readOnly && m_tasks)
            m_menu->addAction(QStringLiteral("Paste Task List…"), this, &ProjectContentPane::openTaskImport);
        else if (!readOnly)
            m_menu->addAction(QStringLiteral("Import Text or Markdown…"), this, &ProjectContentPane::chooseImport);
        QAction *markdown = m_menu->addAction(QStringLiteral("Export Markdown…"), this, &ProjectContentPane::chooseExport);
        markdown->setEnabled(m_content.content(m_model.selectedProjectID()).has_value());
        m_menu->addSeparator();
        m_menu->addAction(QStringLiteral("Export Encrypted Backup…"), this, &ProjectContentPane::chooseBackup);
        const std::optional<CatalogEntry> selected = m_model.selectedProject();
        const QList<ProjectContent> removed = removedProjectContent();
        // Offered only with a project to copy into, something to copy and content that can be
        // changed. Each action keeps the removed content's ID and the target project from when the
        // menu was built, while the undo stack is looked up at the click.
        if (selected && !removed.isEmpty() && !readOnly) {
            QMenu *copy = m_menu->addMenu(QStringLiteral("Copy Content from Removed Project"));
            for (const ProjectContent &project : removed)
                copy->addAction(project.name + QStringLiteral(" · ") + project.path, this,
                                [this, id = project.id, entry = *selected] { m_content.reconnect(id, entry, undoStack()); });
        }
    }
    // Outside the ready block on purpose: content that is locked or damaged never becomes ready by
    // itself, and recovery must be reachable just then.
    m_menu->addAction(QStringLiteral("Backup and Recovery…"), this, &ProjectContentPane::openRecovery);
}

void ProjectContentPane::openRecovery()
{
    m_recovery = true;
    // While a sheet is set, another request makes no second one.
    if (m_recoverySheet) return;
    m_recoverySheet = new ContentRecoverySheet(m_content, undoStack(), this);
    m_recoverySheet->setAttribute(Qt::WA_DeleteOnClose);
    m_recoverySheet->open();
}

// The sheet hands its list to the callback, which asks for the selected project at that moment.
// With none selected the list is not added.
void ProjectContentPane::openTaskImport()
{
    if (m_importSheet) return;
    m_importSheet = new TaskImportSheet(
        [this](const ProjectTaskList &list) {
            if (const auto projectID = m_model.selectedProjectID()) m_content.addTaskList(*projectID, list, undoStack());
        },
        this);
    m_importSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_importSheet->open();
}

QWidget *ProjectContentPane::mainArea() const { return m_main->currentWidget(); }

// Makes an empty state the current page and drops both editors, so refreshMain builds a new one
// when content can be shown again. `name` identifies the state: the same name keeps the widget and
// changes only its title and detail. The symbol is not changed then, so states that share a name
// must share a symbol too.
void ProjectContentPane::showEmpty(const QString &name, const QString &symbol, const QString &title, const QString &detail)
{
    // Handed to the model before the editor goes (the refresh that report causes may take it away first).
    if (m_notes) m_notes->flushText();
    // Tested again because flushing reports to the model, and the refresh that follows can come
    // back into this method and clear m_notes.
    if (m_notes) {
        m_main->removeWidget(m_notes);
        // Deleted later, not at once: the call can come from inside the editor's own notice
        // signal, by way of setNotice and refresh.
        m_notes->deleteLater();
        m_notes = nullptr;
    }
    if (m_tasksView) {
        m_main->removeWidget(m_tasksView);
        m_tasksView->deleteLater();
        m_tasksView = nullptr;
    }
    if (!m_empty || m_empty->objectName() != name) {
        if (m_empty) {
            m_main->removeWidget(m_empty);
            m_empty->deleteLater();
        }
        // A symbol name that is not known falls back to the folder.
        m_empty = new OvEmptyState(OvSymbol::known(symbol) ? symbol : QStringLiteral("folder"), title, detail, std::nullopt, {}, m_main);
        m_empty->setObjectName(name);
        m_main->addWidget(m_empty);
    } else {
        // The same state for another reason (a locked keyring after a lost key, say) says the new one.
        m_empty->titleLabel()->setText(title);
        m_empty->detailLabel()->setText(detail);
    }
    m_main->setCurrentWidget(m_empty);
}

// Safe to repeat, as it derives everything from the model and m_notice. The banners and the issue
// button are deleted and made anew each time, so no other code may hold on to them, and a handler
// of theirs that leads back here has to be queued.
void ProjectContentPane::refresh()
{
    const OvTheme theme = OvTheme::current();
    m_status->setText(m_content.statusText());
    QPalette status = m_status->palette();
    status.setColor(QPalette::WindowText, m_content.unsavedIssue() ? theme.fault() : theme.secondary());
    m_status->setPalette(status);
    // Search needs content to look through, and New also needs content that can be changed. Before
    // loading ends or without a project both are hidden.
    const bool shown = m_content.ready() && m_content.content(m_model.selectedProjectID()).has_value();
    const bool readOnly = m_content.readOnly().has_value();
    m_searchFrame->setVisible(shown);
    m_new->setVisible(shown && !readOnly);
    m_status->setToolTip(readOnly && m_content.ready() ? m_content.readOnlyText() : QString());

    // The banner follows the model's issue; its button depends on whether the content is open.
    delete m_issueBanner;
    m_issueBanner = nullptr;
    delete m_issueButton;
    m_issueButton = nullptr;
    // An issue takes precedence over the read-only banner, so at most one of them is in the row.
    if (const auto &issue = m_content.issue()) {
        m_issueBanner = new OvNotice(*issue, true, false, std::nullopt, {}, m_issueRow);
        m_issueBanner->setObjectName(QStringLiteral("project-content-issue"));
        m_issueRow->layout()->addWidget(m_issueBanner);
        const bool ready = m_content.ready();
        // A locked keyring still holds the key: the way out is to unlock it and load again, never the
        // recovery key.
        const bool keyring = !ready && m_content.keyringUnavailable();
        // The three labels match the three branches of the click handler: open content retries the
        // save, a keyring that is unavailable loads again, and anything else opens recovery.
        m_issueButton = new OvButton(ready ? QStringLiteral("Retry Save") : keyring ? QStringLiteral("Try Again") : QStringLiteral("Recover…"),
                                     OvActionRole::secondary, false, m_issueRow);
        m_issueButton->setObjectName(QStringLiteral("project-content-issue-action"));
        // Both flags are captured by value, so a click does what the label said when the button
        // was made, even if the model has changed since.
        connect(m_issueButton, &OvButton::clicked, this, [this, ready, keyring] {
            if (ready)
                m_content.retrySave();
            else if (keyring)
                // Loading redraws the banner, this button included: it starts after the click.
                QMetaObject::invokeMethod(this, [this] { loadAgain(); }, Qt::QueuedConnection);
            else
                openRecovery();
        });
        m_issueRow->layout()->addWidget(m_issueButton);
    } else if (readOnly && m_content.ready()) {
        // Readable as it is; nothing to retry or recover.
        m_issueBanner = new OvNotice(m_content.readOnlyText(), false, false, std::nullopt, {}, m_issueRow);
        m_issueBanner->setObjectName(QStringLiteral("project-content-read-only"));
        m_issueRow->layout()->addWidget(m_issueBanner);
    }
    m_issueRow->setVisible(m_issueBanner != nullptr);

    delete m_noticeBanner;
    m_noticeBanner = nullptr;
    if (m_notice) {
        // Dismissing is queued because setNotice leads to a refresh, which deletes the very banner
        // whose callback is running.
        m_noticeBanner = new OvNotice(*m_notice, false, false, std::nullopt, [this] { QMetaObject::invokeMethod(this, [this] { setNotice(std::nullopt); }, Qt::QueuedConnection); }, m_noticeRow);
        m_noticeBanner->setObjectName(QStringLiteral("project-content-notice"));
        m_noticeRow->layout()->addWidget(m_noticeBanner);
    }
    m_noticeRow->setVisible(m_notice.has_value());
    refreshMain();
}

// The tests go from the general to the particular, and the first that holds decides the page:
// loading, not open, read-only without this project, no project, then the editor. An existing
// editor is updated, not replaced, so a refresh can run on each keystroke in the search field.
void ProjectContentPane::refreshMain()
{
    if (m_content.loading()) {
        // The editors stay in the stack behind the progress page, so a reload does not throw them
        // away.
        m_main->setCurrentWidget(m_progress);
        return;
    }
    if (!m_content.ready()) {
        // The most specific reason is tested first and the general locked text is left for last.
        // All of the locked cases use one name and one symbol, so that showEmpty only changes the
        // wording between them.
        if (m_content.noKeyringService())
            showEmpty(QStringLiteral("project-content-locked"), QStringLiteral("lock"), QStringLiteral("Notes and Tasks are locked"),
                      QStringLiteral("Start a keyring service, such as GNOME Keyring or KWallet, then choose Try Again."));
        else if (m_content.keyringUnavailable())
            showEmpty(QStringLiteral("project-content-locked"), QStringLiteral("lock"), QStringLiteral("Notes and Tasks are locked"),
                      QStringLiteral("Unlock the keyring, then choose Try Again."));
        else if (m_content.damaged())
            showEmpty(QStringLiteral("project-content-damaged"), QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("The notes file is damaged"),
                      QStringLiteral("It cannot be read. Use Backup and Recovery to restore an encrypted backup."));
        else
            showEmpty(QStringLiteral("project-content-locked"), QStringLiteral("lock"), QStringLiteral("Notes and Tasks are locked"),
                      QStringLiteral("Use Backup and Recovery to unlock this content or restore an encrypted backup."));
        return;
    }
    const auto project = m_content.content(m_model.selectedProjectID());
    if (!project && m_content.readOnly() && m_model.selectedProjectID()) {
        // A project the read-only vault has nothing of, and cannot be given anything.
        showEmpty(QStringLiteral("project-content-none"), m_tasks ? QStringLiteral("checklist") : QStringLiteral("note.text"),
                  m_tasks ? QStringLiteral("No task lists") : QStringLiteral("No notes"), m_content.readOnlyText());
        return;
    }
    if (!project) {
        showEmpty(QStringLiteral("project-content-select"), QStringLiteral("folder"), QStringLiteral("Select a project"),
                  QStringLiteral("Each project keeps its own notes and task lists."));
        return;
    }
    if (m_tasks) {
        if (!m_tasksView) {
            // The undo stack is passed as a function, so the editor gets the one that applies when
            // it asks and not the one from when it was made.
            m_tasksView = new ProjectTasksEditor(m_content, m_navigation, [this] { return undoStack(); }, m_defaults, m_main);
            m_main->addWidget(m_tasksView);
        }
        m_tasksView->update(*project, m_query, m_showTrash);
        m_main->setCurrentWidget(m_tasksView);
        return;
    }
    if (!m_notes) {
        m_notes = new ProjectNotesEditor(m_content, [this] { return undoStack(); }, m_main);
        // The notice leads through refresh back to m_notes->update or showEmpty while the editor
        // is still emitting, so the editor has to be ready for that call when it sends one.
        connect(m_notes, &ProjectNotesEditor::notice, this, [this](const QString &text) { setNotice(text); });
        m_main->addWidget(m_notes);
    }
    m_notes->update(*project, m_query, m_showTrash);
    m_main->setCurrentWidget(m_notes);
}

// The rule is a plain widget that fills itself with its Window colour, hence the border colour
// there. The menu icon is an image drawn in the text colour at the screen's pixel ratio, so it has
// to be drawn again for each appearance. The refresh at the end recolours the status and rebuilds
// the banners.
void ProjectContentPane::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.surface());
    palette.setColor(QPalette::WindowText, theme.text());
    setPalette(palette);
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, theme.border());
    m_rule->setPalette(rule);
    m_actions->setIcon(QIcon(QPixmap::fromImage(OvSymbol::image(QStringLiteral("ellipsis.circle"), 16, theme.text(), devicePixelRatioF()))));
    refresh();
}

} // namespace orvane
