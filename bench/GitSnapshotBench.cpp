// Measures a status request and a history search through the Git service on a large repository,
// beside the very same git commands started bare (posix_spawn, pipes read to the end, no ledger, no
// threads, one after the other) in the same run, plus a bare "status --porcelain=v2 -z" and "log" for
// reference. Status and search alternate over a number of rounds, and within a round which side runs
// first alternates; each round's ratio is its service median over its bare median, and the last line,
// the verdict, says whether the medians of those ratios stay within 1.3 (the exit status too).
//
//   bench-git-snapshot [--repository FOLDER] [--runs N] [--rounds N]
//
// The repository (10,000 commits, 20,000 files, a few changed and untracked files, a stash, a remote
// branch) is generated once with git fast-import into FOLDER and reused by later runs. FOLDER must be new,
// empty, or one the benchmark made (its marker ".bench-git-snapshot" in it); any other is refused with
// status 2 and left untouched.
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Git/GitTraceEvents.h"
#include "OrvaneHarnessCore/Git/GitRunner.h"
#include "OrvaneHarnessCore/Git/GitService.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <stdexcept>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;
using bench::Clock;
using bench::decimal;
using bench::milliseconds;
using bench::percentile;

namespace {

constexpr int commitCount = 10'000;
constexpr int fileCount = 20'000;
const QString searchQuery = QStringLiteral("commit 4242");

QMap<QString, QString> benchEnvironment(const QString &folder)
{
    return {
        {QStringLiteral("HOME"), folder + QStringLiteral("/home")},
        {QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/home/.config")},
        {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
        {QStringLiteral("GIT_CEILING_DIRECTORIES"), folder},
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
        {QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Bench")},
        {QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("bench@example.invalid")},
        {QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Bench")},
        {QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("bench@example.invalid")},
    };
}

// Setup commands of the generator; their failures end the bench.
QByteArray git(const QString &folder, const QString &directory, const QStringList &arguments, const QByteArray &input = {})
{
    struct Collected {
        std::mutex lock;
        QByteArray out, err;
    };
    auto collected = std::make_shared<Collected>();
    auto process = ManagedProcess::start(QStringLiteral("/usr/bin/git"), arguments, directory, benchEnvironment(folder),
                                         [collected](const QString &stream, const QByteArray &chunk) {
                                             std::lock_guard guard(collected->lock);
                                             (stream == QLatin1String("stdout") ? collected->out : collected->err).append(chunk);
                                         });
    for (qsizetype at = 0; at < input.size(); at += 1'048'576) process->write(input.mid(at, 1'048'576));
    process->closeInput();
    const int status = process->wait(3600);
    std::lock_guard guard(collected->lock);
    if (status != 0)
        throw platform::UserError(QStringLiteral("git ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") + QString::fromUtf8(collected->err));
    return collected->out;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw platform::UserError(QStringLiteral("Cannot write ") + path);
}

QByteArray filePath(int file)
{
    return "src/module" + QByteArray::number(file % 100).rightJustified(2, '0') + "/file" + QByteArray::number(file).rightJustified(5, '0') + ".txt";
}

QByteArray fastImportStream()
{
    QByteArray stream;
    stream.reserve(8 << 20);
    const auto data = [&](const QByteArray &bytes) { stream += "data " + QByteArray::number(bytes.size()) + '\n' + bytes + '\n'; };
    for (int commit = 0; commit < commitCount; ++commit) {
        const QByteArray when = QByteArray::number(1'700'000'000 + commit * 60) + " +0000\n";
        stream += "commit refs/heads/main\n";
        stream += "author Bench Author " + QByteArray::number(commit % 7) + " <bench@example.invalid> " + when;
        stream += "committer Bench <bench@example.invalid> " + when;
        QByteArray message = "Commit " + QByteArray::number(commit) + ": change " + filePath(commit % fileCount) + '\n';
        if (commit % 3 == 0) message += "\nA longer body for commit " + QByteArray::number(commit) + " that explains the change.\n";
        data(message);
        if (commit == 0) {
            for (int file = 0; file < fileCount; ++file) {
                stream += "M 100644 inline " + filePath(file) + '\n';
                data("file " + QByteArray::number(file) + "\nsecond line\n");
            }
        } else {
            stream += "M 100644 inline " + filePath(commit % fileCount) + '\n';
            data("file " + QByteArray::number(commit % fileCount) + "\nrevision " + QByteArray::number(commit) + '\n');
        }
        stream += '\n';
    }
    return stream;
}

// A folder named with --repository that holds what this benchmark did not make.
struct FolderRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The marker of a folder this benchmark made, written before anything else goes in; ".bench-ready" says
// the repository in it is complete.
constexpr auto madeMarker = ".bench-git-snapshot";
constexpr auto readyMarker = ".bench-ready";

// Makes `folder` empty but for the marker: a new folder, an empty one, or one this benchmark made (its
// marker in it, a generation cut short, say). Anything else is refused and left as it is.
void claimFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() || info.isSymLink()) {
        const QDir dir(folder);
        const bool made = QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(madeMarker));
        const bool empty = info.isDir() && dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (!info.isDir() || (!made && !empty))
            throw FolderRefused(folder.toStdString() + (info.isDir() ? " is not empty and holds no " + std::string(madeMarker)
                                                                     : " is not a folder") +
                                ": it is not one this benchmark made, so nothing in it is touched; name a new or empty folder");
        if (made && !QDir(folder).removeRecursively()) throw platform::UserError(QStringLiteral("Cannot empty ") + folder);
    }
    writeFile(folder + QLatin1Char('/') + QLatin1String(madeMarker), "made by bench-git-snapshot\n");
}

// Generates the repository once; a marker says it is complete.
QString prepareRepository(const QString &folder)
{
    const QString repo = folder + QStringLiteral("/repo");
    const QString ready = folder + QLatin1Char('/') + QLatin1String(readyMarker);
    if (QFile::exists(ready)) return repo;
    claimFolder(folder);
    QDir().mkpath(folder + QStringLiteral("/home/.config"));
    std::cerr << "Generating " << commitCount << " commits of " << fileCount << " files in " << repo.toStdString() << " …\n";
    git(folder, folder, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main"), QStringLiteral("--"), repo});
    git(folder, repo, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, fastImportStream());
    git(folder, repo, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("main")});
    git(folder, repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("file:///nonexistent/origin.git")});
    git(folder, repo, {QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), QStringLiteral("main~5")});
    git(folder, repo, {QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/feature"), QStringLiteral("main~100")});
    git(folder, repo, {QStringLiteral("branch"), QStringLiteral("-q"), QStringLiteral("--set-upstream-to=origin/main"), QStringLiteral("main")});

    writeFile(repo + QLatin1Char('/') + QString::fromLatin1(filePath(1)), "stashed change\n");
    git(folder, repo, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Bench stash")});
    for (int file = 10; file < 15; ++file) writeFile(repo + QLatin1Char('/') + QString::fromLatin1(filePath(file)), "local change\n");
    git(folder, repo, {QStringLiteral("add"), QStringLiteral("--"), QString::fromLatin1(filePath(10))});
    for (int file = 0; file < 5; ++file) writeFile(repo + QStringLiteral("/untracked/new %1.txt").arg(file), "untracked\n");
    // Past the index's own second, so no entry stays racily clean and every status reads alike.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    git(folder, repo, {QStringLiteral("update-index"), QStringLiteral("-q"), QStringLiteral("--really-refresh")});
    writeFile(ready, {});
    return repo;
}

// One git process started bare: posix_spawn, both pipes read to the end, waitpid.
void runBare(const QString &directory, const QStringList &arguments, const std::vector<QByteArray> &environment)
{
    std::vector<QByteArray> argumentBytes{QByteArrayLiteral("/usr/bin/git")};
    for (const QString &argument : arguments) argumentBytes.push_back(argument.toUtf8());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argumentBytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env = environment;
    for (QByteArray &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw platform::UserError(QStringLiteral("pipe failed"));
    const QByteArray cwd = QFile::encodeName(directory);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.constData());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) throw platform::UserError(QStringLiteral("posix_spawn failed"));
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    char buffer[65536];
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
        for (pollfd &fd : fds) {
            if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fd.fd);
                fd.fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::vector<QByteArray> environmentEntries(const QMap<QString, QString> &environment)
{
    std::vector<QByteArray> entries;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) entries.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    return entries;
}

std::vector<QByteArray> bareEnvironment(const QString &folder, bool optionalLocks)
{
    return environmentEntries(GitRunner::childEnvironment(benchEnvironment(folder), optionalLocks));
}

// The commands the service starts for one request, from git's own trace: only those it starts itself
// (they carry its leading arguments), not the children git starts for them (the reflog walk of "stash
// list").
QList<QStringList> servicedCommands(const QString &folder, const GitRequest &request)
{
    const QString events = folder + QStringLiteral("/trace2.events");
    QFile::remove(events);
    auto traced = benchEnvironment(folder);
    traced.insert(QStringLiteral("GIT_TRACE2_EVENT"), events);
    GitService(traced).execute(request, platform::Cancellation());
    const QStringList lead = GitRunner::leadingArguments();
    QList<QStringList> commands;
    for (const QStringList &command : git_testing::tracedCommands(events))
        if (command.mid(0, lead.size()) == lead) commands.push_back(command);
    QFile::remove(events);
    return commands;
}

struct Round {
    std::vector<double> service, bare;
    double ratio() const { return percentile(service, 0.5) / percentile(bare, 0.5); }
};

struct Measured {
    std::vector<Round> rounds;
    int processes = 0;
    // The median of the rounds' ratios.
    double ratio() const
    {
        std::vector<double> ratios;
        for (const Round &round : rounds) ratios.push_back(round.ratio());
        return percentile(ratios, 0.5);
    }
};

// Alternates the request through the service with the same commands started bare, one after the other
// as a caller without the service would run them; the snapshot's status may store the index it
// refreshed, the other reads may not.
Measured measure(const QString &folder, const QString &repo, const QString &query, int rounds, int runs)
{
    GitRequest request(QUrl::fromLocalFile(repo), GitOperation::status);
    request.historyQuery = query;
    const QList<QStringList> commands = servicedCommands(folder, request);
    Measured measured;
    measured.processes = int(commands.size());

    const GitService service(benchEnvironment(folder));
    const auto reading = bareEnvironment(folder, false);
    const auto refreshing = bareEnvironment(folder, true);
    const QStringList lead = GitRunner::readArguments();
    for (int r = 0; r < rounds; ++r) {
        Round round;
        // Which side goes first alternates from run to run, so neither always meets a warm cache.
        const auto serviceSide = [&] {
            const auto started = Clock::now();
            service.execute(request, platform::Cancellation());
            round.service.push_back(milliseconds(Clock::now() - started));
        };
        const auto bareSide = [&] {
            const auto started = Clock::now();
            for (const QStringList &command : commands) {
                const QStringList own = command.mid(lead.size());
                const bool snapshotStatus = own.value(0) == QLatin1String("status") && own.contains(QStringLiteral("--branch"));
                runBare(repo, command, snapshotStatus ? refreshing : reading);
            }
            round.bare.push_back(milliseconds(Clock::now() - started));
        };
        for (int run = 0; run < runs; ++run) {
            if ((r + run) % 2 == 0) {
                serviceSide();
                bareSide();
            } else {
                bareSide();
                serviceSide();
            }
        }
        measured.rounds.push_back(std::move(round));
    }
    return measured;
}

std::vector<double> measureBare(const QString &folder, const QString &repo, const QStringList &arguments, int runs)
{
    const auto environment = bareEnvironment(folder, false);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        runBare(repo, arguments, environment);
        times.push_back(milliseconds(Clock::now() - started));
    }
    return times;
}

void printRow(const QString &measure, const std::vector<double> &times, const QString &note = QString())
{
    std::cout << "| " << measure.leftJustified(52).toStdString() << " | " << decimal(percentile(times, 0.5)).rightJustified(8).toStdString() << " | "
              << decimal(percentile(times, 0.9)).rightJustified(8).toStdString() << " | " << note.toStdString() << '\n';
}

void printRounds(const QString &label, const Measured &measured)
{
    for (size_t r = 0; r < measured.rounds.size(); ++r) {
        const Round &round = measured.rounds[r];
        printRow(label + QStringLiteral(", round ") + QString::number(r + 1) + QStringLiteral(" through GitService"), round.service,
                 QString::number(measured.processes) + QStringLiteral(" processes"));
        printRow(QStringLiteral("  same commands started bare"), round.bare, QStringLiteral("service / bare at p50: ") + decimal(round.ratio(), 2));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QString folder = QDir::tempPath() + QStringLiteral("/orvane-bench-git");
    int runs = 20;
    int rounds = 5;
    constexpr double limit = 1.3;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = true;
        if (arguments[i] == QLatin1String("--repository") && i + 1 < arguments.size())
            folder = QFileInfo(arguments[++i]).absoluteFilePath();
        else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size())
            runs = arguments[++i].toInt(&valid);
        else if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size())
            rounds = arguments[++i].toInt(&valid);
        else
            valid = false;
        if (!valid || runs < 1 || rounds < 1) {
            std::cerr << "usage: bench-git-snapshot [--repository FOLDER] [--runs N] [--rounds N]\n";
            return 2;
        }
    }

    try {
        const QString repo = prepareRepository(folder);
        QTemporaryDir ledgerFolder;
        OwnedProcessLedger::setShared(OwnedProcessLedger::open(ledgerFolder.path()));

        // Status and search alternate round by round, so a change of the machine's load meets both.
        Measured status, search;
        for (int r = 0; r < rounds; ++r) {
            Measured one = measure(folder, repo, QString(), 1, runs);
            status.processes = one.processes;
            status.rounds.push_back(one.rounds.front());
            one = measure(folder, repo, searchQuery, 1, runs);
            search.processes = one.processes;
            search.rounds.push_back(one.rounds.front());
        }
        OwnedProcessLedger::setShared(nullptr);
        const Measured statusWithoutLedger = measure(folder, repo, QString(), 1, runs);

        const QStringList lead = GitRunner::readArguments();
        const auto bareStatus = measureBare(folder, repo,
                                            lead + QStringList{QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z")}, runs);
        const auto bareLog = measureBare(folder, repo,
                                         lead + QStringList{QStringLiteral("log"), QStringLiteral("-z"), QStringLiteral("--max-count=60"),
                                                            QStringLiteral("--format=%H%x00%h%x00%an%x00%aI%x00%s%x00%<(600,trunc)%b"),
                                                            QStringLiteral("HEAD"), QStringLiteral("--")},
                                         runs);

        std::cout << commitCount << " commits, " << fileCount << " files, " << rounds << " rounds of " << runs << " runs each; times in ms\n\n";
        std::cout << "| " << QStringLiteral("measure").leftJustified(52).toStdString() << " |      p50 |      p90 | note\n";
        std::cout << "|" << QString(54, QLatin1Char('-')).toStdString() << "|----------|----------|------\n";
        printRounds(QStringLiteral("status request"), status);
        printRounds(QStringLiteral("history search \"") + searchQuery + QStringLiteral("\""), search);
        printRow(QStringLiteral("status request, no owned-process ledger"), statusWithoutLedger.rounds.front().service,
                 QStringLiteral("service / bare at p50: ") + decimal(statusWithoutLedger.ratio(), 2));
        printRow(QStringLiteral("bare status --porcelain=v2 -z"), bareStatus);
        printRow(QStringLiteral("bare log (60 commits)"), bareLog);

        const double statusRatio = status.ratio();
        const double searchRatio = search.ratio();
        std::cout << "\nstatus service/bare " << decimal(statusRatio, 2).toStdString() << ", history search service/bare "
                  << decimal(searchRatio, 2).toStdString() << " (medians of the rounds' ratios)\n";
        const bool within = statusRatio <= limit && searchRatio <= limit;
        std::cout << "\nverdict: " << (within ? "PASS, within " : "FAIL, over ") << decimal(limit, 1).toStdString() << "x: status "
                  << decimal(statusRatio, 2).toStdString() << ", history search " << decimal(searchRatio, 2).toStdString() << '\n';
        return within ? 0 : 1;
    } catch (const FolderRefused &e) {
        std::cerr << "bench-git-snapshot: " << e.what() << '\n';
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "bench-git-snapshot: " << e.what() << '\n';
        std::cout << "verdict: FAIL (" << e.what() << ")\n";
        return 1;
    }
}
