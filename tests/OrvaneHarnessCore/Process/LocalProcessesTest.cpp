#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"

#include "ChildProcess.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using orvane::LocalProcesses;

namespace {

const QString helperProgram = QStringLiteral(PROCESS_HELPER_PATH);

} // namespace

TEST(LocalProcesses, ExecutableIsTheRunningProgram)
{
    ChildProcess child({"wait-forever"});
    const std::optional<QString> path = LocalProcesses::live().executable(child.pid());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QFileInfo(helperProgram).canonicalFilePath());
}

TEST(LocalProcesses, ExecutableMatchesResolvesSymbolicLinks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("linked-helper"));
    ASSERT_TRUE(QFile::link(helperProgram, link));
    struct Row {
        const char *name;
        QString started;
        QString expected;
        bool matches;
    };
    const Row rows[] = {
        {"expected through a link", helperProgram, link, true},
        {"started through a link", link, helperProgram, true},
        {"the same path", helperProgram, helperProgram, true},
        {"another program", helperProgram, QStringLiteral("/bin/sh"), false},
        {"a missing file", helperProgram, folder.filePath(QStringLiteral("missing")), false},
    };
    const LocalProcesses processes = LocalProcesses::live();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChildProcess child({"wait-forever"}, row.started.toStdString());
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(processes.executableMatches(child.pid(), row.expected), row.matches);
    }
}

TEST(LocalProcesses, AnEndedProcessNeverMatches)
{
    const LocalProcesses processes = LocalProcesses::live();
    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "a zombie");
        ChildProcess child({"exit", "0"});
        if (reaped) child.wait();
        else child.waitUntilEnded();
        EXPECT_EQ(processes.executable(child.pid()), std::nullopt);
        EXPECT_FALSE(processes.executableMatches(child.pid(), helperProgram));
    }
}

TEST(LocalProcesses, KillReachesOnlyTheIdentifiedProcess)
{
    const LocalProcesses processes = LocalProcesses::live();
    {
        ChildProcess child({"wait-forever"});
        orvane_process_identity identity{};
        ASSERT_EQ(orvane_process_identify(child.pid(), &identity), 0);
        processes.kill(identity);
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    {
        ChildProcess child({"wait-forever"});
        orvane_process_identity identity{};
        ASSERT_EQ(orvane_process_identify(child.pid(), &identity), 0);
        identity.start_seconds += 1000;
        processes.kill(identity);
        // Ended by our TERM, not by a KILL sent before it.
        ASSERT_TRUE(child.signal(SIGTERM));
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
}
