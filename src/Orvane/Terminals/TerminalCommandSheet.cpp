/*
 * Edits the name, executable, arguments and working directory of a terminal command, and on
 * confirmation either changes an existing tab or opens a new one. Whether a tab was passed in
 * decides this throughout: the titles, the starting values, the profile id and the final call.
 * Edits to the name or executable run refresh, which enables the confirm button, and start relies
 * on that button's state before it checks the path. When the terminals model controls a host,
 * paths belong to that host: they are not expanded here, and folders are picked in a browser page
 * stacked over the form.
 */
#include "Orvane/Terminals/TerminalCommandSheet.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/Terminals/TerminalUi.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Projects/ProjectFolder.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QDir>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <pwd.h>

namespace orvane {

namespace {

const QString absoluteExecutableError = QStringLiteral("Choose an absolute executable path.");

// "~" and "~/…" stand for this user's home, "~name" and "~name/…" for that user's; anything else as typed.
QString expandedExecutable(const QString &typed)
{
    // For "~ann/bin/x" the slash is at 4, so the user is "ann" and the rest "/bin/x". For
    // "~/bin/x" it is at 1, which leaves the user empty and means this user's home. Without a
    // slash the length of -1 takes everything after the "~".
    if (!typed.startsWith(QLatin1Char('~'))) return typed;
    const qsizetype slash = typed.indexOf(QLatin1Char('/'));
    const QString user = typed.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : typed.mid(slash);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        const passwd *entry = getpwnam(name.constData());
        // An unknown user leaves the text as typed, and start then refuses it because it does not
        // begin with "/".
        if (!entry || !entry->pw_dir) return typed;
        home = QString::fromLocal8Bit(entry->pw_dir);
    }
    return home + rest;
}

// Local folders read as plain paths and other addresses as the full URL. No directory means that
// no project was given, so the text asks for one.
QString commandFolderText(const std::optional<QUrl> &directory)
{
    if (!directory) return QStringLiteral("Select a project");
    return directory->isLocalFile() ? directory->toLocalFile() : directory->toString();
}

QLabel *commandCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(OvTheme::systemFont(12));
    return label;
}

} // namespace

// Builds the form as the first page of a stack, so the host's folder browser can later take its
// place without the fields losing their contents.
TerminalCommandSheet::TerminalCommandSheet(std::optional<CatalogEntry> project, std::optional<ProjectTerminal> tab, OrvaneAppModel &model,
                                           WorkspaceNavigation *navigation, AppTerminals &terminals, QWidget *parent)
    : QDialog(parent), m_project(std::move(project)), m_tab(std::move(tab)), m_model(model), m_navigation(navigation),
      m_terminals(&terminals)
{
    setObjectName(QStringLiteral("terminal-command-sheet"));
    setWindowTitle(m_tab ? QStringLiteral("Edit Terminal Command") : QStringLiteral("New Terminal"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    applyPageBackground(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_form = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(m_form);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    m_title = new QLabel(m_tab ? QStringLiteral("Edit Terminal Command") : QStringLiteral("New Terminal"), m_form);
    m_title->setObjectName(QStringLiteral("terminal-command-title"));
    m_title->setFont(OvTheme::systemFont(17, QFont::DemiBold));
    layout->addWidget(m_title);

    // The starting name for a new command; load replaces it when a tab is edited.
    m_name = new QLineEdit(QStringLiteral("Custom"), m_form);
    m_name->setObjectName(QStringLiteral("terminal-command-name"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    layout->addWidget(m_name);

    QFont mono = OvTheme::monoFont();
    mono.setPixelSize(12);
    auto *executableRow = new QHBoxLayout;
    m_executable = new QLineEdit(m_form);
    m_executable->setObjectName(QStringLiteral("terminal-command-executable"));
    m_executable->setPlaceholderText(QStringLiteral("Executable path"));
    m_executable->setAccessibleName(QStringLiteral("Executable path"));
    m_executable->setFont(mono);
    executableRow->addWidget(m_executable, 1);
    m_chooseExecutable = new OvButton(QStringLiteral("Choose…"), OvActionRole::secondary, false, m_form);
    m_chooseExecutable->setObjectName(QStringLiteral("terminal-command-choose"));
    // On a controlled machine the executable is the host's: this machine's files mean nothing there.
    if (controlsHost(terminals)) m_chooseExecutable->setEnabled(false);
    connect(m_chooseExecutable, &QAbstractButton::clicked, this, &TerminalCommandSheet::chooseExecutable);
    executableRow->addWidget(m_chooseExecutable);
    layout->addLayout(executableRow);

    auto *argumentsColumn = new QVBoxLayout;
    argumentsColumn->setSpacing(4);
    argumentsColumn->addWidget(commandCaption(QStringLiteral("Arguments — one argument per line"), m_form));
    m_arguments = new QPlainTextEdit(m_form);
    m_arguments->setObjectName(QStringLiteral("terminal-command-arguments"));
    m_arguments->setAccessibleName(QStringLiteral("Arguments"));
    m_arguments->setFont(mono);
    m_arguments->setFixedHeight(85);
    // Tab moves on to the next control, as in the other fields, and does not enter a tab
    // character.
    m_arguments->setTabChangesFocus(true);
    argumentsColumn->addWidget(m_arguments);
    layout->addLayout(argumentsColumn);

    auto *folderRow = new QHBoxLayout;
    auto *folderColumn = new QVBoxLayout;
    folderColumn->setSpacing(4);
    folderColumn->addWidget(commandCaption(QStringLiteral("Working directory"), m_form));
    m_directoryLabel = new QLabel(m_form);
    m_directoryLabel->setObjectName(QStringLiteral("terminal-command-directory"));
    m_directoryLabel->setTextFormat(Qt::PlainText);
    m_directoryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_directoryLabel->setWordWrap(true);
    m_directoryLabel->setFont(mono);
    folderColumn->addWidget(m_directoryLabel);
    folderRow->addLayout(folderColumn, 1);
    m_chooseFolder = new OvButton(QStringLiteral("Choose Folder…"), OvActionRole::secondary, false, m_form);
    m_chooseFolder->setObjectName(QStringLiteral("terminal-command-choose-folder"));
    connect(m_chooseFolder, &QAbstractButton::clicked, this, &TerminalCommandSheet::chooseFolder);
    folderRow->addWidget(m_chooseFolder);
    layout->addLayout(folderRow);

    m_errorSlot = new QWidget(m_form);
    auto *errorLayout = new QVBoxLayout(m_errorSlot);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden until the first error, so the empty slot takes no room in the layout.
    m_errorSlot->hide();
    layout->addWidget(m_errorSlot);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::quiet, false, m_form);
    m_cancel->setObjectName(QStringLiteral("terminal-command-cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_confirm = new OvButton(m_tab ? QStringLiteral("Save") : QStringLiteral("Start"), OvActionRole::primary, false, m_form);
    m_confirm->setObjectName(QStringLiteral("terminal-command-confirm"));
    connect(m_confirm, &QAbstractButton::clicked, this, &TerminalCommandSheet::start);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    m_pages->addWidget(m_form);

    // Name and executable are watched because the confirm button depends on them. Arguments are
    // not, since a command may have none.
    connect(m_name, &QLineEdit::textChanged, this, &TerminalCommandSheet::refresh);
    connect(m_executable, &QLineEdit::textChanged, this, &TerminalCommandSheet::refresh);
    load();
    // For a new command load changes neither watched field, so the button's first state has to be
    // set here.
    refresh();
    m_name->setFocus();
}

TerminalCommandSheet::~TerminalCommandSheet() = default;

// Each line is one argument exactly as written, with no quoting or splitting at spaces: "-l", an
// empty line and "--name=a b" give two arguments, the second with its space. Empty lines are
// dropped.
QStringList TerminalCommandSheet::splitArguments(const QString &text)
{
    // Every common line end splits, so a list pasted from anywhere gives one argument per line.
    QString lines = text;
    // Pairs are replaced before single carriage returns, so that one Windows line end becomes one
    // newline.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Counts characters as a reader sees them, so a letter with a combining accent or a joined emoji
// counts once and is not cut in half. With a limit of 3, "abcd" reaches its third boundary at
// position 3 and gives "abc".
QString TerminalCommandSheet::limitedName(const QString &name)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    // toNextBoundary returns -1 past the end, so a name with fewer characters than the limit
    // leaves the loop and comes back whole.
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == nameLimit) return name.left(graphemes.position());
    }
    return name;
}

// The notice on screen is the one place where the error is kept, so no notice means no error.
std::optional<QString> TerminalCommandSheet::error() const
{
    if (!m_error) return std::nullopt;
    return m_error->text();
}

// Sets the starting values. A new command takes its directory from the project, if there is one;
// an edited tab brings its own profile and directory, with the arguments joined one per line, the
// form splitArguments reads.
void TerminalCommandSheet::load()
{
    if (!m_tab) {
        if (m_project) m_directory = projectFolderURL(m_project->container.url);
    } else {
        m_name->setText(m_tab->profile.name);
        m_executable->setText(m_tab->profile.executable);
        m_arguments->setPlainText(m_tab->profile.arguments.join(QLatin1Char('\n')));
        m_directory = m_tab->directory;
    }
    m_directoryLabel->setText(commandFolderText(m_directory));
    // The tip repeats the label's text and has to be set again wherever the directory changes.
    setPlainToolTip(m_directoryLabel, commandFolderText(m_directory));
}

// Decides whether the sheet can be confirmed: it needs a project, an executable and a name that is
// more than blanks. Trimming works on a copy, so the field is not changed under the user's cursor.
void TerminalCommandSheet::refresh()
{
    // Spaces and tabs do not make a name; the text is otherwise kept as typed.
    QString name = m_name->text();
    while (!name.isEmpty() && (name.back().category() == QChar::Separator_Space || name.back() == QLatin1Char('\t'))) name.chop(1);
    while (!name.isEmpty() && (name.front().category() == QChar::Separator_Space || name.front() == QLatin1Char('\t'))) name.remove(0, 1);
    m_confirm->setEnabled(m_project.has_value() && !m_executable->text().isEmpty() && !name.isEmpty());
}

// Replaces the notice on screen, or keeps it when the message is the same, so that repeated
// attempts do not rebuild it.
void TerminalCommandSheet::showError(const QString &message)
{
    if (m_error && m_error->text() == message) return;
    delete m_error;
    m_error = new OvNotice(message, true, false, std::nullopt, {}, m_errorSlot);
    m_error->setObjectName(QStringLiteral("terminal-command-error"));
    m_errorSlot->layout()->addWidget(m_error);
    m_errorSlot->show();
    // The width is fixed, so the sheet grows in height to make room for the notice.
    adjustSize();
}

// Checks the form, builds a profile from it and hands that to the terminals model. A refused path
// shows an error and returns before anything has changed, with the sheet still open.
void TerminalCommandSheet::start()
{
    // refresh keeps the button disabled while the project, name or executable is missing, so its
    // state stands for those checks.
    if (!m_confirm->isEnabled() || !m_terminals) return;
    if (!m_project || !m_directory) return;
    // A controlled machine's path is the host's: its "~" is not this machine's home.
    const QString path = controlsHost(*m_terminals) ? m_executable->text() : expandedExecutable(m_executable->text());
    // "bin/tool" is refused because it would depend on a current directory. A null character is
    // refused because it would end the path early once it is passed on as a C string.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) {
        showError(absoluteExecutableError);
        return;
    }
    TerminalProfile profile;
    // An edited tab keeps its profile id, so it remains the same profile; a new command gets a
    // fresh one from a random UUID.
    profile.id = m_tab ? m_tab->profile.id : QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The limit is applied here and not while typing, so the field may hold a longer name than the
    // one stored.
    profile.name = limitedName(m_name->text());
    profile.arguments = splitArguments(m_arguments->toPlainText());
    profile.executable = path;
    if (m_tab) {
        m_terminals->edit(m_tab->id, profile, *m_directory);
    } else {
        // Passes the directory explicitly, since the user may have picked one other than the
        // project's folder. Navigation follows only when a tab id comes back.
        const std::optional<QUuid> opened = m_terminals->openTab(profile, *m_project, m_directory, std::nullopt);
        if (opened && m_navigation) m_navigation->showTerminal(*opened);
    }
    accept();
}

// Picks an executable from this machine's files, so it does nothing while a host is controlled,
// where the button is disabled as well.
void TerminalCommandSheet::chooseExecutable()
{
    if (!m_terminals || controlsHost(*m_terminals)) return;
    auto *panel = new QFileDialog(this);
    panel->setObjectName(QStringLiteral("terminal-command-executable-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::ExistingFile);
    // Hidden and system entries are listed too, because executables often lie in folders whose
    // names start with a dot.
    panel->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    QPointer<TerminalCommandSheet> sheet = this;
    connect(panel, &QFileDialog::fileSelected, this, [sheet](const QString &path) {
        // Setting the text triggers refresh through textChanged, so the confirm button follows the
        // choice.
        if (sheet && !path.isEmpty()) sheet->m_executable->setText(path);
    });
    panel->open();
}

// Uses the embedded browser for a host and a file dialog for this machine. Both end by setting
// m_directory, the label and its tip together.
void TerminalCommandSheet::chooseFolder()
{
    if (!m_terminals) return;
    if (controlsHost(*m_terminals)) {
        // One browser at a time: a second request while it is open changes nothing.
        if (m_browser) return;
        // The callbacks are kept by the browser, so they hold a guarded pointer and do nothing
        // once the sheet is gone.
        QPointer<TerminalCommandSheet> sheet = this;
        m_browser = embeddedHostBrowser(
            RemoteDirectoryPurpose::terminalDirectory, m_model, m_pages,
            [sheet](const QString &path) {
                if (sheet) sheet->chooseHostFolder(path);
            },
            [sheet] {
                if (sheet) sheet->endBrowsing();
            });
        return;
    }
    auto *panel = new QFileDialog(this);
    panel->setObjectName(QStringLiteral("terminal-command-folder-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    // Starts in the current directory, so a small change does not mean finding the folder again.
    if (m_directory && m_directory->isLocalFile()) panel->setDirectory(m_directory->toLocalFile());
    QPointer<TerminalCommandSheet> sheet = this;
    connect(panel, &QFileDialog::fileSelected, this, [sheet](const QString &path) {
        if (!sheet || path.isEmpty()) return;
        // cleanPath resolves ".." and drops a trailing slash before one is added:
        // "/srv/app/../data" becomes "/srv/data/". The slash marks the URL as a folder.
        sheet->m_directory = QUrl::fromLocalFile(QDir::cleanPath(path) + QLatin1Char('/'));
        sheet->m_directoryLabel->setText(commandFolderText(sheet->m_directory));
        setPlainToolTip(sheet->m_directoryLabel, commandFolderText(sheet->m_directory));
    });
    panel->open();
}

// Takes the host's path as given and adds a slash just when it is missing, so "/srv/data" and
// "/srv/data/" give the same URL. The form returns once its label is up to date.
void TerminalCommandSheet::chooseHostFolder(const QString &path)
{
    QString folder = path;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    m_directory = QUrl::fromLocalFile(folder);
    m_directoryLabel->setText(commandFolderText(m_directory));
    setPlainToolTip(m_directoryLabel, commandFolderText(m_directory));
    endBrowsing();
}

// Returns to the form and discards the browser page. It is reached both after a choice and when
// browsing ends without one.
void TerminalCommandSheet::endBrowsing()
{
    if (!m_browser) return;
    // The member is cleared first, so a further call during the steps below returns at once.
    HostDirectoryBrowser *browser = std::exchange(m_browser, nullptr);
    m_pages->setCurrentWidget(m_form);
    m_pages->removeWidget(browser);
    // removeWidget does not delete the page. Deletion is deferred because this can run inside one
    // of the browser's own callbacks, which must be able to return first.
    browser->deleteLater();
}

void TerminalCommandSheet::keyPressEvent(QKeyEvent *event)
{
    // Return starts (or saves) as the sheet's default action; Escape cancels (QDialog).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !browsing() && event->modifiers() == Qt::NoModifier) {
        // The event is accepted even when the button is disabled, so QDialog does not go on to
        // press some other default button. In the arguments field Return does not get this far,
        // because the text editor uses it for a new line.
        if (m_confirm->isEnabled()) m_confirm->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvane
