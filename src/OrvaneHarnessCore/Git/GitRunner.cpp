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
    // A repository's own config may name a file-system monitor program that every status would start;
    // it is switched off so that viewing an unpacked project never runs a program it brings along.
    return {QStringLiteral("--no-pager"), QStringLiteral("--literal-pathspecs"), QStringLiteral("-c"), QStringLiteral("color.ui=false"),
            QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false")};
}

QMap<QString, QString> GitRunner::childEnvironment(const QMap<QString, QString> &environment, bool mutation)
{
    static const QStringList dropped = {
        QStringLiteral("GIT_DIR"), QStringLiteral("GIT_WORK_TREE"), QStringLiteral("GIT_INDEX_FILE"),
        QStringLiteral("GIT_COMMON_DIR"), QStringLiteral("GIT_OBJECT_DIRECTORY"), QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"),
        QStringLiteral("GIT_NAMESPACE"), QStringLiteral("GIT_PREFIX"), QStringLiteral("GIT_CONFIG_PARAMETERS"),
        QStringLiteral("GIT_CONFIG_COUNT"),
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
    child.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), mutation ? QStringLiteral("1") : QStringLiteral("0"));
    child.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return child;
}

GitCommandResult GitRunner::run(const QStringList &arguments, bool mutation, std::initializer_list<int> allowed, double timeout,
                                qsizetype limit, bool preview) const
{
    cancellation.check();
    const double started = systemUptime();
    const QString name = arguments.isEmpty() ? QStringLiteral("command") : arguments.first();

    auto output = std::make_shared<GitOutput>(limit);
    auto process = ManagedProcess::start(QString::fromLatin1(executable), leadingArguments() + arguments, directory,
                                         childEnvironment(environment, mutation),
                                         [output](const QString &stream, const QByteArray &chunk) { output->append(stream, chunk); });
    process->closeInput();
    const int status = process->wait(timeout, cancellation);
    const GitCommandResult result = output->result(status);

    const double elapsed = systemUptime() - started;
    if (trace) trace->add(name, result.bytes.size(), elapsed);
    const bool isAllowed = std::find(allowed.begin(), allowed.end(), status) != allowed.end();
    const auto &log = gitLogger();
    if (elapsed >= 0.25 || !isAllowed) {
        log.debug(QStringLiteral("git ") + name + QStringLiteral(" exited ") + QString::number(status) + QStringLiteral(" in ")
                  + DiagnosticLogDetails::seconds(elapsed) + QStringLiteral("; ") + DiagnosticLogDetails::byteCount(result.bytes.size())
                  + (result.truncated ? QStringLiteral(" (truncated)") : QString()) + QLatin1Char('.'));
    }
    if (!isAllowed) {
        throw platform::HarnessError(QStringLiteral("Git ") + name + QStringLiteral(" failed (") + QString::number(status) + QStringLiteral(").\n")
                                     + (result.error.isEmpty() ? result.text() : result.error));
    }
    if (preview || !result.truncated) return result;
    log.warning(QStringLiteral("git ") + name + QStringLiteral(" output exceeded ") + DiagnosticLogDetails::byteCount(limit)
                + QStringLiteral(" in ") + directory + QLatin1Char('.'));
    throw platform::HarnessError(QStringLiteral("Git output exceeds the display limit. Use a terminal for this repository's full status."));
}

GitCommandResult GitRunner::read(const QStringList &arguments, std::initializer_list<int> allowed) const
{
    return run(arguments, false, allowed, timing.readTimeout, outputLimit, false);
}

GitCommandResult GitRunner::preview(const QStringList &arguments, std::initializer_list<int> allowed) const
{
    return run(arguments, false, allowed, timing.previewTimeout, previewLimit, true);
}

QString GitRunner::runMutation(const QStringList &arguments, bool network) const
{
    const GitCommandResult result =
        run(arguments, true, {0}, network ? timing.networkTimeout : timing.mutationTimeout, outputLimit, true);
    return result.text() + result.error + (result.truncated ? QStringLiteral("\nCommand output was truncated.") : QString());
}

} // namespace orvane
