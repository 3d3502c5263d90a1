/*
 * Exercises the notes and tasks pane from its pure text functions up to a real window driven by
 * synthetic keys, clicks and drags. The first tests call static functions on hand-made notes. The
 * later ones use a fixture that opens a model, opens a content store over a folder on disk, builds
 * a pane on both and spins the event loop until loading has settled. Input goes in through the
 * widgets and is checked in the store, and often in the saved vault too. Where a test opens the
 * same vault twice, the first store is shut down before the second is opened. Some tests run only
 * under conditions set from outside, namely a child process where drags run or a folder named for
 * pictures.
 */
#include "Orvane/Notes/ContentRecoverySheet.h"
#include "Orvane/Notes/NoteFormatMenu.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/ProjectContentPane.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Notes/ProjectMarkdownPreview.h"
#include "Orvane/Notes/ProjectNoteEditor.h"
#include "Orvane/Notes/ProjectNotesEditor.h"
#include "Orvane/Notes/NoteDragSupport.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "OrvaneHarnessCore/Content/ContentVaultError.h"

#include "../Window/WindowFixture.h"

#include <QtCore/QMimeData>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollBar>
#include <QtGui/QScreen>

#include <sys/stat.h>

using namespace orvane;

namespace {

using Block = ProjectMarkdownPreview::Block;

// Keeps the menu's own order and leaves out separators, so a test can compare the whole list at
// once. Visibility is not looked at: an action hidden with setVisible(false) would still be
// listed.
QStringList paneMenuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

// Matches the full text exactly, including the single-character ellipsis in names such as "Export
// Markdown…". It returns null when nothing matches, so a caller that triggers the result at once
// relies on the action being there.
QAction *paneMenuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Returns the permission bits alone, so a private file compares equal to 0600 whatever its type
// bits are. The struct starts zeroed: if stat fails, the failure is recorded and the result is 0,
// which also fails the caller's comparison.
unsigned fileMode(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_mode & 0777;
}

// Sends the signal a menu gives before it opens, so whatever is connected to it brings the actions
// up to date without a pop-up taking the mouse and keyboard. Tests call this before they read or
// trigger an action.
void showPaneMenu(QMenu *menu)
{
    Q_EMIT menu->aboutToShow();
}

// Sets the modification date from a plain number, so tests of order depend on the values given and
// not on when the notes were made.
ProjectNote paneNote(const QString &title, const QString &body, double modified, bool pinned = false)
{
    ProjectNote made = ProjectNote::make(title, body);
    made.modified = ContentDate{modified};
    made.pinned = pinned;
    return made;
}

} // namespace

TEST(ProjectMarkdownPreviewTest, ReadsBlocksLineByLine)
{
    // The expected blocks are written as position, text, heading level and whether the block is
    // code. Level 0 is ordinary text.
    struct Case {
        const char *text;
        QList<Block> blocks;
    };
    // The cases fix the edges of the reader. A heading needs a space after its marks and at most
    // six of them, so "#word" and seven marks stay text. An empty fence gives no block, and a
    // fence left open runs to the end of the text. In "a\r\nb" the carriage return and the line
    // feed each end a line, which is why an empty block stands between "a" and "b".
    const QList<Case> cases = {
        {"#word", {{0, "#word", 0, false}}},
        {"####### x", {{0, "####### x", 0, false}}},
        {"## Plan", {{0, "Plan", 2, false}}},
        {"```swift\na\nb\n```", {{0, "a\nb", 0, true}}},
        {"```\n```", {}},
        {"x\n```\nopen", {{0, "x", 0, false}, {1, "open", 0, true}}},
        {"a\n\nb", {{0, "a", 0, false}, {1, "", 0, false}, {2, "b", 0, false}}},
        {"a\r\nb", {{0, "a", 0, false}, {1, "", 0, false}, {2, "b", 0, false}}},
        {"- item", {{0, "- item", 0, false}}},
    };
    for (const Case &row : cases) EXPECT_EQ(ProjectMarkdownPreview::blocks(QString::fromUtf8(row.text)), row.blocks) << row.text;
}

TEST(ProjectMarkdownPreviewTest, RendersInlineMarkdownButNoHtmlResourceOrUnsafeLink)
{
    // The expected size is held against the font's pixel size, although the field is named for
    // points. Bold here means a weight of at least DemiBold, so a heading may use either weight.
    struct Case {
        const char *line;
        const char *shown;
        int pointSize;
        bool bold;
    };
    // Two rules are held here: markup that the preview does not support is shown letter for
    // letter, and a heading loses its marks. "# Title" becomes "Title" at 17 and bold, while "##
    // Plan" keeps the body size of 13 and differs by weight alone.
    const QList<Case> cases = {
        {"#word", "#word", 13, false},
        {"####### x", "####### x", 13, false},
        {"## Plan", "Plan", 13, true},
        {"# Title", "Title", 17, true},
        {"- item", "- item", 13, false},
        {"1. first", "1. first", 13, false},
        {"> quoted", "> quoted", 13, false},
        {"![x](file:///etc/passwd)", "![x](file:///etc/passwd)", 13, false},
        {"[a](javascript:x)", "[a](javascript:x)", 13, false},
        {"<b>raw</b>", "<b>raw</b>", 13, false},
    };
    for (const Case &row : cases) {
        QTextDocument document;
        ProjectMarkdownPreview::render(document, ProjectMarkdownPreview::blocks(QString::fromUtf8(row.line)), false, false);
        // This has to stop the test rather than just record a failure, because the lines below
        // read the first fragment of the first block.
        ASSERT_EQ(document.blockCount(), 1) << row.line;
        const QTextBlock block = document.firstBlock();
        EXPECT_EQ(block.text(), QString::fromUtf8(row.shown)) << row.line;
        // Size and weight are read from the first fragment alone. The loop further down goes
        // through the remaining fragments as well, since an image or a link could sit anywhere in
        // the line.
        const QTextCharFormat format = block.begin().fragment().charFormat();
        EXPECT_EQ(format.font().pixelSize(), row.pointSize) << row.line;
        EXPECT_EQ(format.font().weight() >= QFont::DemiBold, row.bold) << row.line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat()) << row.line;
            EXPECT_FALSE(it.fragment().charFormat().isAnchor()) << row.line;
        }
    }

    // One text with a paragraph, a blank line and a fenced block shows how the kinds sit together:
    // the three become exactly three text blocks, the two code lines included.
    QTextDocument document;
    ProjectMarkdownPreview::render(document, ProjectMarkdownPreview::blocks(QStringLiteral("a **b** c\n\n```\nx\ny\n```")), false, false);
    ASSERT_EQ(document.blockCount(), 3);
    QTextBlock first = document.firstBlock();
    EXPECT_EQ(first.text(), "a b c");
    // Starts false so that the test also fails when no fragment reads exactly "b". A fragment is a
    // run of one format, so "b" stands alone only if its format differs from that of the text on
    // both sides.
    bool boldB = false;
    for (auto it = first.begin(); !it.atEnd(); ++it)
        if (it.fragment().text() == "b") boldB = it.fragment().charFormat().fontWeight() >= QFont::Bold;
    EXPECT_TRUE(boldB);
    const QTextBlock gap = first.next();
    EXPECT_TRUE(gap.text().isEmpty());
    // The blank line is a real block with a fixed height of 8, so the space between paragraphs
    // does not follow the font size.
    EXPECT_EQ(gap.blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
    EXPECT_EQ(gap.blockFormat().lineHeight(), 8);
    const QTextBlock code = gap.next();
    // Code lines are joined by Unicode line separators inside a single block. Ordinary newlines
    // would have made two blocks, and the count of three above would not hold.
    EXPECT_EQ(code.text(), QStringLiteral("x") + QChar::LineSeparator + QStringLiteral("y"));
    EXPECT_TRUE(code.begin().fragment().charFormat().fontFixedPitch());
}

TEST(ProjectNotesEditorTest, SortsPinnedFirstThenNewestKeepingStoredOrder)
{
    const ProjectNote pinnedNow = paneNote("pinned-now", "", 200, true);
    const ProjectNote pinnedYesterday = paneNote("pinned-yesterday", "", 100, true);
    const ProjectNote unpinnedNow = paneNote("unpinned-now", "", 300);
    // Both notes carry the date 50, so nothing but their place in the input can decide between
    // them. The sort must be stable to keep "same-a" ahead of "same-b".
    const ProjectNote sameA = paneNote("same-a", "", 50);
    const ProjectNote sameB = paneNote("same-b", "", 50);
    QStringList titles;
    // The input is mixed on purpose. "unpinned-now" has the newest date, 300, yet comes after both
    // pinned notes at 200 and 100, which shows that the pin is compared before the date.
    for (const ProjectNote &sorted : ProjectNotesEditor::sortNotes({sameA, unpinnedNow, pinnedYesterday, sameB, pinnedNow}))
        titles << sorted.title;
    EXPECT_EQ(titles, QStringList({"pinned-now", "pinned-yesterday", "unpinned-now", "same-a", "same-b"}));
}

TEST(ProjectNotesEditorTest, SearchesTitleAndBodyAndFallsBackToTheFirstVisibleNote)
{
    ProjectContent project = ProjectContent::make(QUuid::createUuid(), "P", "/p");
    const ProjectNote planned = paneNote("Ideas", "Keep Plan B ready", 10);
    // Its title matches the query "plan" used below, so the first case also proves that deleted
    // notes are left out before a match counts.
    ProjectNote deleted = paneNote("Plan deleted", "", 20);
    deleted.deleted = ContentDate{30};
    const ProjectNote other = paneNote("Other", "", 5);
    project.notes = {planned, deleted, other};
    struct Case {
        QString query;
        bool trash;
        QStringList titles;
    };
    // The query "plan" finds "Ideas" through "Plan B" in its body, which shows that case is
    // ignored and that the body is searched. An empty query lets everything through: the live
    // notes come back newest first, 10 before 5, and trash mode shows the deleted note alone.
    for (const Case &row : QList<Case>{{"plan", false, {"Ideas"}}, {"", false, {"Ideas", "Other"}}, {"", true, {"Plan deleted"}}}) {
        QStringList titles;
        for (const ProjectNote &shown : ProjectNotesEditor::visibleNotes(project, row.query, row.trash)) titles << shown.title;
        EXPECT_EQ(titles, row.titles) << row.query.toStdString() << row.trash;
    }
    // The stored selection points at a deleted note. Outside trash mode that note is not visible,
    // so the first visible one is used instead; in trash mode the same selection stands. Neither
    // call needs the selection itself to be changed.
    project.selectedNote = deleted.id;
    EXPECT_EQ(ProjectNotesEditor::currentNote(project, {}, false)->id, planned.id);
    EXPECT_EQ(ProjectNotesEditor::currentNote(project, {}, true)->id, deleted.id);
}

TEST(ProjectContentPaneTest, MarkdownExportJoinsLiveNotesWithBlankLinesAndNothingAfter)
{
    ProjectContent project = ProjectContent::make(QUuid::createUuid(), "P", "/p");
    ProjectNote gone = paneNote("Gone", "old", 1);
    gone.deleted = ContentDate{2};
    // The deleted note lies between two live ones, so a blank line or heading left behind for it
    // would show in the middle of the result. The expected text also ends right after "beta", with
    // no newline.
    project.notes = {paneNote("A", "alpha", 1), gone, paneNote("B", "beta", 1)};
    EXPECT_EQ(ProjectContentPane::markdownExport(project, false), "# A\n\nalpha\n\n# B\n\nbeta");
}

// Adds a pane and an undo stack to the window fixture, whose model, navigation, keys and content
// store it shares. The undo stack is declared before the pane, so it is destroyed after it, and
// the pane does not outlive the stack it was given.
class ProjectContentPaneWindowTest : public window_fixture::WindowTest {
protected:
    // With load set to false the store is left unread, and the pane that is made next has to start
    // the load itself. Tests of a vault that will not open use this to see the failure as the pane
    // meets it.
    void openContent(bool load = true)
    {
        // The new store is built from the key store as it stands at this moment, so a test that
        // wants other keys replaces them first. The assignment then destroys the earlier store,
        // which is why tests shut that one down and drop its pane beforehand.
        content = std::make_unique<AppProjectContent>(fileLocation(root(), true), contentKeys);
        if (load) testing_support::waitFor(content->load());
    }
    // Shows a notes pane, or a tasks pane when the flag is set, and returns once it has settled. A
    // pane from an earlier call is replaced, but not until the new one has been constructed. Tests
    // that need the old one gone first reset it themselves.
    ProjectContentPane &makePane(bool tasks)
    {
        m_pane = std::make_unique<ProjectContentPane>(*model, navigation, *content, tasks);
        m_pane->setUndoStack(&undo);
        m_pane->resize(1000, 600);
        m_pane->show();
        // The pane's load and preparation run on later turns.
        EXPECT_TRUE(testing_support::spinUntil([&] {
            // Loading counts as finished when the store is either ready or has an issue to report.
            // Checking the loading flag alone would let the wait end before the load had begun.
            if (content->loading() || (!content->ready() && !content->issue())) return false;
            // A ready store must also hold content for the selected project, since that is
            // prepared after the load. Without a selected project, or with a store that failed to
            // open, there is no such content to wait for.
            return !content->ready() || !model->selectedProjectID() || content->content(model->selectedProjectID()).has_value();
        }));
        // Runs what the last change queued, so that the widgets show the settled state before a
        // test reads them.
        QCoreApplication::processEvents();
        return *m_pane;
    }
    // The pane was built on the model, the navigation and the content store, so it has to go
    // before the base fixture takes those down.
    void TearDown() override
    {
        m_pane.reset();
        WindowTest::TearDown();
    }
    // Returns a copy, which later edits do not touch; tests use this to compare before and after.
    // The selected project's content must exist already, because the optional is read without a
    // check.
    ProjectContent selectedContent() const { return *content->content(model->selectedProjectID()); }

    QUndoStack undo;
    std::unique_ptr<ProjectContentPane> m_pane;
};

TEST_F(ProjectContentPaneWindowTest, WithoutAProjectAsksForOneAndOffersNoNewItemOrMarkdownExport)
{
    openModel({});
    openContent();
    ProjectContentPane &pane = makePane(false);
    // Stops here if there is no empty state, because the lines below read its labels.
    ASSERT_TRUE(pane.emptyState());
    EXPECT_EQ(pane.mainArea(), pane.emptyState());
    EXPECT_EQ(pane.emptyState()->titleLabel()->text(), "Select a project");
    // Asks whether the field would show if the pane did, so the answer does not depend on the
    // state of the window around it.
    EXPECT_FALSE(pane.searchField()->isVisibleTo(&pane));
    EXPECT_FALSE(pane.newButton()->isVisibleTo(&pane));
    showPaneMenu(pane.actionsMenu());
    EXPECT_EQ(paneMenuTexts(pane.actionsMenu()), QStringList({"Show Deleted Items", "Import Text or Markdown…", "Export Markdown…",
                                                          "Export Encrypted Backup…", "Backup and Recovery…"}));
    // Without a project the entry stays in the menu but is disabled; its presence in the list
    // above says nothing about whether it can be used.
    EXPECT_FALSE(paneMenuAction(pane.actionsMenu(), "Export Markdown…")->isEnabled());
    EXPECT_EQ(pane.saveStatus()->text(), "Saved · Encrypted");
}

TEST_F(ProjectContentPaneWindowTest, ALockedVaultOffersOnlyBackupAndRecoveryAndRecoverInTheBanner)
{
    openModel({sampleCopy("one")});
    openContent();
    // A vault has to exist on disk under the first key before a second key store can fail to open
    // it. The save is therefore waited for, and the store shut down, before the keys are
    // exchanged.
    content->addNote(model->selectedProjectID().value(), "kept", "", nullptr);
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    testing_support::waitFor(content->shutdown());
    // Another key store knows no key for the vault on disk.
    contentKeys = ContentKeyStore::inMemory();
    openContent(false);
    ProjectContentPane &pane = makePane(false);
    ASSERT_FALSE(content->ready());
    ASSERT_TRUE(content->issue());
    EXPECT_EQ(pane.emptyState()->titleLabel()->text(), "Notes and Tasks are locked");
    showPaneMenu(pane.actionsMenu());
    EXPECT_EQ(paneMenuTexts(pane.actionsMenu()), QStringList({"Backup and Recovery…"}));
    ASSERT_TRUE(pane.issueButton());
    EXPECT_EQ(pane.issueButton()->text(), "Recover…");
    // Checked before the click as well, so that the value after it can have come from nothing but
    // the button.
    EXPECT_FALSE(pane.recoveryRequested());
    pane.issueButton()->click();
    EXPECT_TRUE(pane.recoveryRequested());
    EXPECT_FALSE(pane.searchField()->isVisibleTo(&pane));
}

// A vault file that cannot be read is said to be damaged, whether it is no vault at all or its sealed box
// no longer opens with its key; a lost key still says the notes are locked (above).
TEST_F(ProjectContentPaneWindowTest, ADamagedVaultSaysItIsDamagedNotLocked)
{
    openModel({sampleCopy("one")});
    openContent();
    content->ensureContent(model->selectedProject().value());
    content->addNote(model->selectedProjectID().value(), "kept", "", nullptr);
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    testing_support::waitFor(content->shutdown());
    const QString path = root() + "/project-content/vault.orvanecontent";
    // Reads the vault as it was written, or gives no bytes if the file cannot be opened. The size
    // check that follows turns the empty result into a failure.
    const QByteArray sealed = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Guards the index used below: with more than 64 bytes, the position 20 from the end lies
    // inside the array.
    ASSERT_GT(sealed.size(), 64);
    QByteArray flipped = sealed;
    // An exclusive or with a value other than zero changes the byte whatever it held, so the file
    // keeps its length and differs in exactly one place.
    flipped[flipped.size() - 20] = char(flipped[flipped.size() - 20] ^ 0x5a);
    const struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"not a vault", "garbage, not a sealed vault"}, {"a damaged sealed box", flipped}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        // Truncation matters for the first case, whose few bytes would otherwise leave the rest of
        // the earlier vault behind them. The file is closed before the store opens, so the bytes
        // have left the buffer by then.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        openContent(false);
        ProjectContentPane &pane = makePane(false);
        ASSERT_FALSE(content->ready());
        ASSERT_TRUE(pane.emptyState());
        EXPECT_EQ(pane.mainArea(), pane.emptyState());
        // Both kinds of damage must give the same words, so the user is told what to do without
        // having to know which kind it is.
        EXPECT_EQ(pane.emptyState()->titleLabel()->text(), "The notes file is damaged");
        EXPECT_EQ(pane.emptyState()->detailLabel()->text(), "It cannot be read. Use Backup and Recovery to restore an encrypted backup.");
        ASSERT_TRUE(pane.issueButton());
        EXPECT_EQ(pane.issueButton()->text(), "Recover…");
        // The pane goes before its store is shut down, and both are done with before the next case
        // overwrites the vault file.
        m_pane.reset();
        testing_support::waitFor(content->shutdown());
    }
}

// A keyring that refuses for now is no lost key: the pane says what the keyring said, offers Try Again
// (not the recovery key), writes no key, and opens the notes once the keyring answers.
TEST_F(ProjectContentPaneWindowTest, ALockedKeyringOffersTryAgainWhichOpensTheNotesOnceUnlocked)
{
    openModel({sampleCopy("one")});
    openContent();
    content->ensureContent(model->selectedProject().value());
    content->addNote(model->selectedProjectID().value(), "kept", "", nullptr);
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    testing_support::waitFor(content->shutdown());
    // Keeps the exact bytes of the vault, so the end of each case can show that neither the
    // refused loads nor the successful one wrote the file again.
    const QByteArray vault = [&] {
        QFile file(root() + "/project-content/vault.orvanecontent");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(vault.isEmpty());
    // Each keyring status has its own banner text and its own advice in the empty state, while the
    // title and the button are the same for both.
    const struct Case {
        const char *name;
        int status;
        QString issue;
        QString emptyDetail;
    } cases[] = {
        {"locked", platform::SecretStatus::accessDenied, "The keyring is locked. Unlock it, then choose Try Again.",
         "Unlock the keyring, then choose Try Again."},
        {"no keyring service", platform::SecretStatus::noBackendAvailable,
         "Notes and Tasks need a keyring service, such as GNOME Keyring or KWallet, on this computer.",
         "Start a keyring service, such as GNOME Keyring or KWallet, then choose Try Again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the working key store, which the wrappers below pass their calls on to once
        // they are allowed to.
        const ContentKeyStore real = contentKeys;
        // The flag and the counter are shared pointers because the lambdas that hold them are
        // copied into the key store. A change made in the test is then seen by those copies too.
        auto refusing = std::make_shared<bool>(true);
        auto writes = std::make_shared<int>(0);
        ContentKeyStore keys;
        // Fails the way a keyring does while the flag is set and reads the true key afterwards.
        // One store can therefore go from refused to opened without being built again.
        keys.read = [real, refusing, status = c.status](const QUuid &id) {
            if (*refusing) throw ContentVaultError::keychain(status);
            return real.read(id);
        };
        // Counts calls before passing them on, so a write would be noticed even though it would
        // succeed.
        keys.write = [real, writes](const QUuid &id, const QByteArray &key) {
            ++*writes;
            real.write(id, key);
        };
        // Built here and not through openContent, which would use the fixture's own key store in
        // place of the refusing one.
        content = std::make_unique<AppProjectContent>(fileLocation(root(), true), keys);
        ProjectContentPane &pane = makePane(false);
        ASSERT_FALSE(content->ready());
        ASSERT_TRUE(pane.issueBanner());
        EXPECT_EQ(*content->issue(), c.issue);
        ASSERT_TRUE(pane.issueButton());
        EXPECT_EQ(pane.issueButton()->text(), "Try Again");
        EXPECT_EQ(pane.emptyState()->titleLabel()->text(), "Notes and Tasks are locked");
        EXPECT_EQ(pane.emptyState()->detailLabel()->text(), c.emptyDetail);
        // The first click comes while the keyring still refuses. It must lead to another attempt
        // that ends in the same locked state, without falling back to asking for the recovery key.
        QTest::mouseClick(pane.issueButton(), Qt::LeftButton);
        EXPECT_TRUE(testing_support::spinUntil([&] { return !content->loading(); }));
        EXPECT_FALSE(pane.recoveryRequested()) << "the recovery key is never asked for";
        EXPECT_FALSE(content->ready()) << "still locked";

        *refusing = false;
        // The button is asked for again, not kept from before, because the failed attempt in
        // between may have drawn the banner anew.
        ASSERT_TRUE(pane.issueButton());
        QTest::mouseClick(pane.issueButton(), Qt::LeftButton);
        // Ready alone is not enough: the project's content must be there too before its notes are
        // read below.
        ASSERT_TRUE(testing_support::spinUntil([&] { return content->ready() && content->content(model->selectedProjectID()).has_value(); }));
        EXPECT_FALSE(content->issue());
        ASSERT_EQ(selectedContent().notes.size(), 1);
        EXPECT_EQ(selectedContent().notes.first().title, "kept");
        // Opening with an existing key must leave the keyring as it was. A new key written here
        // would not fit the vault that is already on disk.
        EXPECT_EQ(*writes, 0) << "no key is written back";
        QFile file(root() + "/project-content/vault.orvanecontent");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), vault);
        m_pane.reset();
        testing_support::waitFor(content->shutdown());
    }
}

TEST_F(ProjectContentPaneWindowTest, TheTasksPaneAddsAFirstListThatUndoKeepsAndNoneWhenTheOnlyListIsDeleted)
{
    openModel({sampleCopy("one"), sampleCopy("two")});
    openContent();
    // Its search field is announced by what it searches.
    EXPECT_EQ(makePane(true).searchField()->accessibleName(), "Search tasks");
    ASSERT_TRUE(testing_support::spinUntil([&] { return content->content(model->selectedProjectID()).has_value(); }));
    ProjectContent first = selectedContent();
    ASSERT_EQ(first.lists.size(), 1);
    EXPECT_EQ(first.lists.first().title, "Tasks");
    // The first list is made by the pane and not by the user, so it must leave nothing to undo.
    EXPECT_EQ(undo.count(), 0);

    // The second project's only list is deleted: a pane made for it adds none.
    const QUuid second = project(1).id;
    content->ensureContent(project(1));
    ProjectTaskList deleted = ProjectTaskList::make("Old");
    // The list is marked as deleted before it is stored, so the project has a list on record but
    // none to show.
    deleted.deleted = ContentDate::now();
    content->addTaskList(second, deleted, nullptr);
    select(second);
    // The old pane is dropped first, so the one made next meets the deleted list from its very
    // start.
    m_pane.reset();
    makePane(true);
    // The count includes deleted lists. It stays at 1 because the deleted one is the only one
    // there; a list added by the pane would make it 2.
    EXPECT_EQ(content->content(second)->lists.size(), 1);
}

// Keys typed in a long note are held back and reported on a later turn, their RTF written on another
// thread. A redraw of the pane that keeps the note shown (the model's own change: a title typed, a save
// begun or ended) hands nothing over then and there, so no key waits for the whole note's RTF; the keys
// still reach the model, and a switch to another note takes them with it.
TEST_F(ProjectContentPaneWindowTest, ARedrawThatKeepsALongNoteShownLeavesItsKeysToTheirOwnReport)
{
    openModel({sampleCopy("one")});
    openContent();
    ProjectContentPane &pane = makePane(false);
    const QUuid project = *model->selectedProjectID();
    content->addNote(project, "Short", "short", nullptr);
    // Long enough that its document is freed in parts once its editor is gone.
    const NoteText loaded = listNote(9000);
    content->addNote(project, "Long", loaded.string(), nullptr);
    // The note is stored with plain text first and is then given the formatted form of the same
    // text. It was added last, so it is the one at the back of the list.
    content->edit(project, std::nullopt, nullptr, [&](ProjectContent &stored) { stored.notes.back().richText = NoteRichText::richTextData(loaded); });
    ProjectNotesEditor &notes = *pane.notesEditor();
    ASSERT_TRUE(notes.noteEditor());
    NoteTextView *view = notes.noteEditor()->textView();
    // Typing starts once the long document is laid out, so the check on unreported keys is about
    // the key and not about a layout still under way.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view->isLayingOut(); }));
    QApplication::setActiveWindow(&pane);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A);
    // The test depends on this state. If the key had been reported already, the redraw below would
    // have nothing to hand over and the later checks would prove nothing.
    ASSERT_TRUE(notes.noteEditor()->unreported());

    // Changes the title in the model and not in the field, which makes the pane redraw while the
    // same note stays selected.
    content->edit(project, std::nullopt, nullptr, [](ProjectContent &stored) { stored.notes.back().title = "Longer"; });
    EXPECT_EQ(notes.titleField()->text(), "Longer");
    EXPECT_TRUE(notes.noteEditor()->unreported()) << "nothing handed over in the redraw";
    // The same pointer means the editor was kept. One built anew would have lost the caret and the
    // key that was still waiting.
    EXPECT_EQ(notes.noteEditor()->textView(), view) << "the same editor";
    ASSERT_TRUE(testing_support::spinUntil([&] { return !notes.noteEditor()->unreported(); }));
    EXPECT_EQ(selectedContent().notes.back().body, view->noteAttributedText().string());
    // The caret stood at the start of the note when the key came, so the letter is found at the
    // front of the body.
    EXPECT_TRUE(selectedContent().notes.back().body.startsWith(QStringLiteral("a")));
    EXPECT_EQ(selectedContent().notes.back().title, "Longer");

    // Another key, then a switch to the short note: the key goes with the note.
    QTest::keyClick(view, Qt::Key_B);
    // Read before the switch, while the view still shows the long note; it is then the measure for
    // what the model holds afterwards.
    const QString typed = view->noteAttributedText().string();
    QTest::mouseClick(notes.row(selectedContent().notes.first().id), Qt::LeftButton);
    EXPECT_EQ(notes.shownNote(), selectedContent().notes.first().id);
    EXPECT_EQ(selectedContent().notes.back().body, typed);
    // The plain body and the formatted text are stored separately, so both are checked: a switch
    // that carried over just one of them would leave the two in disagreement.
    EXPECT_EQ(NoteRichText::attributedString(selectedContent().notes.back()).string(), typed);
}

TEST_F(ProjectContentPaneWindowTest, NewNoteLeavesTrashModeAndNotesFollowTheirEdits)
{
    openModel({sampleCopy("one")});
    openContent();
    ProjectContentPane &pane = makePane(false);
    ASSERT_TRUE(pane.notesEditor());
    EXPECT_EQ(pane.searchField()->accessibleName(), "Search notes");
    EXPECT_EQ(pane.notesEditor()->emptyState()->titleLabel()->text(), "Keep project knowledge here");
    // Trash mode is switched on first so that New Note has something to leave. A new note is not
    // deleted and would not be visible there.
    pane.setShowTrash(true);
    pane.newButton()->click();
    EXPECT_FALSE(pane.showTrash());
    ASSERT_EQ(selectedContent().notes.size(), 1);
    ProjectNotesEditor &editor = *pane.notesEditor();
    const QUuid id = selectedContent().notes.first().id;
    ASSERT_TRUE(editor.row(id));
    EXPECT_EQ(editor.titleField()->text(), "Untitled note");
    EXPECT_EQ(undo.undoText(), "Add Note");

    // Typing a title is saved but is no step of its own.
    const int steps = undo.count();
    editor.titleField()->setFocus();
    // The typed letters replace the selected "Untitled note"; without this they would be added to
    // it.
    editor.titleField()->selectAll();
    QTest::keyClicks(editor.titleField(), "Plan");
    // Read straight after the keys with no wait between, so a title reaches the model as it is
    // typed.
    EXPECT_EQ(selectedContent().notes.first().title, "Plan");
    EXPECT_EQ(undo.count(), steps);

    // A title changed underneath shows at the next draw.
    content->edit(selectedContent().catalogID, std::nullopt, nullptr, [](ProjectContent &project) { project.notes.first().title = "Elsewhere"; });
    // The field shows the new title although it has just been typed in, so earlier typing does not
    // hold back a change made in the model.
    EXPECT_EQ(editor.titleField()->text(), "Elsewhere");

    // Pin is one named step.
    showPaneMenu(editor.actionsMenu());
    paneMenuAction(editor.actionsMenu(), "Pin")->trigger();
    EXPECT_TRUE(selectedContent().notes.first().pinned);
    EXPECT_EQ(undo.undoText(), "Pin Note");
    undo.undo();
    EXPECT_FALSE(selectedContent().notes.first().pinned);

    // Typing in the body reaches the model.
    ASSERT_TRUE(editor.noteEditor());
    EXPECT_EQ(editor.noteEditor()->objectName(), "note-editor");
    editor.noteEditor()->textView()->setFocus();
    QTest::keyClicks(editor.noteEditor()->textView(), "Plan B");
    // A short body arrives without any spinning of the event loop, unlike the long notes in other
    // tests, whose keys stay unreported for a while.
    EXPECT_EQ(selectedContent().notes.first().body, "Plan B");

    // Deleted, it leaves the list; in trash mode it is read-only with Restore Note.
    showPaneMenu(editor.actionsMenu());
    paneMenuAction(editor.actionsMenu(), "Delete Note")->trigger();
    EXPECT_FALSE(editor.row(id));
    EXPECT_EQ(editor.emptyState()->titleLabel()->text(), "Keep project knowledge here");
    pane.setShowTrash(true);
    // The row that was gone a moment ago is back under the same id: deleting marks the note and
    // keeps it, which is what makes restoring possible.
    ASSERT_TRUE(editor.row(id));
    ASSERT_TRUE(editor.noteEditor());
    EXPECT_TRUE(editor.noteEditor()->textView()->isReadOnly());
    showPaneMenu(editor.actionsMenu());
    ASSERT_TRUE(paneMenuAction(editor.actionsMenu(), "Restore Note"));
    paneMenuAction(editor.actionsMenu(), "Restore Note")->trigger();
    // A restored note leaves the trash list at once. It was the only one there, so the empty state
    // of trash mode appears.
    EXPECT_FALSE(editor.row(id));
    EXPECT_EQ(editor.emptyState()->titleLabel()->text(), "No deleted notes");

    // Preview shows the Markdown of a plain note.
    pane.setShowTrash(false);
    editor.previewSwitch()->click();
    // The body survived both the deletion and the restoring, and the preview shows that same text.
    EXPECT_EQ(editor.markdownPreview()->text(), "Plan B");
    EXPECT_TRUE(editor.markdownPreview()->isVisibleTo(&editor));
}

// Whether by a click or by Space on the focused button, New Note leaves the caret in the new note:
// what is typed next (spaces included) is its text, and makes no other note.
TEST_F(ProjectContentPaneWindowTest, NewNoteThenTypingWritesIntoTheNewNote)
{
    openModel({sampleCopy("one")});
    openContent();
    ProjectContentPane &pane = makePane(false);
    pane.activateWindow();
    // Keyboard focus belongs to the active window, so without this wait the question for the
    // focused widget below could have no answer.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    const struct Case {
        const char *name;
        bool keyboard;
        QString typed;
    } cases[] = {
        {"a click", false, QStringLiteral("Plan B for Friday")},
        {"Space on the button", true, QStringLiteral("  two spaces first")},
    };
    for (const Case &c : cases) {
        // The second case starts with the note of the first still present, so the count is taken
        // anew and compared as a difference.
        const qsizetype before = selectedContent().notes.size();
        // The button has the focus in both cases, so the caret has to be moved away from it each
        // time.
        pane.newButton()->setFocus(Qt::TabFocusReason);
        if (c.keyboard)
            QTest::keyClick(pane.newButton(), Qt::Key_Space);
        else
            QTest::mouseClick(pane.newButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << c.name;
        ASSERT_TRUE(pane.notesEditor() && pane.notesEditor()->noteEditor()) << c.name;
        EXPECT_EQ(focused, pane.notesEditor()->noteEditor()->textView()) << c.name;
        // The keys go to whatever has the focus and not straight to the editor. Had it stayed on
        // the button, the spaces in the text would press it and more notes would appear.
        QTest::keyClicks(focused, c.typed);
        // A copy under a local name that hides the fixture's store of the same name until the end
        // of the loop body.
        const ProjectContent content = selectedContent();
        ASSERT_EQ(content.notes.size(), before + 1) << c.name << ": typing makes no other note";
        const QUuid shown = *pane.notesEditor()->shownNote();
        for (const ProjectNote &note : content.notes)
            if (note.id == shown) EXPECT_EQ(note.body, c.typed) << c.name;
        EXPECT_TRUE(content.selectedNote == shown) << c.name;
    }
}

// Keys typed into a long note, whose edits the editor reports on later turns, are all in what a save
// writes when it is started at once (as quitting does), and in the note when another is chosen.
TEST_F(ProjectContentPaneWindowTest, KeysTypedIntoALongNoteAreSavedAtOnceAndKeptWhenAnotherNoteIsChosen)
{
    openModel({sampleCopy("one")});
    openContent();
    ProjectContentPane &pane = makePane(false);
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    const QUuid project = *model->selectedProjectID();
    content->addNote(project, QStringLiteral("Short"), QStringLiteral("short"), nullptr);
    content->addNote(project, QStringLiteral("Long"), QString(), nullptr);
    const NoteText loaded = note_testing::listNote(8000);
    // The note added last is the selected one, so its id is taken from the selection; the check
    // below that the pane shows this id confirms it.
    const QUuid longNote = *selectedContent().selectedNote;
    content->edit(project, std::nullopt, nullptr, [&](ProjectContent &edited) {
        for (ProjectNote &note : edited.notes) {
            if (note.id != longNote) continue;
            note.body = loaded.string();
            note.richText = NoteRichText::richTextData(loaded);
        }
    });
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane.notesEditor() && pane.notesEditor()->noteEditor());
    ASSERT_EQ(pane.notesEditor()->shownNote(), longNote);
    NoteTextView *view = pane.notesEditor()->noteEditor()->textView();
    view->setFocus();
    // With the caret at the end, the typed words follow the original text, and the expected body
    // is a plain joining of the two.
    view->moveCursor(QTextCursor::End);
    // Looks through all projects of a given vault, so the same search serves both the live content
    // and the saved one. An id that is not found gives an empty text, which no comparison below
    // would accept.
    const auto storedBody = [&](const ProjectContentVault &vault) {
        for (const ProjectContent &each : vault.projects)
            for (const ProjectNote &note : each.notes)
                if (note.id == longNote) return note.body;
        return QString();
    };
    QTest::keyClicks(view, QStringLiteral("saved"));
    // Must hold before the save starts. The save has to collect the waiting keys itself, as the
    // test gives the editor no turn to report them first.
    ASSERT_TRUE(pane.notesEditor()->noteEditor()->unreported()) << "reported later";
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    EXPECT_EQ(storedBody(content->savedVault()), loaded.string() + QStringLiteral("saved"));

    // More keys after the save, so the switch to another note has waiting text of its own to
    // carry.
    QTest::keyClicks(view, QStringLiteral(" kept"));
    const NoteText typed = view->noteAttributedText();
    QWidget *shortRow = nullptr;
    // Rows are told apart by their accessible name, which here is the note's title.
    for (QWidget *row : pane.notesEditor()->rows())
        if (row->accessibleName() == QStringLiteral("Short")) shortRow = row;
    ASSERT_TRUE(shortRow);
    QTest::mouseClick(shortRow, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_NE(pane.notesEditor()->shownNote(), longNote);
    // Asks the live vault and not the saved one, since nothing has been saved after the second
    // batch of keys.
    EXPECT_EQ(storedBody(content->vault()), loaded.string() + QStringLiteral("saved kept"));
    const NoteText kept = NoteRichText::attributedString(*std::find_if(selectedContent().notes.cbegin(), selectedContent().notes.cend(),
                                                                        [&](const ProjectNote &note) { return note.id == longNote; }));
    EXPECT_EQ(note_testing::canonical(kept), note_testing::canonical(typed)) << "its formatting kept with it";
}

// A drag of a long selection out of a note onto the pane's own search field: the field takes a copy (as
// much as it holds), and the note keeps its text, in the view, in the model and in what is saved, while
// the search hides it and once it shows again.
TEST_F(ProjectContentPaneWindowTest, ADragOntoTheSearchFieldLeavesTheNotesTextAsItWas)
{
    // Runs the test named here by itself in a child process. This one passes or fails with it,
    // which is why the name must match the test below exactly.
    EXPECT_TRUE(note_testing::passesWhereDragsRun(QStringLiteral("ProjectContentPaneWindowTest.DragsOntoTheSearchFieldWhereDragsRun")));
}

// In the child where drags run.
TEST_F(ProjectContentPaneWindowTest, DragsOntoTheSearchFieldWhereDragsRun)
{
    // In an ordinary run the body is skipped; the check above reaches it through the child
    // process.
    if (!note_testing::inDraggingChild()) GTEST_SKIP() << "runs in a child process where drags run";
    openModel({sampleCopy("one")});
    openContent();
    ProjectContentPane &pane = makePane(false);
    pane.activateWindow();
    const QUuid project = *model->selectedProjectID();
    QString body;
    // Each line is its own number padded with zeros to 63 digits plus a newline, so 64 characters.
    // That makes 1600 lines or 102400 characters, no two lines alike, and a position is found by
    // multiplying the line number by 64.
    for (int line = 0; line < 1600; ++line) body += QStringLiteral("%1\n").arg(line, 63, 10, QLatin1Char('0'));
    content->addNote(project, QStringLiteral("Long"), body, nullptr);
    QCoreApplication::processEvents();
    const QUuid longNote = *selectedContent().selectedNote;
    ASSERT_TRUE(pane.notesEditor() && pane.notesEditor()->noteEditor());
    NoteTextView *view = pane.notesEditor()->noteEditor()->textView();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view->isLayingOut(); }));
    const auto storedBody = [&](const ProjectContentVault &vault) {
        for (const ProjectContent &each : vault.projects)
            for (const ProjectNote &note : each.notes)
                if (note.id == longNote) return note.body;
        return QString();
    };
    // The texts are compared through this print, taken from the body before the drag; the view is
    // first shown to agree with it.
    const note_testing::TextPrint before = note_testing::textPrint(body);
    ASSERT_EQ(note_testing::textPrint(view->noteAttributedText().string()), before);
    const int start = 64 * 10, end = start + 64 * 800;
    note_testing::selectFromTop(*view, start, end);
    ASSERT_TRUE(note_testing::dragSelection(*view, start + 64 * 2 + 5, pane.searchField(), pane.searchField()->rect().center()));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.searchField()->text().size(), pane.searchField()->maxLength()) << "the field took what it holds";
    EXPECT_EQ(note_testing::textPrint(storedBody(content->vault())), before);
    // The text that landed in the field is now a search and may hide the note, so the view is
    // checked only if it still shows it. The model was checked above in either case.
    if (pane.notesEditor()->noteEditor() && pane.notesEditor()->shownNote() == longNote)
        EXPECT_EQ(note_testing::textPrint(pane.notesEditor()->noteEditor()->textView()->noteAttributedText().string()), before);
    // An empty search brings the note back, and its editor is then required to exist and to show
    // the whole text.
    pane.searchField()->clear();
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane.notesEditor()->noteEditor());
    ASSERT_EQ(pane.notesEditor()->shownNote(), longNote);
    EXPECT_EQ(note_testing::textPrint(pane.notesEditor()->noteEditor()->textView()->noteAttributedText().string()), before);
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    EXPECT_EQ(note_testing::textPrint(storedBody(content->savedVault())), before) << "what is saved";
}

TEST_F(ProjectContentPaneWindowTest, ImportsUtf8TextAndRefusesInvalidOrOversizedFilesAndExportsPrivately)
{
    openModel({sampleCopy("one")});
    openContent();
    ProjectContentPane &pane = makePane(false);
    const QString folder = base() + "/files";
    QDir().mkpath(folder);
    // Writes the bytes and gives back the full path. The file object is destroyed on return, which
    // closes the file, so the import reads complete contents.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // A case without a notice is one that must succeed; one with a notice must be refused with
    // exactly those words.
    struct Case {
        QString name;
        QByteArray bytes;
        std::optional<QString> notice;
    };
    // Two limits apply in turn. One byte over the import limit is refused as a file, while 3 MiB
    // passes that check and is refused as a note. The note limit is met from both sides: exactly
    // the bound goes in, one more does not. The length 5 for "Bad.txt" covers "ok " and two bytes
    // that cannot occur in UTF-8.
    const QList<Case> cases = {
        {"Plan.md", "# Plan\n\n**b**", std::nullopt},
        {"Bad.txt", QByteArray("ok \xff\xfe", 5), QStringLiteral("Cannot import this text file: The file is not valid UTF-8 text.")},
        {"Big.txt", QByteArray(ProjectContentPane::importLimit + 1, 'a'), QStringLiteral("Cannot import this text file: The file is larger than 4 MiB.")},
        {"Short.txt", "two\nlines", std::nullopt},
        // More than a note holds: refused with a notice of the import's own; a note of exactly the bound goes in.
        {"Three.txt", QByteArray(3 * 1024 * 1024, 'a'), QStringLiteral("Cannot import this text file: A note holds at most 2 MiB of text.")},
        {"Over.txt", QByteArray(NoteRichText::noteLimit + 1, 'a'), QStringLiteral("Cannot import this text file: A note holds at most 2 MiB of text.")},
        {"Exact.txt", QByteArray(NoteRichText::noteLimit, 'a'), std::nullopt},
    };
    for (const Case &row : cases) {
        // Cleared every time, so the notice of an earlier refusal cannot be taken for the result
        // of this import.
        pane.setNotice(std::nullopt);
        const qsizetype before = selectedContent().notes.size();
        EXPECT_EQ(pane.importNote(write(row.name, row.bytes)), !row.notice) << row.name.toStdString();
        EXPECT_EQ(pane.notice(), row.notice) << row.name.toStdString();
        // A refused file must leave no note behind, not even an empty one.
        EXPECT_EQ(selectedContent().notes.size(), before + (row.notice ? 0 : 1)) << row.name.toStdString();
        // Compared as bytes, so a line ending or character altered on the way in would show.
        if (!row.notice) EXPECT_EQ(selectedContent().notes.last().body.toUtf8(), row.bytes) << row.name.toStdString();
    }
    EXPECT_EQ(selectedContent().notes.first().title, "Plan");
    EXPECT_EQ(selectedContent().notes.first().body, "# Plan\n\n**b**");

    const QString markdown = folder + "/Notes.md";
    ASSERT_TRUE(pane.exportMarkdown(markdown));
    EXPECT_EQ(fileMode(markdown), 0600);
    QFile written(markdown);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The first "# Plan" is the heading made from the title, which comes from the file name; the
    // second belongs to the body. Only the beginning is compared, because the note of 2 MiB
    // follows.
    EXPECT_TRUE(written.readAll().startsWith("# Plan\n\n# Plan\n\n**b**\n\n# Short\n\ntwo\nlines"));

    const QString backup = folder + "/Orvane.orvanecontent";
    pane.exportEncryptedBackup(backup);
    // The backup is finished on a later turn, and its notice is the sign of that. The file's mode
    // is read after this wait.
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane.notice().has_value(); }));
    EXPECT_EQ(*pane.notice(), "Encrypted backup saved. Keep the recovery key from Backup and Recovery separately.");
    EXPECT_EQ(fileMode(backup), 0600);
    ASSERT_TRUE(pane.noticeBanner());
    EXPECT_EQ(pane.noticeBanner()->text(), *pane.notice());
}

// Export Markdown… asks where in a panel that shows the message and every name whole, and writes there.
TEST_F(ProjectContentPaneWindowTest, ExportMarkdownAsksInAPanelThatShowsNamesWholeAndWritesTheNotes)
{
    openModel({sampleCopy("one")});
    openContent();
    ProjectContentPane &pane = makePane(false);
    content->addNote(*model->selectedProjectID(), "Plan", "two\nlines", nullptr);
    const QString folder = base() + "/exports";
    const QStringList names{"Release notes for the spring update of the app.md", "Meeting minutes 2026-12-29 with the design team.txt", "a.md"};
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &name : names) {
        // Opening a file for writing creates it, and its name is what the panel needs, so the
        // files stay empty.
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    showPaneMenu(pane.actionsMenu());
    paneMenuAction(pane.actionsMenu(), "Export Markdown…")->trigger();
    QFileDialog *dialog = nullptr;
    // Triggering the action returns before the panel is answered, so the test looks for it among
    // the visible top-level windows while the event loop turns.
    ASSERT_TRUE(testing_support::spinUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible()) dialog = found;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->windowTitle(), "Export Markdown");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    auto *message = dialog->findChild<QLabel *>(QStringLiteral("panelMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "This export contains readable, unencrypted project content.");
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("/Notes.md"));

    dialog->setDirectory(folder);
    // This is the object name Qt gives the list in its own file dialog. A native panel of the
    // desktop would have no such child.
    auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(files->isVisible()) << "the detail view";
    // The directory is read in the background, so the rows arrive after the folder has been set.
    // The widths mean nothing until every file is listed.
    ASSERT_TRUE(testing_support::spinUntil([&] { return files->model()->rowCount(files->rootIndex()) == names.size(); }));
    QCoreApplication::processEvents();
    const QFontMetrics metrics(files->font());
    for (int row = 0; row < names.size(); ++row) {
        const QModelIndex index = files->model()->index(row, 0, files->rootIndex());
        const QString name = index.data().toString();
        SCOPED_TRACE(name.toStdString());
        // The cell also holds the icon and some margin, for which 12 pixels are set aside. What is
        // left must be at least as wide as the name drawn in the view's font.
        EXPECT_GE(files->visualRect(index).width() - files->iconSize().width() - 12, metrics.horizontalAdvance(name)) << "the name shows whole";
    }

    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    nameField->setText("Exported.md");
    // The accept of QFileDialog is protected, while that of its base class is public. The call
    // through the base is virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(dialog)->accept();
    ASSERT_TRUE(testing_support::spinUntil([&] { return QFileInfo::exists(folder + "/Exported.md"); }));
    EXPECT_TRUE(testing_support::readBytes(folder + "/Exported.md").startsWith("# Plan\n\ntwo\nlines"));
}

TEST_F(ProjectContentPaneWindowTest, ARemovedProjectsContentIsOfferedByNameAndPathAndOneUndoRemovesTheCopies)
{
    openModel({sampleCopy("one"), sampleCopy("two")});
    openContent();
    // Taken as a copy, since the catalog no longer has the entry after the removal and its id is
    // needed until the end.
    const CatalogEntry removed = project(1);
    content->ensureContent(removed);
    content->addNote(removed.id, "From two", "", nullptr);
    model->removeProject(removed.id);
    // The removal is completed on a later turn, and the pane is made only once a single project is
    // left.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->projects().size() == 1; }));
    ProjectContentPane &pane = makePane(false);
    ASSERT_TRUE(testing_support::spinUntil([&] { return content->content(model->selectedProjectID()).has_value(); }));
    // The content of a removed project stays in the store, which is what the menu has to offer.
    const ProjectContent stored = *content->content(removed.id);
    showPaneMenu(pane.actionsMenu());
    QAction *submenu = paneMenuAction(pane.actionsMenu(), "Copy Content from Removed Project");
    ASSERT_TRUE(submenu && submenu->menu());
    ASSERT_EQ(submenu->menu()->actions().size(), 1);
    // The path stands beside the name, so two removed projects with the same name can be told
    // apart.
    EXPECT_EQ(submenu->menu()->actions().first()->text(), stored.name + " · " + stored.path);
    const ProjectContent before = selectedContent();
    submenu->menu()->actions().first()->trigger();
    ASSERT_EQ(selectedContent().notes.size(), before.notes.size() + 1);
    undo.undo();
    // The whole list is compared and not its length, so the undo must also leave the notes that
    // were there before as they were.
    EXPECT_EQ(selectedContent().notes, before.notes);
}

// Pictures of the pane in the real window, light and dark, at two sizes: run under a virtual X server
// with ORVANE_PANE_SHOTS naming the folder to write them to.
TEST_F(ProjectContentPaneWindowTest, Shots)
{
    const QString folder = qEnvironmentVariable("ORVANE_PANE_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "ORVANE_PANE_SHOTS names no folder";
    // As the application does: its style and the theme's palette.
    applyDesignStyle(*qApp);
    openModel({sampleCopy("one")});
    // A failed assertion in here ends this lambda and not the test, so the picture after it is
    // still taken and the failure is recorded.
    const auto settle = [&] {
        // Pictures show the content saved, not the quarter second before it is written.
        ASSERT_TRUE(testing_support::waitFor(content->save()));
        QCoreApplication::processEvents();
    };
    // Gives names such as "notes-dark-1400x900.png" in the chosen folder, so no picture of a run
    // overwrites another.
    const auto shot = [&](const QString &kind, bool dark, QSize size) {
        return QStringLiteral("%1/%2-%3-%4x%5.png").arg(folder, kind, dark ? "dark" : "light").arg(size.width()).arg(size.height());
    };
    for (const QSize size : {QSize(1400, 900), QSize(900, 600)}) {
        for (const bool dark : {false, true}) {
            m_appearance.appearance().set(Appearance::Values{dark, false, true});
            ContentView &view = showWindow(size);
            (void)view;
            window().setObjectName("main");
            window().menuBar();
            const QUuid projectID = *model->selectedProjectID();
            // The first of the four windows finds no notes and makes them. The later ones load
            // what the first saved, and adding again would fill the list with doubles.
            if (content->content(projectID) == std::nullopt || content->content(projectID)->notes.isEmpty()) {
                content->ensureContent(model->selectedProject().value());
                content->addNote(projectID, "Release plan", "", nullptr);
                content->addNote(projectID, "Prompt: review", "Review the diff for **safety**.", nullptr);
            }
            navigation.showContent(ProjectContentSection::notes);
            QCoreApplication::processEvents();
            auto *notes = window().findChild<ProjectNotesEditor *>();
            ASSERT_TRUE(notes);
            // A copy, so the loop below can edit the stored project while going through these
            // notes.
            const ProjectContent project = *content->content(projectID);
            QUuid plan;
            for (const ProjectNote &stored : project.notes)
                if (stored.title == "Release plan") {
                    plan = stored.id;
                    content->edit(projectID, std::nullopt, nullptr, [id = stored.id](ProjectContent &edited) { edited.selectedNote = id; });
                    NoteTextView *text = notes->noteEditor()->textView();
                    text->setFocus();
                    // The text is typed into the empty note once; the following windows find it
                    // already written. Bold is switched on before "tests green" and off after it,
                    // so formatting shows inside a line.
                    if (stored.body.isEmpty()) {
                        QTest::keyClicks(text, "Ship on Friday: ");
                        text->toggleBold();
                        QTest::keyClicks(text, "tests green");
                        text->toggleBold();
                        QTest::keyClicks(text, " first.");
                    }
                }
            settle();
            EXPECT_TRUE(window().grab().save(shot("notes", dark, size)));
            // The Format menu of the focused note, open: the screen holds the pop-up.
            installNoteFormatMenu();
            QMenu *format = nullptr;
            for (QAction *action : window().menuBar()->actions())
                if (action->text().remove('&') == "Format") format = action->menu();
            ASSERT_TRUE(format);
            // Opens the menu without waiting for it to close, so the test can go on and take the
            // picture while it is up.
            format->popup(window().mapToGlobal(QPoint(size.width() / 2, size.height() / 2)));
            QCoreApplication::processEvents();
            QTest::qWait(50);
            // Takes the pixels from the screen over the window's area. A pop-up is a window of its
            // own and would not appear in a grab of the main window.
            const QPixmap screen = window().screen()->grabWindow(0, window().geometry().x(), window().geometry().y(), size.width(), size.height());
            EXPECT_TRUE(screen.save(shot("format-menu", dark, size)));
            format->close();

            content->edit(projectID, std::nullopt, nullptr, [](ProjectContent &edited) { edited.selectedNote = edited.notes.last().id; });
            QCoreApplication::processEvents();
            notes = window().findChild<ProjectNotesEditor *>();
            notes->setPreview(true);
            settle();
            EXPECT_TRUE(window().grab().save(shot("preview", dark, size)));

            // Nested tasks with counts and a linked note.
            navigation.showContent(ProjectContentSection::tasks);
            // The first task list is made by the pane after it is shown, so it has to be waited
            // for before it can be read.
            ASSERT_TRUE(testing_support::spinUntil([&] { return !content->content(projectID)->lists.isEmpty(); }));
            const ProjectTaskList list = content->content(projectID)->lists.first();
            if (list.tasks.isEmpty())
                content->editList(list.id, projectID, std::nullopt, nullptr, [plan](ProjectTaskList &edited) {
                    const QUuid release = edited.addTask("Release 2.1", std::nullopt);
                    const QUuid tests = edited.addTask("Green tests", release);
                    edited.indent(tests);
                    const QUuid unit = edited.addTask("Unit tests", tests);
                    edited.indent(unit);
                    edited.addTask("UI tests", unit);
                    edited.addTask("Notes for the store", tests);
                    edited.addTask("Tag the build", std::nullopt);
                    for (ProjectTask &task : edited.tasks) {
                        if (task.text == "Unit tests" || task.text == "Notes for the store") task.completed = true;
                        if (task.text == "Release 2.1") task.noteID = plan;
                    }
                });
            settle();
            EXPECT_TRUE(window().grab().save(shot("tasks", dark, size)));

            // Backup and Recovery over the pane, its key shown.
            auto *pane = window().findChild<ProjectContentPane *>();
            ASSERT_TRUE(pane);
            pane->openRecovery();
            ContentRecoverySheet *sheet = pane->recoverySheet();
            ASSERT_TRUE(sheet);
            sheet->showOrHide();
            // The key appears on a later turn than the request, and a picture taken earlier would
            // show it still hidden.
            ASSERT_TRUE(testing_support::spinUntil([&] { return sheet->revealed(); }));
            QCoreApplication::processEvents();
            QTest::qWait(50);
            EXPECT_TRUE(sheet->grab().save(shot("recovery", dark, size)));
            sheet->reject();
            QCoreApplication::processEvents();

            // The next window opens the same content again; this one's views go first.
            delete window().takeCentralWidget();
            // Saving and shutting down here lets the next window read from disk everything this
            // one added.
            ASSERT_TRUE(testing_support::waitFor(content->save()));
            testing_support::waitFor(content->shutdown());
        }
    }
}

// Pictures of a note holding bullet, numbered and nested lists, pasted as a person would, in the real
// window, light and dark, at two sizes: written to the folder ORVANE_PANE_SHOTS names.
TEST_F(ProjectContentPaneWindowTest, ListShots)
{
    const QString folder = qEnvironmentVariable("ORVANE_PANE_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "ORVANE_PANE_SHOTS names no folder";
    applyDesignStyle(*qApp);
    openModel({sampleCopy("one")});
    // Covers a bullet list, a numbered list and three levels nested in each other, bullets within
    // bullets and numbers within those, with a return to the outer level at the end.
    const QString html = QStringLiteral(
        "<p>Release checklist</p>"
        "<ul><li>Freeze the branch</li><li>Write the notes</li><li>Tag the build</li></ul>"
        "<p>Steps</p>"
        "<ol><li>Run the tests</li><li>Archive the app</li><li>Upload it</li></ol>"
        "<p>Nested</p>"
        "<ul><li>Platforms<ul><li>macOS<ol><li>Intel</li><li>Apple silicon</li></ol></li><li>Linux</li></ul></li><li>Languages</li></ul>");
    for (const QSize size : {QSize(1400, 900), QSize(900, 600)}) {
        for (const bool dark : {false, true}) {
            m_appearance.appearance().set(Appearance::Values{dark, false, true});
            showWindow(size);
            const QUuid projectID = *model->selectedProjectID();
            content->ensureContent(model->selectedProject().value());
            // Only the first window pastes. The others show the note as it was saved and loaded
            // again, so their pictures also cover the way through the stored form.
            const bool fresh = content->content(projectID)->notes.isEmpty();
            if (fresh) content->addNote(projectID, "Lists", "", nullptr);
            navigation.showContent(ProjectContentSection::notes);
            QCoreApplication::processEvents();
            auto *notes = window().findChild<ProjectNotesEditor *>();
            ASSERT_TRUE(notes && notes->noteEditor());
            NoteTextView *text = notes->noteEditor()->textView();
            if (fresh) {
                text->setFocus();
                QMimeData mime;
                mime.setHtml(html);
                ASSERT_TRUE(text->paste(mime, false));
            }
            // The save is complete before the picture, so the status shown does not depend on
            // timing.
            ASSERT_TRUE(testing_support::waitFor(content->save()));
            QCoreApplication::processEvents();
            const QString path = QStringLiteral("%1/lists-%2-%3x%4.png").arg(folder, dark ? "dark" : "light").arg(size.width()).arg(size.height());
            EXPECT_TRUE(window().grab().save(path)) << path.toStdString();
            // Where the window is too short for the whole note: its end too.
            if (text->verticalScrollBar()->maximum() > 0) {
                text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
                QCoreApplication::processEvents();
                const QString end = QStringLiteral("%1/lists-end-%2-%3x%4.png").arg(folder, dark ? "dark" : "light").arg(size.width()).arg(size.height());
                EXPECT_TRUE(window().grab().save(end)) << end.toStdString();
            }
            // The views of this window go before the store they show is shut down.
            delete window().takeCentralWidget();
            testing_support::waitFor(content->shutdown());
        }
    }
}

TEST_F(ProjectContentPaneWindowTest, AWindowOpenedWithTheDrawerOpenShowsItWhole)
{
    openModel({sampleCopy("one")});
    showWindow(QSize(900, 600));
    navigation.showContent(ProjectContentSection::tasks);
    QCoreApplication::processEvents();
    // The next window opens with the drawer open.
    delete window().takeCentralWidget();
    // The first window's views are already gone here, and the store finishes before the second
    // window opens the same content.
    testing_support::waitFor(content->shutdown());
    showWindow(QSize(900, 600));
    auto *drawer = window().findChild<QWidget *>("diagnostics-drawer");
    // Looked up by object name and required, because the checks below read its state.
    ASSERT_TRUE(drawer);
    ASSERT_TRUE(drawer->isVisible());
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(drawer->graphicsEffect());
    ASSERT_TRUE(effect);
    // A disabled effect leaves the drawer drawn as usual, whatever opacity it holds. An enabled
    // one must be at exactly 1.0, so a drawer still fading in when the window opens fails here.
    EXPECT_TRUE(!effect->isEnabled() || effect->opacity() == 1.0) << effect->opacity();
}
