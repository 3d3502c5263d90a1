// A data folder that cannot be written: the application opens what it holds, shows its projects and says
// once what is wrong and where. The folder is unwritable for real: a read-only bind of itself in a mount
// namespace of the child process's own, which root meets too (another user's folder where the test is
// not root).
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectContentPane.h"
#include "Orvane/Notes/ProjectNoteEditor.h"
#include "Orvane/Notes/ProjectNotesEditor.h"
#include "Orvane/Notes/ProjectTasksEditor.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Window/WorkspaceHeader.h"

#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvanePresentation/Content/AppProjectContent.h"

#include <QtCore/QDirIterator>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <sys/stat.h>

using namespace orvane;
using namespace app_testing;

namespace {

constexpr auto readOnlyRootVariable = "ORVANE_TEST_READ_ONLY_DATA_ROOT";
constexpr auto readOnlyReasonVariable = "ORVANE_TEST_READ_ONLY_REASON";
// The notes' vault id, its key in hexadecimal and the ids of its note and task, for the child.
constexpr auto readOnlyNotesVariable = "ORVANE_TEST_READ_ONLY_NOTES";



// Every entry under the folder with its size and change time: what a write would change.
QStringList folderState(const QString &folder)
{
    QStringList state;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        state.push_back(QStringLiteral("%1 %2 %3.%4").arg(path).arg(info.st_size).arg(info.st_mtim.tv_sec).arg(info.st_mtim.tv_nsec));
    }
    state.sort();
    return state;
}

class ReadOnlyDataFolderTest : public AppTest {
protected:
    // Runs `child` in a child process on the data folder made unwritable (a read-only bind where the
    // test is root, else a folder of mode 0555), with `extra` in its environment; the folder is unchanged.
    void runOnUnwritableFolder(const char *child, QMap<QString, QString> extra = {})
    {
        const QStringList before = folderState(root());
        QStringList wrapper = testing_support::mountNamespaceWrapper({root()});
        QString reason = QStringLiteral("read-only file system");
        if (::geteuid() != 0) {
            // Not root: the folder of another user is one this user may not write either.
            ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0555), 0);
            reason = QStringLiteral("permission denied");
            wrapper.clear();
        } else {
            ASSERT_FALSE(wrapper.isEmpty()) << "unshare is missing";
        }
        extra.insert(QString::fromLatin1(readOnlyRootVariable), root());
        extra.insert(QString::fromLatin1(readOnlyReasonVariable), reason);
        const ChildTestRun run = runChildTest(QStringLiteral("ReadOnlyDataFolderTest.") + QLatin1String(child), extra, wrapper);
        ::chmod(QFile::encodeName(root()).constData(), 0700);
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        EXPECT_EQ(run.status, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output.toStdString();
        EXPECT_EQ(folderState(root()), before) << "nothing in the folder changed";
    }
};

} // namespace

TEST_F(ReadOnlyDataFolderTest, AReadOnlyDataFolderShowsItsProjectsAndSaysWhatIsWrongOnce)
{
    // A folder an earlier launch left: the Sample listed, its preferences, a console index.
    seedCatalog();
    runOnUnwritableFolder("OpensWhatTheFolderHolds");
}

// Its notes and tasks, with their key in the keyring, are there to read: not locked, nothing to recover
// (the vault and its key are fine), every edit refused with the folder's reason, and nothing written.
TEST_F(ReadOnlyDataFolderTest, AReadOnlyDataFolderOpensItsNotesAndTasksReadableNotLocked)
{
    const QUuid project = seedCatalog();
    ProjectContent content = ProjectContent::make(project, QStringLiteral("Sample"), QStringLiteral("/p/Sample.xcodeproj"));
    const ProjectNote first = ProjectNote::make(QStringLiteral("Plan"), QStringLiteral("Read me"));
    const ProjectNote second = ProjectNote::make(QStringLiteral("Later"), QStringLiteral("And me"));
    content.notes = {first, second};
    content.selectedNote = first.id;
    ProjectTaskList list = ProjectTaskList::make(QStringLiteral("Tasks"));
    const QUuid task = list.addTask(QStringLiteral("Ship it"), std::nullopt);
    content.lists.push_back(list);
    seedContent({content});
    const QUuid vault = SealedEnvelope::read(testing_support::readBytes(root() + QStringLiteral("/project-content/vault.orvanecontent"))).id;
    const std::optional<QByteArray> key = m_contentKeys.read(vault);
    ASSERT_TRUE(key);
    const QStringList given{contentIdText(vault), QString::fromLatin1(key->toHex()), contentIdText(project), contentIdText(first.id),
                            contentIdText(second.id), contentIdText(task)};
    runOnUnwritableFolder("OpensItsNotesReadOnly", {{QString::fromLatin1(readOnlyNotesVariable), given.join(QLatin1Char(' '))}});
}

// In the child: the application on the unwritable folder its parent names.
TEST_F(ReadOnlyDataFolderTest, OpensWhatTheFolderHolds)
{
    const QString data = qEnvironmentVariable(readOnlyRootVariable);
    if (data.isEmpty()) GTEST_SKIP() << "runs in a child process whose data folder cannot be written";
    const QString reason = qEnvironmentVariable(readOnlyReasonVariable);
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, {}, data);
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().ready() || app.model().dataUnavailable(); }));
    ASSERT_TRUE(app.model().ready()) << app.model().errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(app.model().dataFolderUnwritable(), std::optional(reason));
    EXPECT_EQ(app.model().errorMessage(), std::nullopt);

    // Its projects, listed and selected as the folder has them.
    ASSERT_EQ(app.model().projects().size(), 1);
    const CatalogEntry project = app.model().projects().first();
    ContentView *view = app.content();
    ASSERT_NE(view, nullptr);
    QWidget *row = view->rail()->row(project.id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("project-name"))->text(), QStringLiteral("Sample"));
    ASSERT_TRUE(spinUntil([&] { return app.model().selectedProjectID() == project.id; }));
    EXPECT_FALSE(view->emptyState() && view->emptyState()->isVisible()) << "no \"Add your first project\"";
    EXPECT_FALSE(view->errorNotice() && view->errorNotice()->isVisible());

    // The sentence, once, in the window.
    const QString sentence = QStringLiteral("Orvane's data folder \u201C") + QDir::cleanPath(data) + QStringLiteral("\u201D cannot be written: ") + reason +
                             QStringLiteral(". Changes will not be kept.");
    auto *notice = qobject_cast<OvNotice *>(view->banner()->notice());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), sentence);
    int shown = 0;
    for (QLabel *label : app.window()->findChildren<QLabel *>())
        if (label->isVisible() && label->text().contains(QStringLiteral("cannot be written"))) ++shown;
    EXPECT_EQ(shown, 1);

    // What the user changes lasts the session, and nothing says it was kept: no second notice, no error.
    app.model().setFontSize(app.model().fontSize() + 2);
    app.model().setWrapConsole(!app.model().wrapConsole());
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app.model().errorMessage(), std::nullopt);
    EXPECT_EQ(notice->text(), sentence);
    quitModels();
}

// In the child: the notes and tasks of the unwritable folder its parent names.
TEST_F(ReadOnlyDataFolderTest, OpensItsNotesReadOnly)
{
    const QString data = qEnvironmentVariable(readOnlyRootVariable);
    const QStringList given = qEnvironmentVariable(readOnlyNotesVariable).split(QLatin1Char(' '));
    if (data.isEmpty() || given.size() != 6) GTEST_SKIP() << "runs in a child process whose data folder cannot be written";
    const QString reason = qEnvironmentVariable(readOnlyReasonVariable);
    const auto id = [&](int at) { return *contentIdFromText(given.at(at)); };
    m_contentKeys.write(id(0), QByteArray::fromHex(given.at(1).toLatin1()));
    const QUuid project = id(2), first = id(3), second = id(4), task = id(5);
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, {}, data);
    showAndStart();
    ASSERT_TRUE(app.model().ready());
    AppProjectContent &notes = app.projectContent();
    ASSERT_TRUE(spinUntil([&] { return (notes.ready() || notes.issue()) && !notes.loading(); }));
    ASSERT_TRUE(notes.ready()) << notes.issue().value_or(QString()).toStdString();
    EXPECT_EQ(notes.readOnly(), std::optional(reason));
    const QString sentence = QStringLiteral("Notes and tasks are read-only: Orvane's data folder cannot be written (") + reason + QStringLiteral(").");
    EXPECT_EQ(notes.readOnlyText(), sentence);
    EXPECT_EQ(notes.issue(), std::nullopt);
    EXPECT_EQ(notes.statusText(), QStringLiteral("Read only"));

    app.navigation().showContent(ProjectContentSection::notes);
    ProjectContentPane *pane = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        pane = app.window()->findChild<ProjectContentPane *>(QStringLiteral("notes-pane"));
        return pane && pane->isVisible() && pane->notesEditor() && pane->notesEditor()->isVisible();
    }));
    // Readable: the note, not "Notes and Tasks are locked", and no Recover… or any other way out.
    EXPECT_FALSE(pane->emptyState() && pane->emptyState()->isVisible()) << pane->emptyState()->titleLabel()->text().toStdString();
    ASSERT_NE(pane->issueBanner(), nullptr);
    EXPECT_EQ(pane->issueBanner()->objectName(), QStringLiteral("project-content-read-only"));
    EXPECT_EQ(pane->issueBanner()->text(), sentence);
    EXPECT_EQ(pane->issueButton(), nullptr);
    EXPECT_EQ(pane->saveStatus()->text(), QStringLiteral("Read only"));
    EXPECT_FALSE(pane->newButton()->isVisible());
    Q_EMIT pane->actionsMenu()->aboutToShow();
    QStringList offered;
    for (QAction *action : pane->actionsMenu()->actions())
        if (!action->isSeparator()) offered << action->text();
    EXPECT_FALSE(offered.contains(QStringLiteral("Import Text or Markdown…"))) << offered.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("Export Markdown…")));

    ProjectNotesEditor *editor = pane->notesEditor();
    EXPECT_EQ(editor->shownNote(), first);
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Plan"));
    EXPECT_TRUE(editor->titleField()->isReadOnly());
    EXPECT_FALSE(editor->promptSwitch()->isEnabled());
    ASSERT_NE(editor->noteEditor(), nullptr);
    NoteTextView *text = editor->noteEditor()->textView();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Read me"));
    EXPECT_TRUE(text->isReadOnly());
    // Typing changes nothing, shown or kept.
    text->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(text, QStringLiteral("more"));
    QTest::keyClicks(editor->titleField(), QStringLiteral("more"));
    editor->flushText();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("Read me"));
    EXPECT_EQ(notes.content(project)->notes.at(0).body, QStringLiteral("Read me"));
    EXPECT_EQ(notes.content(project)->notes.at(0).title, QStringLiteral("Plan"));
    // Another note is shown when chosen.
    QWidget *row = editor->row(second);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(spinUntil([&] { return editor->shownNote() == second; }));
    EXPECT_EQ(editor->noteEditor()->textView()->toPlainText(), QStringLiteral("And me"));

    // Every other way in is refused with the folder's reason.
    const ProjectContentVault shown = notes.vault();
    notes.addNote(project, QStringLiteral("New"), QString(), app.window()->undoStack());
    notes.edit(project, QStringLiteral("Delete Note"), app.window()->undoStack(), [&](ProjectContent &changed) { changed.notes.removeFirst(); });
    EXPECT_EQ(notes.vault(), shown);
    EXPECT_EQ(app.window()->undoStack()->count(), 0);
    ProjectContent replaced = *notes.content(project);
    replaced.notes.clear();
    EXPECT_EQ(notes.replaceContent(replaced), std::optional(sentence));
    EXPECT_EQ(notes.revision(), notes.savedRevision());

    // The task list, shown and not editable.
    app.navigation().showContent(ProjectContentSection::tasks);
    ProjectContentPane *tasks = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        tasks = app.window()->findChild<ProjectContentPane *>(QStringLiteral("tasks-pane"));
        return tasks && tasks->isVisible() && tasks->tasksEditor() && tasks->tasksEditor()->isVisible();
    }));
    EXPECT_EQ(tasks->issueButton(), nullptr);
    TaskRowWidget *taskRow = tasks->tasksEditor()->row(task);
    ASSERT_NE(taskRow, nullptr);
    EXPECT_EQ(taskRow->field()->toPlainText(), QStringLiteral("Ship it"));
    EXPECT_TRUE(taskRow->field()->isReadOnly());
    EXPECT_FALSE(taskRow->completion()->isEnabled());
    EXPECT_FALSE(taskRow->actionsButton()->isVisible());
    EXPECT_FALSE(tasks->tasksEditor()->addButton()->isVisible());
    EXPECT_TRUE(tasks->tasksEditor()->titleField()->isReadOnly());
    taskRow->complete();
    EXPECT_FALSE(notes.content(project)->lists.at(0).isComplete(task));
    EXPECT_EQ(notes.revision(), notes.savedRevision());
    quitModels();
}
