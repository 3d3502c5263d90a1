#include "Orvane/Settings/AppSettingsView.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Terminals/ProjectClaudeSetupSection.h"
#include "Orvane/Window/WorkspaceNavigation.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

AppSettingsView::AppSettingsView(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry *, QWidget *parent, AppTerminals *terminals)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settings-view"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(new OvEmptyState(QStringLiteral("slider.horizontal.3"), QStringLiteral("Settings"),
                                       QStringLiteral("Settings are not part of this build yet."), std::nullopt, {}, this));
    if (terminals) {
        // Until the settings window places it, the agents page is the project's Claude setup alone.
        auto *section = new ProjectClaudeSetupSection(model, *terminals, this);
        section->setMaximumWidth(640);
        m_claude = section;
        layout->addWidget(section, 0, Qt::AlignHCenter);
        auto follow = [this, target = &navigation] { m_claude->setVisible(target->settingsCategory() == SettingsCategory::agents); };
        connect(&navigation, &WorkspaceNavigation::settingsCategoryChanged, this, follow);
        follow();
    }
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_done = new OvButton(QStringLiteral("Done"), OvActionRole::secondary, false, this);
    m_done->setObjectName(QStringLiteral("settings-done"));
    WorkspaceNavigation *target = &navigation;
    connect(m_done, &QAbstractButton::clicked, this, [target] { target->setSettingsOpen(false); });
    row->addWidget(m_done);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
}

} // namespace orvane
