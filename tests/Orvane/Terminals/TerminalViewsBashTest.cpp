// Chords typed into a real interactive bash through the tab's view, the terminals model and the real
// host: what readline gets is what xterm would have sent, so nothing stray lands in the command line.
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace orvane;

// Starts bash in a scratch home on the real host, opens it as a tab of the terminals model and
// sends Qt key events to the tab's view. After each chord it polls the screen until the last rows
// match what the step expects. The steps share one shell and one command line, so their order
// matters and each begins from the prompt the step before left.
TEST(TerminalViewsBash, CtrlJRunsCtrlUnderscoreUndoesAndEnterOrBackspaceChordsTypeNothingStray)
{
    // Declared first, so it is destroyed last: the home, history and data folders outlast the
    // host, the model and the registry, which are destroyed in reverse order.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString home = folder.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.home = home;
    system.shell = QStringLiteral("/bin/false"); // no login shell to ask
    system.environment = {{QStringLiteral("HOME"), home},
                          {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                          {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                          {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
                          {QStringLiteral("HISTFILE"), folder.filePath(QStringLiteral("history"))},
                          {QStringLiteral("PS1"), QStringLiteral("$ ")}};
    TerminalHost host(QStringLiteral(ORVANE_EXECUTABLE_PATH), TerminalHost::liveSessions(), std::make_shared<TerminalDiscovery>(system));
    AppTerminals model(QUrl::fromLocalFile(folder.filePath(QStringLiteral("data"))), false, TerminalServices::host(host));
    TerminalViewRegistry registry(model);
    model.restoreTabs();
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(folder.filePath(QStringLiteral("App.xcodeproj")))),
                               CatalogSelection{});
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")}};
    const std::optional<QUuid> tab = model.openTab(bash, project, QUrl::fromLocalFile(home), std::nullopt);
    ASSERT_TRUE(tab);
    AgentTerminalViewHost &view = registry.controller(*tab).view();
    view.resize(view.cellSize().width() * 100, view.cellSize().height() * 24);
    view.show();
    // Blank rows at the bottom are dropped so that the last element is the last row in use, which
    // is what the tail comparison below needs.
    auto screen = [&] {
        view.waitUntilIdle();
        QStringList rows;
        for (int row = 0; row < view.rows(); ++row) rows << view.lineText(row);
        while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
        return rows;
    };
    auto shows = [&](const QStringList &tail) {
        return testing_support::spinUntil([&] { return screen().size() >= tail.size() && screen().mid(screen().size() - tail.size()) == tail; }, 10000);
    };
    // Typing starts only once the prompt is up. Keys sent earlier could be echoed by the terminal
    // driver before readline takes over, and the rows would differ.
    ASSERT_TRUE(shows({QStringLiteral("$")})) << screen().join(QLatin1Char('\n')).toStdString();

    struct Step {
        const char *name;
        QString typed;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList shown; // the last rows afterwards
    };
    // Ctrl+Backspace turns "echo threee" into "echo three" and leaves it unrun, so the last step
    // types nothing and its Enter runs that line. Moving or removing either step breaks the other.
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
        EXPECT_TRUE(shows(step.shown)) << screen().join(QLatin1Char('\n')).toStdString();
    }
    const QStringList all = screen();
    // None of the typed commands has a semicolon, so one on the screen can only be stray.
    // Shift+Enter in CSI u form, for example, is ESC [ 13 ; 2 u.
    EXPECT_FALSE(all.join(QLatin1Char('\n')).contains(QLatin1Char(';'))) << "no CSI u remainder was typed: "
                                                                        << all.join(QLatin1Char('\n')).toStdString();
    // A lone prompt also matches the screen as it was before the typing showed, so the undo step
    // gets this second check on the whole screen.
    EXPECT_FALSE(all.join(QLatin1Char('\n')).contains(QLatin1String("undone")));
    // Waits for the shutdown while the host and the registry still exist; their destructors run
    // only after this line.
    testing_support::waitFor(model.shutdown());
}
