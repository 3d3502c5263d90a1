#pragma once
// Real repositories for the Git tests, made with the real git in a temporary folder: HOME and the
// configuration folder inside it, no system configuration, a fixed author, committer and date, local
// remotes only. The environment of the fixture is also the one the service under test gets.
#include "GitTraceEvents.h"
#include "OrvaneHarnessCore/Git/GitRequest.h"
#include "OrvaneHarnessCore/Git/GitResponse.h"
#include "OrvaneHarnessCore/Git/GitService.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace git_testing {

struct GitRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

class GitRepositoryFixture {
public:
    static constexpr const char *fixedDate = "2024-01-02T03:04:05+00:00";

    GitRepositoryFixture()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("home/.config"));
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
        write(QStringLiteral("home/.gitconfig"), QByteArrayLiteral(R"([user]
	name = Orvane Tester
	email = tester@example.invalid
[init]
	defaultBranch = main
[advice]
	detachedHead = false
[gc]
	auto = 0
[maintenance]
	auto = false
[alias]
	emit = "!f() { head -c \"$1\" /dev/zero; }; f"
	shout = "!f() { head -c \"$1\" /dev/zero | tr '\\000' e >&2; exit 1; }; f"
	x = "!printf x; exit 1"
	hang = "!sleep 30"
	envdump = "!env"
)"));
    }

    // The canonical path of the temporary folder.
    const QString &root() const { return m_root; }
    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

    QMap<QString, QString> environment() const
    {
        const QString fixedDate = QString::fromLatin1(GitRepositoryFixture::fixedDate);
        return {
            {QStringLiteral("HOME"), path(QStringLiteral("home"))},
            {QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config"))},
            {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
            {QStringLiteral("GIT_CEILING_DIRECTORIES"), m_root},
            {QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("file")},
            {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Orvane Tester")},
            {QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("tester@example.invalid")},
            {QStringLiteral("GIT_AUTHOR_DATE"), fixedDate},
            {QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Orvane Tester")},
            {QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("tester@example.invalid")},
            {QStringLiteral("GIT_COMMITTER_DATE"), fixedDate},
        };
    }

    // Runs the real git in `directory` (relative to the root unless absolute).
    GitRun run(const QString &directory, const QStringList &arguments, const QMap<QString, QString> &extra = {}) const
    {
        struct Collected {
            std::mutex lock;
            QByteArray out, err;
        };
        auto collected = std::make_shared<Collected>();
        QMap<QString, QString> environment = this->environment();
        environment.insert(extra);
        GitRun result;
        try {
            auto process = orvane::ManagedProcess::start(QStringLiteral("/usr/bin/git"), arguments, absolute(directory), environment,
                                                         [collected](const QString &stream, const QByteArray &chunk) {
                                                             std::lock_guard guard(collected->lock);
                                                             (stream == QLatin1String("stdout") ? collected->out : collected->err).append(chunk);
                                                         });
            process->closeInput();
            result.status = process->wait(120);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "git " << arguments.join(QLatin1Char(' ')).toStdString() << ": " << e.what();
        }
        std::lock_guard guard(collected->lock);
        result.out = collected->out;
        result.err = collected->err;
        return result;
    }

    // Runs git and expects exit status `expected`; answers standard output.
    QByteArray git(const QString &directory, const QStringList &arguments, int expected = 0) const
    {
        const GitRun result = run(directory, arguments);
        EXPECT_EQ(result.status, expected) << "git " << arguments.join(QLatin1Char(' ')).toStdString() << " in "
                                           << directory.toStdString() << ":\n" << result.err.toStdString() << result.out.toStdString();
        return result.out;
    }

    QString absolute(const QString &relative) const { return QDir::isAbsolutePath(relative) ? relative : path(relative); }

    void write(const QString &file, const QByteArray &content) const
    {
        const QString target = absolute(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
        out.write(content);
    }

    QByteArray read(const QString &file) const
    {
        QFile in(absolute(file));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    void writeScript(const QString &file, const QByteArray &body) const
    {
        write(file, "#!/bin/sh\n" + body);
        QFile::setPermissions(absolute(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A repository with one commit of README.md on main.
    QString repository(const QString &name) const
    {
        const QString repo = emptyRepository(name);
        commitFile(repo, QStringLiteral("README.md"), "hello\n", QStringLiteral("Initial commit"));
        return repo;
    }

    QString emptyRepository(const QString &name) const
    {
        git(QString(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--"), path(name)});
        return path(name);
    }

    QString bareRemote(const QString &name) const
    {
        git(QString(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("--"), path(name)});
        return path(name);
    }

    QString clone(const QString &remote, const QString &name) const
    {
        git(QString(), {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--"), remote, path(name)});
        return path(name);
    }

    void commitFile(const QString &repo, const QString &file, const QByteArray &content, const QString &message) const
    {
        write(repo + QLatin1Char('/') + file, content);
        git(repo, {QStringLiteral("add"), QStringLiteral("--"), file});
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    }

    QString head(const QString &repo, const QString &revision = QStringLiteral("HEAD")) const
    {
        return QString::fromUtf8(git(repo, {QStringLiteral("rev-parse"), revision})).trimmed();
    }

    // main and "feature" both change a.txt and b.txt; main merges feature (with `mergeOptions`) and stops
    // on two conflicts.
    void stopMergeOnTwoConflicts(const QString &repo, const QStringList &mergeOptions = {}) const
    {
        commitFile(repo, QStringLiteral("a.txt"), "base\n", QStringLiteral("Add a"));
        commitFile(repo, QStringLiteral("b.txt"), "base\n", QStringLiteral("Add b"));
        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("feature")});
        write(repo + QStringLiteral("/a.txt"), "feature\n");
        write(repo + QStringLiteral("/b.txt"), "feature\n");
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("Feature")});
        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("main")});
        write(repo + QStringLiteral("/a.txt"), "main\n");
        write(repo + QStringLiteral("/b.txt"), "main\n");
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-am"), QStringLiteral("Main")});
        git(repo, QStringList{QStringLiteral("merge")} + mergeOptions + QStringList{QStringLiteral("feature")}, 1);
    }

    // "feature" and main change a.txt; feature is rebased onto main and stops on the conflict.
    void stopRebaseOnConflict(const QString &repo) const
    {
        commitFile(repo, QStringLiteral("a.txt"), "base\n", QStringLiteral("Add a"));
        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("feature")});
        commitFile(repo, QStringLiteral("a.txt"), "feature\n", QStringLiteral("Feature"));
        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("main")});
        commitFile(repo, QStringLiteral("a.txt"), "main\n", QStringLiteral("Main"));
        git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("feature")});
        git(repo, {QStringLiteral("rebase"), QStringLiteral("main")}, 1);
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
};

// What the service puts before every command's own arguments.
inline const QStringList leadingArguments = [] {
    QStringList list{QStringLiteral("--no-pager"), QStringLiteral("--literal-pathspecs")};
    for (const char *setting : {"color.ui=false", "color.advice=false", "color.branch=false", "color.diff=false", "color.grep=false",
                                "color.interactive=false", "color.push=false", "color.remote=false", "color.showBranch=false",
                                "color.status=false", "color.transport=false", "core.fsmonitor=false", "core.quotePath=false",
                                "commit.cleanup=strip"})
        list << QStringLiteral("-c") << QString::fromLatin1(setting);
    return list;
}();
// What it puts before a read's own arguments: also the settings that would change what it parses.
inline const QStringList readLeadingArguments = leadingArguments
    + QStringList{QStringLiteral("-c"), QStringLiteral("log.showSignature=false"), QStringLiteral("-c"), QStringLiteral("diff.suppressBlankEmpty=false"),
                  QStringLiteral("-c"), QStringLiteral("core.abbrev=auto")};

// What it puts before a stash push, which needs Git's own patterns: no literal paths.
inline const QStringList patternLeadingArguments = [] {
    QStringList list = leadingArguments;
    list.removeOne(QStringLiteral("--literal-pathspecs"));
    return list;
}();

// The argument lists (without "git") of the git commands the service started, read from a
// GIT_TRACE2_EVENT file; git's own child processes (hooks, the fetch of a pull) lack the leading
// arguments and are left out.
inline QList<QStringList> servicedCommands(const QString &eventFile)
{
    QList<QStringList> commands;
    for (const QStringList &command : tracedCommands(eventFile)) {
        if (command.mid(0, leadingArguments.size()) == leadingArguments
            || command.mid(0, patternLeadingArguments.size()) == patternLeadingArguments)
            commands.push_back(command);
    }
    return commands;
}

// A command's own arguments, after what the service puts before them.
inline QStringList ownArguments(const QStringList &command)
{
    if (command.mid(0, readLeadingArguments.size()) == readLeadingArguments) return command.mid(readLeadingArguments.size());
    if (command.mid(0, leadingArguments.size()) == leadingArguments) return command.mid(leadingArguments.size());
    return command.mid(patternLeadingArguments.size());
}

// Reads leave the repository as it is; every other command counts as a change. A read carries the
// read settings and is one of the reading commands.
inline bool isReadCommand(const QStringList &command)
{
    static const QStringList reads = {QStringLiteral("status"), QStringLiteral("rev-parse"), QStringLiteral("for-each-ref"), QStringLiteral("log"),
                                      QStringLiteral("check-ref-format"), QStringLiteral("diff"), QStringLiteral("show")};
    if (command.mid(0, readLeadingArguments.size()) != readLeadingArguments) return false;
    const QStringList arguments = ownArguments(command);
    if (arguments.isEmpty()) return true;
    if (reads.contains(arguments.first())) return true;
    if (arguments == QStringList{QStringLiteral("remote")}) return true;
    return arguments.size() >= 2 && arguments.at(0) == QLatin1String("stash") && arguments.at(1) == QLatin1String("list");
}

inline QList<QStringList> mutatingCommands(const QString &eventFile)
{
    QList<QStringList> mutating;
    for (const QStringList &command : servicedCommands(eventFile)) {
        if (!isReadCommand(command)) mutating.push_back(command);
    }
    return mutating;
}

inline QStringList pathsOf(const QList<orvane::GitChange> &changes)
{
    QStringList paths;
    for (const orvane::GitChange &c : changes) paths.push_back(c.path);
    return paths;
}

} // namespace git_testing
