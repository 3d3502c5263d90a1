// The console table: its derived texts and heights as tables, and the widget over pages read from a
// real console index.
#include "ConsoleRunFixture.h"

#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/ConsoleTable.h"
#include "Orvane/RunPanes/DebuggerPane.h"
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QHelpEvent>
#include <QtTest/QSignalSpy>

#include <time.h>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionSlider>
#include <QtWidgets/QToolTip>

namespace console_table_test {

using namespace console_run_fixture;

// The expected strings append this straight to the last kept character, so its leading space is
// part of what is compared.
const QString shortenedNote = QStringLiteral(" … [preview shortened; Copy keeps the full record]");

// Identity, sequence and stream are fixed, so expected tooltips can be written as literals
// ("RUN-1", "stdout", 42); just the three arguments vary between cases.
ConsoleRecord record(const QString &text, bool continued = false, const QString &searchPrefix = {})
{
    ConsoleRecord result;
    result.id = 7;
    result.sessionID = QStringLiteral("RUN-1");
    result.sequence = 42;
    result.receivedAt = QStringLiteral("2026-10-27T12:00:00Z");
    result.stream = QStringLiteral("stdout");
    result.text = text;
    result.searchPrefix = searchPrefix;
    result.continued = continued;
    return result;
}

// `count` Unicode scalars, each a surrogate pair when asked.
QString scalars(int count, bool astral = false)
{
    QString text;
    // The emoji lies outside the basic plane and takes two QChars, so scalars(4096, true) has a
    // size() of 8192. That lets a test tell a limit counted in scalars from one counted in UTF-16
    // units.
    for (int i = 0; i < count; ++i) text += astral ? QStringLiteral("😀") : QStringLiteral("a");
    return text;
}

// Each text is converted twice, to UTC and to Berlin, so a conversion that ignores the given zone
// fails in one of the two columns.
TEST(ConsoleTableValues, ReceivedColumnShowsTheTimeOfDayOnTheGivenClock)
{
    struct Case {
        QString receivedAt, utc, berlin;
    };
    // Berlin changes its offset during the year: it is one hour ahead of UTC on 27 October 2026
    // (12:00 becomes 13:00) and two hours ahead on 27 July (12:00 becomes 14:00).
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // The zone comes from the system's time zone data; where that is missing the test stops here
    // instead of failing on every Berlin value.
    ASSERT_TRUE(berlin.isValid());
    // A receipt time that does not read as a record time keeps the part after its last "T".
    for (const Case &c : {Case{QStringLiteral("2026-10-27T12:00:00Z"), QStringLiteral("12:00:00"), QStringLiteral("13:00:00")},
                          Case{QStringLiteral("2026-07-27T12:00:00Z"), QStringLiteral("12:00:00"), QStringLiteral("14:00:00")},
                          Case{QStringLiteral("2026-10-27T12:00:00.123+02:00"), QStringLiteral("10:00:00.123"), QStringLiteral("11:00:00.123")},
                          Case{QStringLiteral("12:00:00"), QStringLiteral("12:00:00"), QStringLiteral("12:00:00")},
                          Case{QStringLiteral("2026-10-27T12:00:00"), QStringLiteral("12:00:00"), QStringLiteral("12:00:00")},
                          Case{QStringLiteral("2026T"), QStringLiteral("2026"), QStringLiteral("2026")},
                          Case{QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("T")}, Case{QString(), QString(), QString()}}) {
        // An offset in the text counts: 12:00:00.123+02:00 is 10:00:00.123 in UTC, with the
        // fraction kept. A text with no offset is not shifted, so both clocks show the same. With
        // nothing after the "T", "2026T" gives "2026", and a lone "T" stays.
        EXPECT_EQ(ConsoleTableModel::receivedTime(c.receivedAt, QTimeZone::utc()), c.utc) << c.receivedAt.toStdString();
        EXPECT_EQ(ConsoleTableModel::receivedTime(c.receivedAt, berlin), c.berlin) << c.receivedAt.toStdString();
    }
}

// Three separate pieces of display code turn the same instant into text; the test changes the
// process's zone and requires that all three follow it.
TEST(ConsoleTableValues, UnderTheUsersTimeZoneEveryTimeOfARunShowsOneClock)
{
    // The user's zone, as the widgets read it; the evidence keeps UTC.
    const QByteArray before = qgetenv("TZ");
    // Changing the variable is not enough on its own: tzset() makes the C library read it again.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // The zone belongs to the whole process, so it must be put back for later tests even when an
    // ASSERT returns early. The old value is captured by copy, and an empty one is treated as not
    // set.
    const auto restore = qScopeGuard([before] {
        if (before.isEmpty()) qunsetenv("TZ");
        else qputenv("TZ", before);
        ::tzset();
    });
    // If the new zone were not picked up, the comparisons below would measure the machine's own
    // zone.
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArrayLiteral("Europe/Berlin"));
    // One run at 03:04 UTC: its start in the run rows, a console record and its saved stop.
    const QString at = QStringLiteral("2026-01-02T03:04:05Z");
    ConsoleRecord output = record(QStringLiteral("tick"));
    output.receivedAt = at;
    ConsoleTableModel table;
    table.reload({output}, 12, false, false);
    // In order: the table's time cell, the time as run rows show it, and a saved stop's title with
    // the same time inside it.
    const QStringList shown{table.data(table.index(0, ConsoleTableModel::timeColumn), Qt::DisplayRole).toString(), RunDisplay::time(at),
                            DebuggerPane::displayTitle(QStringLiteral("Captured at ") + at + QStringLiteral(" \u2022 Crash"))};
    // In January Berlin is one hour ahead, so 03:04:05 UTC reads 04:04:05.
    EXPECT_EQ(shown.first(), QStringLiteral("04:04:05"));
    for (const QString &text : shown) {
        // The three texts differ in format, so the check looks for the part they share: "4:04" is
        // found in "04:04:05" as well as in "4:04 AM". The UTC hour would show up as "3:04".
        EXPECT_TRUE(text.contains(QStringLiteral("4:04"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("3:04"))) << text.toStdString();
    }
}

// Covers the 4096-scalar preview limit from both sides, how the preview and continuation marks
// combine, and the escaping of control characters.
TEST(ConsoleTableValues, OutputShowsPreviewAndContinuationMarks)
{
    struct Case {
        QString text;
        bool continued;
        QString shown;
    };
    // Exactly at the limit, so it is shown whole; one more character makes 4097, and the expected
    // text then drops that character and gains the mark and the note.
    const QString full = scalars(4096);
    const QString astral = scalars(4096, true);
    for (const Case &c : {Case{full, false, full}, Case{full + QStringLiteral("b"), false, QStringLiteral("[Preview] ") + full + shortenedNote},
                          Case{QStringLiteral("x"), true, QStringLiteral("↪ x")},
                          Case{full + QStringLiteral("b"), true, QStringLiteral("[Preview] ↪ ") + full + shortenedNote},
                          Case{astral, false, astral}, Case{astral + QStringLiteral("b"), false, QStringLiteral("[Preview] ") + astral + shortenedNote},
                          // Controls are written out, never drawn raw; tab and line feed stay.
                          Case{QStringLiteral("abc") + QChar(0) + QStringLiteral("needle\x1b[31mred\tcol\r\x7f\n"), false,
                               QStringLiteral("abc\\0needle\\x1b[31mred\tcol\\x0d\\x7f\n")},
                          Case{full + QChar(0), false, QStringLiteral("[Preview] ") + full + shortenedNote}}) {
        // A new model for each case, so no preview from an earlier record can be reused.
        ConsoleTableModel model;
        model.reload({record(c.text, c.continued)}, 12, false, false);
        // When both marks apply, "[Preview] " comes before the arrow. In the last case the NUL is
        // scalar 4097, so it is cut off and no "\0" is expected in the output.
        EXPECT_EQ(model.data(model.index(0, ConsoleTableModel::textColumn), Qt::DisplayRole).toString(), c.shown) << c.text.size();
        // The static function, given the preview the model stored, has to agree with what the cell
        // shows.
        EXPECT_EQ(ConsoleTableModel::outputText(record(c.text, c.continued), model.previews().at(0)), c.shown);
    }
}

// The tooltip is checked through the static function and then through the model, where a row's
// cells all share it.
TEST(ConsoleTableValues, TooltipNamesTheRunAndNotesAMatchInThePrefix)
{
    const QString plain = QStringLiteral("Launch RUN-1\n2026-10-27T12:00:00Z • stdout • sequence 42");
    struct Case {
        QString searchPrefix, tip;
    };
    for (const Case &c : {Case{QString(), plain},
                          Case{QStringLiteral("par"),
                               plain + QStringLiteral("\nA match may start in the preceding fragment. Use Context to inspect it.")}}) {
        // The record holds "tial" and the prefix "par", as when "partial" was split over two
        // fragments: a search can match although the match does not begin in this record.
        const ConsoleRecord value = record(QStringLiteral("tial\n"), false, c.searchPrefix);
        EXPECT_EQ(ConsoleTableModel::toolTip(value), c.tip);
        ConsoleTableModel model;
        model.reload({value}, 12, false, false);
        for (int column = 0; column < ConsoleTableModel::columnTotal; ++column)
            EXPECT_EQ(model.data(model.index(0, column), Qt::ToolTipRole).toString(), c.tip);
    }
}

// Heights are checked first where no wrapping is measured, then for wrapped text against a lower
// and an upper bound.
TEST(ConsoleTableValues, RowHeights)
{
    struct Plain {
        double size;
        int height;
    };
    // The expected height is the font size plus 8, but at least 22: 9 gives 17 and is raised to
    // 22, 14 gives exactly 22, and 16 gives 24.
    for (const Plain &c : {Plain{9, 22}, Plain{12, 22}, Plain{14, 22}, Plain{16, 24}, Plain{24, 32}}) {
        EXPECT_EQ(ConsoleTableModel::rowHeight(c.size, false, nullptr, std::nullopt), c.height) << c.size;
        const QString preview = scalars(4096);
        // Without wrapping, neither a long preview nor a width may change the height. With
        // wrapping on but no preview to measure, the same plain height is expected.
        EXPECT_EQ(ConsoleTableModel::rowHeight(c.size, false, &preview, 700), c.height) << c.size;
        EXPECT_EQ(ConsoleTableModel::rowHeight(c.size, true, nullptr, 700), c.height) << c.size;
    }
    QString words;
    // This text has spaces to break at; the run of 4096 letters used below has none and must still
    // be given a bounded height.
    for (int i = 0; i < 200; ++i) words += QStringLiteral("word%1 ").arg(i);
    for (double size : {9.0, 12.0, 16.0, 24.0}) {
        for (const QString &preview : {QString(), QStringLiteral("short"), words, scalars(4096) + shortenedNote}) {
            // An empty optional stands for a width that is not known; the bounds must hold for it
            // as well.
            for (std::optional<int> width : {std::optional<int>(), std::optional<int>(100), std::optional<int>(650)}) {
                const int height = ConsoleTableModel::rowHeight(size, true, &preview, width);
                EXPECT_GE(height, size + 8);
                EXPECT_LE(height, ConsoleTableModel::tallestRow);
            }
        }
        const QString longest = scalars(4096);
        // At 650 wide, 4096 letters need more lines than the limit admits even at size 9, so the
        // height is the cap itself and no longer depends on the font size.
        EXPECT_EQ(ConsoleTableModel::rowHeight(size, true, &longest, 650), 160) << size;
    }
    // Wider is never taller.
    EXPECT_GE(ConsoleTableModel::rowHeight(12, true, &words, 300), ConsoleTableModel::rowHeight(12, true, &words, 1200));
}

// Records take the real path here: written by the store, read by the model, then handed to the
// table through inputs(). The table's callbacks do nothing but record that they were called, so a
// test can tell the user's actions from the table's own changes.
class ConsoleTableTest : public ConsoleRunTest {
protected:
    // A run of `lines` records (and the given extra output), shown by the model.
    void openRun(int lines, const QByteArray &extra = {})
    {
        // The model has to be open before showRun(), which selects the run through it.
        openConsole();
        const QString run = writeRun(outputLines(lines) + extra).id();
        // The wait needs the exact page size: one record for each newline, at most 250. So
        // openRun(300) waits for 250 records, and 40 lines plus one ended paragraph for 41.
        const int records = std::min(lines + int(extra.count('\n')), 250);
        showRun(run, records);
    }

    ConsoleTable &showTable(QSize size = QSize(900, 360))
    {
        table = new ConsoleTable;
        // The page is kept in a member, so the shown widget outlives this call.
        page = orvane::testing::showOnPage(table, size);
        return *table;
    }

    // Takes the model's current page at each call, so call it again after the model has read a new
    // page. Selection, wrapping and colour scheme keep their defaults until the test sets them.
    ConsoleTableInputs inputs(bool follow = false)
    {
        ConsoleTableInputs result;
        result.records = model->records();
        result.fontSize = 12;
        result.follow = follow;
        result.select = [this](const QSet<qint64> &ids) { selections.push_back(ids); };
        result.stopFollowing = [this] { ++stops; };
        result.copy = [this] { ++copies; };
        return result;
    }

    // The point is in viewport coordinates, so clicks must be sent to the viewport, and the row
    // must be in view.
    QPoint rowCenter(int row) const { return table->visualRect(table->tableModel()->index(row, 1)).center(); }

    // Null until showTable() has run; rowCenter() depends on it.
    ConsoleTable *table = nullptr;
    // As a member of the derived fixture, it is destroyed before the members of the base fixtures.
    std::unique_ptr<QWidget> page;
    // One entry for each report, so both the latest selection and the number of reports can be
    // checked.
    QList<QSet<qint64>> selections;
    int stops = 0;
    int copies = 0;
};

TEST_F(ConsoleTableTest, RowsHaveOneHeightAndAreMeasuredOnlyWhileWrapping)
{
    QByteArray paragraph;
    // Forty words in a single record: too wide for the Output column, so this row needs several
    // lines once wrapping is on.
    for (int i = 0; i < 40; ++i) paragraph += "word" + QByteArray::number(i) + ' ';
    openRun(40, paragraph + '\n');
    ConsoleTable &view = showTable();
    const int rows = int(model->records().size());
    // The paragraph was written after the short lines, which makes it the last record.
    const int longRow = rows - 1;

    struct Case {
        double size;
        int height;
    };
    for (const Case &c : {Case{12, 22}, Case{16, 24}, Case{9, 22}}) {
        ConsoleTableInputs given = inputs();
        given.fontSize = c.size;
        EXPECT_TRUE(view.apply(given));
        // ASSERT ends the test at the first wrong row instead of repeating the same failure for
        // the rest.
        for (int row = 0; row < rows; ++row) ASSERT_EQ(view.rowHeight(row), c.height) << c.size << " row " << row;
    }

    for (double size : {12.0, 16.0, 24.0}) {
        ConsoleTableInputs given = inputs();
        given.fontSize = size;
        given.wrap = true;
        EXPECT_TRUE(view.apply(given));
        for (int row = 0; row < rows; ++row) {
            EXPECT_GE(view.rowHeight(row), size + 8) << row;
            EXPECT_LE(view.rowHeight(row), 160) << row;
        }
        EXPECT_GT(view.rowHeight(longRow), view.rowHeight(0)) << size;
        // The widget must measure with the width the column has now, so its height equals the
        // static function's result for the same preview and width.
        EXPECT_EQ(view.rowHeight(longRow), ConsoleTableModel::rowHeight(size, true, &view.tableModel()->previews().at(longRow),
                                                                        view.columnWidth(ConsoleTableModel::textColumn)));
    }

    // A narrower Output column measures the wrapped rows again.
    ConsoleTableInputs given = inputs();
    given.wrap = true;
    view.apply(given);
    const int before = view.rowHeight(longRow);
    // The check relies on the Output column giving up the 300 pixels that the Stream column gains.
    // No apply() follows, so the resize itself has to trigger the new measurement.
    view.setColumnWidth(ConsoleTableModel::streamColumn, view.columnWidth(ConsoleTableModel::streamColumn) + 300);
    EXPECT_GT(view.rowHeight(longRow), before);
}

TEST_F(ConsoleTableTest, AnIdenticalRefreshResetsNothingAndKeepsThePosition)
{
    openRun(300);
    ConsoleTable &view = showTable();
    EXPECT_TRUE(view.apply(inputs()));
    // The scroll range has to exist first; before that, setValue(100) would be clamped to a
    // smaller value.
    ASSERT_TRUE(spinUntil([&] { return view.verticalScrollBar()->maximum() > 100; }));
    view.verticalScrollBar()->setValue(100);
    // The spies start after the first apply() and the scroll, so neither of those is counted.
    QSignalSpy resets(view.tableModel(), &QAbstractItemModel::modelReset);
    QSignalSpy moves(view.verticalScrollBar(), &QScrollBar::valueChanged);

    // The same page read again from the index, and again while following.
    model->showLatestPage();
    ASSERT_TRUE(spinUntil([&] { return !model->loadingConsole(); }));
    EXPECT_FALSE(view.apply(inputs()));
    // Turning following on with unchanged rows must not jump to the end: the position stays at
    // 100.
    EXPECT_FALSE(view.apply(inputs(true)));
    // Gives posted events a chance to run, so that a late reset or scroll would still be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 100);

    // The scheme alone reloads every row and gives the header its palette, once.
    ConsoleTableInputs dark = inputs();
    dark.dark = true;
    EXPECT_TRUE(view.apply(dark));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(view.header()->designPalette(), DesignPalette::dark);
    EXPECT_FALSE(view.apply(dark));
    EXPECT_EQ(resets.count(), 1);
    // So do the text size and wrapping.
    dark.fontSize = 13;
    EXPECT_TRUE(view.apply(dark));
    dark.wrap = true;
    EXPECT_TRUE(view.apply(dark));
    // One reset for the scheme, one for the text size and one for wrapping.
    EXPECT_EQ(resets.count(), 3);
}

// A scroll counts as leaving the end once it is more than 30 above the maximum. The table reports
// that through stopFollowing; it is the caller that turns following off, by a new apply().
TEST_F(ConsoleTableTest, FollowingKeepsTheEndInViewUntilTheUserScrollsAway)
{
    openRun(300);
    ConsoleTable &view = showTable();
    QScrollBar *bar = view.verticalScrollBar();
    EXPECT_TRUE(view.apply(inputs(true)));
    // Leaves room for the steps of up to 80 below and for a whole page up.
    ASSERT_GT(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(stops, 0); // the table's own scrolling is not the user's

    struct Step {
        int aboveEnd;
        int stops;
    };
    // 30 above the end is still near enough and 31 is not. The inputs keep following on
    // throughout, so the scroll to 80 reports a second time, while going back to the end reports
    // nothing.
    for (const Step &s : {Step{10, 0}, Step{30, 0}, Step{31, 1}, Step{80, 2}, Step{0, 2}}) {
        bar->setValue(bar->maximum() - s.aboveEnd);
        EXPECT_EQ(stops, s.stops) << s.aboveEnd;
    }

    // A click on the track above the thumb: a page up, and following stops.
    QStyleOptionSlider option;
    // The option repeats the bar's real state, so the style works out the same track and thumb
    // positions that the bar uses.
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    // The last step left the bar at its end, so there is track above the thumb to click on.
    const QRect track = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubPage, bar);
    ASSERT_TRUE(track.isValid());
    QTest::mouseClick(bar, Qt::LeftButton, {}, track.center());
    EXPECT_LT(bar->value(), bar->maximum() - 30);
    EXPECT_EQ(stops, 3);

    // Not following: scrolling is free.
    EXPECT_FALSE(view.apply(inputs(false)));
    bar->setValue(0);
    EXPECT_EQ(stops, 3);

    // An empty page: nothing to follow.
    ConsoleTableInputs empty = inputs(true);
    empty.records.clear();
    EXPECT_TRUE(view.apply(empty));
    EXPECT_EQ(view.tableModel()->rowCount(), 0);
    bar->setValue(0);
    EXPECT_EQ(stops, 3);
}

TEST_F(ConsoleTableTest, SelectionKeepsInStepWithoutEcho)
{
    openRun(12);
    ConsoleTable &view = showTable();
    const QList<ConsoleRecord> &records = model->records();
    ConsoleTableInputs given = inputs();
    // The last ID belongs to no record on the page; it must be passed over without upsetting the
    // two that do.
    given.selectedIDs = {records.at(2).id, records.at(5).id, 987654321};
    EXPECT_TRUE(view.apply(given));
    EXPECT_EQ(view.selectedRowNumbers(), (QList<int>{2, 5}));
    EXPECT_TRUE(selections.isEmpty());
    // Unchanged: the table's selection is left alone.
    EXPECT_FALSE(view.apply(given));
    EXPECT_TRUE(selections.isEmpty());

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rowCenter(7));
    // Checked with ASSERT because last() on an empty list is not allowed.
    ASSERT_FALSE(selections.isEmpty());
    EXPECT_EQ(selections.last(), (QSet<qint64>{records.at(7).id}));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter(9));
    EXPECT_EQ(selections.last(), (QSet<qint64>{records.at(7).id, records.at(9).id}));

    // The model's answer brings in another selection, replacing the user's, without echo.
    const qsizetype reported = selections.size();
    given.selectedIDs = {records.at(0).id};
    // False although the selection changes: the return value speaks of reloaded rows, not of
    // selection. Rows 7 and 9 give way to row 0.
    EXPECT_FALSE(view.apply(given));
    EXPECT_EQ(view.selectedRowNumbers(), QList<int>{0});
    EXPECT_EQ(selections.size(), reported);
}

TEST_F(ConsoleTableTest, TheCopyShortcutRunsOnlyTheCopyAction)
{
    openRun(5);
    ConsoleTable &view = showTable();
    ConsoleTableInputs given = inputs();
    given.selectedIDs = {model->records().at(1).id};
    view.apply(given);
    EXPECT_EQ(view.copyAction()->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+C"));
    // With this context the shortcut works only while the table itself has the keyboard focus.
    EXPECT_EQ(view.copyAction()->shortcutContext(), Qt::WidgetShortcut);

    // Qt's item views have their own copy key handling, which writes the current cell to the
    // clipboard. The sentinel shows whether that ran besides, or instead of, the action.
    QApplication::clipboard()->setText(QStringLiteral("sentinel"));
    view.setFocus();
    ASSERT_TRUE(spinUntil([&] { return view.hasFocus(); }));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sentinel"));

    // Without a copy action the command does nothing at all.
    given.copy = nullptr;
    view.apply(given);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sentinel"));
}

TEST_F(ConsoleTableTest, RecordTextAndTooltipsStayPlain)
{
    // The record looks like HTML, so a place that interprets it would show bold text or a missing
    // image instead of these characters.
    openRun(2, "<b>bold</b> <img src=\"missing.png\"> & more\n");
    ConsoleTable &view = showTable();
    view.apply(inputs());
    const int row = int(model->records().size()) - 1;
    const QModelIndex output = view.tableModel()->index(row, ConsoleTableModel::textColumn);
    EXPECT_EQ(output.data().toString(), QStringLiteral("<b>bold</b> <img src=\"missing.png\"> & more\n"));

    const QPoint at = view.visualRect(output).center();
    // A help event carries both the widget position, which finds the cell, and the global one,
    // where the tip is placed.
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &help);
    ASSERT_TRUE(spinUntil([&] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), plainToolTipMarkup(output.data(Qt::ToolTipRole).toString()));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Launch ") + model->records().at(row).sessionID));
    // The tooltip is shared by the whole application, so it would otherwise still be showing in
    // the next test.
    QToolTip::hideText();
}

} // namespace console_table_test
