#include "Orvane/Terminals/ClaudeSetupSheet.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

ClaudeSetupSheet::ClaudeSetupSheet(CatalogEntry project, OrvaneAppModel &, ClaudeProjectSetup draft, QWidget *parent)
    : QDialog(parent), m_project(std::move(project)), m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("claude-setup-sheet"));
    setWindowTitle(QStringLiteral("Claude Setup"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    const QString state = m_draft.enabled ? QStringLiteral("Uses the setup “%1”.").arg(m_draft.name) : QStringLiteral("Uses Claude's default setup.");
    layout->addWidget(new OvEmptyState(QStringLiteral("terminal"), m_project.container.displayName(), state, std::nullopt, {}, this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = new OvButton(QStringLiteral("Done"), OvActionRole::secondary, false, this);
    done->setObjectName(QStringLiteral("claude-setup-done"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    layout->addLayout(buttons);
}

} // namespace orvane
