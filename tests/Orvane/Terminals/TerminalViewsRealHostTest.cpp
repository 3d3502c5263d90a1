// A bash tab through the real host, the terminals model and the registry's view: what the program
// prints reaches the marks and the clipboard only as allowed, and a restart starts blank.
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
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace orvane;

// Feeds shell commands to a bash tab through the model and watches what their output does to the
// working mark, the bell mark and the clipboard. It then kills the shell in the middle of a
// clipboard write and starts the same tab again. The later checks rely on the text "started"
// printed by the first command.
TEST(TerminalViewsRealHost, ProgressBellAndAClipboardWriteCutShortInABashTab)
{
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
                          {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
    TerminalHost host(QStringLiteral(ORVANE_EXECUTABLE_PATH), terminaltest::patientSessions(), std::make_shared<TerminalDiscovery>(system));
    AppTerminals model(QUrl::fromLocalFile(folder.filePath(QStringLiteral("data"))), false, TerminalServices::host(host));
    TerminalViewRegistry registry(model);
    model.restoreTabs();
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(folder.filePath(QStringLiteral("App.xcodeproj")))),
                               CatalogSelection{});
    // PS1 is not set here, so the prompt is bash's default. The checks therefore look for text
    // anywhere on the screen and do not compare whole rows.
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile")}};
    const std::optional<QUuid> tab = model.openTab(bash, project, QUrl::fromLocalFile(home), std::nullopt);
    ASSERT_TRUE(tab);
    // Input is sent only once the tab is running, so the first command has a shell to read it.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.state(*tab) == TerminalTabState::running(); }));
    model.view(std::nullopt); // not looked at: its bell marks it
    AgentTerminalController &controller = registry.controller(*tab);
    AgentTerminalViewHost &view = controller.view();
    auto screen = [&] {
        view.waitUntilIdle();
        QStringList rows;
        for (int row = 0; row < view.rows(); ++row) rows << view.lineText(row);
        return rows.join(QLatin1Char('\n'));
    };

    // The doubled backslash reaches bash as \e, which its printf turns into the escape character.
    // The echoed command line therefore holds only plain text, and the printed output is what
    // carries the sequence. OSC 9;4;1;50 reports progress at 50 percent.
    model.input("printf '\\e]9;4;1;50\\a'; echo started\n", *tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.isWorking(*tab); })) << screen().toStdString();
    EXPECT_EQ(model.workingTabs(project.id).size(), 1);
    // State 0 removes the progress, which must clear the working mark.
    model.input("printf '\\e]9;4;0\\a'\n", *tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model.isWorking(*tab); }));
    // A BEL alone is a bell; in the two commands above it only ends the OSC sequence.
    model.input("printf '\\a'\n", *tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.bells().contains(*tab); }));

    // A known text to compare with, set before the program tries to write.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Writes are allowed for this tab, so an unchanged clipboard is due to the missing terminator
    // and not to a refusal.
    controller.setAllowClipboardWrites(true);
    // The OSC 52 sequence has no BEL or ST at its end. The shell then kills itself, so no later
    // prompt or output can complete it.
    model.input("printf '\\e]52;c;QUJD'; kill -9 $$\n", *tab);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model.state(*tab).isLive(); }));
    // Lets events still queued at the exit run first; otherwise a late clipboard write could come
    // after the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "an unterminated write writes nothing";
    EXPECT_TRUE(screen().contains(QLatin1String("started"))) << "the last output stays readable";

    // A restart takes the saved tab's record, so it is looked up by id among the project's tabs.
    // The id stays the same, and so the controller and view taken above are still used below.
    for (const ProjectTerminal &saved : model.tabs(project.id))
        if (saved.id == *tab) model.start(saved, project, false);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.state(*tab) == TerminalTabState::running(); }));
    EXPECT_FALSE(screen().contains(QLatin1String("started"))) << screen().toStdString();
    // The old output must be gone from the history too, not just scrolled out of the visible rows.
    EXPECT_EQ(view.scrollbackLines(), 0);
    testing_support::waitFor(model.shutdown());
}
