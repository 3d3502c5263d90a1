// The command sheet of a new custom terminal and of an existing tab, over scripted terminals.
#include "Orvane/Terminals/TerminalUiFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/Terminals/TerminalCommandSheet.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

namespace terminal_command_sheet_test {

using namespace terminal_ui;

// Both helpers are static, so no sheet or window is needed here. Line ends separate the arguments
// and empty pieces are dropped, so "\r\n\n" gives an empty list. Spaces belong to an argument:
// "hello world" stays one and " spaced " keeps both its spaces.
TEST(TerminalCommandSheetValues, ArgumentsSplitAtEveryLineEnd)
{
    // The editor gives line feeds; a pasted list may bring CR LF or CR alone.
    const std::vector<std::pair<QString, QStringList>> rows = {
        {"-v\n\nhello world", {"-v", "hello world"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"\r\n\n", {}},
        {" spaced ", {" spaced "}},
    };
    for (const auto &[text, arguments] : rows) EXPECT_EQ(TerminalCommandSheet::splitArguments(text), arguments) << text.toStdString();
    EXPECT_EQ(TerminalCommandSheet::limitedName(QString(100, QLatin1Char('n'))), QString(80, QLatin1Char('n')));
    // A character of several code points counts once.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    // The flag is two code points and four UTF-16 units. 81 flags are 324 units and 80 flags, 320
    // units, must remain, so a limit taken from QString::size() would cut far too early and could
    // split a flag in half.
    EXPECT_EQ(TerminalCommandSheet::limitedName(flag.repeated(81)), flag.repeated(80));
}

class TerminalCommandSheetTest : public TerminalUiTest {
protected:
    // With a tab the sheet edits that tab's command and gets no navigation; without one it makes a
    // new terminal and gets the fixture's navigation, through which the new tab is shown. Both
    // arguments may be empty, which gives a sheet with no project to start in.
    TerminalCommandSheet *openSheet(std::optional<CatalogEntry> forProject, std::optional<ProjectTerminal> tab)
    {
        // Assigning a new page destroys the one before, and with it a sheet that is still its
        // child. A pointer from an earlier call must not be used after this line.
        page = std::make_unique<QWidget>();
        page->resize(800, 600);
        page->show();
        QApplication::setActiveWindow(page.get());
        WorkspaceNavigation *shows = tab ? nullptr : &navigation;
        auto *sheet = new TerminalCommandSheet(std::move(forProject), std::move(tab), *model, shows, *terminals, page.get());
        // Closing now deletes the sheet, so a QPointer to it turns null and tells the tests that
        // it closed. Qt defers that deletion to the event loop, which is why the tests call
        // settle() between closing and looking at the pointer.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        QCoreApplication::processEvents();
        return sheet;
    }
    // Replaces a field's text through key events, as a user would, so the field's handling of
    // edits runs too. The selection and Backspace come first because the name field opens with
    // "Custom" in it.
    static void type(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
};

TEST_F(TerminalCommandSheetTest, WhatIsTypedBecomesTheNewTerminalOrStaysWithItsError)
{
    openProject();
    // One attempt at the form and what must be stored from it. A row without storedExecutable ends
    // in the refused branch below, where storedArguments and storedName are not read.
    struct Row {
        const char *name;
        QString terminalName;
        QString executable;
        QString arguments; // set as the editor's text
        std::optional<QString> storedExecutable; // none: refused
        QStringList storedArguments;
        QString storedName;
    };
    const QString hundred = QString(100, QLatin1Char('n'));
    // A leading "~/" becomes the home folder of the user running the test, but "bin/tool" and
    // "./tool" are refused and not joined to the project folder. A NUL makes an otherwise absolute
    // path fail as well. Names are cut to 80 characters, while the spaces around " Tool " are
    // kept.
    const std::vector<Row> rows = {
        {"a path under home", "Tool", "~/bin/tool", "", QDir::homePath() + "/bin/tool", {}, "Tool"},
        {"a relative path", "Tool", "bin/tool", "", std::nullopt, {}, {}},
        {"a path from here", "Tool", "./tool", "", std::nullopt, {}, {}},
        {"a NUL", "Tool", QStringLiteral("/bin/to") + QChar(0) + QStringLiteral("ol"), "", std::nullopt, {}, {}},
        {"a long name", hundred, "/usr/bin/env", "", "/usr/bin/env", {}, QString(80, QLatin1Char('n'))},
        {"spaces around the name", " Tool ", "/usr/bin/env", "", "/usr/bin/env", {}, " Tool "},
        {"a flag, an empty line and two words", "Tool", "/usr/bin/env", "-v\n\nhello world", "/usr/bin/env", {"-v", "hello world"}, "Tool"},
        {"CR LF", "Tool", "/usr/bin/env", "a\r\nb", "/usr/bin/env", {"a", "b"}, "Tool"},
        {"CR alone", "Tool", "/usr/bin/env", "a\rb\r", "/usr/bin/env", {"a", "b"}, "Tool"},
    };
    makeTerminals();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The terminals live on from row to row, so each row compares with the count before it: a
        // refused row leaves the count alone and an accepted one adds exactly one.
        const qsizetype before = terminals->allTabs().size();
        TerminalCommandSheet *sheet = openSheet(project, std::nullopt);
        QPointer<TerminalCommandSheet> alive = sheet;
        EXPECT_EQ(sheet->titleLabel()->text(), "New Terminal");
        EXPECT_EQ(sheet->nameField()->text(), "Custom");
        EXPECT_EQ(sheet->confirmButton()->text(), "Start");
        EXPECT_EQ(sheet->directoryLabel()->text(), projectFolder() + QLatin1Char('/'));
        EXPECT_EQ(sheet->width(), 560);
        type(sheet->nameField(), row.terminalName);
        sheet->executableField()->setText(row.executable);
        sheet->argumentsField()->setPlainText(row.arguments);
        // Return in the name field has to do what the confirm button does; the button itself is
        // not clicked in this test.
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        settle();
        if (!row.storedExecutable) {
            // This has to be an assertion that ends the test, as the lines after it use the sheet,
            // which would be gone if the row had been accepted.
            ASSERT_TRUE(alive);
            EXPECT_TRUE(sheet->isVisible()) << "the sheet stays";
            EXPECT_EQ(sheet->error(), "Choose an absolute executable path.");
            EXPECT_TRUE(sheet->errorNotice()->fault());
            EXPECT_EQ(sheet->executableField()->text(), row.executable) << "every field kept";
            EXPECT_EQ(terminals->allTabs().size(), before);
            sheet->close();
            settle();
            continue;
        }
        // From here the sheet pointer dangles; the checks below read only the models and the host.
        EXPECT_FALSE(alive) << "the sheet closed";
        ASSERT_EQ(terminals->allTabs().size(), before + 1);
        const ProjectTerminal &opened = terminals->allTabs().back();
        EXPECT_EQ(opened.profile.executable, *row.storedExecutable);
        EXPECT_EQ(opened.profile.arguments, row.storedArguments);
        EXPECT_EQ(opened.profile.name, row.storedName);
        EXPECT_TRUE(opened.profile.id.startsWith("custom-"));
        // "custom-" has seven characters, so mid(7) is the UUID. Parsing it and writing it again
        // without braces gives lower case, which is then raised; equality shows that the id holds
        // a well-formed UUID in capitals, without braces.
        EXPECT_EQ(QUuid::fromString(opened.profile.id.mid(7)).toString(QUuid::WithoutBraces).toUpper(), opened.profile.id.mid(7));
        EXPECT_EQ(opened.directory, QUrl::fromLocalFile(projectFolder() + QLatin1Char('/')));
        EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(opened.id)) << "the new tab is shown";
        EXPECT_EQ(host->launches.back().profile.executable, *row.storedExecutable) << "and started";
    }
}

TEST_F(TerminalCommandSheetTest, StartIsDisabledUntilTheCommandIsComplete)
{
    openProject();
    makeTerminals();
    TerminalCommandSheet *sheet = openSheet(project, std::nullopt);
    EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << "no executable";
    sheet->executableField()->setText("/usr/bin/env");
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    // A name of nothing but spaces or tabs counts as empty, although spaces around other text are
    // kept. The executable stays filled in, so the name alone disables the button.
    for (const QString &blank : {QStringLiteral("   "), QStringLiteral("\t"), QString()}) {
        sheet->nameField()->setText(blank);
        EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    }
    // Return must respect the disabled button: the sheet stays open and no tab appears. Escape
    // then closes it before the next openSheet() replaces the page.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(terminals->allTabs().isEmpty());
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();

    // Without a project.
    sheet = openSheet(std::nullopt, std::nullopt);
    EXPECT_EQ(sheet->directoryLabel()->text(), "Select a project");
    // A name and an executable are both present now, so what still keeps Start disabled is the
    // missing project.
    sheet->executableField()->setText("/usr/bin/env");
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
}

TEST_F(TerminalCommandSheetTest, EditingKeepsTheIdAndAFolderAndALiveTabKeepsItsCommand)
{
    openProject();
    const TerminalProfile tool{QStringLiteral("custom-ABC"), QStringLiteral("Tool"), QStringLiteral("/usr/bin/env"),
                               {QStringLiteral("-v"), QStringLiteral("hello world")}};
    // The exited tab is added before makeTerminals(), so the terminals start out knowing it, and
    // the single tab expected after the save shows that it was changed in place and not copied.
    const ProjectTerminal tab = addTab(tool, TerminalTabState::exited(0));
    makeTerminals();
    TerminalCommandSheet *sheet = openSheet(project, tab);
    EXPECT_EQ(sheet->titleLabel()->text(), "Edit Terminal Command");
    EXPECT_EQ(sheet->confirmButton()->text(), "Save");
    EXPECT_EQ(sheet->nameField()->text(), "Tool");
    EXPECT_EQ(sheet->executableField()->text(), "/usr/bin/env");
    // The arguments come back one to a line, the form that splitArguments() reads, so "hello
    // world" is still a single argument after a save.
    EXPECT_EQ(sheet->argumentsField()->toPlainText(), "-v\nhello world");
    EXPECT_EQ(sheet->directoryLabel()->text(), projectFolder() + QLatin1Char('/'));
    sheet->executableField()->setText("/bin/echo");
    sheet->argumentsField()->setPlainText("hi");
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton, {}, sheet->confirmButton()->rect().center());
    settle();
    ASSERT_EQ(terminals->allTabs().size(), 1);
    // Comparing the whole profile shows that the id survived along with the untouched name, while
    // the executable and arguments took the new values.
    EXPECT_EQ(terminals->allTabs().front().profile,
              (TerminalProfile{QStringLiteral("custom-ABC"), QStringLiteral("Tool"), QStringLiteral("/bin/echo"), {QStringLiteral("hi")}}));
    EXPECT_EQ(host->count("create"), 0) << "saving does not start";

    // The tab starts while the sheet is open: Save closes the sheet and changes nothing.
    sheet = openSheet(project, terminals->allTabs().front());
    QPointer<TerminalCommandSheet> alive = sheet;
    // The sheet was handed the tab as it was before this start. Save therefore has to look at the
    // tab's present state: it closes the sheet but leaves "/bin/echo" in place, as a running tab
    // keeps the command it was started with.
    terminals->start(terminals->allTabs().front(), project, false);
    settle();
    sheet->executableField()->setText("/bin/false");
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton, {}, sheet->confirmButton()->rect().center());
    settle();
    EXPECT_FALSE(alive);
    EXPECT_EQ(terminals->allTabs().front().profile.executable, "/bin/echo");
}

TEST_F(TerminalCommandSheetTest, AControllingWindowTakesTheHostsPathsAsTyped)
{
    openProject();
    makeTerminals();
    const std::shared_ptr<RemoteWorkspaceLink> link = controlHost();
    // The window's models share the link: the host folder browser asks through the app model's.
    model->setRemoteLink(link);
    TerminalCommandSheet *sheet = openSheet(project, std::nullopt);
    EXPECT_FALSE(sheet->chooseExecutableButton()->isEnabled()) << "this machine's files are not the host's";
    // The same text is accepted on a local window, where "~" becomes this machine's home. Here the
    // path is for the host, so it is refused at once, and the empty action list shows that nothing
    // was sent.
    sheet->executableField()->setText("~/bin/tool");
    QPointer<TerminalCommandSheet> alive = sheet;
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton, {}, sheet->confirmButton()->rect().center());
    ASSERT_TRUE(alive) << "the sheet stays";
    EXPECT_EQ(sheet->error(), "Choose an absolute executable path.") << "no home of this machine stands in";
    EXPECT_TRUE(link->actions.empty());

    // The folder is chosen on the host, inside the sheet.
    QTest::mouseClick(sheet->chooseFolderButton(), Qt::LeftButton, {}, sheet->chooseFolderButton()->rect().center());
    ASSERT_TRUE(sheet->browsing());
    ASSERT_NE(sheet->hostBrowser(), nullptr);
    EXPECT_TRUE(sheet->hostBrowser()->isVisible());
    EXPECT_EQ(sheet->hostBrowser()->purpose(), RemoteDirectoryPurpose::terminalDirectory);
    // Plays the host's answer to the listing that opening the browser asked for. The chosen folder
    // appears in the label with a slash at its end, but is staged for the host further down
    // without one.
    model->setRemoteDirectoryListing(RemoteDirectoryListing{QStringLiteral("/Users/me/Work"), QStringLiteral("/Users/me"), {}, std::nullopt, false});
    QTest::mouseClick(sheet->hostBrowser()->chooseButton(), Qt::LeftButton, {}, sheet->hostBrowser()->chooseButton()->rect().center());
    settle();
    EXPECT_FALSE(sheet->browsing());
    EXPECT_EQ(sheet->directoryLabel()->text(), "/Users/me/Work/");
    EXPECT_EQ(sheet->executableField()->text(), "~/bin/tool") << "the form came back as it was";

    sheet->executableField()->setText("/opt/tool");
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton, {}, sheet->confirmButton()->rect().center());
    settle();
    // Two actions in order: the listing, asked for with an empty path, and the new terminal. The
    // second carries only the project's id; the executable and folder travel beside it in
    // stagedTerminal, which is checked before it is dereferenced.
    ASSERT_EQ(link->actions.size(), 2u);
    EXPECT_EQ(link->actions.front(), RemoteWorkspaceAction::listDirectory(QString()));
    EXPECT_EQ(link->actions.back(), RemoteWorkspaceAction::addTerminal(project.id));
    ASSERT_TRUE(link->stagedTerminal && link->stagedTerminal->profile);
    EXPECT_EQ(link->stagedTerminal->profile->executable, "/opt/tool");
    EXPECT_EQ(link->stagedTerminal->directory, "/Users/me/Work");
}

} // namespace terminal_command_sheet_test
