// Which releases exist for a dependency: Git tags, a branch head, or the CocoaPods trunk.
#include "OrvaneHarnessCore/Git/GitRunner.h"
#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "Platform/CoreWork.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

namespace orvane {

namespace {

using json = nlohmann::json;

// Sets just the failure sentence; the version list stays empty and the branch revision unset, so a
// caller can tell this from an empty but successful lookup.
RemoteReleases failure(QString sentence)
{
    RemoteReleases releases;
    releases.failure = std::move(sentence);
    return releases;
}

// Takes its parameters by value so that the coroutine frame owns them: the reference given to
// `releases` may be gone by the time the work runs.
QCoro::Task<RemoteReleases> releasesTask(ProjectDetailsService service, ProjectDependency dependency, platform::Cancellation cancellation)
{
    auto body = [service, dependency, cancellation] { return service.releasesSync(dependency, cancellation); };
    co_return co_await platform::coreWork(cancellation, body, platform::TaskContext::current().cancellation);
}

// The reference names of ls-remote lines: the last tab-separated piece.
QList<QStringList> outputLines(const QString &output)
{
    // Empty pieces are dropped, so the final line feed adds no line: "a1b2<tab>refs/heads/main"
    // gives the two pieces "a1b2" and "refs/heads/main". A line of nothing but tabs gives an empty
    // list, so callers must check the size before taking a piece.
    QList<QStringList> lines;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) lines.push_back(line.split(QLatin1Char('\t'), Qt::SkipEmptyParts));
    return lines;
}

} // namespace

// Not a coroutine itself: the service and the dependency are copied into the task's parameters
// during this call, before the caller's reference can end.
QCoro::Task<RemoteReleases> ProjectDetailsService::releases(const ProjectDependency &dependency, platform::Cancellation cancellation) const
{
    return releasesTask(*this, dependency, std::move(cancellation));
}

// The rule's kind chooses the lookup: a branch asks for one head, a version rule asks for Git tags
// or, failing an address, the CocoaPods trunk. Expected dead ends come back as a failure sentence,
// while cancellation and anything `runGit` throws pass through to the caller.
RemoteReleases ProjectDetailsService::releasesSync(const ProjectDependency &dependency, const platform::Cancellation &cancellation) const
{
    cancellation.check();
    switch (dependency.rule.kind) {
    case PackageRule::Kind::revision:
    case PackageRule::Kind::local:
        // A pinned revision or a local package has no newer release to look for, so the result is
        // empty and carries no failure.
        return {};
    case PackageRule::Kind::branch: {
        const QString &branch = dependency.rule.text;
        const auto address = gitAddress(dependency);
        if (!address) return failure(QStringLiteral("No Git address is recorded for ") + dependency.name + QLatin1Char('.'));
        const QString reference = QStringLiteral("refs/heads/") + branch;
        const QString output = runGit({QStringLiteral("ls-remote"), *address, reference}, cancellation);
        // ls-remote matches its pattern against the tail of every reference (and as a glob), so
        // "refs/heads/feature/refs/heads/main" would answer for main: only the exact name counts.
        for (const QStringList &pieces : outputLines(output)) {
            if (pieces.size() >= 2 && pieces.at(1) == reference) {
                RemoteReleases releases;
                releases.branchRevision = pieces.first();
                return releases;
            }
        }
        return failure(QStringLiteral("The branch ") + branch + QStringLiteral(" has no commit on the remote."));
    }
    case PackageRule::Kind::exact:
    case PackageRule::Kind::upToNextMajor:
    case PackageRule::Kind::upToNextMinor:
    case PackageRule::Kind::range:
    case PackageRule::Kind::locked:
    case PackageRule::Kind::unknown:
        break;
    }
    // A usable Git address wins over the manager: a CocoaPods dependency that has one is answered
    // from its tags, and the trunk is asked only without one.
    if (const auto address = gitAddress(dependency)) {
        RemoteReleases releases;
        // A remote without a single version tag gives an empty list and no failure, unlike the
        // trunk lookup, which reports an empty list as a failure.
        releases.versions = tagVersions(*address, cancellation);
        return releases;
    }
    if (dependency.manager == DependencyManager::cocoaPods) return trunkReleases(dependency, cancellation);
    return failure(QStringLiteral("No remote address is recorded for ") + dependency.name + QLatin1Char('.'));
}

std::optional<QString> ProjectDetailsService::gitAddress(const ProjectDependency &dependency)
{
    if (!dependency.location) return std::nullopt;
    const QString address = dependency.location->trimmed();
    // Git would read an address that begins with "-" as an option rather than as a repository.
    if (address.isEmpty() || address.startsWith(QLatin1Char('-'))) return std::nullopt;
    // Only transports that fetch: a "transport::address" form such as "ext::sh -c …" also holds "://"
    // and would leave only the user's Git configuration between a lockfile and a command.
    static const char *const schemes[] = {"https://", "http://", "ssh://", "git://", "file://"};
    for (const char *scheme : schemes) {
        if (address.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return address;
    }
    if (address.startsWith(QLatin1String("git@"))) return address;
    return std::nullopt;
}

QString ProjectDetailsService::runGit(const QStringList &arguments, const platform::Cancellation &cancellation) const
{
    for (const QString &argument : arguments) {
        // Only the caller's arguments are checked, before the "-c" pair is put in front of them.
        // "--tags" is the one option let through; a branch named "-x" passes too, because it
        // arrives as "refs/heads/-x". A NUL would cut the argument short when it is handed to the
        // process.
        if ((argument.contains(QChar(u'\0')) || argument.startsWith(QLatin1Char('-'))) && argument != QLatin1String("--tags")) {
            throw platform::HarnessError(QStringLiteral("The package address cannot be checked."));
        }
    }
    QMap<QString, QString> child = GitRunner::childEnvironment(environment, false);
    // No prompt may hold a lookup until its time-out.
    child.insert(QStringLiteral("GIT_SSH_COMMAND"), QStringLiteral("ssh -o BatchMode=yes"));
    // "-c" is an option of git itself, so it has to stand before the subcommand. It overrides the
    // value in the user's configuration files for this one run.
    const QStringList all = QStringList{QStringLiteral("-c"), QStringLiteral("protocol.ext.allow=never")} + arguments;
    return run(QString::fromLatin1(GitRunner::executable), all, QDir::tempPath(), child, timing.gitLimit, cancellation);
}

// Versions keep the order in which the remote lists its tags; nothing is sorted here. Tags that do
// not parse as a version are passed over.
QList<PackageVersion> ProjectDetailsService::tagVersions(const QString &address, const platform::Cancellation &cancellation) const
{
    const QString output = runGit({QStringLiteral("ls-remote"), QStringLiteral("--tags"), address}, cancellation);
    QSet<PackageVersion> found;
    QList<PackageVersion> versions;
    for (const QStringList &pieces : outputLines(output)) {
        if (pieces.isEmpty()) continue;
        QString name = pieces.last();
        // An annotated tag is listed twice, as "refs/tags/1.2.0" and "refs/tags/1.2.0^{}".
        // Removing the 10 characters of the prefix and the 3 of the suffix turns both into
        // "1.2.0", and the set below keeps the first.
        if (name.startsWith(QLatin1String("refs/tags/"))) name.remove(0, 10);
        if (name.endsWith(QLatin1String("^{}"))) name.chop(3);
        const auto version = PackageVersion::parse(name);
        if (!version || found.contains(*version)) continue;
        found.insert(*version);
        versions.push_back(*version);
    }
    return versions;
}

// Asks the trunk for one pod's versions. Whatever goes wrong becomes a failure sentence, except
// cancellation, which is thrown.
RemoteReleases ProjectDetailsService::trunkReleases(const ProjectDependency &dependency, const platform::Cancellation &cancellation) const
{
    const QString &name = dependency.name;
    // The name fills exactly one path segment: "/" and every other delimiter are percent-encoded.
    const QByteArray segment = QUrl::toPercentEncoding(name, QByteArrayLiteral("!$&'()*+,;=:@"));
    QString base = trunkBase;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // Strict mode makes a malformed address invalid instead of repairing it, so the check below
    // can refuse it. A name "a/b" arrives here as "a%2Fb" and stays one segment.
    const QUrl address(base + QStringLiteral("/api/v1/pods/") + QString::fromLatin1(segment), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    // "." and ".." would not stay one segment: clients resolve them as dot segments.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || !address.isValid() || address.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return failure(QStringLiteral("The CocoaPods name ") + name + QStringLiteral(" cannot be checked."));
    }
    std::optional<QByteArray> bytes;
    // A thrown error and a missing answer are treated alike. Since this also swallows the error of
    // a cancelled fetch, cancellation is asked again below; otherwise a cancelled lookup would be
    // reported as a CocoaPods failure.
    try {
        bytes = fetch(address, cancellation);
    } catch (...) {
        bytes.reset();
    }
    if (!bytes) {
        if (cancellation.isCancelled()) throw platform::HarnessError(QStringLiteral("Operation cancelled"));
        return failure(QStringLiteral("CocoaPods did not return versions for ") + name + QLatin1Char('.'));
    }
    const RemoteReleases unreadable = failure(QStringLiteral("CocoaPods returned an unreadable response for ") + name + QLatin1Char('.'));
    json document;
    try {
        document = parseJsonDocument(*bytes);
    } catch (...) {
        return unreadable;
    }
    if (!document.is_object()) return unreadable;
    const auto list = document.find("versions");
    if (list == document.end() || !list->is_array()) return unreadable;
    QSet<PackageVersion> found;
    RemoteReleases releases;
    for (const json &element : *list) {
        // An element may be the version text itself or an object holding it under "name": "1.2.0"
        // and {"name": "1.2.0"} give the same version. Elements of another shape are skipped
        // without failing the whole list.
        const json *text = &element;
        if (element.is_object()) {
            const auto member = element.find("name");
            if (member == element.end()) continue;
            text = &*member;
        }
        if (!text->is_string()) continue;
        const auto version = PackageVersion::parse(QString::fromStdString(text->get_ref<const std::string &>()));
        if (!version || found.contains(*version)) continue;
        found.insert(*version);
        releases.versions.push_back(*version);
    }
    if (releases.versions.isEmpty()) return failure(QStringLiteral("CocoaPods did not list a version for ") + name + QLatin1Char('.'));
    return releases;
}

} // namespace orvane
