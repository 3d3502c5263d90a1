#pragma once
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace orvane {

class AppTerminals;
class HostDirectoryBrowser;
class OrvaneAppModel;
class OvButton;
class OvNotice;
class WorkspaceNavigation;

// The sheet that defines a terminal's command: a name, an executable, its arguments one per line and
// the working folder. Without a tab it opens a new custom terminal in the project ("Start"); with one it
// stores the new command on that tab for its next start ("Save").
class TerminalCommandSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 560;
    static constexpr int nameLimit = 80;

    TerminalCommandSheet(std::optional<CatalogEntry> project, std::optional<ProjectTerminal> tab, OrvaneAppModel &model,
                         WorkspaceNavigation *navigation, AppTerminals &terminals, QWidget *parent = nullptr);
    ~TerminalCommandSheet() override;

    // The arguments of the text: one per line, lines ending at LF, CR LF or CR, empty lines left out.
    static QStringList splitArguments(const QString &text);
    // The first `nameLimit` user-perceived characters.
    static QString limitedName(const QString &name);

    bool browsing() const { return m_browser != nullptr; }
    const std::optional<QUrl> &directory() const { return m_directory; }
    std::optional<QString> error() const;

    QLabel *titleLabel() const { return m_title; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *executableField() const { return m_executable; }
    OvButton *chooseExecutableButton() const { return m_chooseExecutable; }
    QPlainTextEdit *argumentsField() const { return m_arguments; }
    QLabel *directoryLabel() const { return m_directoryLabel; }
    OvButton *chooseFolderButton() const { return m_chooseFolder; }
    OvNotice *errorNotice() const { return m_error; }
    OvButton *cancelButton() const { return m_cancel; }
    OvButton *confirmButton() const { return m_confirm; }
    HostDirectoryBrowser *hostBrowser() const { return m_browser; }

    void start();
    void chooseExecutable();
    void chooseFolder();
    void chooseHostFolder(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void load();
    void refresh();
    void showError(const QString &message);
    void endBrowsing();

    std::optional<CatalogEntry> m_project;
    std::optional<ProjectTerminal> m_tab;
    OrvaneAppModel &m_model;
    QPointer<WorkspaceNavigation> m_navigation;
    QPointer<AppTerminals> m_terminals;
    std::optional<QUrl> m_directory;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_executable = nullptr;
    OvButton *m_chooseExecutable = nullptr;
    QPlainTextEdit *m_arguments = nullptr;
    QLabel *m_directoryLabel = nullptr;
    OvButton *m_chooseFolder = nullptr;
    QWidget *m_errorSlot = nullptr;
    OvNotice *m_error = nullptr;
    OvButton *m_cancel = nullptr;
    OvButton *m_confirm = nullptr;
    HostDirectoryBrowser *m_browser = nullptr;
};

} // namespace orvane
