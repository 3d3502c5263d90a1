// The console pane on a real model whose runs are read through the real console index.
#include "ConsoleRunFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/RunPanes/ConsolePane.h"
#include "Orvane/RunPanes/ConsoleTable.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QToolButton>

namespace console_pane_test {

using namespace console_run_fixture;

// The functions here are called on the class itself, so their texts and rules are checked without
// a pane, a model or a run.
TEST(ConsolePaneValues, Texts)
{
    struct Count {
        qsizetype count;
        const char *text;
    };
    // Only a count of exactly 1 takes the singular; 0 is plural like 2 and 250.
    for (const Count &c : {Count{0, "0 records"}, Count{1, "1 record"}, Count{2, "2 records"}, Count{250, "250 records"}})
        EXPECT_EQ(ConsolePane::recordCountText(c.count), QString::fromUtf8(c.text));

    struct Empty {
        bool run, all;
        const char *text;
    };
    // The prompt to choose a run appears only when there is neither a run nor a search over all
    // runs. Either one alone is enough to switch to the "no match" text.
    for (const Empty &c : {Empty{false, false, "Choose a run to inspect its output"}, Empty{true, false, "No output matches this view"},
                           Empty{false, true, "No output matches this view"}, Empty{true, true, "No output matches this view"}})
        EXPECT_EQ(ConsolePane::emptyStateText(c.run, c.all), QString::fromUtf8(c.text));

    struct Size {
        double size;
        const char *text;
    };
    // The fraction is cut off, not rounded: 12.7 shows as 12 and 23.99 as 23.
    for (const Size &c : {Size{9, "9"}, Size{12.7, "12"}, Size{23.99, "23"}, Size{24, "24"}})
        EXPECT_EQ(ConsolePane::textSizeText(c.size), QString::fromUtf8(c.text));

    EXPECT_EQ(ConsolePane::streamFilterTitle(QString()), QStringLiteral("All streams"));
    EXPECT_EQ(ConsolePane::streamFilterTitle(QStringLiteral("stderr")), QStringLiteral("stderr"));
    using Row = ConsolePane::StreamRow;
    // A row holds its title, the filter value it stands for and whether it is marked. The "All
    // streams" row stands for the empty filter and stays unmarked even when that filter is the
    // current one.
    EXPECT_EQ(ConsolePane::streamRows({}, QString()), (QList<Row>{{QStringLiteral("All streams"), QString(), false}}));
    EXPECT_EQ(ConsolePane::streamRows({QStringLiteral("stderr"), QStringLiteral("stdout")}, QStringLiteral("stdout")),
              (QList<Row>{{QStringLiteral("All streams"), QString(), false},
                          {QStringLiteral("stderr"), QStringLiteral("stderr"), false},
                          {QStringLiteral("stdout"), QStringLiteral("stdout"), true}}));

    struct Export {
        bool exporting, run, all, enabled;
    };
    // Export needs a run or a search over all runs, and no export in progress. In the last case
    // both sources are there, yet the running export still disables it.
    for (const Export &c : {Export{false, false, false, false}, Export{false, true, false, true}, Export{false, false, true, true},
                            Export{true, true, true, false}})
        EXPECT_EQ(ConsolePane::exportEnabled(c.exporting, c.run, c.all), c.enabled);
    EXPECT_EQ(ConsolePane::exportTitle(true), QStringLiteral("Exporting…"));
    EXPECT_EQ(ConsolePane::exportTitle(false), QStringLiteral("Export…"));
    EXPECT_EQ(ConsolePane::rebuildTitle(true), QStringLiteral("Rebuilding…"));
    EXPECT_EQ(ConsolePane::rebuildTitle(false), QStringLiteral("Rebuild Index"));
}

// Puts a ConsolePane over the fixture's model and drives it with real mouse events, so a test
// covers the widget's own handling as well as the model call behind it. The page is a member of
// this class and is therefore destroyed before the members of the base fixture.
class ConsolePaneTest : public ConsoleRunTest {
protected:
    // The pane is built on *model, so the tests call openConsole() before this.
    ConsolePane &showPane(QSize size = QSize(1000, 460))
    {
        pane = new ConsolePane(*model);
        page = orvane::testing::showOnPage(pane, size);
        return *pane;
    }

    void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    // A switch is clicked on its box.
    void click(QCheckBox *toggle)
    {
        QStyleOptionButton option;
        option.initFrom(toggle);
        // The checkbox can be wider than its indicator, so the middle of the whole widget may lie
        // beyond the part that reacts to a click. The style is asked where the box is drawn.
        const QRect box = toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle);
        QTest::mouseClick(toggle, Qt::LeftButton, {}, box.center());
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        ConsoleTable *table = pane->table();
        // Item views take mouse events on their viewport, and visualRect() is in viewport
        // coordinates. The row has to be scrolled into view, or the point falls outside the
        // viewport.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, table->visualRect(table->tableModel()->index(row, 1)).center());
    }

    void openOptions()
    {
        click(pane->optionsButton());
        // A failed assertion returns only from this helper; the calling test goes on.
        ASSERT_TRUE(spinUntil([&] { return pane->optionsPopup()->isVisible(); }));
    }

    ConsolePane *pane = nullptr;
    std::unique_ptr<QWidget> page;
};

TEST_F(ConsolePaneTest, EmptyStatesAndTheRecordCount)
{
    openConsole();
    ConsolePane &view = showPane();
    EXPECT_TRUE(view.emptyOverlay()->isVisible());
    EXPECT_EQ(view.emptyLabel()->text(), QStringLiteral("Choose a run to inspect its output"));
    EXPECT_FALSE(view.emptySpinner()->isVisible());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0 records"));
    EXPECT_FALSE(view.exportButton()->isEnabled());
    EXPECT_FALSE(view.openRunButton()->isVisible());
    // No run is chosen yet, so this switch alone changes the text and enables the export;
    // switching it back restores the starting state for the steps below.
    model->setSearchAllSessions(true);
    EXPECT_EQ(view.emptyLabel()->text(), QStringLiteral("No output matches this view"));
    EXPECT_TRUE(view.exportButton()->isEnabled());
    model->setSearchAllSessions(false);

    const QString run = writeRun("only line\n").id();
    showRun(run, 1);
    EXPECT_FALSE(view.emptyOverlay()->isVisible());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("1 record"));
    EXPECT_EQ(view.table()->tableModel()->rowCount(), 1);
    EXPECT_TRUE(view.exportButton()->isEnabled());

    // Typing a search that matches nothing, then clearing it.
    EXPECT_FALSE(view.clearSearchButton()->isVisible());
    QTest::keyClicks(view.searchField(), QStringLiteral("absent"));
    EXPECT_EQ(model->searchText(), QStringLiteral("absent"));
    EXPECT_TRUE(view.clearSearchButton()->isVisible());
    // The search text reaches the model with the keystrokes, but the overlay and the count
    // describe the loaded page, so they are checked only after the empty page has arrived.
    waitForPage(0);
    EXPECT_TRUE(view.emptyOverlay()->isVisible());
    EXPECT_EQ(view.emptyLabel()->text(), QStringLiteral("No output matches this view"));
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0 records"));
    click(view.clearSearchButton());
    EXPECT_EQ(model->searchText(), QString());
    EXPECT_EQ(view.searchField()->text(), QString());
    EXPECT_FALSE(view.clearSearchButton()->isVisible());
    waitForPage(1);
    EXPECT_FALSE(view.emptyOverlay()->isVisible());
}

TEST_F(ConsolePaneTest, OpenRunOnlyWhileSearchingAllRunsAndWithOneSelectedRecord)
{
    openConsole();
    const QString first = writeRun("first 1\nfirst 2\nfirst 3\n").id();
    const QString second = writeRun("second 1\nsecond 2\nsecond 3\n").id();
    ConsolePane &view = showPane();
    // The second run is shown first and the first run last, so the first is the chosen one when
    // the search starts. Opening a record of the second run must then really change the selection.
    showRun(second, 3);
    showRun(first, 3);
    EXPECT_FALSE(view.openRunButton()->isVisible());

    openOptions();
    click(view.searchAllSwitch());
    EXPECT_TRUE(model->searchAllSessions());
    EXPECT_FALSE(model->followLatest());
    QTest::keyClick(view.optionsPopup(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !view.optionsPopup()->isVisible(); }));
    // Both runs together: 3 + 3 records.
    waitForPage(6);

    EXPECT_TRUE(view.openRunButton()->isVisible());
    EXPECT_FALSE(view.openRunButton()->isEnabled());
    EXPECT_FALSE(view.contextButton()->isEnabled());
    EXPECT_FALSE(view.copyButton()->isEnabled());
    clickRow(0);
    EXPECT_EQ(model->selectedRecordIDs().size(), 1);
    EXPECT_TRUE(view.openRunButton()->isEnabled());
    EXPECT_TRUE(view.contextButton()->isEnabled());
    EXPECT_TRUE(view.copyButton()->isEnabled());
    // Ctrl adds a second row to the selection. Opening a run and showing context need exactly one
    // record, while copying accepts several.
    clickRow(1, Qt::ControlModifier);
    EXPECT_EQ(model->selectedRecordIDs().size(), 2);
    EXPECT_FALSE(view.openRunButton()->isEnabled());
    EXPECT_FALSE(view.contextButton()->isEnabled());
    EXPECT_TRUE(view.copyButton()->isEnabled());

    int row = -1;
    // The order in which records of different runs are listed is not assumed. The loop ends on the
    // last row that belongs to the second run, and the assertion below catches the case of none.
    for (int i = 0; i < model->records().size(); ++i) {
        if (model->records().at(i).sessionID == second) row = i;
    }
    ASSERT_GE(row, 0);
    // A plain click replaces the two-row selection with this one row, which enables the button
    // again.
    clickRow(row);
    ASSERT_TRUE(view.openRunButton()->isEnabled());
    // Opening the run also ends the search over all runs, so the button hides itself, the switch
    // goes off and the page shrinks from 6 records to the run's own 3.
    click(view.openRunButton());
    EXPECT_EQ(model->selectedSessionID(), second);
    EXPECT_FALSE(model->searchAllSessions());
    EXPECT_FALSE(view.openRunButton()->isVisible());
    EXPECT_FALSE(view.searchAllSwitch()->isChecked());
    waitForPage(3);
}

TEST_F(ConsolePaneTest, TextSizeStaysWithinItsBounds)
{
    openConsole();
    ConsolePane &view = showPane();
    struct Case {
        double from;
        // A pointer to the accessor lets one table of cases drive both buttons.
        OvButton *(ConsolePane::*button)() const;
        double to;
        const char *shown;
    };
    // The size moves by 1 between 9 and 24: 12 becomes 11 or 13, while 9 cannot shrink and 24
    // cannot grow.
    for (const Case &c : {Case{9, &ConsolePane::smallerButton, 9, "9"}, Case{12, &ConsolePane::smallerButton, 11, "11"},
                          Case{12, &ConsolePane::largerButton, 13, "13"}, Case{24, &ConsolePane::largerButton, 24, "24"}}) {
        model->setFontSize(c.from);
        openOptions();
        click((view.*c.button)());
        EXPECT_EQ(model->fontSize(), c.to) << c.from;
        EXPECT_EQ(view.textSizeLabel()->text(), QString::fromUtf8(c.shown));
        // The new size must reach the table as well as the model and the label.
        EXPECT_EQ(view.table()->inputs().fontSize, c.to);
        // The popup has to be closed before the next pass, because clicking the Options button
        // while it is open closes it instead of opening it.
        QTest::keyClick(view.optionsPopup(), Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !view.optionsPopup()->isVisible(); }));
    }
    // The sign in this title is the minus sign U+2212, not the ASCII hyphen.
    EXPECT_EQ(view.smallerButton()->text(), QStringLiteral("A−"));

    // The other switches of the popup.
    openOptions();
    click(view.wrapSwitch());
    EXPECT_TRUE(model->wrapConsole());
    EXPECT_TRUE(view.table()->inputs().wrap);
    click(view.matchCaseSwitch());
    EXPECT_TRUE(model->matchCase());
    // The Options button closes it again.
    click(view.optionsButton());
    EXPECT_FALSE(view.optionsPopup()->isVisible());
}

TEST_F(ConsolePaneTest, ClosingTheContextAnyWayEmptiesIt)
{
    openConsole();
    ConsolePane &view = showPane();
    // The lines carry markup so that the dialog's text shows whether tags are kept as typed or
    // interpreted.
    showRun(writeRun(outputLines(8, "<i>context</i> ")).id(), 8);
    enum class Way { done, escape, close };
    // The passes share one pane, so each also checks that the previous way of closing left the
    // dialog ready to open again.
    for (Way way : {Way::done, Way::escape, Way::close}) {
        clickRow(3);
        click(view.contextButton());
        ASSERT_TRUE(spinUntil([&] { return view.contextDialog()->isVisible(); }));
        EXPECT_FALSE(model->consoleContext().isEmpty());
        EXPECT_EQ(view.contextText()->toPlainText(), model->consoleContext());
        EXPECT_TRUE(view.contextText()->toPlainText().startsWith(QStringLiteral("<i>context</i> 0\n")));
        EXPECT_EQ(view.contextDialog()->windowModality(), Qt::WindowModal);
        EXPECT_EQ(view.contextDialog()->size(), QSize(780, 500));
        EXPECT_TRUE(view.contextText()->isReadOnly());
        EXPECT_EQ(view.contextText()->lineWrapMode(), QPlainTextEdit::NoWrap);
        switch (way) {
        case Way::done: click(view.contextDoneButton()); break;
        case Way::escape: QTest::keyClick(view.contextText(), Qt::Key_Escape); break;
        case Way::close: view.contextDialog()->close(); break;
        }
        // Hiding the dialog and emptying the model are awaited together, so the test does not
        // depend on which happens first.
        EXPECT_TRUE(spinUntil([&] { return model->consoleContext().isEmpty() && !view.contextDialog()->isVisible(); })) << int(way);
    }
}

TEST_F(ConsolePaneTest, FollowingRefreshesKeepThePositionUntilNewOutputAndScrollingAwayStopsFollowing)
{
    openConsole();
    ConsolePane &view = showPane();
    // More lines than the 250 records of one page, so the view starts on the newest part of the
    // run.
    SessionStore &store = writeRun(outputLines(300));
    showRun(store.id(), 250);
    ConsoleTable *table = view.table();
    QScrollBar *bar = table->verticalScrollBar();
    ASSERT_TRUE(model->followLatest());
    // The button's role shows the state: secondary while following, quiet when not.
    EXPECT_EQ(view.followButton()->role(), OvActionRole::secondary);
    // Without a long enough scroll range, staying at the end would prove nothing and the small
    // steps upward below would have no room.
    ASSERT_GT(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Refreshes of an unchanged run: the follow loop's and Latest.
    QSignalSpy resets(table->tableModel(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(bar, &QScrollBar::valueChanged);
    for (int pass = 0; pass < 3; ++pass) {
        click(view.latestButton());
        // Proves that the click really started a refresh; otherwise the zero counts below could
        // come from nothing having happened.
        ASSERT_TRUE(model->loadingConsole());
        ASSERT_TRUE(spinUntil([&] { return !model->loadingConsole(); }));
    }
    // Reading the same records again must neither reset the table nor move the scroll bar, or the
    // reader's position would jump at each refresh.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moves.count(), 0);

    // New output arrives while following: one reload, and the end stays in view.
    store.appendStream(QStringLiteral("stdout"), outputLines(5, "more"));
    // The text goes into the store, not through the pane, and no button is clicked: following
    // alone has to bring it in.
    ASSERT_TRUE(spinUntil([&] { return model->records().last().text == QStringLiteral("more4\n"); }));
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolling up by 30 keeps following; further stops it.
    bar->setValue(bar->maximum() - 30);
    EXPECT_TRUE(model->followLatest());
    bar->setValue(bar->maximum() - 31);
    EXPECT_FALSE(model->followLatest());
    EXPECT_EQ(view.followButton()->role(), OvActionRole::quiet);

    // Follow turns it on again and shows the newest page.
    click(view.followButton());
    EXPECT_TRUE(model->followLatest());
    ASSERT_TRUE(spinUntil([&] { return !model->loadingConsole(); }));
}

TEST_F(ConsolePaneTest, PagingCopyAndTheStreamFilter)
{
    openConsole();
    ConsolePane &view = showPane();
    SessionStore &store = writeRun(outputLines(600));
    // One record far longer than a table cell should show, so that the cell's preview and the full
    // text differ. It is record 601, after the 600 lines.
    const QByteArray longText = QByteArray(5000, 'x') + '\n';
    store.appendStream(QStringLiteral("stderr"), longText);
    showRun(store.id(), 250);
    EXPECT_TRUE(view.earlierButton()->isEnabled());
    EXPECT_FALSE(view.laterButton()->isEnabled());
    EXPECT_TRUE(view.latestButton()->isEnabled());

    // Copy gives the full record, never the preview.
    const int last = int(model->records().size()) - 1;
    ASSERT_EQ(model->records().at(last).text.size(), longText.size());
    EXPECT_TRUE(view.table()->tableModel()->index(last, ConsoleTableModel::textColumn).data().toString().startsWith(QStringLiteral("[Preview] ")));
    clickRow(last);
    QTest::keyClick(view.table(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.last(), QString::fromUtf8(longText));
    // The row above is added after the last one, yet it comes first in the copied text: the order
    // is that of the records, not of the clicks.
    clickRow(last - 1, Qt::ControlModifier);
    click(view.copyButton());
    ASSERT_EQ(copied.size(), 2);
    EXPECT_EQ(copied.last(), QStringLiteral("line599\n") + QString::fromUtf8(longText));

    click(view.earlierButton());
    // The page before this one also held 250 records, so a count could not tell them apart. The
    // newest page covers line351 to line599 and the stderr record, so the page before it starts at
    // line101.
    ASSERT_TRUE(spinUntil([&] { return !model->loadingConsole() && model->records().first().text == QStringLiteral("line101\n"); }));
    EXPECT_TRUE(view.laterButton()->isEnabled());
    click(view.earlierButton());
    // What remains before line101 is line0 to line100, which makes 101 records and leaves nothing
    // earlier.
    waitForPage(101);
    EXPECT_FALSE(view.earlierButton()->isEnabled());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("101 records"));
    click(view.laterButton());
    waitForPage(250);
    click(view.latestButton());
    // Again both pages hold 250 records, so the stderr record at the end identifies the newest
    // one.
    ASSERT_TRUE(spinUntil([&] { return !model->loadingConsole() && model->records().last().stream == QStringLiteral("stderr"); }));
    EXPECT_FALSE(view.laterButton()->isEnabled());

    // The stream menu: all streams, then each stream with the chosen one checked.
    EXPECT_EQ(view.streamFilterButton()->text(), QStringLiteral("All streams"));
    click(view.streamFilterButton());
    QMenu *menu = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
    QStringList titles;
    QAction *stderrItem = nullptr;
    for (QAction *action : menu->actions()) {
        titles.push_back(action->text());
        if (action->text() == QStringLiteral("stderr")) stderrItem = action;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("All streams"), QStringLiteral("stderr"), QStringLiteral("stdout")}));
    ASSERT_NE(stderrItem, nullptr);
    // trigger() runs the action without closing the menu, so the menu is closed by hand below.
    stderrItem->trigger();
    EXPECT_EQ(model->streamFilter(), QStringLiteral("stderr"));
    EXPECT_EQ(view.streamFilterButton()->text(), QStringLiteral("stderr"));
    menu->close();
    // Only the one long stderr record passes the filter.
    waitForPage(1);
}

TEST_F(ConsolePaneTest, NoticesAndTextsShowAsPlainText)
{
    openConsole();
    ConsolePane &view = showPane();
    EXPECT_FALSE(view.noticesRow()->isVisible());
    EXPECT_FALSE(view.noticeLine()->isVisible());
    showRun(writeRun("<b>abc</b> def\n").id(), 1);
    // Two letters are below the substring index: the page says it scanned.
    model->setSearchText(QStringLiteral("<b"));
    ASSERT_TRUE(spinUntil([&] { return model->consoleNotice().has_value(); }));
    EXPECT_TRUE(view.noticeLine()->isVisible());
    EXPECT_EQ(view.noticeLine()->text(), QStringLiteral("This query uses a literal scan."));
    // The search field keeps the model's text.
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("<b"));

    // A label left on automatic format would render text such as <b>abc</b> as markup. All labels
    // below the pane are checked, and a failure prints the text of the one concerned.
    for (QLabel *label : view.findChildren<QLabel *>()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(view.searchField()->objectName(), QStringLiteral("console-search"));
    EXPECT_EQ(view.streamFilterButton()->objectName(), QStringLiteral("console-stream-filter"));
    EXPECT_EQ(view.followButton()->objectName(), QStringLiteral("console-follow-button"));
    EXPECT_EQ(view.table()->objectName(), QStringLiteral("console-table"));
    EXPECT_EQ(view.followButton()->toolTip(), QStringLiteral("Follow the latest output without pausing capture"));
    EXPECT_EQ(view.clearSearchButton()->accessibleName(), QStringLiteral("Clear console search"));
    EXPECT_EQ(view.clearSearchButton()->toolTip(), QStringLiteral("Clear search"));
    EXPECT_EQ(view.optionsPopup()->width(), 300);
}

} // namespace console_pane_test
