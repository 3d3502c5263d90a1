/*
 * Reads the environment a login shell sets up and looks for the known agent tools with it, falling
 * back to this process's own environment when the shell gives no usable report. environment() has
 * the shell exec this program in its terminal-environment mode, and parseReport picks the marked
 * JSON out of whatever else the shell printed. normalizedEnvironment shapes either source the same
 * way before the result is cached beside an issue text. discover() drops that cache, reads again
 * and hands environment and issue to examine, which runs each tool it finds. The mutex is released
 * before each co_await.
 */
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvaneHarnessCore/Terminals/TerminalLog.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvaneHarnessCore/Terminals/TerminalText.h"
#include "Platform/CoreWork.h"
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace orvane {

namespace {

constexpr qsizetype versionLength = 160;
constexpr qsizetype loggedVersionLength = 80;

// Tries HOME, then the user's password entry, then Qt. The first two count only when they start
// with a slash, because a relative home would change meaning with the working directory.
QString homeFolder()
{
    if (const char *home = std::getenv("HOME"); home && home[0] == '/') return QFile::decodeName(home);
    // getpwuid_r stores the strings of entry in this buffer, so pw_dir is valid only while the
    // buffer lives.
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd *found = nullptr;
    // A user without an entry gives status 0 with found left null, so the status alone does not
    // prove that pw_dir can be read.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return QFile::decodeName(found->pw_dir);
    return QDir::homePath();
}

QMap<QString, QString> processEnvironment()
{
    QMap<QString, QString> environment;
    // environ itself can be null, for instance after clearenv, hence the test before the first
    // entry is read.
    for (char **entry = environ; entry && *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        if (!equals) continue;
        // The split is at the first equals sign: "A=b=c" gives the name A and the value "b=c".
        const QString name = QString::fromUtf8(*entry, equals - *entry);
        // The first of two entries with the same name wins, as it does with getenv.
        if (!environment.contains(name)) environment.insert(name, QString::fromUtf8(equals + 1));
    }
    return environment;
}

bool localeAccepted(const QString &name)
{
    // newlocale builds a separate locale object, so the question does not change the locale the
    // process runs with. The object must be freed once it has answered.
    const locale_t locale = ::newlocale(LC_ALL_MASK, name.toUtf8().constData(), locale_t(nullptr));
    if (locale == locale_t(nullptr)) return false;
    ::freelocale(locale);
    return true;
}

QStringList absolutePieces(const QString &path)
{
    // Empty and relative pieces are left out because a PATH search would resolve them against the
    // current directory. "/usr/bin::tools:/bin" gives /usr/bin and /bin.
    QStringList pieces;
    for (const QString &piece : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (piece.startsWith(QLatin1Char('/'))) pieces << piece;
    return pieces;
}

bool isExecutableFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
    // because X_OK also succeeds for a directory that may be entered.
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

// The object after the last marker line, when it holds only strings.
std::optional<QMap<QString, QString>> parseReport(const QString &text, const QString &marker)
{
    const QString line = marker + QLatin1Char('\n');
    // Startup files may print before the report, so everything up to the last marker line is
    // skipped. The rest must be one JSON document; other text after it makes the parse fail and
    // the whole report is refused.
    const qsizetype found = text.lastIndexOf(line);
    if (found < 0) return std::nullopt;
    const QByteArray json = text.mid(found + line.size()).toUtf8();
    try {
        const nlohmann::json parsed = nlohmann::json::parse(json.constData(), json.constData() + json.size());
        if (!parsed.is_object()) return std::nullopt;
        QMap<QString, QString> environment;
        for (auto member = parsed.begin(); member != parsed.end(); ++member) {
            // One value of another type rejects the whole report, so callers get a complete
            // environment or none.
            if (!member.value().is_string()) return std::nullopt;
            environment.insert(QString::fromStdString(member.key()), QString::fromStdString(member.value().get<std::string>()));
        }
        return environment;
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
}

struct Agent {
    const char *id;
    const char *name;
};
// examine walks this table in order, which fixes the order of the installations. An id is also the
// file name looked for in the search folders.
constexpr Agent agents[] = {
    {"claude", "Claude"}, {"codex", "Codex"}, {"grok", "Grok"}, {"opencode", "OpenCode"}, {"agy", "Antigravity"},
};

} // namespace

const QString TerminalDiscovery::environmentIssueText = QStringLiteral(
    "Shell settings could not be loaded. Use Shell for custom initialization, or refresh installed agents.");

TerminalDiscovery::System TerminalDiscovery::System::live()
{
    System system;
    system.home = homeFolder();
    system.shell = TerminalProfile::shell().executable;
    system.executable = currentExecutablePath();
    system.environment = processEnvironment();
    const QString &home = system.home;
    // Order matters here: examine takes the first folder that holds the tool.
    system.searchFolders = {home + QStringLiteral("/.local/bin"), home + QStringLiteral("/.grok/bin"),
                            home + QStringLiteral("/.opencode/bin"), QStringLiteral("/opt/homebrew/bin"),
                            QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    // normalizedEnvironment appends these after the folders already on PATH, so a tool the user's
    // own PATH offers comes first.
    system.pathFolders = system.searchFolders;
    system.pathFolders << QStringLiteral("/usr/sbin") << QStringLiteral("/sbin");
    system.localeAvailable = localeAccepted;
    system.uptime = systemUptime;
    return system;
}

TerminalDiscovery::TerminalDiscovery(System system, double commandTimeout)
    : m_system(std::move(system)), m_commandTimeout(commandTimeout)
{
}

std::optional<QString> TerminalDiscovery::environmentIssue() const
{
    // The issue is copied out under the lock, because a running environment() may set or reset it
    // at the same time.
    std::lock_guard lock(m_lock);
    return m_environmentIssue;
}

// Used for the process environment and again for the shell's report. Applying it twice changes
// nothing more: the fixed values are overwritten with themselves and folders already on PATH are
// not added again.
QMap<QString, QString> TerminalDiscovery::normalizedEnvironment(const QMap<QString, QString> &environment) const
{
    static const QStringList droppedPrefixes{QStringLiteral("ORVANE_"), QStringLiteral("DYLD_"), QStringLiteral("__XCODE")};
    static const QStringList droppedNames{QStringLiteral("XCTestConfigurationFilePath"),
                                          QStringLiteral("XCTestSessionIdentifier"), QStringLiteral("OS_ACTIVITY_DT_MODE"),
                                          QStringLiteral("TERM_SESSION_ID"), QStringLiteral("SHLVL"), QStringLiteral("_")};
    QMap<QString, QString> normalized;
    for (auto entry = environment.constBegin(); entry != environment.constEnd(); ++entry) {
        const QString &name = entry.key();
        if (droppedNames.contains(name)) continue;
        if (std::any_of(droppedPrefixes.begin(), droppedPrefixes.end(),
                        [&](const QString &prefix) { return name.startsWith(prefix); }))
            continue;
        normalized.insert(name, entry.value());
    }
    // These come after the filter loop so that they replace whatever the source held under the
    // same names.
    normalized.insert(QStringLiteral("HOME"), m_system.home);
    normalized.insert(QStringLiteral("SHELL"), m_system.shell);
    normalized.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    normalized.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    normalized.insert(QStringLiteral("TERM_PROGRAM"), QStringLiteral("Orvane"));

    // A missing PATH reads as empty and ends up as pathFolders alone. With pathFolders /usr/bin
    // and /bin, "/opt/x:tools:/bin" becomes "/opt/x:/bin:/usr/bin": the relative piece goes, /bin
    // keeps its place and only /usr/bin is appended.
    QStringList path = absolutePieces(normalized.value(QStringLiteral("PATH")));
    for (const QString &folder : m_system.pathFolders)
        if (!path.contains(folder)) path << folder;
    normalized.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));

    // Only an absent LANG is filled in; one that is set, even to an empty value, stays. An empty
    // localeAvailable function leads to C.UTF-8 too.
    if (!normalized.contains(QStringLiteral("LANG"))) {
        // Debian often has only C.UTF-8.
        const QString preferred = QStringLiteral("en_US.UTF-8");
        normalized.insert(QStringLiteral("LANG"), m_system.localeAvailable && m_system.localeAvailable(preferred)
                                                      ? preferred
                                                      : QStringLiteral("C.UTF-8"));
    }
    return normalized;
}

QStringList TerminalDiscovery::openCodeArguments(const QString &version)
{
    // The first dotted number anywhere in the text decides. "opencode 2.0.1" matches "2.0", so the
    // major part is 2 and the flag is given; "1.14.3" matches "1.14" and gets no arguments.
    static const QRegularExpression dotted(QStringLiteral("\\d+\\.\\d+"));
    const QRegularExpressionMatch match = dotted.match(version);
    if (!match.hasMatch()) return {};
    bool ok = false;
    const int major = match.captured().section(QLatin1Char('.'), 0, 0).toInt(&ok, 10);
    // toInt reports failure for a number too large for int, which is treated like an old version.
    if (!ok || major < 2) return {};
    return {QStringLiteral("--standalone")};
}

QString TerminalDiscovery::runLoginShell(const QString &shell, const QString &executable, const QString &marker,
                                         const QMap<QString, QString> &environment,
                                         const platform::Cancellation &cancellation) const
{
    // The shell runs as login and interactive, so that the startup files for both cases take part.
    // After -c, fish puts the extra arguments straight into $argv, while other shells use the
    // first one as $0; "orvane-environment" fills that slot so the executable lands in $1. exec
    // replaces the shell, which makes the exit status that of the helper.
    QStringList arguments{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c")};
    // The script is constant; the path and the marker reach it only as positional parameters.
    if (QFileInfo(shell).fileName() == QLatin1String("fish"))
        arguments << QStringLiteral("exec $argv[1] terminal-environment $argv[2]") << executable << marker;
    else
        arguments << QStringLiteral("exec \"$1\" terminal-environment \"$2\"") << QStringLiteral("orvane-environment")
                  << executable << marker;
    // Shared with the callback, which holds its own reference, so the buffer does not depend on
    // this frame staying alive.
    auto output = std::make_shared<BoundedOutput>();
    const std::shared_ptr<ManagedProcess> process = ManagedProcess::start(
        shell, arguments, m_system.home, environment, [output](const QString &stream, const QByteArray &chunk) {
            // Messages on standard error are dropped and cannot mix with the report.
            if (stream == QLatin1String("stdout")) output->append(chunk);
        });
    // With the input closed, a startup file that reads from it meets the end of input instead of
    // waiting until the timeout.
    process->closeInput();
    const int status = process->wait(m_commandTimeout, cancellation);
    if (status != 0) throw platform::HarnessError(QStringLiteral("The command could not run."));
    return output->text();
}

// Runs a tool with a single argument under the same timeout as the shell. A status other than 0
// throws even when the tool printed something, and examine decides what that means for the agent.
QString TerminalDiscovery::runTool(const QString &path, const QString &argument,
                                   const QMap<QString, QString> &environment,
                                   const platform::Cancellation &cancellation) const
{
    auto output = std::make_shared<BoundedOutput>();
    const std::shared_ptr<ManagedProcess> process =
        ManagedProcess::start(path, {argument}, m_system.home, environment,
                              [output](const QString &stream, const QByteArray &chunk) {
                                  if (stream == QLatin1String("stdout")) output->append(chunk);
                              });
    process->closeInput();
    if (process->wait(m_commandTimeout, cancellation) != 0)
        throw platform::HarnessError(QStringLiteral("The command could not run."));
    return output->text();
}

// The lock is not held while the shell runs, so callers that arrive together on an empty cache
// each run a shell, and the last to finish sets the cache.
QCoro::Task<QMap<QString, QString>> TerminalDiscovery::environment(platform::Cancellation cancellation)
{
    {
        std::lock_guard lock(m_lock);
        // A copy: co_return would move the cache out and leave the next caller an empty map.
        if (m_cached) co_return QMap<QString, QString>(*m_cached);
    }
    // Serves twice: the shell is started with it, and it becomes the result if the shell's report
    // cannot be used.
    const QMap<QString, QString> fallback = normalizedEnvironment(m_system.environment);
    const QString shell = m_system.shell;
    const QString executable = m_system.executable;
    // A new marker for each read keeps text printed by startup files from being taken for the
    // report.
    const QString marker = QStringLiteral("ORVANE_ENV_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const double started = m_system.uptime();

    std::optional<QMap<QString, QString>> read;
    try {
        // The lambda holds copies of everything but this, so the discovery object must outlive the
        // work.
        auto body = [this, shell, executable, marker, fallback, cancellation] {
            return runLoginShell(shell, executable, marker, fallback, cancellation);
        };
        const QString text = co_await platform::coreWork(cancellation, body);
        // An exception before this point and a report that parseReport refuses both leave read
        // empty, so they take the same path.
        read = parseReport(text, marker);
    } catch (const std::exception &) {
        // Leads to the fallback below, unless cancelled.
    }

    std::optional<QString> issue;
    qsizetype variables = 0;
    QMap<QString, QString> result;
    // Cancellation counts only when no report came back; a report that was read in spite of it is
    // still cached and returned.
    const bool cancelled = !read && cancellation.isCancelled();
    {
        std::lock_guard lock(m_lock);
        // A cancelled read leaves the cache and the issue as they were, so the next caller can try
        // again instead of being given the fallback.
        if (!cancelled) {
            if (read) {
                m_cached = normalizedEnvironment(*read);
                m_environmentIssue.reset();
            } else {
                m_cached = fallback;
                m_environmentIssue = environmentIssueText;
            }
            result = *m_cached;
        }
        issue = m_environmentIssue;
        // After a cancelled read the cache may still be empty.
        variables = m_cached ? m_cached->size() : 0;
    }
    const QString elapsed = DiagnosticLogDetails::seconds(m_system.uptime() - started);
    if (issue)
        terminalLogger().warning(QStringLiteral("Login shell environment from ") + shell + QStringLiteral(" failed after ")
                                 + elapsed + QStringLiteral("; using Orvane's own environment."));
    else
        terminalLogger().info(QStringLiteral("Read the login shell environment from ") + shell + QStringLiteral(" in ")
                              + elapsed + QStringLiteral("; ") + QString::number(variables) + QStringLiteral(" variables."));
    if (cancelled) throw platform::HarnessError(QStringLiteral("Operation cancelled"));
    co_return result;
}

QCoro::Task<QList<AgentInstallation>> TerminalDiscovery::discover(platform::Cancellation cancellation)
{
    {
        std::lock_guard lock(m_lock);
        // Without this reset environment() would return the cached map, and changes to the shell's
        // settings would go unnoticed.
        m_cached.reset();
    }
    const QMap<QString, QString> environment = co_await this->environment(cancellation);
    const std::optional<QString> issue = environmentIssue();
    auto body = [this, environment, issue, cancellation] { return examine(environment, issue, cancellation); };
    co_return co_await platform::coreWork(cancellation, body);
}

QList<AgentInstallation> TerminalDiscovery::examine(const QMap<QString, QString> &environment,
                                                    const std::optional<QString> &issue,
                                                    const platform::Cancellation &cancellation) const
{
    // A folder may appear twice in this list, which does no harm because the search stops at the
    // first match.
    QStringList search = absolutePieces(environment.value(QStringLiteral("PATH")));
    for (const QString &folder : m_system.searchFolders)
        if (folder.startsWith(QLatin1Char('/'))) search << folder;

    QList<AgentInstallation> installations;
    for (const Agent &agent : agents) {
        cancellation.check();
        const QString id = QString::fromLatin1(agent.id);
        const QString name = QString::fromLatin1(agent.name);
        QString path;
        for (const QString &folder : std::as_const(search)) {
            const QString candidate = folder + QLatin1Char('/') + id;
            if (isExecutableFile(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            // The profile keeps the bare id as its executable, since there is no path to give.
            // This is the one result whose last field is false.
            installations << AgentInstallation{TerminalProfile{id, name, id, {}}, std::nullopt,
                                               QStringLiteral("Not found"), false};
            continue;
        }
        QString version;
        try {
            version = runTool(path, QStringLiteral("--version"), environment, cancellation).trimmed();
        } catch (const std::exception &error) {
            terminalLogger().warning(QStringLiteral("Found ") + name + QStringLiteral(" at ") + path
                                     + QStringLiteral(", but its version check failed: ")
                                     + DiagnosticLogDetails::errorSummary(error) + QLatin1Char('.'));
            // The agent stays in the list with its path, because the file exists and only running
            // it failed. This text takes the place of the shell issue.
            installations << AgentInstallation{
                TerminalProfile{id, name, path, {}}, std::nullopt,
                QStringLiteral("Found, but its version check failed. Check its runtime or choose another executable."),
                true};
            continue;
        }
        QStringList extra;
        if (id == QLatin1String("codex")) {
            try {
                // The flag is passed only when the tool's own help names it, so a codex that does
                // not know it is not started with it. This costs a second run of the tool.
                if (runTool(path, QStringLiteral("--help"), environment, cancellation).contains(QLatin1String("--no-daemon")))
                    extra << QStringLiteral("--no-daemon");
            } catch (const std::exception &) {
                // Without the probe's answer the flag is left out.
            }
        } else if (id == QLatin1String("opencode")) {
            extra = openCodeArguments(version);
        }
        // The shell issue goes along even though the tool answered, since the environment it ran
        // in was then the fallback.
        installations << AgentInstallation{TerminalProfile{id, name, path, extra},
                                           terminaltext::leadingCharacters(version, versionLength), issue, true};
        terminalLogger().info(QStringLiteral("Found ") + name + QStringLiteral(" at ") + path + QStringLiteral("; version ")
                              + terminaltext::leadingCharacters(version, loggedVersionLength) + QLatin1Char('.'));
    }
    // Shell is added without being looked up or run, so the list is never empty.
    installations << AgentInstallation{
        TerminalProfile{QStringLiteral("shell"), QStringLiteral("Shell"), m_system.shell, {QStringLiteral("-l")}},
        std::nullopt, issue, true};
    return installations;
}

QString currentExecutablePath()
{
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so the returned length sets the end of the path. It is
    // -1 on failure.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return QFile::decodeName(QByteArray(buffer.data(), length));
}

} // namespace orvane
