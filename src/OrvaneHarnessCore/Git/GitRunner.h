#pragma once
#include "OrvaneHarnessCore/Git/GitCommandResult.h"
#include "Platform/Cancellation.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {
class TavrinLogger;
}

namespace orvane {

class GitTrace;

// How long Git commands and the repository lock may take; tests shorten them.
struct GitTiming {
    double readTimeout = 30; // discovery, snapshot, history, branch-name check
    double previewTimeout = 30; // one file's diff, a commit's display
    double mutationTimeout = 60;
    double networkTimeout = 120; // fetch, pull, push
    double lockPoll = 0.025; // a waiting request notices its cancellation this often
    double lockWaitNotice = 1.0; // a wait at least this long is logged
};

// The process-wide logger of the Git service (category "git").
const tavrin::TavrinLogger &gitLogger();

class GitPendingCommand;

// The context of the commands of one request: every command runs in `directory` with an environment
// derived from `environment`, observes `cancellation` and adds itself to `trace`.
struct GitRunner {
    static constexpr const char *executable = "/usr/bin/git";
    static constexpr qsizetype outputLimit = 2'097'152;
    static constexpr qsizetype previewLimit = 524'288;

    QString directory;
    QMap<QString, QString> environment;
    platform::Cancellation cancellation;
    std::shared_ptr<GitTrace> trace;
    GitTiming timing;

    // Runs git with the fixed leading arguments and `arguments`. A status outside `allowed` fails with
    // "Git <name> failed (<status>).\n" and Git's error (or output); standard output over `limit` fails a
    // command that is not a `preview` with the display-limit sentence and is returned cut otherwise.
    // A read may be let take Git's optional locks (`optionalLocks`), so that it stores what it refreshed.
    // Paths are exact paths, never patterns, unless `literalPathspecs` is false for a command that passes
    // no paths and needs Git's own patterns inside.
    GitCommandResult run(const QStringList &arguments, bool mutation, std::initializer_list<int> allowed, double timeout,
                         qsizetype limit, bool preview, std::optional<bool> optionalLocks = std::nullopt, bool literalPathspecs = true) const;
    // The read class: not a mutation, the read time-out, 2 MiB, no preview.
    GitCommandResult read(const QStringList &arguments, std::initializer_list<int> allowed = {0}) const;
    // A read that may write the index it refreshed when nobody else holds it, as command-line git does.
    GitCommandResult refreshingRead(const QStringList &arguments) const;
    // The same commands started without waiting, so that reads which need nothing of each other run side
    // by side; each one's result() is what run() would have answered.
    GitPendingCommand start(const QStringList &arguments, bool mutation, std::initializer_list<int> allowed, double timeout,
                            qsizetype limit, bool preview, std::optional<bool> optionalLocks = std::nullopt, bool literalPathspecs = true) const;
    GitPendingCommand startRead(const QStringList &arguments, std::initializer_list<int> allowed = {0}) const;
    GitPendingCommand startRefreshingRead(const QStringList &arguments) const;
    // The preview class: the preview time-out, 512 KiB, returned cut with its flag.
    GitCommandResult preview(const QStringList &arguments, std::initializer_list<int> allowed = {0}) const;
    // A command that changes the repository; answers its output, its errors and a note when cut.
    QString runMutation(const QStringList &arguments, bool network, bool literalPathspecs = true) const;

    // The child's environment: the repository-locating and configuration-injecting variables dropped,
    // prompts and editors off, English messages, optional locks as asked.
    static QMap<QString, QString> childEnvironment(const QMap<QString, QString> &environment, bool optionalLocks);
    // What precedes every command's own arguments.
    static QStringList leadingArguments();
    // What precedes a read's own arguments: the leading arguments and the settings pinned to Git's
    // defaults that would otherwise change what is parsed or shown.
    static QStringList readArguments();
};

// A git command started by GitRunner::start. One dropped without its result is stopped.
class GitPendingCommand {
public:
    GitPendingCommand(GitPendingCommand &&) noexcept;
    GitPendingCommand &operator=(GitPendingCommand &&) = delete;
    ~GitPendingCommand();

    // Waits for the end and checks the status and the output limit; throws as GitRunner::run does. Only
    // once.
    GitCommandResult result();

private:
    friend struct GitRunner;
    struct State;
    explicit GitPendingCommand(std::unique_ptr<State> state);
    std::unique_ptr<State> d;
};

} // namespace orvane
