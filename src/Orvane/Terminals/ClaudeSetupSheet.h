#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"

#include <QtWidgets/QDialog>

namespace orvane {

class OrvaneAppModel;

// The sheet of a project's Claude setup. Editing setups is not part of this build: the sheet names the
// project and its current setup and closes with "Done".
class ClaudeSetupSheet final : public QDialog {
    Q_OBJECT
public:
    ClaudeSetupSheet(CatalogEntry project, OrvaneAppModel &model, ClaudeProjectSetup draft, QWidget *parent = nullptr);

    const CatalogEntry &project() const { return m_project; }
    const ClaudeProjectSetup &draft() const { return m_draft; }

private:
    CatalogEntry m_project;
    ClaudeProjectSetup m_draft;
};

} // namespace orvane
