#include "OrvaneHarnessCore/Git/GitRunner.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Git/GitOutput.h"
#include "OrvaneHarnessCore/Git/GitTrace.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"

#include <algorithm>

namespace orvane {

const tavrin::TavrinLogger &gitLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("git"));
    return logger;
}

QStringList GitRunner::leadingArguments()
{
    // A command's own colour setting wins over color.ui, so each one that may colour what a command
    // prints is switched off by name. A repository's own config may name a file-system monitor program
    // that every status would start; it is switched off so that viewing an unpacked project never runs a
    // program it brings along. Paths are printed as they are, never as octal escapes. A commit git makes
    // from a message it prepared (a continued rebase, cherry-pick or revert, whose editor is a no-op) leaves
    // its comment lines out as git's editor flow does, whatever commit.cleanup says; a message the user
    // typed is committed with a clean-up of its own.
    static const QStringList arguments = [] {
        QStringList list{QStringLiteral("--no-pager"), QStringLiteral("--literal-pathspecs")};
        for (const char *setting : {"color.ui=false", "color.advice=false", "color.branch=false", "color.diff=false", "color.grep=false",
                                    "color.interactive=false", "color.push=false", "color.remote=false", "color.showBranch=false",
                                    "color.status=false", "color.transport=false", "core.fsmonitor=false", "core.quotePath=false",
                                    "commit.cleanup=strip"})
            list << QStringLiteral("-c") << QString::fromLatin1(setting);
        return list;
    }();
    return arguments;
}

QStringList GitRunner::readArguments()
{
    // Settings without a command-line counterpart that change what a read prints: signature checks
    // that add lines to history, blank context lines, and the length of abbreviated names. The rest is
    // pinned by each command's own options.
    static const QStringList arguments = [] {
        QStringList list = leadingArguments();
        for (const char *setting : {"log.showSignature=false", "diff.suppressBlankEmpty=false", "core.abbrev=auto"})
            list << QStringLiteral("-c") << QString::fromLatin1(setting);
        return list;
    }();
    return arguments;
}

QMap<QString, QString> GitRunner::childEnvironment(const QMap<QString, QString> &environment, bool optionalLocks)
{
    static const QStringList dropped = {
        QStringLiteral("GIT_DIR"), QStringLiteral("GIT_WORK_TREE"), QStringLiteral("GIT_INDEX_FILE"),
        QStringLiteral("GIT_COMMON_DIR"), QStringLiteral("GIT_OBJECT_DIRECTORY"), QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
        QStringLiteral("GIT_NAMESPACE"), QStringLiteral("GIT_PREFIX"), QStringLiteral("GIT_CONFIG_PARAMETERS"),
        QStringLiteral("GIT_CONFIG_COUNT"),
        // Sets the context of every patch, over the command line's own choice.
        QStringLiteral("GIT_DIFF_OPTS"),
    };
    QMap<QString, QString> child;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        const QString &name = it.key();
        if (dropped.contains(name) || name.startsWith(QLatin1String("GIT_CONFIG_KEY_")) || name.startsWith(QLatin1String("GIT_CONFIG_VALUE_")))
            continue;
        child.insert(name, it.value());
    }
    child.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    child.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("/usr/bin/true"));
    child.insert(QStringLiteral("GIT_SEQUENCE_EDITOR"), QStringLiteral("/usr/bin/true"));
    child.insert(QStringLiteral("GIT_MERGE_AUTOEDIT"), QStringLiteral("no"));
    child.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), optionalLocks ? QStringLiteral("1") : QStringLiteral("0"));
    child.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return child;
}

struct GitPendingCommand::State {
    std::shared_ptr<ManagedProcess> process;
    std::shared_ptr<GitOutput> output;
    QString name;
    QString directory;
    platform::Cancellation cancellation;
    std::shared_ptr<GitTrace> trace;
    std::vector<int> allowed;
    double started = 0;
    double timeout = 0;
    qsizetype limit = 0;
    bool preview = false;
    bool waited = false;
};

GitPendingCommand::GitPendingCommand(std::unique_ptr<State> state) : d(std::move(state)) {}
GitPendingCommand::GitPendingCommand(GitPendingCommand &&) noexcept = default;

GitPendingCommand::~GitPendingCommand()
{
    if (!d || d->waited) return;
    try {
        d->process->stop();
    } catch (...) {
        // Left to the reaper's marker.
    }
}

GitCommandResult GitPendingCommand::result()
{
    State &state = *d;
    state.waited = true;
    // The time-out counts from this wait: a command waited for after others had a head start.
    const int status = state.process->wait(state.timeout, state.cancellation);
    const GitCommandResult result = state.output->result(status);

    const double elapsed = systemUptime() - state.started;
    if (state.trace) state.trace->add(state.name, result.bytes.size(), elapsed);
    const bool isAllowed = std::find(state.allowed.begin(), state.allowed.end(), status) != state.allowed.end();
    const auto &log = gitLogger();
    if (elapsed >= 0.25 || !isAllowed) {
        log.debug(QStringLiteral("git ") + state.name + QStringLiteral(" exited ") + QString::number(status) + QStringLiteral(" in ")
                  + DiagnosticLogDetails::seconds(elapsed) + QStringLiteral("; ") + DiagnosticLogDetails::byteCount(result.bytes.size())
                  + (result.truncated ? QStringLiteral(" (truncated)") : QString()) + QLatin1Char('.'));
    }
    if (!isAllowed) {
        throw platform::HarnessError(QStringLiteral("Git ") + state.name + QStringLiteral(" failed (") + QString::number(status)
                                     + QStringLiteral(").\n") + (result.error.isEmpty() ? result.text() : result.error));
    }
    if (state.preview || !result.truncated) return result;
    log.warning(QStringLiteral("git ") + state.name + QStringLiteral(" output exceeded ") + DiagnosticLogDetails::byteCount(state.limit)
                + QStringLiteral(" in ") + state.directory + QLatin1Char('.'));
    throw platform::HarnessError(QStringLiteral("Git output exceeds the display limit. Use a terminal for this repository's full status."));
}

GitPendingCommand GitRunner::start(const QStringList &arguments, bool mutation, std::initializer_list<int> allowed, double timeout,
                                   qsizetype limit, bool preview, std::optional<bool> optionalLocks, bool literalPathspecs) const
{
    cancellation.check();
    auto state = std::make_unique<GitPendingCommand::State>();
    state->started = systemUptime();
    state->name = arguments.isEmpty() ? QStringLiteral("command") : arguments.first();
    state->directory = directory;
    state->cancellation = cancellation;
    state->trace = trace;
    state->allowed.assign(allowed.begin(), allowed.end());
    state->timeout = timeout;
    state->limit = limit;
    state->preview = preview;
    state->output = std::make_shared<GitOutput>(limit);
    // A read is over in milliseconds: it carries the ledger owner's marker instead of being written into
    // the ledger; a change, which may wait on the network, is written there as well.
    QStringList leading = mutation ? leadingArguments() : readArguments();
    if (!literalPathspecs) leading.removeOne(QStringLiteral("--literal-pathspecs"));
    state->process = ManagedProcess::start(
        QString::fromLatin1(executable), leading + arguments, directory,
        childEnvironment(environment, optionalLocks.value_or(mutation)),
        [output = state->output](const QString &stream, const QByteArray &chunk) { output->append(stream, chunk); }, ManagedProcess::StopTimings(),
        mutation ? ManagedProcess::Ownership::recorded : ManagedProcess::Ownership::marked);
    state->process->closeInput();
    return GitPendingCommand(std::move(state));
}

GitPendingCommand GitRunner::startRead(const QStringList &arguments, std::initializer_list<int> allowed) const
{
    return start(arguments, false, allowed, timing.readTimeout, outputLimit, false);
}

GitPendingCommand GitRunner::startRefreshingRead(const QStringList &arguments) const
{
    return start(arguments, false, {0}, timing.readTimeout, outputLimit, false, true);
}

GitCommandResult GitRunner::run(const QStringList &arguments, bool mutation, std::initializer_list<int> allowed, double timeout,
                                qsizetype limit, bool preview, std::optional<bool> optionalLocks, bool literalPathspecs) const
{
    return start(arguments, mutation, allowed, timeout, limit, preview, optionalLocks, literalPathspecs).result();
}

GitCommandResult GitRunner::read(const QStringList &arguments, std::initializer_list<int> allowed) const
{
    return run(arguments, false, allowed, timing.readTimeout, outputLimit, false);
}

GitCommandResult GitRunner::refreshingRead(const QStringList &arguments) const
{
    return startRefreshingRead(arguments).result();
}

GitCommandResult GitRunner::preview(const QStringList &arguments, std::initializer_list<int> allowed) const
{
    return run(arguments, false, allowed, timing.previewTimeout, previewLimit, true);
}

QString GitRunner::runMutation(const QStringList &arguments, bool network, bool literalPathspecs) const
{
    const GitCommandResult result = run(arguments, true, {0}, network ? timing.networkTimeout : timing.mutationTimeout, outputLimit, true,
                                        std::nullopt, literalPathspecs);
    return result.text() + result.error + (result.truncated ? QStringLiteral("\nCommand output was truncated.") : QString());
}

} // namespace orvane
