/*
 * Tests the project rail as the user meets it: rows with their names, folders and marks, context
 * menus, the removal dialog, missing folders, shared projects and the buttons around the list.
 * Most tests lay out sample projects on disk, open the model, show the window and then find row
 * widgets by project id and object name. Changes to the list arrive through the event loop, so
 * they wait with spinUntil and look a row up again instead of keeping an old pointer. Menus and
 * dialogs block in their own event loops, so the code that answers them is queued beforehand. The
 * layout tests measure the drawn text against the room its label has.
 */
#include "WindowFixture.h"

#include "Orvane/Components/ModelSelectionList.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Settings/SettingsCategory.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Window/RailIndicators.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

using namespace window_fixture;

namespace {

// Separators become "—" in the result, so one list comparison checks the texts, their order and
// where the dividers stand.
QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (QAction *action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

// Runs `act` on the application-modal window as soon as it shows, from inside its own event loop.
void whenModal(std::function<void(QWidget *)> act)
{
    // The zero timer fires inside the dialog's own loop, so this has to be called before the code
    // that opens the dialog. If no modal window is visible yet, it queues itself again. The action
    // may capture the caller's locals by reference, because the caller is still blocked in the
    // dialog when it runs.
    QTimer::singleShot(0, [act] {
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return act(modal);
        whenModal(act);
    });
}

} // namespace

TEST_F(WindowTest, TwoProjectsOfOneNameShowTheirFolders)
{
    // Two copies share the name "App" and the third keeps the name "Sample", so one list holds
    // both the ambiguous and the plain case.
    const QStringList paths{sampleCopy(QStringLiteral("a"), QStringLiteral("App")), sampleCopy(QStringLiteral("b"), QStringLiteral("App")),
                            sampleCopy(QStringLiteral("c"))};
    openModel(paths);
    ContentView &view = showWindow();
    for (int index = 0; index < 2; ++index) {
        const CatalogEntry app = entry(paths[index]);
        QWidget *row = view.rail()->row(app.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("project-name"))->text(), "App");
        auto *folder = row->findChild<ElidedLabel *>(QStringLiteral("project-folder"));
        ASSERT_NE(folder, nullptr);
        // The full text is compared, not the painted one, because the label may shorten the path
        // to the width of the rail. It names the folder that holds the project, while the tip
        // gives the path of the project itself.
        EXPECT_EQ(folder->fullText(), base() + (index == 0 ? "/a" : "/b"));
        EXPECT_EQ(row->toolTip(), app.container.url.path());
    }
    QWidget *alone = view.rail()->row(entry(paths[2]).id);
    EXPECT_EQ(alone->findChild<QLabel *>(QStringLiteral("project-name"))->text(), "Sample");
    // A name that occurs once gets no folder label at all, not merely an empty one.
    EXPECT_EQ(alone->findChild<ElidedLabel *>(QStringLiteral("project-folder")), nullptr);
    // The first path is the selected one after opening; exactly one of the two equal names may
    // carry the mark.
    EXPECT_TRUE(view.rail()->row(entry(paths[0]).id)->property("selectedRow").toBool());
    EXPECT_FALSE(view.rail()->row(entry(paths[1]).id)->property("selectedRow").toBool());
    // The accessibility tree names each row as it reads, the folder telling the two "App" apart.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.rail()->findChild<QWidget *>(QStringLiteral("project-list")));
    ASSERT_NE(list, nullptr);
    QStringList spoken;
    // The list can expose children that are not rows, so only those with the ListItem role are
    // collected. The spoken name adds the folder after a comma just where the name alone would be
    // ambiguous.
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface *child = list->child(i); child && child->role() == QAccessible::ListItem) spoken << child->text(QAccessible::Name);
    EXPECT_EQ(spoken, QStringList({QStringLiteral("App, ") + base() + "/a", QStringLiteral("App, ") + base() + "/b", QStringLiteral("Sample")}));
}

TEST_F(WindowTest, ClickingARowSelectsItsProject)
{
    const QString other = sampleCopy(QStringLiteral("b"), QStringLiteral("Other"));
    openModel({sampleCopy(QStringLiteral("a")), other});
    ContentView &view = showWindow();
    const QUuid id = entry(other).id;
    QWidget *row = view.rail()->row(id);
    // An item view takes its mouse events on the viewport. The row's geometry serves as the click
    // position there, so the click goes through the list's own hit test and not straight to the
    // row widget.
    QTest::mouseClick(view.rail()->list()->viewport(), Qt::LeftButton, {}, row->geometry().center());
    ASSERT_TRUE(spinUntil([&] { return model->selectedProjectID() == id; }));
    // The row is looked up again, since the selection may have rebuilt the list.
    EXPECT_TRUE(view.rail()->row(id)->property("selectedRow").toBool());
}

TEST_F(WindowTest, ClickingTheEmptyRailKeepsTheSelectedProject)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    openModel({sample});
    ContentView &view = showWindow();
    const QUuid id = entry(sample).id;
    QWidget *row = view.rail()->row(id);
    ASSERT_NE(row, nullptr);
    QWidget *viewport = view.rail()->list()->viewport();
    // The point lies 40 pixels under the last row. The two checks after it make sure that it is
    // still within the viewport and over no item; otherwise the click would miss the list or hit a
    // row.
    const QPoint below(viewport->width() / 2, row->geometry().bottom() + 40);
    ASSERT_LT(below.y(), viewport->height());
    ASSERT_FALSE(view.rail()->list()->indexAt(below).isValid());
    // Both a single and a double click are sent, since either could clear the selection in a list
    // view.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selectedProjectID(), std::optional<QUuid>(id));
    EXPECT_TRUE(view.rail()->row(id)->property("selectedRow").toBool());
    // The model and the list keep separate selections. This checks the list's own, which could
    // have been emptied while the model kept its project.
    EXPECT_EQ(view.rail()->list()->selectionModel()->selectedIndexes().size(), 1);
}

TEST_F(WindowTest, TheRowsMarksNameTheTerminalsInTheUsersLanguage)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    const QUuid id = project(0).id;
    const ProjectTerminal a = terminalTab(id, "A"), b = terminalTab(id, "B"), c = terminalTab(id, "C"), w = terminalTab(id, "Shell");
    terminalState.tabs = {a, b, c, w};
    // Bells and blocked tabs feed the same mark. A and C ring and B is blocked, yet the tip reads
    // "A, B, and C", in the order of the tabs and not grouped by cause.
    terminalState.bells = {a.id, c.id};
    terminalState.blocked = {b.id};
    // The working tab is in neither attention set, so it appears in the second mark alone.
    terminalState.working = {w.id};
    ContentView &view = showWindow();
    QWidget *row = view.rail()->row(id);
    auto *attention = row->findChild<ProjectTerminalAttention *>();
    ASSERT_NE(attention, nullptr);
    EXPECT_EQ(attention->toolTip(), "A, B, and C need your attention");
    EXPECT_EQ(attention->accessibleName(), "Terminal needs attention, A, B, and C");
    EXPECT_EQ(attention->objectName(), "project-terminal-attention");
    auto *working = row->findChild<ProjectTerminalWorking *>();
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(working->toolTip(), "Shell is working");
    EXPECT_EQ(working->accessibleName(), "Terminal working, Shell");
    // Attention, then working, at the row's end.
    EXPECT_LT(attention->geometry().x(), working->geometry().x());
}

TEST_F(WindowTest, AnUnselectedRowOffersOnlyTheClaudeSetup)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    const QString second = sampleCopy(QStringLiteral("b"), QStringLiteral("Other"));
    openModel({sample, second});
    const CatalogEntry selectedEntry = entry(sample), otherEntry = entry(second);
    ContentView &view = showWindow();
    // The caller owns the menu that contextMenu returns, so each one is held in a unique_ptr.
    std::unique_ptr<QMenu> other(view.rail()->contextMenu(otherEntry));
    EXPECT_EQ(actionTexts(*other), (QStringList{"Claude Setup…", "—"}));
    std::unique_ptr<QMenu> selected(view.rail()->contextMenu(selectedEntry));
    // Refreshing and removing are offered for the selected project alone; the separator stands in
    // both menus.
    EXPECT_EQ(actionTexts(*selected), (QStringList{"Claude Setup…", "—", "Refresh Project", "Remove from This Computer"}));

    // A right click on the other row opens that menu; its Claude setup opens the sheet for that project
    // and leaves the selection.
    QWidget *row = view.rail()->row(otherEntry.id);
    QStringList shown;
    // The menu runs its own event loop inside sendEvent below, so the handler is queued first and
    // runs while the menu is open. It has to close the menu, or sendEvent would not return.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // An assertion in a lambda leaves only the lambda. The texts stay empty then, and the
        // comparison after sendEvent fails as well.
        ASSERT_NE(menu, nullptr);
        shown = actionTexts(*menu);
        menu->actions().first()->trigger();
        menu->close();
    });
    // The event needs the position twice: in viewport coordinates, to find the row, and in global
    // ones, to place the menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, row->geometry().center(), row->mapToGlobal(row->rect().center()));
    QApplication::sendEvent(view.rail()->list()->viewport(), &click);
    EXPECT_EQ(shown, (QStringList{"Claude Setup…", "—"}));
    ASSERT_TRUE(view.rail()->configuringClaude());
    // The sheet belongs to the row that was clicked, not to the selected project, and opening it
    // must not move the selection.
    EXPECT_EQ(view.rail()->configuringClaude()->id, otherEntry.id);
    ASSERT_NE(view.rail()->claudeSheet(), nullptr);
    EXPECT_EQ(view.rail()->claudeSheet()->project().id, otherEntry.id);
    EXPECT_EQ(view.rail()->claudeSheet()->draft().name, "Work");
    EXPECT_EQ(model->selectedProjectID(), selectedEntry.id);
    // Accepting the sheet also ends the rail's configuring state, so the same setup can be opened
    // again later.
    view.rail()->claudeSheet()->accept();
    EXPECT_FALSE(view.rail()->configuringClaude());
}

TEST_F(WindowTest, RemovingAProjectWithRunningTerminalsAsksAndCancelKeepsEverything)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    openModel({sample, sampleCopy(QStringLiteral("b"), QStringLiteral("Other"))});
    const CatalogEntry removed = entry(sample);
    const QUuid id = removed.id;
    const ProjectTerminal t1 = terminalTab(id, "1"), t2 = terminalTab(id, "2"), t3 = terminalTab(id, "3"), done = terminalTab(id, "4");
    terminalState.tabs = {t1, t2, t3, done};
    // Running, starting and stopping tabs all count as running, and the exited one does not. Four
    // tabs thus give the "3 running terminals" of the dialog.
    terminalState.states = {{t1.id, TerminalTabState::running()}, {t2.id, TerminalTabState::starting()},
                            {t3.id, TerminalTabState::stopping()}, {done.id, TerminalTabState::exited(0)}};
    ContentView &view = showWindow();
    std::unique_ptr<QMenu> menu(view.rail()->contextMenu(removed));

    QString title, detail;
    QStringList buttons;
    // The answer is queued before the menu action is triggered, because the trigger blocks until
    // the dialog closes. The texts are copied out, so they can be checked after the dialog is
    // gone.
    whenModal([&](QWidget *modal) {
        auto *alert = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(alert, nullptr);
        title = alert->text();
        // Plain text keeps a project name with markup characters in it readable as typed, where
        // automatic detection could take it for rich text.
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        detail = alert->informativeText();
        for (QAbstractButton *button : alert->buttons()) buttons << button->text();
        EXPECT_EQ(alert->defaultButton()->text(), "Stop Terminals and Remove");
        // Cancel is found by object name, so the click does not depend on the order in which the
        // platform lays out the buttons.
        alert->findChild<QPushButton *>(QStringLiteral("remove-project-cancel"))->click();
    });
    // The project is the selected one, so its last menu entry is "Remove from This Computer".
    menu->actions().last()->trigger();
    EXPECT_EQ(title, "Remove Sample?");
    EXPECT_EQ(detail, "This stops 3 running terminals and its owned commands. Agent conversations remain available.");
    EXPECT_TRUE(buttons.contains("Stop Terminals and Remove"));
    EXPECT_TRUE(buttons.contains("Cancel"));
    QCoreApplication::processEvents();
    // After Cancel nothing has changed, neither the list nor the tabs nor the count of running
    // ones.
    EXPECT_EQ(model->projects().size(), 2);
    EXPECT_EQ(terminals->tabs(id).size(), 4);
    EXPECT_EQ(terminals->runningCount(id), 3);

    // Confirmed, the terminals are forgotten and the project leaves the list.
    whenModal([](QWidget *modal) { modal->findChild<QPushButton *>(QStringLiteral("remove-project-confirm"))->click(); });
    // This call goes past the menu, straight to the step that asks. It returns after the dialog
    // has been confirmed; the project itself leaves the model later, hence the wait.
    view.rail()->removeProject(removed);
    ASSERT_TRUE(spinUntil([&] { return model->projects().size() == 1; }));
    EXPECT_TRUE(terminals->tabs(id).isEmpty());
    EXPECT_EQ(view.rail()->row(id), nullptr);
}

TEST_F(WindowTest, RemovingAProjectWhoseTerminalsEndedAsksNothing)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    const QUuid id = project(0).id;
    const ProjectTerminal ended = terminalTab(id, "1");
    terminalState.tabs = {ended};
    // A failed end, status 1, is an end like any other: the tab no longer runs, so there is
    // nothing to stop and nothing to ask.
    terminalState.states = {{ended.id, TerminalTabState::exited(1)}};
    ContentView &view = showWindow();
    // No answer is queued here. If a dialog did open, this call would block, so coming back at all
    // is part of what is tested.
    view.rail()->removeProject(project(0));
    ASSERT_TRUE(spinUntil([&] { return model->projects().isEmpty(); }));
    // The ended tab is forgotten with its project, although no terminal had to be stopped.
    EXPECT_TRUE(terminals->tabs(id).isEmpty());
}

// A project whose folder went away after it was added stays in the rail, says its folder is missing and
// has its removal at hand on its row and in its menu, selected or not; the launch bar says what is wrong.
TEST_F(WindowTest, AProjectWhoseFolderIsMissingSaysSoAndIsRemovedFromItsRow)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    const QString other = sampleCopy(QStringLiteral("b"), QStringLiteral("Other"));
    openModel({sample, other});
    ContentView &view = showWindow();
    const CatalogEntry selected = entry(sample), gone = entry(other);
    ASSERT_EQ(model->selectedProjectID(), selected.id);
    // The row has no missing label while the folder exists; this is the state from which the later
    // checks must differ.
    EXPECT_EQ(view.rail()->row(gone.id)->findChild<QLabel *>(QStringLiteral("project-missing")), nullptr);

    // The other project's folder goes; the next reading of the list finds it missing.
    ASSERT_TRUE(QDir(base() + QStringLiteral("/b")).removeRecursively());
    // Adding a project that is already listed makes the model read the list again and adds no
    // third entry, which is why removing one below leaves a single project.
    model->addProject(QUrl::fromLocalFile(sample));
    ASSERT_TRUE(spinUntil([&] { return model->missingProjects().contains(gone.id); }));
    QWidget *row = view.rail()->row(gone.id);
    ASSERT_NE(row, nullptr);
    auto *said = row->findChild<QLabel *>(QStringLiteral("project-missing"));
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), "Folder is missing");
    // The tip and the notice beside the launch bar use the same text from the model, so both are
    // compared with that function and not with a copy of the sentence.
    EXPECT_EQ(row->toolTip(), OrvaneAppModel::missingProjectText(gone));
    EXPECT_EQ(row->accessibleName(), "Other, folder is missing");
    std::unique_ptr<QMenu> menu(view.rail()->contextMenu(gone));
    // The menu of an unselected project normally ends after the Claude setup. A missing folder
    // adds removal, but not "Refresh Project".
    EXPECT_EQ(actionTexts(*menu), (QStringList{"Claude Setup…", "—", "Remove from This Computer"})) << "removable though not selected";
    // The button appears on the missing row only; the healthy row must not gain it.
    EXPECT_EQ(view.rail()->row(selected.id)->findChild<QWidget *>(QStringLiteral("project-remove-missing")), nullptr);

    auto *remove = row->findChild<OvButton *>(QStringLiteral("project-remove-missing"));
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisible());
    // The click goes to the button itself. No dialog is expected, since this project has no
    // terminals.
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return model->projects().size() == 1; }));
    EXPECT_EQ(view.rail()->row(gone.id), nullptr);
    EXPECT_TRUE(model->missingProjects().isEmpty());
    EXPECT_EQ(model->selectedProjectID(), selected.id) << "removing another project keeps the selection";

    // The selected project's folder goes: refreshing it says so beside the launch bar.
    ASSERT_TRUE(QDir(base() + QStringLiteral("/a")).removeRecursively());
    // The removed project was never selected, so this is the first time that the selected one is
    // missing, and only then does the launch area speak of it.
    model->refreshProject();
    ASSERT_TRUE(spinUntil([&] { return model->missingProjects().contains(selected.id); }));
    // Any visible notice in the window with exactly this text will do, so the check does not
    // depend on where the notice sits.
    const auto noticeSays = [&](const QString &text) {
        for (OvNotice *notice : view.findChildren<OvNotice *>())
            if (notice->isVisible() && notice->text() == text) return true;
        return false;
    };
    EXPECT_TRUE(spinUntil([&] { return noticeSays(OrvaneAppModel::missingProjectText(selected)); }));
    EXPECT_NE(view.rail()->row(selected.id)->findChild<QLabel *>(QStringLiteral("project-missing")), nullptr);
}

// A folder that goes away while the window is open is noticed on its own, and its row says so whole
// beside Remove at the rail's default width, and whole above a whole Remove at its narrowest, where no
// word of it has room beside Remove; when the folder comes back, so does the row.
TEST_F(WindowTest, AFolderThatGoesAwayShowsItsMissingRowWholeBesideRemove)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    const QString other = sampleCopy(QStringLiteral("b"), QStringLiteral("Other"));
    openModel({sample, other});
    ContentView &view = showWindow();
    const CatalogEntry gone = entry(other);
    ASSERT_FALSE(model->missingProjects().contains(gone.id));

    const QString folder = base() + QStringLiteral("/b");
    const QString aside = base() + QStringLiteral("/b-aside");
    // The folder is renamed and not deleted, so that the same project can come back further down.
    // No call to the model follows: the wait below passes only if the change is noticed unasked.
    ASSERT_TRUE(QDir().rename(folder, aside));
    ASSERT_TRUE(spinUntil([&] { return model->missingProjects().contains(gone.id); })) << "nothing but the folder's going was needed";
    // The model knows first and the rail rebuilds its row after that, so the label needs a wait of
    // its own.
    ASSERT_TRUE(spinUntil([&] { return view.rail()->row(gone.id)->findChild<QLabel *>(QStringLiteral("project-missing")) != nullptr; }));

    // The wide rail has room for the text and Remove side by side; the narrow one has to stack
    // them. Both widths run on the same row, so the change of arrangement is tested as well.
    for (const int width : {220, 180}) {
        SCOPED_TRACE(width);
        view.rail()->setFixedWidth(width);
        QApplication::processEvents();
        QWidget *row = view.rail()->row(gone.id);
        ASSERT_NE(row, nullptr);
        auto *said = row->findChild<QLabel *>(QStringLiteral("project-missing"));
        auto *remove = row->findChild<OvButton *>(QStringLiteral("project-remove-missing"));
        ASSERT_NE(said, nullptr);
        ASSERT_NE(remove, nullptr);
        // A row gets its new height after the width change, not with it. Measuring before the
        // height has caught up with heightForWidth would test the old layout.
        ASSERT_TRUE(spinUntil([&] { return row->height() >= row->heightForWidth(row->width()); }));
        EXPECT_TRUE(wholly(said)) << "within its row and the list";
        EXPECT_TRUE(wholly(remove));
        // A button squeezed below its minimum hint would still be visible, but with its text cut,
        // so its width is checked separately.
        EXPECT_GE(remove->width(), remove->minimumSizeHint().width()) << "Remove drawn whole";
        const QRect text = said->geometry();
        // right() and bottom() are the last pixels inside a rectangle. At 220 the text may end at
        // most where the button begins; at 180 it has to end above the button's top.
        if (width == 220) EXPECT_LE(text.right(), remove->geometry().left()) << "beside Remove, not under it";
        else EXPECT_LT(text.bottom(), remove->geometry().top()) << "above Remove, not squeezed beside it";
        // Every word of it is drawn: the lines it breaks into fit the label as laid out.
        const QRect drawn = said->fontMetrics().boundingRect(said->contentsRect(), Qt::TextWordWrap | Qt::AlignLeft, said->text());
        EXPECT_TRUE(said->contentsRect().contains(drawn)) << drawn.width() << "x" << drawn.height() << " in " << said->width() << "x" << said->height();
        // Wrapping happens between words only, so a single word wider than the label would be cut.
        // Measuring word by word also names the one that does not fit.
        for (const QString &word : said->text().split(QLatin1Char(' ')))
            EXPECT_LE(said->fontMetrics().horizontalAdvance(word), said->contentsRect().width()) << word.toStdString();
    }

    // Moving the folder back under its old name clears the missing mark without any call to the
    // model, and the row loses its label afterwards.
    ASSERT_TRUE(QDir().rename(aside, folder));
    ASSERT_TRUE(spinUntil([&] { return !model->missingProjects().contains(gone.id); })) << "the folder came back";
    EXPECT_TRUE(spinUntil([&] { return view.rail()->row(gone.id)->findChild<QLabel *>(QStringLiteral("project-missing")) == nullptr; }));
    // Deleted, rather than moved.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The watch has to survive the first round: the same folder goes a second time, now by
    // deletion, and must be noticed again.
    EXPECT_TRUE(spinUntil([&] { return model->missingProjects().contains(gone.id); }));
}

// Whether a label's text is drawn whole at the width it has: every line of it (broken at its words where
// it wraps) within its contents.
bool drawnWhole(const QLabel *label)
{
    // The contents rectangle leaves out the label's margins, so text that reaches into them
    // already counts as not fitting.
    const QRect room = label->contentsRect();
    const QFontMetrics metrics = label->fontMetrics();
    // The measuring has to wrap just as the label does. Measured as one line, a wrapped label
    // would seem far too wide; the other way round, a cut line would seem to fit.
    const int flags = label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
    // Left and top alignment anchors the result at the corner of the room, so the containment test
    // depends on the size of the text alone.
    const QRect drawn = metrics.boundingRect(room, flags | Qt::AlignLeft | Qt::AlignTop, label->text());
    if (!room.contains(drawn)) return false;
    // Line breaks are split off first, so that the last word of one line and the first of the next
    // are not measured as one word.
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        for (const QString &word : line.split(QLatin1Char(' ')))
            if (metrics.horizontalAdvance(word) > room.width()) return false;
    return true;
}

// A name shown whole, or cut with an ellipsis at its end: never cut mid-letter.
::testing::AssertionResult nameShown(const QLabel *label, const QString &name)
{
    // The fit is checked before the wording, because even the full name is wrong if the label cuts
    // it. The message gives the text and the width it had.
    if (!drawnWhole(label)) return ::testing::AssertionFailure() << "\"" << label->text().toStdString() << "\" does not fit " << label->contentsRect().width();
    if (label->text() == name) return ::testing::AssertionSuccess();
    // The character is the ellipsis. With it taken off, the rest must be the beginning of the
    // name: "A Rather L…" passes for "A Rather Long Project Name For A Rail", while a text elided
    // in the middle does not.
    if (label->text().endsWith(QChar(0x2026)) && name.startsWith(label->text().chopped(1))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << label->text().toStdString() << "\" is neither the name nor its start with \u2026";
}

// Two listed projects of one name, one folder gone: each row draws its name whole or elided with "…" and
// its folder, and the missing one "Folder is missing" whole beside Remove, at both window sizes; for a
// short name and for one too long for the rail.
TEST_F(WindowTest, AMissingProjectThatSharesItsNameDrawsItsRowWhole)
{
    const QStringList names{QStringLiteral("Rectangle"), QStringLiteral("A Rather Long Project Name For A Rail")};
    QStringList paths;
    for (const QString &name : names) {
        // The first four characters name the folders: "Rectangle" gives "Rect-kept" and
        // "Rect-gone", the long name "A Ra-kept" and "A Ra-gone". The deletion below builds the
        // same string again, so both must change together.
        const QString folder = name.left(4).trimmed();
        // For each name the kept copy comes first and the gone one second. The loop below relies
        // on this order: index / 2 picks the name and an odd index means gone.
        paths << sampleCopy(folder + QStringLiteral("-kept"), name) << sampleCopy(folder + QStringLiteral("-gone"), name);
    }
    openModel(paths);
    // Drawn as the application draws itself.
    const orvane::testing::DesignStyleScope designStyle;
    const QFont font = QApplication::font();
    // Text widths depend on the font, so the measurements mean little with another one. The guard
    // on the next line puts the old font back even when an assertion ends the test early.
    QApplication::setFont(OvTheme::bodyFont());
    const auto restoreFont = qScopeGuard([&font] { QApplication::setFont(font); });
    // The folders go before the window is shown, so the rows are tested as first built and not as
    // changed later.
    for (const QString &name : names) ASSERT_TRUE(QDir(base() + QLatin1Char('/') + name.left(4).trimmed() + QStringLiteral("-gone")).removeRecursively());
    ContentView &view = showWindow(QSize(1400, 900));
    // Positions 1 and 3 are the two gone copies, by the order in which the paths were added.
    ASSERT_TRUE(spinUntil([&] { return model->missingProjects().contains(entry(paths[1]).id) && model->missingProjects().contains(entry(paths[3]).id); }));
    struct Case {
        QSize window;
        std::optional<int> rail; // none: the width the window gives it
    };
    // The narrowest rail last: it stays so.
    for (const Case &c : {Case{QSize(1400, 900), std::nullopt}, Case{QSize(900, 600), std::nullopt}, Case{QSize(900, 600), int(ContentView::narrowestRail)}}) {
        // A rail of 0 in the trace stands for the width that the window itself gives; it is not a
        // width that was set.
        SCOPED_TRACE(QStringLiteral("%1x%2, rail %3").arg(c.window.width()).arg(c.window.height()).arg(c.rail.value_or(0)).toStdString());
        window().resize(c.window);
        // A fixed width sets both the minimum and the maximum, so a later window size could not
        // widen the rail again. That is why this case comes at the end.
        if (c.rail) view.rail()->setFixedWidth(*c.rail);
        QApplication::processEvents();
        for (int index = 0; index < paths.size(); ++index) {
            const QString &name = names[index / 2];
            const bool gone = index % 2 == 1;
            SCOPED_TRACE((name + (gone ? QStringLiteral(", gone") : QStringLiteral(", kept"))).toStdString());
            const QUuid id = entry(paths[index]).id;
            // The row is fetched anew on each try, because a rebuild can replace it. The wait ends
            // when the missing label is there or absent as expected and the row has reached the
            // height that its width asks for.
            ASSERT_TRUE(spinUntil([&] {
                QWidget *row = view.rail()->row(id);
                return row && (row->findChild<QLabel *>(QStringLiteral("project-missing")) != nullptr) == gone &&
                       row->height() >= row->heightForWidth(row->width());
            }));
            QWidget *row = view.rail()->row(id);
            auto *label = row->findChild<QLabel *>(QStringLiteral("project-name"));
            // The folder label has to be there on both rows of a pair, since they share a name; it
            // is judged by the text it shows, which may be shortened.
            auto *place = row->findChild<ElidedLabel *>(QStringLiteral("project-folder"));
            ASSERT_NE(label, nullptr);
            ASSERT_NE(place, nullptr);
            EXPECT_TRUE(wholly(label));
            EXPECT_TRUE(nameShown(label, name));
            EXPECT_TRUE(wholly(place));
            EXPECT_TRUE(drawnWhole(place)) << place->text().toStdString();
            // Kept rows have neither the missing text nor the button, so the remaining checks are
            // for gone rows.
            if (!gone) continue;
            auto *said = row->findChild<QLabel *>(QStringLiteral("project-missing"));
            auto *remove = row->findChild<OvButton *>(QStringLiteral("project-remove-missing"));
            ASSERT_NE(remove, nullptr);
            EXPECT_TRUE(wholly(said)) << "within its row and the list";
            EXPECT_TRUE(drawnWhole(said)) << said->width() << "x" << said->height();
            EXPECT_TRUE(wholly(remove));
            EXPECT_GE(remove->width(), remove->minimumSizeHint().width()) << "Remove drawn whole";
            // This holds for each rail width, whether the two stand side by side or one above the
            // other.
            EXPECT_FALSE(said->geometry().intersects(remove->geometry()));
            // Beside Remove, not under it, wherever the rail leaves room for its longest word there:
            // always at the width the window gives the rail.
            if (!c.rail) EXPECT_LE(said->geometry().right(), remove->geometry().left()) << "beside Remove, not under it";
        }
    }
}

// A window that controls another computer says what that computer's sync is: off while it has no sync
// folder, whatever its switch says, with none of its shared projects offered; on, with them, once it syncs.
TEST_F(WindowTest, TheControllingSidebarTellsTheTruthAboutTheHostsSync)
{
    openModel({});
    ContentView &view = showWindow();
    auto link = std::make_shared<RemoteWorkspaceLink>();
    // The window is put in the controlling role by hand. No real connection is needed, because the
    // host's state is passed in directly below.
    link->controlling = true;
    sync->attachRemote(model.get(), link);
    // The host: its switch on and projects shared before, but no sync folder chosen.
    AppWorkspaceSync host(QUrl::fromLocalFile(base() + QStringLiteral("/host")), true);
    WorkspaceSyncState journal = WorkspaceSyncState::make();
    const SharedWorkspaceProject shared = SharedWorkspaceProject::make(QUuid::createUuid(), QStringLiteral("Shared"), QStringLiteral("Shared.xcodeproj"));
    // The project is filed under its own id, so the host has something to share even though its
    // sync does not run.
    journal.write(WorkspaceSyncValue::project(shared), WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, shared.id, std::nullopt});
    host.refresh(journal);
    ASSERT_TRUE(host.enabled());
    auto *syncButton = view.findChild<OvButton *>(QStringLiteral("workspace-sync-button"));
    ASSERT_NE(syncButton, nullptr);
    const auto headings = [&] {
        // The rail shows its new labels after a turn of the event loop, so each reading lets it
        // turn first. Hidden labels are skipped, so a heading that was only hidden does not count
        // as shown.
        QCoreApplication::processEvents();
        QStringList found;
        for (auto *label : view.rail()->findChildren<QLabel *>())
            if (label->isVisible() && label->text().startsWith(QLatin1String("From "))) found << label->text();
        return found;
    };

    // The host's switch is on, as checked above, but the status it reports is off, because it has
    // no folder. The button must follow the status.
    RemoteSharedWorkspaceState status = host.remoteStatus();
    EXPECT_FALSE(status.enabled);
    sync->applyRemoteStatus(status);
    EXPECT_EQ(syncButton->text(), "Workspace Sync Off");
    // The tip shows the host's own sentence unchanged, not one made up from this computer's state.
    EXPECT_EQ(syncButton->toolTip(), status.status);
    EXPECT_EQ(headings(), QStringList());

    // The host syncs with its folder.
    status.enabled = true;
    status.status = QStringLiteral("Synced with the sync folder");
    sync->applyRemoteStatus(status);
    EXPECT_EQ(syncButton->text(), "Sync Folder Workspace");
    EXPECT_TRUE(spinUntil([&] { return headings() == QStringList{QStringLiteral("From the Sync Folder")}; })) << headings().join(',').toStdString();
}

TEST(RailTexts, RemovalDetailsAndNames)
{
    // One terminal is named without a number, and from two on the count is given.
    EXPECT_EQ(ProjectSidebar::removalDetail(1), "This stops the running terminal and its owned commands. Agent conversations remain available.");
    EXPECT_EQ(ProjectSidebar::removalDetail(2), "This stops 2 running terminals and its owned commands. Agent conversations remain available.");
    CatalogEntry entry(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile("/x/My.App.xcworkspace")), CatalogSelection{});
    // Only the last suffix is taken off, so "My.App.xcworkspace" keeps the dot in its name and
    // becomes "My.App".
    EXPECT_EQ(ProjectSidebar::displayName(entry), "My.App");
    EXPECT_EQ(ProjectSidebar::folder(entry), "/x");
}

TEST_F(WindowTest, TheFootAndTheSharedProjectsOpenTheSettings)
{
    openModel({});
    // Six projects are shared, more than the four the rail offers, so that the limit shows.
    QList<SharedWorkspaceProject> shared;
    for (int i = 0; i < 6; ++i)
        shared.append(SharedWorkspaceProject::make(QUuid::createUuid(), QStringLiteral("Shared %1").arg(i), QStringLiteral("Shared.xcodeproj")));
    // The fixture's hook fills the journal, so it is set before the window is shown. The list is
    // captured by value and does not depend on the local one.
    syncJournal = [shared](WorkspaceSyncState &journal) {
        for (const SharedWorkspaceProject &project : shared)
            journal.write(WorkspaceSyncValue::project(project), WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, project.id, std::nullopt});
    };
    ContentView &view = showWindow();
    auto *syncButton = view.findChild<OvButton *>(QStringLiteral("workspace-sync-button"));
    ASSERT_NE(syncButton, nullptr);
    // No sync folder chosen: sync is off and nothing needs attention, however often an attempt is asked for.
    ASSERT_TRUE(spinUntil([&] { return sync->ready(); }));
    sync->syncNow();
    // That something does not appear cannot be waited for, so the loop turns a fixed 50 times to
    // give an issue the chance to show up before its absence is checked.
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_FALSE(sync->issue());
    EXPECT_EQ(syncButton->text(), "Workspace Sync Off");
    EXPECT_EQ(syncButton->symbol(), "icloud");
    EXPECT_EQ(syncButton->toolTip(), "No sync folder \u00b7 Changes stay on this computer");
    // The new buttons show on the next turn after the rail rebuilt its list.
    QStringList offered;
    // The result of the wait is not used. If it runs out, the comparison below fails and prints
    // the buttons that were found, which says more than a bare timeout. The list is cleared on
    // each try, so names do not pile up.
    spinUntil([&] {
        offered.clear();
        for (auto *button : view.rail()->findChildren<OvButton *>())
            if (button->objectName().startsWith("shared-project-") && button->isVisible()) offered << button->text();
        return offered.size() == 4;
    });
    // The first four are offered in the order in which they were shared; the other two are left
    // out.
    EXPECT_EQ(offered, (QStringList{"Shared 0", "Shared 1", "Shared 2", "Shared 3"}));
    QStringList headings;
    for (auto *label : view.rail()->findChildren<QLabel *>())
        if (label->isVisible() && label->text().startsWith("From ")) headings << label->text();
    EXPECT_EQ(headings, QStringList{"From the Sync Folder"});
    // The button's object name carries the project's id in capitals and without braces, and code
    // that looks a button up has to write it the same way.
    EXPECT_NE(view.rail()->findChild<OvButton *>(QStringLiteral("shared-project-") + shared.first().id.toString(QUuid::WithoutBraces).toUpper()),
              nullptr);

    // The category is set to one that the sync button does not open. The settings button must
    // leave it as it is, and the sync button must change it to the workspace page; with the same
    // category at the start, the two would look alike.
    navigation.setSettingsCategory(SettingsCategory::build);
    view.findChild<OvButton *>(QStringLiteral("settings-button"))->click();
    EXPECT_TRUE(navigation.settingsOpen());
    EXPECT_EQ(navigation.settingsCategory(), SettingsCategory::build);
    // The settings are closed between the clicks, so that the second check proves that the sync
    // button opens them too.
    navigation.setSettingsOpen(false);
    syncButton->click();
    EXPECT_TRUE(navigation.settingsOpen());
    EXPECT_EQ(navigation.settingsCategory(), SettingsCategory::workspace);

    auto *add = view.findChild<OvButton *>(QStringLiteral("add-project-button"));
    // The tip carries the keyboard shortcut, while the accessible name stays short and leaves it
    // out.
    EXPECT_EQ(add->toolTip(), "Add project or workspace · Ctrl+O");
    EXPECT_EQ(add->accessibleName(), "Add Project");
}
