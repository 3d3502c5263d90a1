/*
 * Shows one terminal tab as a header, a notice strip and the terminal view, and turns clicks into
 * calls on the terminals model. Data flows one way: the model publishes a change, refresh copies
 * the tab and its state, and the labels, badges, button and notice are set from that copy. Actions
 * go back to the model or the controller, and the pane waits for the next signal to show their
 * result. The options menu is built afresh at each opening. Being shown or hidden starts or ends
 * the remote subscription, with m_subscribed keeping the two calls paired.
 */
#include "Orvane/Terminals/TerminalPane.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalView.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Terminals/TerminalCommandSheet.h"
#include "Orvane/Terminals/TerminalUi.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

const QString controlPathIssue = QStringLiteral("This path contains control characters and cannot be pasted.");

// Chooses one existing file or folder: "Open" takes what is selected, or the folder shown when nothing is.
class PastePathPanel final : public QFileDialog {
public:
    explicit PastePathPanel(QWidget *parent) : QFileDialog(parent)
    {
        // The native Windows folder chooser cannot list files, so Qt's own dialog is used. The
        // option is set before the other properties, as Qt asks.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::Directory);
        // This matters in Directory mode alone: with it off, files are listed beside the folders
        // and can be selected.
        setOption(QFileDialog::ShowDirsOnly, false);
        setAcceptMode(QFileDialog::AcceptOpen);
    }
    const QString &chosen() const { return m_chosen; }

    // Replaces the check of QFileDialog, whose accept takes nothing but folders in Directory mode.
    // It goes straight to QDialog::accept, so the fileSelected signals are not sent and the caller
    // has to read chosen() instead.
    void accept() override
    {
        const QStringList files = selectedFiles();
        // With no path, several paths or one that does not exist, the panel stays open and
        // m_chosen is left as it was.
        if (files.size() != 1 || !QFileInfo::exists(files.first())) return;
        m_chosen = files.first();
        QDialog::accept();
    }

private:
    QString m_chosen;
};

} // namespace

// The registry looks the controller up by tab id, so the pane attaches to it and does not own it.
// The pointers to the model and the controller are QPointers: they keep neither object alive and
// read as null once it is gone.
TerminalPane::TerminalPane(const ProjectTerminal &tab, OrvaneAppModel &model, AppTerminals &terminals, TerminalViewRegistry &registry,
                           QWidget *parent)
    : QWidget(parent), m_tab(tab), m_model(model), m_terminals(&terminals), m_controller(&registry.controller(tab.id))
{
    setObjectName(QStringLiteral("terminal-pane"));
    // Without this the Window colour set in restyle would not be painted for a child widget.
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("terminal-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    m_folder = middleElidedLabel(QString(), header);
    m_folder->setObjectName(QStringLiteral("terminal-folder"));
    QFont mono = OvTheme::monoFont();
    mono.setPixelSize(12);
    m_folder->setFont(mono);
    // The stretch gives the folder label all the spare width, so the badges and buttons keep their
    // size and a long path is what gets shortened.
    row->addWidget(m_folder, 1);
    // The program takes every key xterm would, so the way out is shown where the user looks.
    m_keyboardNote = new QLabel(QString::fromUtf8(keyboardBackShortNote), header);
    m_keyboardNote->setObjectName(QStringLiteral("terminal-keyboard-note"));
    m_keyboardNote->setTextFormat(Qt::PlainText);
    m_keyboardNote->setFont(OvTheme::systemFont(11));
    setPlainToolTip(m_keyboardNote, QString::fromUtf8(keyboardBackNote));
    row->addWidget(m_keyboardNote);
    m_claudeBadge = new OvStatusBadge(QString(), OvStatusBadge::Kind::neutral, header);
    m_claudeBadge->setObjectName(QStringLiteral("terminal-claude-setup"));
    row->addWidget(m_claudeBadge);
    m_status = new OvStatusBadge(QString(), OvStatusBadge::Kind::neutral, header);
    m_status->setObjectName(QStringLiteral("terminal-status"));
    row->addWidget(m_status);
    m_action = new OvButton(QString(), OvActionRole::secondary, false, header);
    m_action->setObjectName(QStringLiteral("terminal-action"));
    // A click leaves the keyboard with the terminal: typing right after Start must not press Stop.
    m_action->setFocusPolicy(Qt::TabFocus);
    connect(m_action, &QAbstractButton::clicked, this, &TerminalPane::act);
    row->addWidget(m_action);
    m_options = new QToolButton(header);
    m_options->setObjectName(QStringLiteral("terminal-options"));
    m_options->setFocusPolicy(Qt::TabFocus);
    m_options->setAccessibleName(QStringLiteral("Terminal options"));
    setPlainToolTip(m_options, QStringLiteral("Terminal options"));
    m_menu = new QMenu(m_options);
    m_menu->setObjectName(QStringLiteral("terminal-options-menu"));
    m_options->setMenu(m_menu);
    // Filling the menu as it opens means refresh need not keep its entries in step with the state.
    connect(m_menu, &QMenu::aboutToShow, this, &TerminalPane::rebuildMenu);
    row->addWidget(m_options);
    layout->addWidget(header);

    m_notices = new QWidget(this);
    m_noticeLayout = new QVBoxLayout(m_notices);
    m_noticeLayout->setContentsMargins(16, 0, 16, 8);
    m_notices->hide();
    layout->addWidget(m_notices);

    m_area = new AgentTerminalView(*m_controller, this);
    m_area->setObjectName(QStringLiteral("terminal-area"));
    if (QLayout *inner = m_area->layout()) inner->setContentsMargins(8, 0, 8, 8);
    layout->addWidget(m_area, 1);

    // One loop can connect all three because the signals have the same signature; a signal with
    // other parameters would need its own connect.
    for (auto signal : {&AppTerminals::tabsChanged, &AppTerminals::statesChanged, &AppTerminals::resumeNoticesChanged})
        connect(m_terminals, signal, this, &TerminalPane::refresh);
    connect(m_controller, &AgentTerminalController::reportedStatusChanged, this, &TerminalPane::refresh);
    followAppearance(this, [this] { restyle(); });
    restyle();
    // The folder label, badges and button were created with empty text, and this first pass fills
    // them. It must come after every child is built, since refresh uses them without null checks.
    refresh();
}

TerminalPane::~TerminalPane()
{
    // Covers a pane destroyed while still shown. A hide event sent later, from QWidget's
    // destructor, would no longer reach this class's hideEvent.
    if (m_subscribed && m_terminals) m_terminals->unsubscribeRemoteTerminal(m_tab.id);
}

QString TerminalPane::folderText() const { return middleElidedFullText(m_folder); }

// Searches the model at each call and returns a copy. When the project is no longer listed, start
// and configureClaude do nothing, while editCommand hands the empty value on to its sheet.
std::optional<CatalogEntry> TerminalPane::project() const
{
    for (const CatalogEntry &entry : m_model.projects())
        if (entry.id == m_tab.projectID) return entry;
    return std::nullopt;
}

void TerminalPane::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.surface());
    setPalette(palette);
    // These two labels get a palette of their own, so their text stays in the secondary colour
    // whatever the pane's palette holds.
    for (QLabel *quiet : {m_folder, m_keyboardNote}) {
        QPalette secondary = quiet->palette();
        secondary.setColor(QPalette::WindowText, theme.secondary());
        quiet->setPalette(secondary);
    }
    makeMenuButton(m_options, QStringLiteral("ellipsis"), 28);
}

void TerminalPane::refresh()
{
    if (!m_terminals) return;
    // A tab the model no longer lists keeps its last known copy. The id never changes here, so the
    // subscription is ended under the same id it was started with.
    for (const ProjectTerminal &current : m_terminals->allTabs())
        if (current.id == m_tab.id) m_tab = current;
    const TerminalTabState state = m_terminals->state(m_tab.id);
    const bool active = state.isLive();
    // A shell or a command of the user's is announced as a terminal; an agent's tab says so.
    m_controller->view().setAccessibleName(TerminalAgent::fromRawValue(m_tab.profile.id) ? QStringLiteral("Agent terminal") : QStringLiteral("Terminal"));

    const QString path = m_tab.directory.isLocalFile() ? m_tab.directory.toLocalFile() : m_tab.directory.toString();
    setMiddleElidedText(m_folder, path);

    m_claudeBadge->setVisible(m_tab.claudeSetup.has_value());
    if (m_tab.claudeSetup) {
        QString name = m_tab.claudeSetup->name;
        // Keeps the badge on one line. Each character is replaced by itself, so a carriage return
        // with a line feed becomes two spaces.
        name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        m_claudeBadge->setText(name);
        const std::optional<QString> &folder = m_tab.claudeSetup->configurationDirectory;
        setPlainToolTip(m_claudeBadge, QStringLiteral("Claude setup: ") + (folder ? *folder : QStringLiteral("Default configuration folder")));
    }

    QString status = state.label();
    // The status reported through the controller replaces the label only while the tab is running,
    // so an old report cannot hide a failed or stopping state.
    if (state.kind() == TerminalTabState::Kind::running && m_controller && m_controller->reportedStatus())
        status = *m_controller->reportedStatus();
    m_status->setText(status);
    m_status->setKind(active ? OvStatusBadge::Kind::active : OvStatusBadge::Kind::neutral);

    if (active) {
        m_action->setText(QStringLiteral("Stop"));
        m_action->setRole(OvActionRole::quiet);
        // A live tab that is already stopping keeps its Stop button, greyed, so the stop is not
        // asked for twice.
        m_action->setEnabled(state.kind() != TerminalTabState::Kind::stopping);
    } else {
        m_action->setText(m_tab.conversation ? QStringLiteral("Resume") : QStringLiteral("Start"));
        m_action->setRole(OvActionRole::secondary);
        m_action->setEnabled(!m_terminals->isPreview());
    }

    // At most one notice: the failure's while failed, the resume notice while active.
    const std::optional<QString> failureMessage = state.failureMessage();
    std::optional<QString> resumeText;
    // The check for the key keeps "no notice" apart from a notice with empty text, which value()
    // alone would not.
    if (active && m_terminals->resumeNotices().contains(m_tab.id)) resumeText = m_terminals->resumeNotices().value(m_tab.id);
    // The prefix keeps the two kinds apart: the text "Lost" gives "failed:Lost" or "resume:Lost",
    // so a change of kind alone still rebuilds the notice. It also makes a failure with an empty
    // message count as something to show.
    const QString shown = failureMessage ? QStringLiteral("failed:") + *failureMessage
                          : resumeText   ? QStringLiteral("resume:") + *resumeText
                                         : QString();
    // Refresh runs on many signals that do not touch the notice. Comparing first leaves the
    // existing widget in place rather than recreating it each time.
    if (shown != m_noticeShown) {
        m_noticeShown = shown;
        // Deleting a widget also takes it out of the layout. Both pointers are then cleared,
        // because at most one is set again and the accessors hand them out.
        delete m_failure;
        delete m_resume;
        m_failure = nullptr;
        m_resume = nullptr;
        if (failureMessage) {
            m_failure = new OvNotice(*failureMessage, true, false, std::nullopt, {}, m_notices);
            m_failure->setObjectName(QStringLiteral("terminal-failure"));
            m_noticeLayout->addWidget(m_failure);
        } else if (resumeText) {
            m_resume = new OvNotice(*resumeText, false, false, std::nullopt, {}, m_notices);
            m_resume->setObjectName(QStringLiteral("terminal-resume-notice"));
            m_noticeLayout->addWidget(m_resume);
        }
        m_notices->setVisible(!shown.isEmpty());
    }
}

void TerminalPane::rebuildMenu()
{
    // Clearing deletes the actions the menu owns, and their connections go with them, so nothing
    // piles up from one opening to the next.
    m_menu->clear();
    if (!m_terminals || !m_controller) return;
    const TerminalTabState state = m_terminals->state(m_tab.id);
    const bool active = state.isLive();
    const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(m_tab.profile);
    if (agent) {
        QAction *fresh = m_menu->addAction(QStringLiteral("Start New Conversation"), this, &TerminalPane::startNewConversation);
        fresh->setEnabled(!active && !m_terminals->isPreview());
    }
    QAction *edit = m_menu->addAction(QStringLiteral("Edit Command…"), this, &TerminalPane::editCommand);
    edit->setEnabled(!active);
    if (agent && *agent == TerminalAgent::claude) m_menu->addAction(QStringLiteral("Claude Setup…"), this, &TerminalPane::configureClaude);
    QAction *clipboard = m_menu->addAction(QStringLiteral("Allow Clipboard Writes"));
    clipboard->setCheckable(true);
    // Set before the connection below, so showing the current value is not taken for a change by
    // the user.
    clipboard->setChecked(m_controller->allowClipboardWrites());
    QPointer<AgentTerminalController> controller = m_controller;
    connect(clipboard, &QAction::toggled, this, [controller](bool on) {
        if (controller) controller->setAllowClipboardWrites(on);
    });
    m_menu->addAction(QStringLiteral("Paste File Path…"), this, &TerminalPane::pasteFilePath);
    m_menu->addSeparator();
    // The command as it runs, for reading only; a menu text is never markup.
    QAction *executable = m_menu->addAction(m_tab.profile.executable);
    executable->setEnabled(false);
    // Joined for display alone: the arguments "-c" and "a b" read as "-c a b", so the boundaries
    // between them cannot be recovered from this text.
    if (!m_tab.profile.arguments.isEmpty()) {
        QAction *arguments = m_menu->addAction(m_tab.profile.arguments.join(QLatin1Char(' ')));
        arguments->setEnabled(false);
    }
}

void TerminalPane::act()
{
    if (!m_terminals) return;
    // The button can still take focus through Tab, so the keyboard is handed back to the terminal
    // here, for a start as well as a stop.
    if (m_controller && m_controller->view().isVisible()) m_controller->view().setFocus(Qt::OtherFocusReason);
    // The state is read again at the click rather than taken from the button's text. The stop task
    // captures the model and a copy of the id, not the pane, so it does not depend on the pane
    // staying open.
    if (m_terminals->state(m_tab.id).isLive()) {
        // Stopping goes on in the model's task; the pane shows each state as it is published.
        m_terminals->launchOwnedTask([terminals = m_terminals.data(), id = m_tab.id](platform::Cancellation) { return terminals->stop(id); });
        return;
    }
    start(false);
}

void TerminalPane::start(bool newConversation)
{
    if (!m_terminals) return;
    const std::optional<CatalogEntry> entry = project();
    if (!entry) return;
    m_terminals->start(m_tab, *entry, newConversation);
}

void TerminalPane::startNewConversation() { start(true); }

void TerminalPane::editCommand()
{
    // Checked again although the menu greys the entry: the method is public, and the tab may have
    // gone live since the menu was built.
    if (!m_terminals || m_terminals->state(m_tab.id).isLive()) return;
    // One sheet at a time. The sheet deletes itself on closing and the QPointer then reads null,
    // so commandSheet() never returns a dangling pointer.
    if (m_editing) m_editing->close();
    auto *sheet = new TerminalCommandSheet(project(), m_tab, m_model, nullptr, *m_terminals, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editing = sheet;
    // This returns at once instead of waiting for the sheet to be closed.
    sheet->open();
}

void TerminalPane::configureClaude()
{
    // Unlike editCommand, this has no check for a live tab; the setup it opens is looked up by
    // project id, not by tab.
    if (!m_terminals) return;
    const std::optional<CatalogEntry> entry = project();
    if (!entry) return;
    if (m_configuring) m_configuring->close();
    auto *sheet = new ClaudeSetupSheet(*entry, m_model, *m_terminals, m_terminals->claudeSetup(entry->id), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_configuring = sheet;
    sheet->open();
}

void TerminalPane::pasteFilePath()
{
    // Closing an earlier panel ends it as rejected, so its handler below returns without pasting.
    if (m_pathPanel) m_pathPanel->close();
    auto *panel = new PastePathPanel(this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    m_pathPanel = panel;
    QPointer<TerminalPane> pane = this;
    // The panel is still valid in this handler, because deletion on close is deferred to the event
    // loop. The chosen path has to be read here, before that happens.
    connect(panel, &QDialog::finished, this, [pane, panel](int result) {
        if (result != QDialog::Accepted || panel->chosen().isEmpty() || !pane) return;
        pane->pasteChosenPath(panel->chosen());
    });
    panel->open();
}

// A path with a control character is refused whole and reported as an issue, not stripped, since a
// stripped path would name another file. The check looks at the raw path, before quoting. No line
// end is added to the text, so the user still decides when to run the line.
void TerminalPane::pasteChosenPath(const QString &path)
{
    if (!m_controller || !m_terminals) return;
    // A control character would reach the program as a key (a line feed runs the line).
    if (holdsControlCharacter(path)) {
        m_terminals->setIssue(controlPathIssue);
        return;
    }
    m_controller->view().pasteText(shellQuoted(path));
}

void TerminalPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events can come repeatedly; the flag lets through one subscription until a hide ends
    // it.
    if (!m_subscribed && m_terminals) {
        m_subscribed = true;
        m_terminals->subscribeRemoteTerminal(m_tab.id);
    }
    // Typing goes to the terminal, once the view has settled in its window.
    QPointer<AgentTerminalController> controller = m_controller;
    // The zero timer runs on the next pass of the event loop, and is dropped if the pane is
    // destroyed first.
    QTimer::singleShot(0, this, [controller] {
        if (!controller) return;
        AgentTerminalViewHost &view = controller->view();
        // By then the view may have been hidden again or have no parent window, where it counts as
        // its own window; in both cases the focus is left alone.
        if (view.window() != &view && view.isVisible()) view.setFocus(Qt::OtherFocusReason);
    });
}

void TerminalPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Qt also sends a hide event when the window is minimised, so the subscription ends then too
    // and the next show event takes it up again.
    if (m_subscribed && m_terminals) {
        m_subscribed = false;
        m_terminals->unsubscribeRemoteTerminal(m_tab.id);
    }
}

} // namespace orvane
