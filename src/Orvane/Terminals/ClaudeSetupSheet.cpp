/*
 * Builds the setup dialog in its constructor and then lets the widgets hold the edited values,
 * which draft() reads back. Each edit runs refresh, which decides which fields are open and
 * whether Save is enabled. Saving passes the draft to the terminals model for this project; a
 * thrown error is shown in the form and the sheet stays, otherwise it closes. A folder can be
 * typed, or picked in an embedded host browser or a file dialog, and both pickers end in
 * useFolder. The height follows the form and the screen through fitHeight.
 */
#include "Orvane/Terminals/ClaudeSetupSheet.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/Terminals/TerminalUi.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>

#include "Platform/UserError.h"

#include <exception>

namespace orvane {

namespace {

// Plain text keeps a project name that contains tags from being read as markup. The secondaryText
// property is the mark by which the constructor's restyle finds the labels to recolour.
QLabel *claudeSheetText(const QString &text, int pixelSize, QFont::Weight weight, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(OvTheme::systemFont(pixelSize, weight));
    label->setProperty("secondaryText", secondary);
    return label;
}

// The header's symbol on its raised square.
class ClaudeSetupSymbol final : public QWidget {
public:
    explicit ClaudeSetupSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read at each paint, so a repaint is enough to pick up a changed appearance.
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.raised());
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        OvSymbol::paint(painter, QStringLiteral("person.crop.circle"), QRectF(8, 8, 24, 24), theme.accent());
    }
};

QString trimmedText(const QString &text) { return text.trimmed(); }

} // namespace

// The draft gives the checkbox and the two fields their starting values and is not kept
// afterwards.
ClaudeSetupSheet::ClaudeSetupSheet(CatalogEntry project, OrvaneAppModel &model, AppTerminals &terminals, ClaudeProjectSetup draft,
                                   QWidget *parent)
    : QDialog(parent), m_project(std::move(project)), m_model(model), m_terminals(&terminals)
{
    setObjectName(QStringLiteral("claude-setup-sheet"));
    setWindowTitle(QStringLiteral("Claude Setup"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    applyPageBackground(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds the form and, while a host folder is being picked, the browser; the form keeps its
    // edits meanwhile.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // On a short screen the form scrolls instead of squeezing its wrapped texts into each other.
    m_scroller = new QScrollArea(m_pages);
    m_scroller->setObjectName(QStringLiteral("claude-setup-scroller"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setWidgetResizable(true);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_form = new QWidget(m_scroller);
    m_scroller->setWidget(m_form);
    // setWidget switches the form's background fill on, so this has to come after it. The page
    // background then shows through both.
    m_scroller->viewport()->setAutoFillBackground(false);
    m_form->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(m_form);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ClaudeSetupSymbol(m_form));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(claudeSheetText(QStringLiteral("Claude Setup"), 17, QFont::DemiBold, false, m_form));
    QLabel *projectName = claudeSheetText(m_project.container.displayName(), 13, QFont::Normal, true, m_form);
    projectName->setObjectName(QStringLiteral("claude-setup-project"));
    projectName->setWordWrap(true);
    // Room for two lines: at a line spacing of 16 pixels this gives 34, and a longer name is cut
    // off.
    projectName->setMaximumHeight(projectName->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(projectName);
    header->addLayout(titles, 1);
    header->addWidget(new OvStatusBadge(QStringLiteral("This project"), OvStatusBadge::Kind::neutral, m_form));
    layout->addLayout(header);

    QLabel *intro = claudeSheetText(QStringLiteral("Choose the Claude setup for new conversations in this project."), 13, QFont::Normal, true, m_form);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *surface = new OvSurface(16, m_form);
    surface->contentLayout()->setSpacing(16);
    auto *toggleRow = new QHBoxLayout;
    auto *toggleText = new QVBoxLayout;
    toggleText->setSpacing(4);
    toggleText->addWidget(claudeSheetText(QStringLiteral("Use a separate setup"), 13, QFont::Medium, false, surface));
    m_stateLine = claudeSheetText(QString(), 12, QFont::Normal, true, surface);
    m_stateLine->setObjectName(QStringLiteral("claude-setup-state"));
    toggleText->addWidget(m_stateLine);
    toggleRow->addLayout(toggleText, 1);
    m_enabled = new QCheckBox(surface);
    m_enabled->setObjectName(QStringLiteral("claude-setup-enabled"));
    m_enabled->setAccessibleName(QStringLiteral("Use a separate Claude setup"));
    m_enabled->setChecked(draft.enabled);
    toggleRow->addWidget(m_enabled);
    surface->contentLayout()->addLayout(toggleRow);
    auto *rule = new QWidget(surface);
    rule->setObjectName(QStringLiteral("claude-setup-rule"));
    rule->setFixedHeight(1);
    // The fill is what draws the line, in the Window colour that restyle sets.
    rule->setAutoFillBackground(true);
    surface->contentLayout()->addWidget(rule);

    // One parent for caption, field and hint, so refresh can enable or disable them together.
    m_nameGroup = new QWidget(surface);
    auto *nameLayout = new QVBoxLayout(m_nameGroup);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(8);
    nameLayout->addWidget(claudeSheetText(QStringLiteral("Setup name"), 13, QFont::DemiBold, false, m_nameGroup));
    m_name = new QLineEdit(draft.name, m_nameGroup);
    m_name->setObjectName(QStringLiteral("claude-setup-name"));
    m_name->setAccessibleName(QStringLiteral("Setup name"));
    m_name->setPlaceholderText(QStringLiteral("For example, Work"));
    m_name->setFont(OvTheme::systemFont(13));
    nameLayout->addWidget(m_name);
    nameLayout->addWidget(claudeSheetText(QStringLiteral("This name appears beside Claude when you start a terminal."), 12, QFont::Normal, true, m_nameGroup));
    surface->contentLayout()->addWidget(m_nameGroup);

    m_folderGroup = new QWidget(surface);
    auto *folderLayout = new QVBoxLayout(m_folderGroup);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(8);
    folderLayout->addWidget(claudeSheetText(QStringLiteral("Configuration folder"), 13, QFont::DemiBold, false, m_folderGroup));
    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    m_folder = new QLineEdit(draft.configurationDirectory, m_folderGroup);
    m_folder->setObjectName(QStringLiteral("claude-setup-folder"));
    m_folder->setAccessibleName(QStringLiteral("Claude configuration folder"));
    m_folder->setPlaceholderText(QStringLiteral("~/.claude-work"));
    QFont mono = OvTheme::monoFont();
    mono.setPixelSize(12);
    m_folder->setFont(mono);
    folderRow->addWidget(m_folder, 1);
    m_choose = new OvButton(QStringLiteral("Choose…"), OvActionRole::secondary, false, m_folderGroup);
    m_choose->setObjectName(QStringLiteral("claude-setup-choose"));
    connect(m_choose, &QAbstractButton::clicked, this, &ClaudeSetupSheet::choose);
    folderRow->addWidget(m_choose);
    folderLayout->addLayout(folderRow);
    QLabel *folderHelp = claudeSheetText(
        QStringLiteral("Choose the folder you use with that account. Claude keeps its settings and conversation history there."), 12,
        QFont::Normal, true, m_folderGroup);
    folderHelp->setWordWrap(true);
    folderLayout->addWidget(folderHelp);
    surface->contentLayout()->addWidget(m_folderGroup);
    layout->addWidget(surface);

    auto *note = new QHBoxLayout;
    note->setSpacing(8);
    note->addWidget(new OvSymbolView(QStringLiteral("bubble.left.and.bubble.right"), 12, [](const OvTheme &theme) { return theme.secondary(); }, m_form),
                    0, Qt::AlignTop);
    QLabel *noteText = claudeSheetText(QStringLiteral("Running conversations keep their setup. Resume uses the setup saved with the conversation. "
                                                      "Start New Conversation uses this project setting."),
                                       12, QFont::Normal, true, m_form);
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1);
    layout->addLayout(note);

    // A lasting place for the error notice, between the note and the buttons. While hidden it
    // takes no room in the layout.
    m_errorSlot = new QWidget(m_form);
    auto *errorLayout = new QVBoxLayout(m_errorSlot);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_errorSlot->hide();
    layout->addWidget(m_errorSlot);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::secondary, false, m_form);
    m_cancel->setObjectName(QStringLiteral("claude-setup-cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new OvButton(QStringLiteral("Save"), OvActionRole::primary, false, m_form);
    m_save->setObjectName(QStringLiteral("claude-setup-save"));
    connect(m_save, &QAbstractButton::clicked, this, &ClaudeSetupSheet::save);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    m_pages->addWidget(m_scroller);

    // Connected once the widgets exist: refresh touches the state line, both groups and the Save
    // button, so a signal from the setChecked call above would have come too early.
    connect(m_enabled, &QCheckBox::toggled, this, &ClaudeSetupSheet::refresh);
    connect(m_name, &QLineEdit::textChanged, this, &ClaudeSetupSheet::refresh);
    connect(m_folder, &QLineEdit::textChanged, this, &ClaudeSetupSheet::refresh);
    // The search covers nested widgets too, so labels without the mark, such as the title, are
    // passed over and keep their colour.
    const auto restyle = [this, rule] {
        const OvTheme theme = OvTheme::current();
        for (QLabel *label : findChildren<QLabel *>()) {
            if (!label->property("secondaryText").toBool()) continue;
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, theme.secondary());
            label->setPalette(palette);
        }
        QPalette line = rule->palette();
        line.setColor(QPalette::Window, theme.border());
        rule->setPalette(line);
    };
    followAppearance(this, restyle);
    restyle();
    // Fills the state line, which was made empty, and sets the Save button for the given draft.
    refresh();
}

ClaudeSetupSheet::~ClaudeSetupSheet() = default;

// The texts go out as typed; the trimming in refresh just decides whether a field counts as blank.
ClaudeProjectSetup ClaudeSetupSheet::draft() const { return ClaudeProjectSetup{m_enabled->isChecked(), m_name->text(), m_folder->text()}; }

std::optional<QString> ClaudeSetupSheet::error() const
{
    if (!m_error) return std::nullopt;
    return m_error->text();
}

void ClaudeSetupSheet::refresh()
{
    const bool on = m_enabled->isChecked();
    m_stateLine->setText(on ? QStringLiteral("Use a work or other Claude account for this project.")
                            : QStringLiteral("Use your normal Claude setup and shell environment."));
    // A disabled group keeps its text, so switching the setup off and on again loses nothing.
    m_nameGroup->setEnabled(on);
    m_folderGroup->setEnabled(on);
    // With the setup off there is nothing to fill in, so Save is open. With it on both fields are
    // needed: the name "Work" and a folder of three spaces, which trims to empty, keep Save
    // disabled.
    m_save->setEnabled(!on || (!trimmedText(m_name->text()).isEmpty() && !trimmedText(m_folder->text()).isEmpty()));
}

// Replaces the notice rather than changing it; without a message the old one is just removed. The
// pointer is cleared right after the delete because error() reads the text from that widget. The
// sheet is then refitted, as the notice changes the height the form wants.
void ClaudeSetupSheet::showError(const std::optional<QString> &message)
{
    delete m_error;
    m_error = nullptr;
    if (message) {
        m_error = new OvNotice(*message, true, false, std::nullopt, {}, m_errorSlot);
        m_error->setObjectName(QStringLiteral("claude-setup-error"));
        m_errorSlot->layout()->addWidget(m_error);
    }
    m_errorSlot->setVisible(message.has_value());
    fitHeight();
}

// Reached from the button and from the Return key. An exception leaves the sheet open with its
// edits and shows the reason; accept is reached after a successful call alone.
void ClaudeSetupSheet::save()
{
    if (!m_save->isEnabled() || !m_terminals) return;
    try {
        m_terminals->setClaudeSetup(draft(), m_project.id);
    } catch (const std::exception &failure) {
        showError(platform::errorDescription(failure));
        return;
    }
    accept();
}

// When the terminals control a host, its folders are browsed in a page of this sheet; otherwise a
// file dialog opens. Either way the chosen path arrives later, through useFolder.
void ClaudeSetupSheet::choose()
{
    if (!m_terminals) return;
    if (controlsHost(*m_terminals)) {
        if (m_browser) return;
        // The callbacks may run after the sheet is gone, so they test this guarded pointer first.
        QPointer<ClaudeSetupSheet> sheet = this;
        m_browser = embeddedHostBrowser(
            RemoteDirectoryPurpose::claudeFolder, m_model, m_pages,
            [sheet](const QString &path) {
                if (sheet) sheet->useFolder(path);
            },
            [sheet] {
                if (sheet) sheet->endBrowsing();
            });
        return;
    }
    if (m_panel) m_panel->close();
    auto *panel = new QFileDialog(this, QStringLiteral("Choose a Claude Configuration Folder"), QDir::homePath());
    panel->setObjectName(QStringLiteral("claude-setup-folder-panel"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Qt asks for this option before other dialog properties are changed, so it precedes the file
    // mode, filter and label.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    // Configuration folders are usually hidden ones (~/.claude-work).
    panel->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Drives);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Use Folder"));
    m_panel = panel;
    QPointer<ClaudeSetupSheet> sheet = this;
    connect(panel, &QFileDialog::fileSelected, this, [sheet](const QString &path) {
        if (sheet && !path.isEmpty()) sheet->useFolder(path);
    });
    // Returns at once; the choice comes through fileSelected, and closing the panel without one
    // leaves the field as it was.
    panel->open();
}

// A changed text triggers refresh through textChanged, which updates Save. An earlier save error
// is dropped, and endBrowsing does nothing when the path came from the file dialog.
void ClaudeSetupSheet::useFolder(const QString &path)
{
    m_folder->setText(path);
    showError(std::nullopt);
    endBrowsing();
}

void ClaudeSetupSheet::endBrowsing()
{
    if (!m_browser) return;
    // Cleared before the page is taken down, so a further call returns at the check above.
    HostDirectoryBrowser *browser = std::exchange(m_browser, nullptr);
    m_pages->setCurrentWidget(m_scroller);
    m_pages->removeWidget(browser);
    // This can run inside one of the browser's own callbacks, so the deletion waits for the event
    // loop. removeWidget takes the page out of the stack without deleting it.
    browser->deleteLater();
}

void ClaudeSetupSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitHeight();
}

// Changes the height alone, then moves the window up if its lower edge falls below the usable
// area. When the window is taller than that area, its top edge stays in view.
void ClaudeSetupSheet::fitHeight()
{
    // The whole form when the screen has room for it, else what fits, scrolled.
    const QScreen *shown = screen();
    const QRect area = shown ? shown->availableGeometry() : QRect();
    const int room = shown ? area.height() - 32 : QWIDGETSIZE_MAX;
    const int wanted = m_form->sizeHint().height();
    // With a usable height of 800 the room is 768: a form wanting 900 gets 768 and scrolls, one
    // wanting 500 gets 500. The minimum of 200 holds even when the room is smaller.
    const int height = qMax(200, qMin(wanted, room));
    if (height != this->height()) resize(sheetWidth, height);
    // Placed over its window before it knew its height: kept on the screen.
    if (shown && isWindow() && frameGeometry().bottom() > area.bottom())
        move(x(), qMax(area.top(), area.bottom() - frameGeometry().height()));
}

void ClaudeSetupSheet::keyPressEvent(QKeyEvent *event)
{
    // Return saves as the sheet's default action; Escape cancels (QDialog).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !browsing() && event->modifiers() == Qt::NoModifier) {
        // The key is accepted even while Save is disabled, so it does nothing then instead of
        // reaching QDialog, which could press a default button.
        if (m_save->isEnabled()) save();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvane
