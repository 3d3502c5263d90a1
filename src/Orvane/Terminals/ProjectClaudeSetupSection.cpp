/*
 * Shows the Claude setup of the selected project as a heading, a status line and a fixed note,
 * with a button that opens the sheet for editing it. All the text that varies is written by
 * refresh, which runs once at construction and again whenever the selection, the projects or the
 * stored setups change. The sheet reports nothing back to this widget; a saved change arrives
 * through claudeSetupsChanged.
 */
#include "Orvane/Terminals/ProjectClaudeSetupSection.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

// Builds the widgets once and leaves the heading and status empty; the closing call to refresh
// fills them, since the signals connected just before it announce later changes only.
ProjectClaudeSetupSection::ProjectClaudeSetupSection(OrvaneAppModel &model, AppTerminals &terminals, QWidget *parent)
    : QWidget(parent), m_model(model), m_terminals(&terminals)
{
    setObjectName(QStringLiteral("project-claude-setup-section"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *surface = new OvSurface(16, this);
    m_surface = surface;
    surface->contentLayout()->setSpacing(12);
    m_configure = new OvButton(QStringLiteral("Configure…"), OvActionRole::secondary, false);
    m_configure->setObjectName(QStringLiteral("project-claude-setup"));
    connect(m_configure, &QAbstractButton::clicked, this, &ProjectClaudeSetupSection::configure);
    m_heading = new OvSectionHeading(QString(), m_configure, surface);
    surface->addContent(m_heading);
    m_status = new QLabel(surface);
    m_status->setObjectName(QStringLiteral("project-claude-setup-status"));
    // The status contains a name the user typed, so it must not be read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(OvTheme::systemFont(13));
    surface->addContent(m_status);
    auto *note = new QLabel(QStringLiteral("This setting applies to the selected project. Saved conversations keep their original setup."), surface);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(OvTheme::systemFont(12));
    surface->addContent(note);
    // The palette stores a fixed colour, so the secondary colour has to be read from the theme
    // again at each appearance change. The direct call below sets the first one.
    const auto restyle = [note] {
        QPalette palette = note->palette();
        palette.setColor(QPalette::WindowText, OvTheme::current().secondary());
        note->setPalette(palette);
    };
    followAppearance(note, restyle);
    restyle();
    layout->addWidget(surface);

    connect(&m_model, &OrvaneAppModel::selectedProjectIDChanged, this, &ProjectClaudeSetupSection::refresh);
    connect(&m_model, &OrvaneAppModel::projectsChanged, this, &ProjectClaudeSetupSection::refresh);
    connect(m_terminals, &AppTerminals::claudeSetupsChanged, this, &ProjectClaudeSetupSection::refresh);
    refresh();
}

ProjectClaudeSetupSection::~ProjectClaudeSetupSection() = default;

// Hides the surface and stops when there is no project or no terminals model, leaving the old text
// in place unseen; the next project overwrites it.
void ProjectClaudeSetupSection::refresh()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    m_surface->setVisible(project.has_value() && m_terminals);
    if (!project || !m_terminals) return;
    // Set before the text, so a project named "<b>x</b>" appears just like that.
    m_heading->titleLabel()->setTextFormat(Qt::PlainText);
    m_heading->titleLabel()->setText(QStringLiteral("Claude · ") + project->container.displayName());
    const ClaudeProjectSetup setup = m_terminals->claudeSetup(project->id);
    // An enabled setup named "Work" gives "New conversations use Work."
    m_status->setText(setup.enabled ? QStringLiteral("New conversations use ") + setup.name + QLatin1Char('.')
                                    : QStringLiteral("New conversations use your normal Claude setup."));
}

// Reads the project and its stored setup at the click, so the sheet starts from current values. A
// sheet still open is closed first, as it may belong to a project selected earlier.
void ProjectClaudeSetupSection::configure()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project || !m_terminals) return;
    if (m_sheet) m_sheet->close();
    auto *sheet = new ClaudeSetupSheet(*project, m_model, *m_terminals, m_terminals->claudeSetup(project->id), this);
    // Once closed the sheet deletes itself, which also resets the QPointer m_sheet.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    sheet->open();
}

} // namespace orvane
