// xcodebuild -resolvePackageDependencies: resolves the container's remote packages for real against
// their Git repositories. Package references come from the project files, requirements from the
// local and checked-out manifests read as text (never run). A pin that every requirement still admits
// is kept, otherwise the greatest tag they all admit is taken (no backtracking). Checkouts go to
// "<clonedSourcePackagesDirPath>/checkouts/<name>" (one without a commit, as a killed clone leaves it, is
// cloned again); "Package.resolved" and "workspace-state.json" are written and the "Resolved source
// packages:" section printed.
// Knobs: "omitPin" (an identity left out of Package.resolved), "noSection", "emptySection",
// "hangInGit" (starts a git that reads its input until the end, records its pid in "git.pid", and hangs).
#include "StandIn.h"

#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "Platform/Cancellation.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QSet>

#include <cstdlib>
#include <unistd.h>

namespace standin {

namespace {

using orvane::PackageRule;
using orvane::PackageVersion;

// Thrown for a problem the tool reports itself. resolvePackages catches it and prints the message
// under "Could not resolve package dependencies:", so the text should read as a full reason.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A git that ends with this tool.
void tieToTool(QProcess &process)
{
    // The modifier runs in the forked child before it becomes git. The pid is taken here, in the
    // parent, because getpid() inside the lambda would give the child's own pid and endWithTool's
    // comparison with getppid() would end each git at once.
    process.setChildProcessModifier([tool = ::getpid()] { endWithTool(tool); });
}

// Runs git to its end, without a time limit, and returns its standard output untrimmed, so callers
// cut or trim the final line feed themselves. A git that cannot start, crashes or exits with a
// non-zero code becomes a Failure carrying its standard error.
QString git(const QStringList &arguments, const QString &directory = QString())
{
    QProcess process;
    tieToTool(process);
    if (!directory.isEmpty()) process.setWorkingDirectory(directory);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    // Gives git an end of input at once; with no time limit on the wait below, a git reading its
    // standard input would otherwise hold the tool forever.
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw Failure(("git " + arguments.join(QLatin1Char(' ')) + " failed: " + QString::fromUtf8(process.readAllStandardError()).trimmed())
                          .toStdString());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Never returns: the tool exits with 70 when there is no pipe, and otherwise waits for a signal to
// end it. The parent keeps the pipe's write end open and sends nothing, so git's read of its
// standard input does not finish.
[[noreturn]] void hangInGit(const QString &developerDir)
{
    int input[2];
    if (::pipe(input) != 0) std::exit(70);
    const pid_t tool = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // This comes before execl because the parent-death signal stays set in the program that
        // replaces the child. The child then closes its own copy of the write end, which would
        // otherwise keep its input open even after the tool is gone.
        endWithTool(tool);
        ::dup2(input[0], 0);
        ::close(input[1]);
        ::execl("/usr/bin/git", "git", "hash-object", "--stdin", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    // execl keeps the process id, so the number fork returned is git's own.
    QFile pidFile(QDir(developerDir).filePath(QStringLiteral("git.pid")));
    if (pidFile.open(QIODevice::WriteOnly)) pidFile.write(QByteArray::number(child));
    pidFile.close();
    for (;;) ::pause();
}

// One remote package and what is asked of it.
struct Remote {
    QString identity;
    QString name;     // the checkout folder's name
    QString location;
    // One entry for each declaration, duplicates included; resolveInner compares the length of
    // this list between rounds.
    QList<PackageRule> rules;
};

// "/srv/git/Foo.git/" loses its last slash, is cut to "Foo.git" and ends as "Foo". The result is
// both the folder under "checkouts" and the name shown in the output.
QString checkoutName(const QString &location)
{
    QString name = location;
    while (name.endsWith(QLatin1Char('/'))) name.chop(1);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // Handles "host:Foo.git", which has no slash to cut at. Without a colon lastIndexOf gives -1,
    // so mid(0) keeps the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
    if (name.endsWith(QLatin1String(".git"))) name.chop(4);
    return name;
}

// The first declaration of an identity fixes its location and folder name; later ones add only
// their rule, even when they spell the location differently. An empty identity marks an entry that
// operator[] has just created.
void addRequirement(QMap<QString, Remote> &remotes, const QString &identity, const QString &location, const PackageRule &rule)
{
    Remote &remote = remotes[identity];
    if (remote.identity.isEmpty()) {
        remote.identity = identity;
        remote.location = location;
        remote.name = checkoutName(location);
    }
    remote.rules.push_back(rule);
}

// The remote declarations of the manifests in `folder`, following local packages by path.
void readManifests(const QString &folder, QMap<QString, Remote> &remotes, QMap<QString, QString> &locals, QSet<QString> &visited)
{
    const QString resolved = orvane::standardizedResolvedPath(folder);
    // Local packages may refer to each other in a circle; the set of resolved paths ends that,
    // also when a folder is reached through a link. The size test lets in at most 65 folders for
    // one set.
    if (visited.contains(resolved) || visited.size() > 64) return;
    visited.insert(resolved);
    for (const QString &file : orvane::PackageManifestText::manifestFiles(resolved)) {
        QFile manifest(file);
        if (!manifest.open(QIODevice::ReadOnly)) continue;
        for (const auto &declaration : orvane::PackageManifestText::declarations(manifest.readAll())) {
            if (declaration.form == orvane::PackageManifestText::Form::path) {
                // A relative path counts from the folder of the manifest that declares it, not
                // from the tool's working directory.
                const QString path = declaration.location.startsWith(QLatin1Char('/')) ? declaration.location
                                                                                        : resolved + QLatin1Char('/') + declaration.location;
                // A local package is known by its folder name in lower case: "../Shared/CoreUI" is
                // stored under "coreui". A later folder with the same key replaces the earlier
                // one.
                locals.insert(QFileInfo(path).fileName().toLower(), orvane::standardizedResolvedPath(path));
                readManifests(path, remotes, locals, visited);
            } else {
                addRequirement(remotes, declaration.identity, declaration.location, declaration.rule);
            }
        }
    }
}

// A version choice leaves branch and revision empty, a branch choice fills in branch and revision,
// and a revision choice fills in revision alone. The reference is set in each case, and
// resolveInner compares it to see whether a package must be checked out again. The commit finally
// recorded comes from checkout(), not from here.
struct Choice {
    QString version;  // empty for a branch or revision
    QString branch;
    QString revision;
    QString reference; // what to check out
};

// Only rules about versions can refuse one. The kinds listed in the switch are passed over, so a
// remote with no version rule admits every version.
bool admitsAll(const Remote &remote, const PackageVersion &version)
{
    for (const PackageRule &rule : remote.rules) {
        switch (rule.kind) {
        case PackageRule::Kind::branch:
        case PackageRule::Kind::revision:
        case PackageRule::Kind::local:
        case PackageRule::Kind::unknown:
            continue;
        default:
            if (!rule.admits(version)) return false;
        }
    }
    return true;
}

// The first branch or revision rule in the list decides alone, without a look at the other rules.
// Failing that, a pin that still fits is kept, and only then are the remote's tags listed.
Choice choose(const Remote &remote, const QMap<QString, orvane::ResolvedPin> &pins)
{
    for (const PackageRule &rule : remote.rules) {
        if (rule.kind == PackageRule::Kind::branch) {
            // Each line of ls-remote is a commit, a tab and a ref name, so the first field is the
            // branch's commit. A branch that does not exist gives empty output rather than an
            // error from git, hence the test that follows.
            const QString head = git({QStringLiteral("ls-remote"), remote.location, QStringLiteral("refs/heads/") + rule.text}).section(QLatin1Char('\t'), 0, 0);
            if (head.isEmpty()) throw Failure(("branch " + rule.text + " not found in " + remote.location).toStdString());
            return {{}, rule.text, head, head};
        }
        if (rule.kind == PackageRule::Kind::revision) return {{}, {}, rule.text, rule.text};
    }
    const auto pin = pins.constFind(remote.identity);
    // A pin without a version, such as one made for a branch, cannot answer a version rule and
    // falls through to the tags. A pin that fits spares the remote query.
    if (pin != pins.cend() && pin->version && pin->versionText && admitsAll(remote, *pin->version)) {
        return {*pin->versionText, {}, {}, *pin->versionText};
    }
    std::optional<PackageVersion> best;
    QString bestTag;
    for (const QString &line : git({QStringLiteral("ls-remote"), QStringLiteral("--tags"), remote.location}).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString tag = line.section(QLatin1Char('\t'), 1);
        // An annotated tag is listed twice, the second time with "^{}" for the commit it points
        // to; the first line is enough. The 10 characters removed next are "refs/tags/", so
        // "refs/tags/1.4.0" becomes "1.4.0".
        if (!tag.startsWith(QLatin1String("refs/tags/")) || tag.endsWith(QLatin1String("^{}"))) continue;
        tag.remove(0, 10);
        const auto version = PackageVersion::parse(tag);
        if (!version || !admitsAll(remote, *version)) continue;
        // Tags are compared as parsed versions, not as text. The comparison is strict, so of two
        // tags with equal versions the one listed first stays.
        if (!best || *best < *version) {
            best = version;
            bestTag = tag;
        }
    }
    if (!best) throw Failure(("no version of " + remote.identity + " satisfies every requirement").toStdString());
    return {best->description(), {}, {}, bestTag};
}

// Whether the folder holds a repository with a commit checked out. A clone killed half way leaves a
// ".git" without one; the repository is named explicitly so that git never looks in the folders above.
bool isCheckout(const QString &folder)
{
    if (!QFileInfo::exists(folder + QStringLiteral("/.git"))) return false;
    QProcess process;
    tieToTool(process);
    // HEAD resolves only when it names a commit, so a repository that was set up but never filled
    // fails here. A finished clone whose checkout was interrupted passes, and checkout() completes
    // it.
    process.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("--git-dir=") + folder + QStringLiteral("/.git"), QStringLiteral("rev-parse"),
                                                  QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("HEAD")});
    process.closeWriteChannel();
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Brings the package's folder to the chosen reference and returns the full commit hash it ended
// on. Any git step that fails throws, which ends the whole resolution.
QString checkout(const QString &checkouts, const Remote &remote, const Choice &choice)
{
    const QString folder = checkouts + QLatin1Char('/') + remote.name;
    if (isCheckout(folder)) {
        // An existing clone may be older than the tag or commit just chosen, so it is brought up
        // to date before the checkout.
        git({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("--tags"), QStringLiteral("origin")}, folder);
    } else {
        // Whatever an interrupted clone left goes; the package is cloned again, as Xcode does.
        if (QFileInfo(folder).isSymLink()) {
            // Removes the link alone; the folder it points to may lie outside the checkouts and
            // keeps its contents.
            QFile::remove(folder);
        } else {
            QDir(folder).removeRecursively();
        }
        QDir().mkpath(checkouts);
        // git refuses to clone into a folder that holds files, hence the removal above. The
        // working tree is left out because the next command fills it from the chosen reference.
        git({QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--no-checkout"), remote.location, folder});
    }
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--detach"), choice.reference}, folder);
    return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, folder).trimmed();
}

void writeJsonFile(const QString &path, const nlohmann::json &value)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QByteArray bytes = platform::writeJson(value, platform::JsonLayout::pretty, platform::JsonKeys::sorted, platform::JsonSlashes::unescaped);
    bytes.append('\n');
    // A short write counts as a failure too, so a full disk does not pass for a written file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw Failure("cannot write " + path.toStdString());
    }
}

int resolveInner(const Call &call, const nlohmann::json &scenario)
{
    QString container = argumentAfter(call.arguments, QStringLiteral("-workspace"));
    const bool workspace = !container.isEmpty();
    if (!workspace) container = argumentAfter(call.arguments, QStringLiteral("-project"));
    const QString sourcePackages = argumentAfter(call.arguments, QStringLiteral("-clonedSourcePackagesDirPath"));
    // The scheme only has to be present; its value plays no part in the resolution.
    if (container.isEmpty() || sourcePackages.isEmpty() || argumentAfter(call.arguments, QStringLiteral("-scheme")).isEmpty()) {
        throw Failure("a container, a scheme and -clonedSourcePackagesDirPath are required");
    }
    if (scenario.value("hangInGit", false)) hangInGit(call.developerDir);
    // For "App.xcodeproj" the file lies in the workspace inside the project,
    // "App.xcodeproj/project.xcworkspace/xcshareddata/swiftpm"; a workspace holds the
    // "xcshareddata" folder directly.
    const QString resolvedPath = container + (workspace ? QStringLiteral("/xcshareddata/swiftpm/Package.resolved")
                                                        : QStringLiteral("/project.xcworkspace/xcshareddata/swiftpm/Package.resolved"));
    const QString checkouts = sourcePackages + QStringLiteral("/checkouts");

    // The references of the project files and the local packages they name.
    QMap<QString, Remote> declared;
    QMap<QString, QString> locals; // identity → folder
    QSet<QString> visitedLocals;
    QSet<QString> visited;
    QList<QUrl> projects;
    orvane::ProjectInspector::collectContainers(QUrl::fromLocalFile(container), platform::Cancellation(), visited, projects);
    for (const QUrl &project : projects) {
        orvane::ProjectDetailsReader::ProjectContents contents;
        try {
            contents = orvane::ProjectDetailsReader::readProject(orvane::filePath(project));
        } catch (...) {
            continue; // Xcode skips a project it cannot open
        }
        for (const orvane::ProjectDependency &row : contents.dependencies) {
            if (row.rule.kind == PackageRule::Kind::local) {
                const QString folder = row.rule.text.startsWith(QLatin1Char('/'))
                                           ? row.rule.text
                                           : QFileInfo(orvane::filePath(project)).path() + QLatin1Char('/') + row.rule.text;
                locals.insert(QFileInfo(folder).fileName().toLower(), orvane::standardizedResolvedPath(folder));
                // The set of visited folders is shared by all projects, so a local package used by
                // two of them adds its requirements once.
                readManifests(folder, declared, locals, visitedLocals);
            } else if (row.location) {
                addRequirement(declared, row.identity, *row.location, row.rule);
            }
        }
    }

    QMap<QString, orvane::ResolvedPin> pins;
    // A pin file that cannot be read is no error: the map stays empty and versions are chosen from
    // the tags.
    try {
        for (const orvane::ResolvedPin &pin : orvane::ResolvedPin::read(resolvedPath)) pins.insert(pin.identity, pin);
    } catch (...) {
    }

    // Choose, check out, and read the checkouts' manifests until the choices settle.
    QMap<QString, Choice> chosen;
    QMap<QString, QString> revisions;
    QMap<QString, Remote> remotes = declared;
    // If the project asks for A and A's manifest for B, round one checks out A and finds B, round
    // two checks out B, and round three changes nothing and ends the loop. The limit stops a graph
    // whose choices keep alternating.
    for (int round = 0; round < 16; ++round) {
        bool changed = false;
        for (const Remote &remote : remotes) {
            const Choice choice = choose(remote, pins);
            const auto previous = chosen.constFind(remote.identity);
            if (previous != chosen.cend() && previous->reference == choice.reference) continue;
            revisions[remote.identity] = checkout(checkouts, remote, choice);
            chosen[remote.identity] = choice;
            changed = true;
        }
        // Starts again from the projects' own requirements, so that those of a manifest replaced
        // by another version's do not linger.
        QMap<QString, Remote> next = declared;
        for (const Remote &remote : remotes) {
            // Local packages inside a checkout still add their remote requirements, but are not
            // listed as local packages of the container.
            QMap<QString, QString> ignored;
            QSet<QString> seen;
            readManifests(checkouts + QLatin1Char('/') + remote.name, next, ignored, seen);
        }
        // Comparing identities and rule counts is enough: a rule's content can only change when a
        // manifest was checked out anew, and that has already set the flag in this round.
        if (next.size() != remotes.size()) changed = true;
        for (auto it = next.cbegin(); it != next.cend(); ++it) {
            if (!remotes.contains(it.key()) || remotes.value(it.key()).rules.size() != it->rules.size()) changed = true;
        }
        remotes = next;
        if (!changed) break;
    }

    const QString omitted = QString::fromStdString(scenario.value("omitPin", std::string()));
    nlohmann::json pinList = nlohmann::json::array();
    nlohmann::json dependencies = nlohmann::json::array();
    QByteArray hashInput;
    // QMap goes through the identities in sorted order, so the files and the hash do not depend on
    // the order of discovery.
    for (const Remote &remote : remotes) {
        const Choice &choice = chosen.value(remote.identity);
        nlohmann::json state = {{"revision", revisions.value(remote.identity).toStdString()}};
        if (!choice.version.isEmpty()) state["version"] = choice.version.toStdString();
        if (!choice.branch.isEmpty()) state["branch"] = choice.branch.toStdString();
        hashInput += (remote.identity + QLatin1Char('@') + revisions.value(remote.identity) + QLatin1Char('\n')).toUtf8();
        const nlohmann::json reference = {{"identity", remote.identity.toStdString()},
                                          {"kind", "remoteSourceControl"},
                                          {"location", remote.location.toStdString()},
                                          {"name", remote.name.toStdString()}};
        dependencies.push_back({{"basedOn", nullptr},
                                {"packageRef", reference},
                                {"state", {{"checkoutState", state}, {"name", "sourceControlCheckout"}}},
                                {"subpath", remote.name.toStdString()}});
        // Only the pin is left out: the package is already in the hash and the workspace state,
        // and it is still printed below.
        if (remote.identity == omitted) continue;
        pinList.push_back({{"identity", remote.identity.toStdString()},
                           {"kind", "remoteSourceControl"},
                           {"location", remote.location.toStdString()},
                           {"state", state}});
    }
    writeJsonFile(resolvedPath, {{"originHash", QCryptographicHash::hash(hashInput, QCryptographicHash::Sha256).toHex().toStdString()},
                                 {"pins", pinList},
                                 {"version", 3}});
    writeJsonFile(sourcePackages + QStringLiteral("/workspace-state.json"),
                  {{"object", {{"artifacts", nlohmann::json::array()}, {"dependencies", dependencies}}}, {"version", 6}});

    QByteArray out = "Command line invocation:\n    xcodebuild " + call.arguments.join(QLatin1Char(' ')).toUtf8() + "\n\nResolve Package Graph\n\n";
    if (!scenario.value("noSection", false)) {
        out += "Resolved source packages:\n";
        if (!scenario.value("emptySection", false)) {
            for (auto it = locals.cbegin(); it != locals.cend(); ++it) {
                out += "  " + QFileInfo(it.value()).fileName().toUtf8() + ": " + it.value().toUtf8() + " @ local\n";
            }
            for (const Remote &remote : remotes) {
                const Choice &choice = chosen.value(remote.identity);
                // Gives "1.4.0" for a version, "main (0a1b2c3)" for a branch and "0a1b2c3" for a
                // bare revision.
                const QString state = !choice.version.isEmpty() ? choice.version
                                      : !choice.branch.isEmpty() ? choice.branch + QStringLiteral(" (") + revisions.value(remote.identity).left(7) + QLatin1Char(')')
                                                                 : revisions.value(remote.identity).left(7);
                out += "  " + remote.name.toUtf8() + ": " + remote.location.toUtf8() + " @ " + state.toUtf8() + "\n";
            }
        }
        out += "\n";
    }
    // Counts the remote packages only, and is printed whatever the section knobs say.
    out += "resolved source packages: " + QByteArray::number(remotes.size()) + "\n";
    writeOut(out);
    return 0;
}

} // namespace

// Returns 0 or 74. Standard output is written in one piece at the very end, so a failed resolution
// leaves it empty; a scenario value of the wrong JSON type ends up here as well.
int resolvePackages(const Call &call, const nlohmann::json &scenario)
{
    try {
        return resolveInner(call, scenario);
    } catch (const std::exception &error) {
        writeErr(QByteArray("xcodebuild: error: Could not resolve package dependencies:\n  ") + error.what() + "\n");
        return 74;
    }
}

} // namespace standin
