#pragma once
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <optional>

class QCheckBox;
#include <QtWidgets/QFileDialog>
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace orvane {

class AppTerminals;
class HostDirectoryBrowser;
class OrvaneAppModel;
class OvButton;
class OvNotice;

// The sheet of a project's Claude setup: whether new Claude conversations there use a configuration
// folder of their own, its name and the folder. It edits a copy and hands it to the terminals model on
// Save, which checks and stores it; a refusal shows in the sheet, which stays open.
class ClaudeSetupSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 600;

    ClaudeSetupSheet(CatalogEntry project, OrvaneAppModel &model, AppTerminals &terminals, ClaudeProjectSetup draft,
                     QWidget *parent = nullptr);
    ~ClaudeSetupSheet() override;

    const CatalogEntry &project() const { return m_project; }
    // The working copy as the controls hold it.
    ClaudeProjectSetup draft() const;
    std::optional<QString> error() const;
    bool browsing() const { return m_browser != nullptr; }

    QCheckBox *enabledSwitch() const { return m_enabled; }
    QLabel *stateLine() const { return m_stateLine; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *folderField() const { return m_folder; }
    OvButton *chooseButton() const { return m_choose; }
    OvNotice *errorNotice() const { return m_error; }
    OvButton *cancelButton() const { return m_cancel; }
    OvButton *saveButton() const { return m_save; }
    QFileDialog *folderPanel() const { return m_panel; }
    HostDirectoryBrowser *hostBrowser() const { return m_browser; }

    void save();
    void choose();
    // A folder chosen in the panel or on the host.
    void useFolder(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void showError(const std::optional<QString> &message);
    void endBrowsing();
    void fitHeight();

    CatalogEntry m_project;
    OrvaneAppModel &m_model;
    QPointer<AppTerminals> m_terminals;

    QStackedWidget *m_pages = nullptr;
    QScrollArea *m_scroller = nullptr;
    QWidget *m_form = nullptr;
    QCheckBox *m_enabled = nullptr;
    QLabel *m_stateLine = nullptr;
    QWidget *m_nameGroup = nullptr;
    QWidget *m_folderGroup = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_folder = nullptr;
    OvButton *m_choose = nullptr;
    QWidget *m_errorSlot = nullptr;
    OvNotice *m_error = nullptr;
    OvButton *m_cancel = nullptr;
    OvButton *m_save = nullptr;
    QPointer<QFileDialog> m_panel;
    HostDirectoryBrowser *m_browser = nullptr;
};

} // namespace orvane
