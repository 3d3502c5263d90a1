// The host folder browser of a window that controls another machine: each folder is asked through the
// window's link, and the answers are listings of real folders, made by the same code the host answers
// with, handed to the window's model as the session does when the host's result arrives.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WindowFixture.h"
#include "OrvanePresentation/Remote/RemoteDirectoryList.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QListView>

namespace host_directory_browser_test {

using namespace window_fixture;

// Plays the host for a browser under test. Requests pile up in the link's actions and nothing
// replies by itself, so a browser stays in its loading state until the test calls answer() with a
// listing. Real folders under a scratch home supply the listings, and the two callbacks record
// what the browser hands over.
class HostDirectoryBrowserTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        home = base() + QStringLiteral("/home");
        QDir().mkpath(home);
        // The model has to exist before the link can be set on it.
        openModel({});
        link = std::make_shared<RemoteWorkspaceLink>();
        link->controlling = true;
        model->setRemoteLink(link);
    }
    void TearDown() override
    {
        // The browser was built on the model and its callbacks write into this fixture, so it goes
        // before the base class takes the window parts down.
        browser.reset();
        WindowTest::TearDown();
    }

    // A browser shown on its own, recording what it hands over.
    HostDirectoryBrowser &open(RemoteDirectoryPurpose purpose)
    {
        // Assigning here destroys the browser of an earlier call, so references returned before
        // must not be used again. The callbacks only record and do not close the browser, which
        // lets one test choose several times.
        browser = std::make_unique<HostDirectoryBrowser>(
            purpose, *model, [this](const QString &path) { chosen << path; }, [this] { ++cancelled; });
        browser->show();
        QApplication::setActiveWindow(browser.get());
        QCoreApplication::processEvents();
        return *browser;
    }
    // Folders and files under the scratch home; names ending in "/" are folders.
    QString make(const QString &folder, const QStringList &names) const
    {
        // An empty folder name means the scratch home itself; "Work" gives home + "/Work".
        const QString path = home + (folder.isEmpty() ? QString() : QLatin1Char('/') + folder);
        QDir().mkpath(path);
        for (const QString &name : names) {
            if (name.endsWith(QLatin1Char('/'))) {
                // The whole chain is made at once, so "Xcode.APP/Contents/Developer/" creates
                // three nested folders and shows up as the single row "Xcode.APP" in the listing.
                QDir().mkpath(path + QLatin1Char('/') + name);
            } else {
                QFile file(path + QLatin1Char('/') + name);
                // Opening for writing is what creates the empty file. EXPECT is used because
                // ASSERT returns without a value and does not compile in a function that returns
                // one.
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        return path;
    }
    // What the host answers for `path` ("" for its home).
    RemoteDirectoryListing listing(const QString &path, qsizetype limit = RemoteDirectoryList::limit) const
    {
        // The scratch home is passed along so that an empty path resolves to it and not to the
        // home of whoever runs the tests. A small limit cuts a listing without the need for
        // thousands of files.
        return RemoteDirectoryList::list(path, limit, QUrl::fromLocalFile(home));
    }
    void answer(const RemoteDirectoryListing &listing)
    {
        // The listing goes in through the model, not straight to the browser, so the path from
        // model to browser is tested too. Events are processed so that the checks after it see the
        // finished state.
        model->setRemoteDirectoryListing(listing);
        QCoreApplication::processEvents();
    }
    static void doubleClick(HostDirectoryBrowser &shown, const QString &name)
    {
        const QModelIndex row = shown.row(name);
        // A failed ASSERT leaves only this helper, and the calling test carries on with its next
        // line.
        ASSERT_TRUE(row.isValid()) << name.toStdString();
        // A row outside the viewport has its rectangle outside too, and a click there would miss
        // it, so the row is scrolled into view before its position is read.
        shown.list()->scrollTo(row);
        const QPoint centre = shown.list()->visualRect(row).center();
        // The single click selects the row first, so after a double click the name is also the
        // selected one. The test of the Return key depends on this.
        QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(shown.list()->viewport(), Qt::LeftButton, {}, centre);
        QCoreApplication::processEvents();
    }
    static void click(HostDirectoryBrowser &shown, const QString &name)
    {
        const QModelIndex row = shown.row(name);
        ASSERT_TRUE(row.isValid()) << name.toStdString();
        shown.list()->scrollTo(row);
        QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {}, shown.list()->visualRect(row).center());
        QCoreApplication::processEvents();
    }
    // Calling back() on an empty vector is undefined. With no request sent this yields
    // syncWorkspace, which no test here expects, so the comparison fails cleanly.
    RemoteWorkspaceAction lastAction() const { return link->actions.empty() ? RemoteWorkspaceAction::syncWorkspace() : link->actions.back(); }

    QString home;
    std::shared_ptr<RemoteWorkspaceLink> link;
    std::unique_ptr<HostDirectoryBrowser> browser;
    // Paths are appended and not cleared within a test, so a later check lists the earlier choices
    // as well.
    QStringList chosen;
    int cancelled = 0;
};

TEST_F(HostDirectoryBrowserTest, BeforeTheFirstAnswerItShowsHomeAndWaitsWithOnlyCancelEnabled)
{
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::addProject);
    // An empty path asks for the host's home. Its real path is known only from the answer, which
    // is why the path line reads "Home" until then.
    EXPECT_EQ(link->actions, std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::listDirectory(QString())});
    EXPECT_EQ(shown.pathLine()->fullText(), "Home");
    EXPECT_TRUE(shown.loading());
    EXPECT_TRUE(shown.progress()->isVisible());
    EXPECT_FALSE(shown.list()->isVisible());
    EXPECT_FALSE(shown.emptyState()->isVisible());
    EXPECT_EQ(shown.notice(), nullptr);
    EXPECT_FALSE(shown.upButton()->isEnabled());
    EXPECT_FALSE(shown.openButton()->isEnabled());
    EXPECT_FALSE(shown.chooseButton()->isEnabled());
    EXPECT_TRUE(shown.cancelButton()->isEnabled());

    EXPECT_EQ(shown.titleLabel()->text(), "Add Project");
    EXPECT_EQ(shown.promptLabel()->text(), "Open a project or workspace on the host computer.");
    EXPECT_EQ(shown.chooseButton()->text(), "Add");
    EXPECT_EQ(shown.size(), QSize(560, 520));
    const std::pair<QWidget *, const char *> ids[] = {
        {&shown, "remote-directory-browser"},        {shown.entriesArea(), "remote-directory-list"},
        {shown.upButton(), "remote-directory-up"},   {shown.openButton(), "remote-directory-open"},
        {shown.cancelButton(), "remote-directory-cancel"}, {shown.chooseButton(), "remote-directory-choose"},
    };
    for (const auto &[widget, id] : ids) EXPECT_EQ(widget->objectName(), id);

    // The home folder's answer: its path, its folders first, and the row identifiers by name.
    make(QString(), {QStringLiteral("b.txt"), QStringLiteral("Work/")});
    answer(listing(QString()));
    EXPECT_FALSE(shown.loading());
    EXPECT_EQ(shown.pathLine()->fullText(), home);
    EXPECT_TRUE(shown.list()->isVisible());
    EXPECT_FALSE(shown.progress()->isVisible());
    ASSERT_EQ(shown.rows()->rowCount(), 2);
    // By letters alone, case aside, "b.txt" would come first; "Work" takes row 0 because it is a
    // folder.
    EXPECT_EQ(shown.rows()->index(0).data(HostDirectoryRows::identifierRole), "remote-directory-row-Work");
    EXPECT_EQ(shown.rows()->index(1).data(HostDirectoryRows::identifierRole), "remote-directory-row-b.txt");
    // Home is not the upper end: its listing names a parent, so the user can go above it.
    EXPECT_TRUE(shown.upButton()->isEnabled());
}

TEST_F(HostDirectoryBrowserTest, ALongPathTakesTwoLinesCutInTheMiddle)
{
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::derivedData);
    // The path has 10 + 30 × 14 + 4 = 434 characters. The browser is 560 pixels wide, so two lines
    // offer at most 1120 pixels, under 2.6 for each character, and the text has to be cut.
    const QString folder = QStringLiteral("/Users/me/") + QStringLiteral("deeply/nested/").repeated(30) + QStringLiteral("Last");
    // The listing is filled in by hand because no such folder exists on disk; the browser shows
    // the path it is given.
    RemoteDirectoryListing far;
    far.path = folder;
    far.parent = QStringLiteral("/Users/me");
    answer(far);
    EXPECT_EQ(shown.pathLine()->fullText(), folder);
    // text() holds the lines as drawn, parted by a newline, while fullText() keeps the uncut path.
    const QStringList lines = shown.pathLine()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    // Widths are measured with the label's own font, so the check does not depend on which font
    // the machine supplies.
    for (const QString &line : lines) EXPECT_LE(shown.pathLine()->fontMetrics().horizontalAdvance(line), shown.pathLine()->contentsRect().width());
    const QString joined = lines.join(QString());
    EXPECT_TRUE(joined.startsWith(QStringLiteral("/Users/me/deeply"))) << joined.toStdString();
    EXPECT_TRUE(joined.endsWith(QStringLiteral("nested/Last"))) << joined.toStdString();
    EXPECT_TRUE(joined.contains(QChar(0x2026)));

    // A path that fits stays whole on one line.
    answer(listing(QString()));
    EXPECT_EQ(shown.pathLine()->text(), home);
}

TEST_F(HostDirectoryBrowserTest, EachPurposeHasItsWordsAndItsChoosableNames)
{
    struct Row {
        RemoteDirectoryPurpose purpose;
        const char *title;
        const char *prompt;
        const char *choose;
        QStringList choosable;
    };
    // The mixed spellings show that the ending is compared without regard to case. "Folder" is
    // choosable by name for no purpose, not even those that take folders: there the choice comes
    // from chosenPath(), not from the name.
    const QStringList names{"App.xcodeproj", "All.XCWorkspace", "Xcode.app", "Xcode-beta.APP", "Folder", "notes.txt"};
    const Row rows[] = {
        {RemoteDirectoryPurpose::addProject, "Add Project", "Open a project or workspace on the host computer.", "Add", {"App.xcodeproj", "All.XCWorkspace"}},
        {RemoteDirectoryPurpose::toolchain, "Choose Xcode", "Open an Xcode application on the host computer.", "Use Xcode", {"Xcode.app", "Xcode-beta.APP"}},
        {RemoteDirectoryPurpose::derivedData, "Choose DerivedData", "Choose the folder Orvane uses for DerivedData on the host computer.", "Use Folder", {}},
        {RemoteDirectoryPurpose::terminalDirectory, "Choose Working Directory", "Choose the folder the host terminal starts in.", "Use Folder", {}},
        {RemoteDirectoryPurpose::claudeFolder, "Choose Claude Folder", "Choose the Claude configuration folder on the host computer.", "Use Folder", {}},
        {RemoteDirectoryPurpose::connectProject, "Connect Project", "Open the checkout for this shared project on the host computer.", "Connect",
         {"App.xcodeproj", "All.XCWorkspace"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(toString(row.purpose).toStdString());
        // The words and the name rule are static, so the purposes can be checked without opening a
        // browser.
        const HostDirectoryBrowser::Texts words = HostDirectoryBrowser::texts(row.purpose);
        EXPECT_EQ(words.title, row.title);
        EXPECT_EQ(words.prompt, row.prompt);
        EXPECT_EQ(words.choose, row.choose);
        QStringList choosable;
        for (const QString &name : names)
            if (HostDirectoryBrowser::isChoosableName(row.purpose, name)) choosable << name;
        // The names are collected in the order of the list above, so the expected ones must be
        // written in that order too.
        EXPECT_EQ(choosable, row.choosable);
    }
}

TEST_F(HostDirectoryBrowserTest, AFolderPurposeHandsOverTheFolderOnShowWhenAFileIsSelected)
{
    const QString work = make(QStringLiteral("Work"), {QStringLiteral("Build/"), QStringLiteral("notes.txt")});
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::derivedData);
    answer(listing(work));
    // Nothing selected: the folder on show.
    EXPECT_EQ(shown.chosenPath(), work);
    click(shown, QStringLiteral("notes.txt"));
    // The file counts as selected, yet it cannot serve as a folder, so choosing falls back to the
    // folder on show.
    EXPECT_EQ(shown.selected(), work + QStringLiteral("/notes.txt"));
    EXPECT_FALSE(shown.openButton()->isEnabled());
    ASSERT_TRUE(shown.chooseButton()->isEnabled());
    shown.chooseButton()->click();
    EXPECT_EQ(chosen, QStringList{work});

    // A selected folder is chosen itself, and Open goes into it.
    click(shown, QStringLiteral("Build"));
    EXPECT_TRUE(shown.openButton()->isEnabled());
    // Handing over one path does not lock the browser: a second choice is passed on as well, after
    // the first.
    shown.chooseButton()->click();
    EXPECT_EQ(chosen, (QStringList{work, work + QStringLiteral("/Build")}));

    // A double click opens a folder and never chooses it; the folder stays on show while the next loads.
    doubleClick(shown, QStringLiteral("Build"));
    EXPECT_EQ(lastAction(), RemoteWorkspaceAction::listDirectory(work + QStringLiteral("/Build")));
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_TRUE(shown.loading());
    // The old path and rows stay until the answer arrives, but Up, Open and Choose are disabled,
    // so the user cannot act on a folder that is about to be replaced.
    EXPECT_EQ(shown.pathLine()->fullText(), work);
    EXPECT_EQ(shown.rows()->rowCount(), 2);
    EXPECT_FALSE(shown.upButton()->isEnabled());
    EXPECT_FALSE(shown.openButton()->isEnabled());
    EXPECT_FALSE(shown.chooseButton()->isEnabled());
    // A double click on a file does nothing.
    const std::size_t sent = link->actions.size();
    doubleClick(shown, QStringLiteral("notes.txt"));
    EXPECT_EQ(link->actions.size(), sent);
    EXPECT_EQ(chosen.size(), 2);

    // The empty folder: its empty state, and it can still be chosen.
    answer(listing(work + QStringLiteral("/Build")));
    EXPECT_TRUE(shown.emptyState()->isVisible());
    EXPECT_EQ(shown.emptyState()->titleLabel()->text(), "This folder is empty");
    EXPECT_EQ(shown.emptyState()->detailLabel()->text(), "Choose it, or open the enclosing folder.");
    EXPECT_EQ(shown.chosenPath(), work + QStringLiteral("/Build"));
}

TEST_F(HostDirectoryBrowserTest, InTheWindowDoubleClickingAProjectPackageAddsItAtOnce)
{
    // The project is a folder on disk, as packages are. Its name alone makes it something to
    // choose and not something to open.
    const QString projects = make(QStringLiteral("Projects"), {QStringLiteral("App.xcodeproj/"), QStringLiteral("Sources/")});
    ContentView &view = showWindow();
    // Here the window makes the browser itself from the prompt set on the model. The fixture's own
    // browser and callbacks play no part, so the outcome is read from the link's actions.
    model->setRemoteDirectoryPrompt(RemoteDirectoryPurpose::addProject);
    QCoreApplication::processEvents();
    ASSERT_NE(view.hostFolderSheet(), nullptr);
    HostDirectoryBrowser &shown = *view.hostFolderSheet();
    answer(listing(projects));

    // Selected, the package enables the choose button, which reads "Add", and not Open.
    click(shown, QStringLiteral("App.xcodeproj"));
    EXPECT_EQ(shown.chooseButton()->text(), "Add");
    EXPECT_TRUE(shown.chooseButton()->isEnabled());
    EXPECT_FALSE(shown.openButton()->isEnabled());
    // A plain folder is opened, not chosen.
    click(shown, QStringLiteral("Sources"));
    EXPECT_TRUE(shown.openButton()->isEnabled());
    EXPECT_FALSE(shown.chooseButton()->isEnabled());

    doubleClick(shown, QStringLiteral("App.xcodeproj"));
    // One double click runs the whole way: the path is sent as addProject, the prompt is cleared
    // and the sheet goes.
    EXPECT_EQ(lastAction(), RemoteWorkspaceAction::addProject(projects + QStringLiteral("/App.xcodeproj")));
    EXPECT_FALSE(model->remoteDirectoryPrompt());
    // The sheet may leave later than the prompt, so its end is waited for; the reference to it
    // must not be used after this.
    EXPECT_TRUE(spinUntil([&] { return view.hostFolderSheet() == nullptr; }));
}

TEST_F(HostDirectoryBrowserTest, TheToolchainTakesAnAppInAnyCaseAndADeveloperFolderOnShow)
{
    const QString applications = make(QStringLiteral("Applications"), {QStringLiteral("Xcode.APP/Contents/Developer/"), QStringLiteral("Tools/")});
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::toolchain);
    answer(listing(applications));
    // For a toolchain the folder on show is not a choice by default, unlike for the purposes that
    // take a folder.
    EXPECT_EQ(shown.chosenPath(), std::nullopt) << "a plain folder on show is no Xcode";
    click(shown, QStringLiteral("Xcode.APP"));
    EXPECT_TRUE(shown.chooseButton()->isEnabled());
    EXPECT_FALSE(shown.openButton()->isEnabled());
    EXPECT_EQ(shown.chooseButton()->text(), "Use Xcode");
    click(shown, QStringLiteral("Tools"));
    EXPECT_FALSE(shown.chooseButton()->isEnabled());

    const QString developer = applications + QStringLiteral("/Xcode.APP/Contents/Developer");
    // The browser did not ask for this folder. A listing that reaches the model while the browser
    // is open is shown all the same, which lets the test jump straight here.
    answer(listing(developer));
    // Nothing is selected, so the enabled button can only refer to the folder on show, which
    // counts because it is the Developer folder inside an application.
    EXPECT_EQ(shown.selected(), std::nullopt);
    ASSERT_TRUE(shown.chooseButton()->isEnabled());
    shown.chooseButton()->click();
    EXPECT_EQ(chosen, QStringList{developer});
}

TEST_F(HostDirectoryBrowserTest, TheTopOfTheFileSystemHasNoEnclosingFolder)
{
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::terminalDirectory);
    // This lists the real root of the machine running the test, so only its path and missing
    // parent are checked, not its entries.
    answer(listing(QStringLiteral("/")));
    EXPECT_EQ(shown.path(), "/");
    EXPECT_EQ(shown.parentPath(), std::nullopt);
    EXPECT_FALSE(shown.upButton()->isEnabled());

    const QString work = make(QStringLiteral("Work"), {});
    answer(listing(work));
    ASSERT_TRUE(shown.upButton()->isEnabled());
    shown.upButton()->click();
    // Going up asks for the parent named in the listing, here the full path of the home and not
    // the empty path of the first request.
    EXPECT_EQ(lastAction(), RemoteWorkspaceAction::listDirectory(home));
}

TEST_F(HostDirectoryBrowserTest, ALongFolderShowsTheNeutralNoticeAndAnIssueOnlyTheFault)
{
    const QString many = make(QStringLiteral("Many"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::claudeFolder);
    // Three files with a limit of two: the listing keeps two rows and is marked as truncated.
    RemoteDirectoryListing cut = listing(many, 2);
    ASSERT_TRUE(cut.truncated);
    answer(cut);
    ASSERT_NE(shown.notice(), nullptr);
    EXPECT_EQ(shown.notice()->text(), "This folder has more items than the list can show.");
    // Neither a fault nor a success: the notice only informs, so it has no button to act on or
    // dismiss.
    EXPECT_FALSE(shown.notice()->fault());
    EXPECT_FALSE(shown.notice()->success());
    EXPECT_EQ(shown.notice()->actionButton(), nullptr);
    EXPECT_EQ(shown.notice()->dismissButton(), nullptr);
    EXPECT_EQ(shown.rows()->rowCount(), 2);

    // A folder that cannot be read: the fault notice alone, even for a cut listing, over the empty state.
    RemoteDirectoryListing refused = listing(home + QStringLiteral("/missing"));
    ASSERT_TRUE(refused.issue.has_value());
    // The mark is set by hand to give both notices a cause at once; the issue has to win.
    refused.truncated = true;
    answer(refused);
    ASSERT_NE(shown.notice(), nullptr);
    EXPECT_EQ(shown.notice()->text(), *refused.issue);
    EXPECT_TRUE(shown.notice()->fault());
    // findChildren also counts hidden widgets, so the neutral notice from the answer before must
    // be gone and not merely out of sight.
    EXPECT_EQ(shown.findChildren<OvNotice *>().size(), 1);
    EXPECT_TRUE(shown.emptyState()->isVisible());
    // The enclosing folder stays usable when the listing names one, and the folder can still be chosen.
    EXPECT_EQ(shown.upButton()->isEnabled(), refused.parent.has_value());
    EXPECT_EQ(shown.chosenPath(), refused.path);

    // The next answer without a problem shows no notice.
    answer(listing(many));
    EXPECT_EQ(shown.notice(), nullptr);
}

TEST_F(HostDirectoryBrowserTest, AListingHeldBeforeOpeningIsNotShown)
{
    const QString old = make(QStringLiteral("Old"), {QStringLiteral("kept.txt")});
    // No browser is open yet, so the model alone holds this listing when the browser is made.
    answer(listing(old));
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::derivedData);
    // Taking over the held listing would show a folder that this browser did not ask for, perhaps
    // from an earlier purpose. Only an answer that arrives after opening counts.
    EXPECT_TRUE(shown.loading());
    EXPECT_EQ(shown.pathLine()->fullText(), "Home");
    EXPECT_EQ(shown.rows()->rowCount(), 0);
    EXPECT_FALSE(shown.chooseButton()->isEnabled());

    answer(listing(QString()));
    EXPECT_EQ(shown.path(), home);
}

TEST_F(HostDirectoryBrowserTest, EveryAnswerClearsTheSelectionEvenForTheSameFolder)
{
    const QString work = make(QStringLiteral("Work"), {QStringLiteral("A/"), QStringLiteral("B/")});
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::derivedData);
    answer(listing(work));
    click(shown, QStringLiteral("B"));
    ASSERT_EQ(shown.selected(), work + QStringLiteral("/B"));
    // The path and entries are the same as before, yet the selection is not carried over by name.
    answer(listing(work));
    EXPECT_EQ(shown.selected(), std::nullopt);
    // The view keeps a selection of its own, so it is checked as well; otherwise a row could stay
    // highlighted while the browser holds nothing.
    EXPECT_TRUE(shown.list()->selectionModel()->selectedIndexes().isEmpty());
    // With the selection gone, the choice is the folder on show again and no longer "B".
    EXPECT_EQ(shown.chosenPath(), work);
}

TEST_F(HostDirectoryBrowserTest, ReturnChoosesOnlyWhileEnabledAndEscapeCancels)
{
    const QString work = make(QStringLiteral("Work"), {QStringLiteral("A/"), QStringLiteral("B/")});
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::derivedData);
    answer(listing(work));
    // While the next folder loads the choose button is disabled, though a folder is selected.
    doubleClick(shown, QStringLiteral("A"));
    ASSERT_TRUE(shown.loading());
    ASSERT_EQ(shown.chosenPath(), work + QStringLiteral("/A"));
    ASSERT_FALSE(shown.chooseButton()->isEnabled());
    // The key goes to the list and not to a button. chosenPath() already has a value here, so
    // Return has to follow the button's state and not the mere presence of a path.
    QTest::keyClick(shown.list(), Qt::Key_Return);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(cancelled, 0);

    answer(listing(work + QStringLiteral("/A")));
    ASSERT_TRUE(shown.chooseButton()->isEnabled());
    QTest::keyClick(shown.list(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{work + QStringLiteral("/A")});
    // The recording callback left the browser open, so Escape still reaches it after the choice.
    QTest::keyClick(shown.list(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 0) << "a browser that handed a path over is not cancelled afterwards";

    // From here on the first browser is destroyed and "shown" must not be used.
    HostDirectoryBrowser &again = open(RemoteDirectoryPurpose::addProject);
    QTest::keyClick(again.list(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    // Cancelling hands over no path, so the one choice made before is still the only one.
    EXPECT_EQ(chosen.size(), 1);
}

// A look at the browser for a person to check; not an assertion.
TEST_F(HostDirectoryBrowserTest, DISABLED_Picture)
{
    // The deep path makes the cut path line part of the picture. The DISABLED_ prefix keeps
    // GoogleTest from running this unless disabled tests are asked for.
    const QString projects = make(QStringLiteral("Work/") + QStringLiteral("nested/").repeated(12) + QStringLiteral("Projects"),
                                  {QStringLiteral("App.xcodeproj/"), QStringLiteral("Sources/"), QStringLiteral("README.md")});
    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::addProject);
    RemoteDirectoryListing cut = listing(projects, 3);
    // A limit of three keeps all three entries, and the mark set by hand brings up the notice
    // beside them.
    cut.truncated = true;
    answer(cut);
    click(shown, QStringLiteral("App.xcodeproj"));
    // BROWSER_PICTURE names the file to write; without it the picture goes to /tmp/browser.png.
    shown.grab().save(qEnvironmentVariable("BROWSER_PICTURE", QStringLiteral("/tmp/browser.png")));
}

TEST_F(HostDirectoryBrowserTest, TwoThousandLongNamesArriveInOneReset)
{
    const QString crowded = make(QStringLiteral("Crowded"), {});
    for (int i = 0; i < int(RemoteDirectoryList::limit); ++i) {
        // For i = 7 this gives "0007-", five characters, and 250 letters fill it up to 255, the
        // longest name that common file systems take. The padded number keeps the names distinct.
        QString name = QStringLiteral("%1-").arg(i, 4, 10, QLatin1Char('0'));
        name += QString(255 - name.size(), QLatin1Char('n'));
        QFile file(crowded + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << i;
    }
    const RemoteDirectoryListing full = listing(crowded);
    // Checked before the browser is opened, so a scratch folder that lacks files fails here and
    // not as a puzzling row count.
    ASSERT_EQ(full.entries.size(), RemoteDirectoryList::limit);
    ASSERT_EQ(full.entries.first().name.size(), 255);

    HostDirectoryBrowser &shown = open(RemoteDirectoryPurpose::derivedData);
    // The spies are attached after opening, so they count only the signals caused by the answer.
    QSignalSpy resets(shown.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(shown.rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(shown.rows(), &QAbstractItemModel::dataChanged);
    answer(full);
    // One reset and no inserts or changes means the view is told once for the whole listing.
    // Adding the rows singly would notify it up to once for each entry.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(shown.rows()->rowCount(), RemoteDirectoryList::limit);
    // The view measures one row for all.
    EXPECT_TRUE(shown.list()->uniformItemSizes());
    EXPECT_TRUE(shown.list()->isVisible());
    const QString last = full.entries.last().name;
    EXPECT_EQ(shown.rows()->index(int(full.entries.size()) - 1).data(HostDirectoryRows::identifierRole), QStringLiteral("remote-directory-row-") + last);
    // The last row starts far below the visible part, so this also shows that scrolling and
    // selecting work at the end of a full list.
    click(shown, last);
    EXPECT_EQ(shown.selected(), full.entries.last().path);
}

} // namespace host_directory_browser_test
