// The window's rail with a bash tab on the real host: what the program prints marks the project's row.
#include "../Window/WindowFixture.h"

#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Window/RailIndicators.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "OrvaneHarnessCore/Terminals/TerminalStartSupport.h"

using namespace window_fixture;

namespace {

class TerminalRailWindowTest : public WindowTest {
protected:
    // The test calls this after openModel() and before showWindow(), and first uses `terminals`
    // once the window is up. The services are built on `*host`, so the host has to outlive
    // whatever runs on them; TearDown() therefore releases it last.
    void startHost()
    {
        const QString home = base() + QStringLiteral("/home");
        QDir().mkpath(home);
        TerminalDiscovery::System system = TerminalDiscovery::System::live();
        system.home = home;
        system.shell = QStringLiteral("/bin/false"); // no login shell to ask
        // A fixed, minimal environment with a home under the test's base folder, so the result
        // does not depend on the variables or home of the user running the test.
        system.environment = {{QStringLiteral("HOME"), home},
                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                              {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                              {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
        host = std::make_unique<TerminalHost>(QStringLiteral(ORVANE_EXECUTABLE_PATH), terminaltest::patientSessions(),
                                              std::make_shared<TerminalDiscovery>(system));
        terminalServices = TerminalServices::host(*host);
    }
    void TearDown() override
    {
        // The tabs end before the window, the views and the host they run on.
        if (terminals && !terminals->quitting()) testing_support::waitFor(terminals->shutdown());
        WindowTest::TearDown();
        // The registry was built on `*terminals`, so it goes first, then the model, then the host
        // beneath both.
        views.reset();
        terminals.reset();
        host.reset();
    }

    std::unique_ptr<TerminalHost> host;
    std::unique_ptr<TerminalViewRegistry> views;
};

} // namespace

TEST_F(TerminalRailWindowTest, ABashTabsProgressAndBellMarkItsProjectsRow)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    const CatalogEntry sample = project(0);
    startHost();
    ContentView &window = showWindow();
    views = std::make_unique<TerminalViewRegistry>(*terminals);
    terminals->restoreTabs();
    // Both flags keep bash from reading startup files, whose prompt could print titles or bells of
    // its own and set marks the test did not ask for.
    const TerminalProfile bash{QStringLiteral("custom-bash"), QStringLiteral("Bash"), QStringLiteral("/bin/bash"),
                               {QStringLiteral("--norc"), QStringLiteral("--noprofile")}};
    const std::optional<QUuid> tab = terminals->openTab(bash, sample, QUrl::fromLocalFile(base() + QStringLiteral("/home")), std::nullopt);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(spinUntil([&] { return terminals->state(*tab) == TerminalTabState::running(); }));
    terminals->view(std::nullopt); // not looked at: its bell marks it
    // The row and its marks are looked up afresh on each call, as marks come and go while events
    // are processed; a kept pointer could dangle.
    auto row = [&] { return window.rail()->row(sample.id); };
    auto working = [&]() -> ProjectTerminalWorking * { return row() ? row()->findChild<ProjectTerminalWorking *>() : nullptr; };
    auto attention = [&]() -> ProjectTerminalAttention * { return row() ? row()->findChild<ProjectTerminalAttention *>() : nullptr; };
    ASSERT_NE(row(), nullptr);
    EXPECT_EQ(working(), nullptr);
    EXPECT_EQ(attention(), nullptr);

    // The doubled backslashes send bash the characters \e and \a, and printf turns them into the
    // control bytes, so the echoed command line carries no escape sequence itself. Here \a ends
    // the progress string and is no bell, which is why no attention mark may appear below.
    terminals->input("printf '\\e]9;4;1;50\\a'\n", *tab);
    ASSERT_TRUE(spinUntil([&] { return working() != nullptr; }, 5000)) << "progress 1 shows the working mark";
    EXPECT_TRUE(working()->isVisible());
    EXPECT_EQ(working()->toolTip(), "Bash 1 is working");
    EXPECT_EQ(attention(), nullptr);

    terminals->input("printf '\\e]9;4;0\\a'\n", *tab);
    ASSERT_TRUE(spinUntil([&] { return working() == nullptr; }, 5000)) << "progress 0 clears it";

    // The same byte outside any string is a real bell.
    terminals->input("printf '\\a'\n", *tab);
    ASSERT_TRUE(spinUntil([&] { return attention() != nullptr; }, 5000)) << "a bell in an unshown tab shows the attention mark";
    EXPECT_TRUE(attention()->isVisible());
    EXPECT_EQ(attention()->toolTip(), "Bash 1 needs your attention");
    EXPECT_EQ(working(), nullptr);
}
