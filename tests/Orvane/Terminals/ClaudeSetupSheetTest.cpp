// The Claude setup sheet and the settings section that opens it, over the real terminals file.
#include "Orvane/Terminals/TerminalUiFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Terminals/ProjectClaudeSetupSection.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace claude_setup_sheet_test {

using namespace terminal_ui;

// Works the setup sheet as a user would, with clicks, keys and field edits, and compares what the
// terminals model then holds. openProject() and makeTerminals() come before openSheet(), which
// needs the project and both models. Saving either stores the setup and closes the sheet, or
// leaves it open with an error; cancelling stores nothing. In a window that controls another host,
// the folder is picked from the host's listing and the setup goes out over the link. The last test
// reaches the sheet through the settings section and checks the status line there.
class ClaudeSetupSheetTest : public TerminalUiTest {
protected:
    ClaudeSetupSheet *openSheet()
    {
        // The page is made once and serves later sheets of the same test. It is shown and
        // activated because key events and focus need an active window.
        if (!page) {
            page = std::make_unique<QWidget>();
            page->resize(800, 700);
            page->show();
            QApplication::setActiveWindow(page.get());
        }
        auto *sheet = new ClaudeSetupSheet(project, *model, *terminals, terminals->claudeSetup(project.id), page.get());
        // A closed sheet deletes itself, but on a later turn of the event loop. Tests therefore
        // watch it through a QPointer and call settle() before they expect it gone.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, unlike exec(), so the test can go on to operate the sheet.
        sheet->open();
        QCoreApplication::processEvents();
        return sheet;
    }
    QString terminalsFile() const { return root() + QStringLiteral("/terminals.json"); }
    static void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
};

TEST_F(ClaudeSetupSheetTest, TheDefaultSetupOpensOffAndSavingItWritesNothing)
{
    openProject();
    makeTerminals();
    // Puts a file on disk first; without it there would be nothing to compare after the save.
    terminals->save();
    ASSERT_TRUE(QFileInfo::exists(terminalsFile()));
    // Time and content are both kept: the time shows a rewrite with equal bytes, and the bytes
    // show a change too quick for the file time to tell.
    const QDateTime written = QFileInfo(terminalsFile()).lastModified();
    const QByteArray bytes = [&] {
        QFile file(terminalsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    ClaudeSetupSheet *sheet = openSheet();
    QPointer<ClaudeSetupSheet> alive = sheet;
    EXPECT_EQ(sheet->width(), 600);
    EXPECT_FALSE(sheet->enabledSwitch()->isChecked());
    // The fields are filled and readable while the setup is off, but locked.
    EXPECT_EQ(sheet->nameField()->text(), "Work");
    EXPECT_FALSE(sheet->nameField()->isEnabled());
    EXPECT_EQ(sheet->folderField()->text(), "");
    EXPECT_EQ(sheet->folderField()->placeholderText(), "~/.claude-work");
    EXPECT_FALSE(sheet->folderField()->isEnabled());
    EXPECT_FALSE(sheet->chooseButton()->isEnabled());
    EXPECT_EQ(sheet->stateLine()->text(), "Use your normal Claude setup and shell environment.");
    EXPECT_EQ(sheet->stateLine()->palette().color(QPalette::WindowText), OvTheme::current().secondary()) << "from the first look";
    // With the switch off no field is required, so even the empty folder does not block saving.
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // The object names are part of what is tested, so renaming a control breaks this lookup.
    for (const char *name : {"claude-setup-enabled", "claude-setup-name", "claude-setup-folder", "claude-setup-choose", "claude-setup-cancel",
                             "claude-setup-save"})
        EXPECT_NE(sheet->findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    click(sheet->saveButton());
    settle();
    EXPECT_FALSE(alive);
    EXPECT_EQ(QFileInfo(terminalsFile()).lastModified(), written);
    QFile after(terminalsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    // Saving the untouched default adds no entry for the project, not even one that is turned off.
    EXPECT_TRUE(terminals->claudeSetups().isEmpty());
}

TEST_F(ClaudeSetupSheetTest, SaveFollowsTheFieldsAndTheModelsChecksShowInTheSheet)
{
    openProject();
    makeTerminals();
    // One pair of typed values with the outcome of trying to save them; storedFolder matters where
    // the save succeeds.
    struct Row {
        const char *name;
        QString setupName;
        QString folder;
        bool saveEnabled;
        std::optional<QString> error; // none: saved and closed
        QString storedFolder;
    };
    // There are two stages. Text that is blank once trimmed turns Save off, while a name of 81
    // characters or a relative folder is refused when saving, with a message. In the last row,
    // "~/" becomes the home folder, so with a home of /home/me the stored path is
    // /home/me/.claude-work. That row must stay last: a stored setup would open the next sheet
    // with its switch on, and the click below would turn it off.
    const std::vector<Row> rows = {
        {"a blank folder", "Work", "", false, std::nullopt, {}},
        {"a folder of spaces and line breaks", "Work", " \n ", false, std::nullopt, {}},
        {"a blank name", "  ", "/tmp", false, std::nullopt, {}},
        {"81 characters", QString(81, QLatin1Char('w')), "/tmp", true, QStringLiteral("Enter a setup name with at most 80 characters."), {}},
        {"a relative folder", "Work", "claude-work", true, QStringLiteral("Use an absolute folder path or a path that starts with ~/."), {}},
        {"a folder under home", "Work", "~/.claude-work", true, std::nullopt, QDir::homePath() + "/.claude-work"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ClaudeSetupSheet *sheet = openSheet();
        QPointer<ClaudeSetupSheet> alive = sheet;
        click(sheet->enabledSwitch());
        EXPECT_TRUE(sheet->enabledSwitch()->isChecked());
        EXPECT_EQ(sheet->stateLine()->text(), "Use a work or other Claude account for this project.");
        EXPECT_TRUE(sheet->nameField()->isEnabled());
        EXPECT_TRUE(sheet->chooseButton()->isEnabled());
        sheet->nameField()->setText(row.setupName);
        sheet->folderField()->setText(row.folder);
        EXPECT_EQ(sheet->saveButton()->isEnabled(), row.saveEnabled);
        // Return in a field acts like Save, and does nothing while Save is disabled.
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        settle();
        if (!row.saveEnabled || row.error) {
            ASSERT_TRUE(alive) << "the sheet stays";
            // In the rows with Save disabled this expects no error, since no save was attempted.
            EXPECT_EQ(sheet->error(), row.error);
            if (row.error) EXPECT_TRUE(sheet->errorNotice()->fault());
            EXPECT_EQ(sheet->nameField()->text(), row.setupName) << "as typed";
            EXPECT_FALSE(terminals->claudeSetups().contains(project.id));
            // Cancel keeps what is stored.
            click(sheet->cancelButton());
            settle();
            EXPECT_FALSE(alive);
            EXPECT_FALSE(terminals->claudeSetups().contains(project.id));
            continue;
        }
        EXPECT_FALSE(alive);
        // The name is stored as typed, the folder in its expanded form.
        EXPECT_EQ(terminals->claudeSetup(project.id), (ClaudeProjectSetup{true, row.setupName, row.storedFolder}));
        sheet = openSheet();
        EXPECT_TRUE(sheet->enabledSwitch()->isChecked());
        EXPECT_EQ(sheet->folderField()->text(), row.storedFolder) << "reopened, the folder shows expanded";
        // Edits then Escape: the stored setup stays.
        sheet->nameField()->setText("Other");
        // Escape discards the edit, just as Cancel does.
        QTest::keyClick(sheet, Qt::Key_Escape);
        settle();
        EXPECT_EQ(terminals->claudeSetup(project.id).name, row.setupName);
    }
}

TEST_F(ClaudeSetupSheetTest, AFolderChosenInThePanelClearsTheError)
{
    openProject();
    makeTerminals();
    // The leading dot makes the folder hidden, so it can be picked here because the panel lists
    // hidden folders.
    const QString folder = base() + QStringLiteral("/.claude-client");
    ASSERT_TRUE(QDir().mkpath(folder));
    ClaudeSetupSheet *sheet = openSheet();
    click(sheet->enabledSwitch());
    // Provokes the error that the choice of a folder must later remove.
    sheet->folderField()->setText("relative");
    click(sheet->saveButton());
    ASSERT_TRUE(sheet->error());
    click(sheet->chooseButton());
    QFileDialog *panel = sheet->folderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), "Choose a Claude Configuration Folder");
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "Use Folder");
    EXPECT_EQ(panel->directory().absolutePath(), QDir::homePath());
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->filter() & QDir::Hidden) << "hidden folders shown";
    panel->setDirectory(base());
    panel->selectFile(folder);
    // QFileDialog declares accept() protected while QDialog has it public, hence the call through
    // the base.
    static_cast<QDialog *>(panel)->accept();
    settle();
    EXPECT_EQ(sheet->folderField()->text(), folder);
    // The error goes as soon as a folder is chosen, without another save, and the other fields
    // keep their values.
    EXPECT_EQ(sheet->error(), std::nullopt);
    EXPECT_EQ(sheet->nameField()->text(), "Work");
    EXPECT_TRUE(sheet->enabledSwitch()->isChecked());
}

TEST_F(ClaudeSetupSheetTest, AControllingWindowBrowsesTheHostAndSendsTheSetupUnchecked)
{
    openProject();
    makeTerminals();
    const std::shared_ptr<RemoteWorkspaceLink> link = controlHost();
    // The window's models share the link: the host folder browser asks through the app model's.
    model->setRemoteLink(link);
    ClaudeSetupSheet *sheet = openSheet();
    QPointer<ClaudeSetupSheet> alive = sheet;
    click(sheet->enabledSwitch());
    click(sheet->chooseButton());
    // The same button opens a browser of the host's folders inside the sheet; a local file panel
    // would show the wrong computer.
    ASSERT_TRUE(sheet->browsing());
    EXPECT_EQ(sheet->folderPanel(), nullptr);
    EXPECT_EQ(sheet->hostBrowser()->purpose(), RemoteDirectoryPurpose::claudeFolder);
    settle();
    EXPECT_EQ(sheet->hostBrowser()->width(), sheet->width()) << "the browser takes the sheet's place";
    EXPECT_GE(sheet->hostBrowser()->height(), 520);
    // Saves a picture of the sheet to the path in this variable when it is set; the checks do not
    // depend on it.
    if (qEnvironmentVariableIsSet("BROWSER_PICTURE")) sheet->grab().save(qEnvironmentVariable("BROWSER_PICTURE"));
    // The test plays the host's answer here. Choosing then takes the listed folder itself, as
    // there are no subfolders to enter.
    model->setRemoteDirectoryListing(RemoteDirectoryListing{QStringLiteral("/Users/me/claude-on-host"), QStringLiteral("/Users/me"), {}, std::nullopt, false});
    click(sheet->hostBrowser()->chooseButton());
    settle();
    EXPECT_FALSE(sheet->browsing());
    EXPECT_EQ(sheet->folderField()->text(), "/Users/me/claude-on-host");
    click(sheet->saveButton());
    settle();
    EXPECT_FALSE(alive) << "no local check refused it";
    // Exactly two requests, in this order: the listing asked for when the browser opened, with an
    // empty path, and the setup on saving.
    EXPECT_EQ(link->actions, (std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::listDirectory(QString()), RemoteWorkspaceAction::claudeSetup(project.id)}));
    // The action names just the project; the setup itself is staged on the link beside it.
    EXPECT_EQ(link->stagedClaude, (ClaudeProjectSetup{true, QStringLiteral("Work"), QStringLiteral("/Users/me/claude-on-host")}));
}

TEST_F(ClaudeSetupSheetTest, TheSectionNamesTheSetupOfTheSelectedProject)
{
    openProject();
    // Deselecting does not take effect at once, so the test waits for it. The section has to be
    // built with no project selected.
    model->selectProject(std::nullopt);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->selectedProjectID(); }));
    makeTerminals();
    auto *section = show(new ProjectClaudeSetupSection(*model, *terminals), QSize(700, 300));
    EXPECT_FALSE(section->configureButton()->isVisible()) << "nothing without a project";
    EXPECT_FALSE(section->statusLine()->isVisible());

    // The section is already on screen and must follow the selection without being rebuilt.
    select(project.id);
    EXPECT_TRUE(section->configureButton()->isVisible());
    EXPECT_EQ(section->configureButton()->objectName(), "project-claude-setup");
    EXPECT_EQ(section->configureButton()->text(), "Configure…");
    EXPECT_EQ(section->heading()->title(), "Claude · Sample");
    EXPECT_EQ(section->statusLine()->text(), "New conversations use your normal Claude setup.");

    click(section->configureButton());
    ClaudeSetupSheet *sheet = section->sheet();
    ASSERT_NE(sheet, nullptr);
    click(sheet->cancelButton());
    settle();
    EXPECT_EQ(section->statusLine()->text(), "New conversations use your normal Claude setup.");

    click(section->configureButton());
    // Fetched again after the second press, because the earlier pointer belongs to the cancelled
    // sheet.
    sheet = section->sheet();
    ASSERT_NE(sheet, nullptr);
    click(sheet->enabledSwitch());
    sheet->folderField()->setText("/tmp/claude-work");
    click(sheet->saveButton());
    settle();
    // The name was never typed: "Work" is the field's default, saved along with the folder.
    EXPECT_EQ(section->statusLine()->text(), "New conversations use Work.");
}

} // namespace claude_setup_sheet_test
