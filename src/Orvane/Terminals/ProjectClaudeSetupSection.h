#pragma once
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;

namespace orvane {

class AppTerminals;
class ClaudeSetupSheet;
class OrvaneAppModel;
class OvButton;
class OvSectionHeading;

// The coding agents settings of the selected project: which Claude setup its new conversations use,
// and "Configure…" for the Claude setup sheet. Shows nothing while no project is selected.
class ProjectClaudeSetupSection final : public QWidget {
    Q_OBJECT
public:
    ProjectClaudeSetupSection(OrvaneAppModel &model, AppTerminals &terminals, QWidget *parent = nullptr);
    ~ProjectClaudeSetupSection() override;

    OvSectionHeading *heading() const { return m_heading; }
    OvButton *configureButton() const { return m_configure; }
    QLabel *statusLine() const { return m_status; }
    ClaudeSetupSheet *sheet() const { return m_sheet; }

    void configure();

private:
    void refresh();

    OrvaneAppModel &m_model;
    QPointer<AppTerminals> m_terminals;
    QWidget *m_surface = nullptr;
    OvSectionHeading *m_heading = nullptr;
    OvButton *m_configure = nullptr;
    QLabel *m_status = nullptr;
    QPointer<ClaudeSetupSheet> m_sheet;
};

} // namespace orvane
