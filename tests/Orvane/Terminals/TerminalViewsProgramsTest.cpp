// Real programs in a tab's view through the terminals model and the real host: chords typed into an
// interactive bash arrive as xterm would send them, so nothing stray lands in the command line, a line
// bash prints past the last column copies as one, and a curses program reads the clicks and wheel notches
// it asked for.
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvaneHarnessCore/Terminals/TerminalStartSupport.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A tab running `profile` on the real host in a scratch home, its view shown at 100x24.
class RealTab {
public:
    // Builds the folder, host, model and registry in that order, because each takes the one before
    // it, then opens the tab and shows its view. The checks are EXPECT because gtest's fatal
    // ASSERT macros return from the function and cannot be used in a constructor, so a failure
    // here does not stop the test by itself.
    explicit RealTab(const TerminalProfile &profile)
    {
        EXPECT_TRUE(m_folder.isValid());
        const QString home = m_folder.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        TerminalDiscovery::System system = TerminalDiscovery::System::live();
        system.home = home;
        system.shell = QStringLiteral("/bin/false"); // no login shell to ask
        // A fixed environment keeps the rows predictable: the prompt is always "$ ", and bash's
        // history goes to the scratch folder instead of the user's own.
        system.environment = {{QStringLiteral("HOME"), home},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                              {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                              {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
                              {QStringLiteral("HISTFILE"), m_folder.filePath(QStringLiteral("history"))},
                              {QStringLiteral("PS1"), QStringLiteral("$ ")}};
        m_host = std::make_unique<TerminalHost>(QStringLiteral(ORVANE_EXECUTABLE_PATH), terminaltest::patientSessions(),
                                                std::make_shared<TerminalDiscovery>(system));
        m_model = std::make_unique<AppTerminals>(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("data"))), false,
                                                 TerminalServices::host(*m_host));
        m_registry = std::make_unique<TerminalViewRegistry>(*m_model);
        m_model->restoreTabs();
        const CatalogEntry project(QUuid::createUuid(),
                                   ProjectContainer(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("App.xcodeproj")))), CatalogSelection{});
        const std::optional<QUuid> tab = m_model->openTab(profile, project, QUrl::fromLocalFile(home), std::nullopt);
        EXPECT_TRUE(tab);
        // A failed open gives a null id here instead of reading an empty optional; the failure has
        // already been recorded above. The view belongs to the registry's side, so only its
        // address is kept.
        m_view = &m_registry->controller(tab.value_or(QUuid())).view();
        // The size is worked out from the cell size, so the grid is 100 by 24 whatever font the
        // machine uses.
        m_view->resize(m_view->cellSize().width() * 100, m_view->cellSize().height() * 24);
        m_view->show();
    }
    // Runs when a test returns early from a failed ASSERT too, so the shell is shut down on that
    // path as well. The wait comes before any member is destroyed, and it is skipped if the model
    // is already quitting.
    ~RealTab()
    {
        if (!m_model->quitting()) testing_support::waitFor(m_model->shutdown());
    }

    AgentTerminalViewHost &view() const { return *m_view; }
    // The screen's rows, trailing blank rows left out.
    QStringList screen() const
    {
        // Lets the view take in pending output first, so the rows are not read halfway through an
        // update.
        m_view->waitUntilIdle();
        QStringList rows;
        for (int row = 0; row < m_view->rows(); ++row) rows << m_view->lineText(row);
        while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
        return rows;
    }
    QString shown() const { return screen().join(QLatin1Char('\n')); }
    // Waits until the screen ends with these rows.
    bool shows(const QStringList &tail) const
    {
        return testing_support::spinUntil([&] {
            // The rows are read once per try, so the size and the content compared come from the
            // same screen. With 5 rows and a tail of 3, rows 2 to 4 are compared; a screen shorter
            // than the tail does not match and is polled again.
            const QStringList rows = screen();
            return rows.size() >= tail.size() && rows.mid(rows.size() - tail.size()) == tail;
        });
    }

private:
    // The order of these members matters: they are destroyed from the bottom up, so the registry
    // goes before the model it refers to, the model before the host, and the folder last.
    QTemporaryDir m_folder;
    std::unique_ptr<TerminalHost> m_host;
    std::unique_ptr<AppTerminals> m_model;
    std::unique_ptr<TerminalViewRegistry> m_registry;
    AgentTerminalViewHost *m_view = nullptr;
};

} // namespace

// Types each step's text, sends its chord and waits for the expected last rows. All steps run in
// one shell, so the screen keeps growing and only its end is compared.
TEST(TerminalViewsPrograms, CtrlJRunsCtrlUnderscoreUndoesAndEnterOrBackspaceChordsTypeNothingStrayInBash)
{
    // Without startup files nothing can replace the prompt or rebind readline's keys, both of
    // which the expected rows depend on.
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")}};
    RealTab real(bash);
    AgentTerminalViewHost &view = real.view();
    ASSERT_TRUE(real.shows({QStringLiteral("$")})) << real.shown().toStdString();
    // An empty typed text means that the chord acts on whatever the previous step left on the
    // command line.
    struct Step {
        const char *name;
        QString typed;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList shown; // the last rows afterwards
    };
    // Ctrl+_ is sent with Shift as well, because the underscore is a shifted key on a US keyboard.
    // One undo must take back all of "echo undone", leaving the bare prompt. The Ctrl+Backspace
    // step leaves "echo three" for the final Enter to run.
    const std::vector<Step> steps = {
        {"Ctrl+J runs the line", QStringLiteral("echo ran"), Qt::Key_J, Qt::ControlModifier, {"$ echo ran", "ran", "$"}},
        {"Ctrl+_ undoes the typing", QStringLiteral("echo undone"), Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier, {"$"}},
        {"Shift+Enter runs the line", QStringLiteral("echo one"), Qt::Key_Return, Qt::ShiftModifier, {"$ echo one", "one", "$"}},
        {"Ctrl+Enter runs the line", QStringLiteral("echo two"), Qt::Key_Return, Qt::ControlModifier, {"$ echo two", "two", "$"}},
        {"Ctrl+Backspace deletes a character", QStringLiteral("echo threee"), Qt::Key_Backspace, Qt::ControlModifier, {"$ echo three"}},
        {"Enter", QString(), Qt::Key_Return, Qt::NoModifier, {"$ echo three", "three", "$"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClicks(&view, step.typed);
        QTest::keyClick(&view, step.key, step.modifiers);
        // EXPECT lets the later steps run after a failure, and the trace above names the step that
        // failed.
        EXPECT_TRUE(real.shows(step.shown)) << real.shown().toStdString();
    }
    // The commands contain no semicolon themselves, so this finds the tail of an escape sequence
    // that readline did not recognise and inserted as text.
    EXPECT_FALSE(real.shown().contains(QLatin1Char(';'))) << "no CSI u remainder was typed: " << real.shown().toStdString();
    EXPECT_FALSE(real.shown().contains(QLatin1String("undone")));
}

// Prints 150 characters without a line break into a view 105 columns wide, selects the wrapped
// line with a triple click and copies it. The clipboard must hold one line, with no break where
// the view wrapped it.
TEST(TerminalViewsPrograms, ALineBashPrintsPastTheLastColumnCopiesAsTheBytesItPrinted)
{
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")}};
    RealTab real(bash);
    AgentTerminalViewHost &view = real.view();
    const QSize cell = view.cellSize();
    // Widened before the prompt is awaited and before anything is printed, so the output wraps at
    // column 105 from the start.
    view.resize(cell.width() * 105, cell.height() * 24);
    ASSERT_TRUE(real.shows({QStringLiteral("$")})) << real.shown().toStdString();
    ASSERT_EQ(view.columns(), 105);
    QString line;
    // Thirty numbers of five digits make 150 characters, the same text that the command below
    // prints.
    for (int number = 10000; number < 10030; ++number) line += QString::number(number);
    // printf repeats its format for each argument, so the numbers come out joined. The echo ends
    // the line, which puts the next prompt on a row of its own.
    QTest::keyClicks(&view, QStringLiteral("printf '%s' {10000..10029}; echo"));
    QTest::keyClick(&view, Qt::Key_Return);
    // The first 105 characters are 10000 to 10020, and the remaining 45 are 10021 to 10029 on the
    // next row.
    ASSERT_TRUE(real.shows({line.left(105), line.mid(105), QStringLiteral("$")})) << real.shown().toStdString();
    // Counts back over the two output rows and the prompt to the first output row. With the
    // command on row 0 the screen has 4 rows, so this gives 1 and the clicks land on row 2, at
    // column 20 of the 45 in use.
    const int row = int(real.screen().size()) - 3;
    // Three clicks on the line's second row, as the platform delivers them (the second press as a double
    // click), then Copy.
    const QPointF at(cell.width() * 20 + cell.width() / 2, cell.height() * (row + 1) + cell.height() / 2);
    // Event times are set by hand, 10 ms apart, so the six events run from 100010 to 100060 and a
    // slow machine cannot stretch the triple click.
    ulong time = 100000;
    // The button that caused the event is the left one for presses and releases alike; held is
    // what is still down afterwards, so a release passes none.
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        event.setTimestamp(time += 10);
        QApplication::sendEvent(&view, &event);
    };
    for (const QEvent::Type press : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick, QEvent::MouseButtonPress}) {
        send(press, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    // Copy needs Shift here, since plain Ctrl+C is the interrupt character for the program in the
    // terminal.
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line);
}

// Runs the curses helper in a tab, clicks and turns the wheel over one cell, and reads back the
// lines the helper prints for each event. Every step is awaited before the next is sent.
TEST(TerminalViewsPrograms, ACursesProgramReadsAClickAndWheelNotchesInTheEncodingItAskedFor)
{
    RealTab real(TerminalProfile{QStringLiteral("custom-curses"), QStringLiteral("Curses"), QStringLiteral(CURSES_MOUSE_HELPER_PATH), {}});
    AgentTerminalViewHost &view = real.view();
    // The helper must have started before it is sent mouse events. value(0) gives an empty string
    // while the screen is blank, so the poll needs no size check.
    ASSERT_TRUE(testing_support::spinUntil([&] { return real.screen().value(0) == QLatin1String("ready"); })) << real.shown().toStdString();
    const QSize cell = view.cellSize();
    // ncurses reads mouse reports only in the SGR form it asked for (its xterm entry's kmous is ESC [ <):
    // a report in another encoding, or none, would not show as these lines.
    const QPoint at(cell.width() * 60 + cell.width() / 2, cell.height() * 12 + cell.height() / 2);
    // Qt counts 120 units of angle for one wheel notch, positive for up, so wheel(1) sends 120 and
    // wheel(-1) sends -120.
    auto wheel = [&](int notches) {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    };
    // One event at a time: ncurses loses events when more than a click come in one read.
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    // The half cell puts the point in the middle of column 60, row 12, clear of rounding at a
    // cell's edge. The helper's lines give the row first and count from 0, while an SGR report
    // counts from 1 and gives the column first, so this cell travels as 61;13.
    EXPECT_TRUE(real.shows({QStringLiteral("ready"), QStringLiteral("press 12 60"), QStringLiteral("release 12 60")})) << real.shown().toStdString();
    wheel(1);
    // The line before is part of the tail, so an extra event reported between the two would fail
    // the check.
    EXPECT_TRUE(real.shows({QStringLiteral("release 12 60"), QStringLiteral("wheel up 12 60")})) << real.shown().toStdString();
    wheel(-1);
    EXPECT_TRUE(real.shows({QStringLiteral("wheel up 12 60"), QStringLiteral("wheel down 12 60")})) << real.shown().toStdString();
    EXPECT_EQ(view.scrolledBack(), 0) << "the wheel went to the program, not the scrollback";
}
