// An application killed while a Git read runs: the read ends with the application, as every process the
// application starts does, and removes its lock; what the read started in turn was never written into
// the owned-process ledger, yet the next launch's reaper stops it.
#include "GitRepositoryFixture.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Process/ProcessRecord.h"
#include "ProcessTreeSupport.h"
#include "QtPrinters.h"
#include "ReaperSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

using namespace orvane;
using git_testing::GitRepositoryFixture;

namespace {

// The parent of a running process, or 0.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces or ")", so the fields are counted from the
    // last ")". For "42 (git) S 17 42" the text after it and one space is "S 17 42", whose second
    // field is the parent, 17. Text that is too short gives 0.
    return pid_t(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toInt());
}

QByteArray commandName(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // The kernel ends the name with a line feed, which has to go before a comparison with "git".
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

bool stopped(const OwnedProcessReaper::Report &report, pid_t pid)
{
    return std::any_of(report.stopped.cbegin(), report.stopped.cend(), [pid](const ProcessRecord &record) { return record.pid == pid; });
}

} // namespace

TEST(GitReadKill, TheNextStartsReaperStopsTheReadOfAKilledApplication)
{
    GitRepositoryFixture fixture;
    const QString repo = fixture.repository(QStringLiteral("work"));
    // data.dat goes through a clean filter that never ends once its modification time changed: the
    // status read then waits on it.
    fixture.write(repo + QStringLiteral("/.gitattributes"), "*.dat filter=stuck\n");
    // Only staged here; the commit of data.dat below takes it along, as that commit names no
    // paths.
    fixture.git(repo, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
    // This must come before the filter is configured. Until then the attribute names a filter
    // without a command, which git passes over; afterwards the add would hang on it.
    fixture.commitFile(repo, QStringLiteral("data.dat"), "data\n", QStringLiteral("Add data"));
    const QString filterPid = fixture.path(QStringLiteral("filter.pid"));
    // The shell writes its own process ID and is then replaced by sleep, which keeps that ID. The
    // file therefore names the process that goes on running.
    fixture.writeScript(QStringLiteral("stuck-clean"), "echo $$ > '" + filterPid.toUtf8() + "'\nexec sleep 600\n");
    fixture.git(repo, {QStringLiteral("config"), QStringLiteral("filter.stuck.clean"), fixture.path(QStringLiteral("stuck-clean"))});
    QFile data(repo + QStringLiteral("/data.dat"));
    // Qt sets a file time only on an open file. The content stays the same.
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    // A time other than the one in the index makes git compare the content again, and for that it
    // has to run the clean filter.
    ASSERT_TRUE(data.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100), QFileDevice::FileModificationTime));
    data.close();

    const QString ledgers = fixture.path(QStringLiteral("owned-processes"));
    // The callback shares ownership of the buffer and the lock, so both live as long as it does.
    auto output = std::make_shared<QByteArray>();
    auto outputLock = std::make_shared<std::mutex>();
    const auto helper = ManagedProcess::start(QStringLiteral(GIT_READ_KILL_HELPER_PATH), {ledgers, repo}, fixture.root(), fixture.environment(),
                                              [output, outputLock](const QString &, const QByteArray &chunk) {
                                                  std::lock_guard guard(*outputLock);
                                                  *output += chunk;
                                              });
    helper->closeInput();
    // Waits up to 60 seconds (6000 times 10 ms) and gives up early when the helper ends. The line
    // feed shows that the whole number was written, not just its first digits.
    for (int i = 0; i < 6000 && !fixture.read(filterPid).endsWith('\n') && !helper->hasFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fixture.read(filterPid).endsWith('\n')) << output->toStdString();
    const pid_t filter = pid_t(fixture.read(filterPid).trimmed().toInt());
    const pid_t git = parentOf(filter);
    // Has to hold before anything is killed: parentOf answers 0 on failure, and the checks below
    // would then follow the wrong process.
    ASSERT_EQ(commandName(git), QByteArray("git")) << "the filter runs below the status read";
    EXPECT_EQ(parentOf(git), helper->pid());

    // The helper's ledger names no process: the read was never written into it.
    const QStringList files = QDir(ledgers).entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const auto contents =
        nlohmann::json::parse(fixture.read(ledgers + QLatin1Char('/') + files.first()).toStdString()).get<OwnedProcessLedger::Contents>();
    EXPECT_EQ(contents.owner.pid, helper->pid());
    EXPECT_TRUE(contents.processes.empty());

    // SIGKILL cannot be caught, so the helper gets no chance to stop its children or to tidy its
    // ledger.
    ASSERT_EQ(::kill(helper->pid(), SIGKILL), 0);
    EXPECT_EQ(helper->wait(60), 128 + SIGKILL);
    // Checked before the reaper runs, so the end of git cannot be the reaper's work. The filter
    // must still be alive at this point, or the reaper would have nothing to prove.
    EXPECT_TRUE(testing_support::spinUntil([&] { return testing_support::processGone(git); })) << "the read ends with the killed application";
    EXPECT_FALSE(testing_support::processGone(filter)) << "what the read started is left to the reaper";

    // The reaper acts for this test process, which stands in for the next launch; the ledger's
    // owner is the dead helper.
    OwnedProcessReaper reaper = testing_support::shortGraceReaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane")));
    const OwnedProcessReaper::Report report = reaper.reap();
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(report.ledgers, 1);
    // git was already gone and so is not reported as stopped, while the filter is, although the
    // ledger never named it.
    EXPECT_FALSE(stopped(report, git));
    EXPECT_TRUE(stopped(report, filter));
    EXPECT_TRUE(report.remaining.empty());
    EXPECT_TRUE(testing_support::processGone(git));
    EXPECT_TRUE(testing_support::processGone(filter));
    EXPECT_TRUE(QDir(ledgers).entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty()) << "the ledger is done with";
    EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/.git/index.lock"))) << "git, stopped, removed its lock";
}
