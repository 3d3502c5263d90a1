// Release lookup against bare repositories made here with the real git, and a loopback trunk.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "TestSupport.h"
#include "UpdateTestSupport.h"
#include "helpers/LoopbackHttpServer.h"

#include <QtCore/QSet>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

using namespace orvane;
using namespace project_details_testing;
using namespace update_testing;
using testing_support::harnessErrorText;
using testing_support::LoopbackHttpServer;

namespace {

// Keeps the results independent of the machine: HOME points at the scratch folder, so no personal
// Git settings apply, and the system-wide ones are switched off. With only the file protocol
// allowed, Git itself refuses a network address.
QMap<QString, QString> lookupEnvironment(const QString &home)
{
    return {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QStringLiteral("HOME"), home},
            {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
            {QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("file")}};
}

// Builds one package row. The id is the same whatever the name or manager, so these tests cannot
// tell rows apart by it.
ProjectDependency dependency(PackageRule rule, std::optional<QString> location, DependencyManager manager = DependencyManager::swiftPackage,
                             QString name = QStringLiteral("Kit"))
{
    ProjectDependency row;
    row.id = QStringLiteral("spm:kit");
    row.manager = manager;
    row.name = std::move(name);
    // Reads row.name and not name, which has already been moved from.
    row.identity = row.name.toLower();
    row.rule = std::move(rule);
    row.location = std::move(location);
    return row;
}

// A set ignores order and duplicates, so a test that cares about a version appearing twice must
// check the list's size as well.
QSet<QString> texts(const QList<PackageVersion> &versions)
{
    QSet<QString> result;
    for (const PackageVersion &version : versions) result.insert(version.description());
    return result;
}

// Runs the real service but records each command and its environment on the way.
class ReleaseLookup : public ::testing::Test {
protected:
    // The service is given paths from m_scratch, and members are built in the order they are
    // declared, so m_scratch has to stay declared before m_service.
    ReleaseLookup() : m_service(lookupEnvironment(m_scratch.path()), Toolchain(), m_scratch(QStringLiteral("cache")))
    {
        // The hook records first and then passes the call on to the normal runCommand, so Git
        // really runs. An empty m_commands therefore means that nothing was started through the
        // hook.
        m_service.run = [this](const QString &executable, const QStringList &arguments, const QString &directory,
                               const QMap<QString, QString> &environment, double timeout, const platform::Cancellation &cancellation) {
            m_commands.push_back(QStringList{executable} + arguments);
            m_environments.push_back(environment);
            return ProjectDetailsService::runCommand(executable, arguments, directory, environment, timeout, cancellation);
        };
    }

    Scratch m_scratch;
    ProjectDetailsService m_service;
    QList<QStringList> m_commands;
    // Filled together with m_commands, so equal positions belong to the same call.
    QList<QMap<QString, QString>> m_environments;
};

TEST_F(ReleaseLookup, TagsOfABareRepositoryGiveTheirVersionsOnce)
{
    Repository kit(m_scratch.path(), QStringLiteral("Kit"));
    kit.commit({{QStringLiteral("a"), "1"}});
    // ls-remote lists an annotated tag twice, the second time with ^{} at the end, yet its version
    // may appear only once.
    kit.tag(QStringLiteral("v1.2.0"), true);
    kit.commit({{QStringLiteral("a"), "2"}});
    kit.tag(QStringLiteral("2.0"));
    kit.tag(QStringLiteral("release-1"));
    kit.publish();

    // Blanks and a line feed surround the address. The recorded command below must hold it
    // trimmed.
    const RemoteReleases releases = m_service.releasesSync(dependency(PackageRule::upToNextMajor(V("1.0.0")), QStringLiteral("  ") + kit.address() + QStringLiteral("\n")),
                                                           platform::Cancellation());
    // v1.2.0 loses its v, 2.0 is completed to 2.0.0, and release-1 is no version and drops out.
    EXPECT_EQ(texts(releases.versions), (QSet<QString>{QStringLiteral("1.2.0"), QStringLiteral("2.0.0")}));
    // The set above would hide a duplicate, so the length is checked too.
    EXPECT_EQ(releases.versions.size(), 2);
    EXPECT_FALSE(releases.failure);
    EXPECT_FALSE(releases.branchRevision);
    ASSERT_EQ(m_commands.size(), 1);
    // -c is an option of git itself and has to stand before ls-remote. It switches off the ext
    // transport, in which the address is a command to run.
    EXPECT_EQ(m_commands.at(0), (QStringList{QStringLiteral("/usr/bin/git"), QStringLiteral("-c"), QStringLiteral("protocol.ext.allow=never"),
                                             QStringLiteral("ls-remote"), QStringLiteral("--tags"), kit.address()}));
    // The Git service's child environment, and no prompt that could hold the lookup.
    const QMap<QString, QString> &environment = m_environments.at(0);
    EXPECT_EQ(environment.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));
    EXPECT_EQ(environment.value(QStringLiteral("GIT_SSH_COMMAND")), QStringLiteral("ssh -o BatchMode=yes"));
    // The value from the test's environment has to survive what the service adds to it.
    EXPECT_EQ(environment.value(QStringLiteral("GIT_ALLOW_PROTOCOL")), QStringLiteral("file"));
}

TEST_F(ReleaseLookup, ABranchHeadIsTheExactReferenceOnly)
{
    Repository kit(m_scratch.path(), QStringLiteral("Kit"));
    const QString head = kit.commit({{QStringLiteral("a"), "main"}});
    // The full reference is refs/heads/feature/refs/heads/main. ls-remote matches a pattern
    // against the end of a reference, so asking for refs/heads/main brings back this branch too,
    // and the lookup must pick the exact one.
    kit.switchTo(QStringLiteral("feature/refs/heads/main"), true);
    const QString other = kit.commit({{QStringLiteral("a"), "feature"}});
    kit.switchTo(QStringLiteral("main"), false);
    kit.publish();
    // With equal commits the check below could not tell the two branches apart.
    ASSERT_NE(head, other);

    const RemoteReleases main = m_service.releasesSync(dependency(PackageRule::branch(QStringLiteral("main")), kit.address()), platform::Cancellation());
    EXPECT_EQ(main.branchRevision, head);
    EXPECT_TRUE(main.versions.isEmpty());
    EXPECT_FALSE(main.failure);

    // "*" as a pattern would match every branch.
    for (const QString &branch : {QStringLiteral("x"), QStringLiteral("*"), QStringLiteral("heads/main")}) {
        // x names no branch at all, and heads/main is only the tail of a real reference. Each must
        // be reported as missing, not resolved to main.
        const RemoteReleases missing = m_service.releasesSync(dependency(PackageRule::branch(branch), kit.address()), platform::Cancellation());
        EXPECT_EQ(missing.failure, QStringLiteral("The branch ") + branch + QStringLiteral(" has no commit on the remote.")) << branch.toStdString();
        EXPECT_FALSE(missing.branchRevision);
    }
}

TEST_F(ReleaseLookup, UnusableLocationsNeverStartGit)
{
    // The ext:: addresses name this file in their command. If it does not exist at the end, the
    // command did not run.
    const QString marker = m_scratch(QStringLiteral("x"));
    struct Case {
        QString location;
        PackageRule rule;
        // No value means the lookup ends without an error text, just with an empty result.
        std::optional<QString> failure;
    };
    // The wording follows the rule: a version rule misses a remote address, a branch rule a Git
    // address. Git would take "-x" for an option, and a plain folder path is not accepted as a
    // remote. Revision and local rules have no newer release to look up, so even a usable address
    // gives an empty result and no failure.
    const QList<Case> cases = {
        {QStringLiteral("-x"), PackageRule::exact(V("1.0.0")), QStringLiteral("No remote address is recorded for Kit.")},
        {QStringLiteral("ext::sh -c touch%20") + marker + QStringLiteral("://y"), PackageRule::exact(V("1.0.0")),
         QStringLiteral("No remote address is recorded for Kit.")},
        {QStringLiteral("ext::sh -c touch%20") + marker + QStringLiteral("://y"), PackageRule::branch(QStringLiteral("main")),
         QStringLiteral("No Git address is recorded for Kit.")},
        {m_scratch.path(), PackageRule::upToNextMajor(V("1.0.0")), QStringLiteral("No remote address is recorded for Kit.")},
        {QStringLiteral("../Packages/Kit"), PackageRule::branch(QStringLiteral("main")), QStringLiteral("No Git address is recorded for Kit.")},
        {QStringLiteral("https://example.invalid/Kit.git"), PackageRule::revision(QStringLiteral("0123456789abcdef")), std::nullopt},
        {QStringLiteral("https://example.invalid/Kit.git"), PackageRule::local(QStringLiteral("../Kit")), std::nullopt},
    };
    for (const Case &c : cases) {
        const RemoteReleases releases = m_service.releasesSync(dependency(c.rule, c.location), platform::Cancellation());
        EXPECT_EQ(releases.failure, c.failure) << c.location.toStdString();
        EXPECT_TRUE(releases.versions.isEmpty());
    }
    // Commands pile up over the whole loop, so this one check covers all the cases.
    EXPECT_TRUE(m_commands.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));

    // An address with NUL passes the address rule but never reaches Git.
    const QString withNul = QStringLiteral("file://") + m_scratch.path() + QChar(u'\0') + QStringLiteral("x");
    // This is thrown, unlike the failure texts above. A command-line argument ends at NUL, so Git
    // would have received a shorter address than the one recorded.
    EXPECT_EQ(harnessErrorText([&] { m_service.releasesSync(dependency(PackageRule::exact(V("1.0.0")), withNul), platform::Cancellation()); }),
              QStringLiteral("The package address cannot be checked."));
    // runGit checks its arguments itself, whoever calls it. --upload-pack would name a program for
    // Git to run.
    EXPECT_EQ(harnessErrorText([&] { m_service.runGit({QStringLiteral("ls-remote"), QStringLiteral("--upload-pack=touch")}, platform::Cancellation()); }),
              QStringLiteral("The package address cannot be checked."));
    EXPECT_TRUE(m_commands.isEmpty());
}

TEST_F(ReleaseLookup, GitFailuresAndCancellationAreThrown)
{
    // The text comes from Git and may differ between its releases, so only the fact that an error
    // was thrown is checked.
    EXPECT_NE(harnessErrorText([&] {
                  m_service.releasesSync(dependency(PackageRule::exact(V("1.0.0")), QStringLiteral("file://") + m_scratch(QStringLiteral("none.git"))),
                                         platform::Cancellation());
              }),
              QStringLiteral("<no error>"));
    // Cancelled before the lookup starts, so the result must be the cancellation and not a
    // complaint about the unreachable host.
    platform::Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(harnessErrorText([&] { m_service.releasesSync(dependency(PackageRule::exact(V("1.0.0")), QStringLiteral("git@host:Kit.git")), cancelled); }),
              QStringLiteral("Operation cancelled"));
}

TEST_F(ReleaseLookup, TheTrunkListsAPodsVersions)
{
    LoopbackHttpServer server;
    // Has to be set before the first lookup, so that requests go to the loopback server.
    m_service.trunkBase = server.url(QString()).toString();
    // Both an object with a name and a bare string count as a version. The number, the object
    // whose name is a number and "x" are passed over without spoiling the rest, which leaves 1.0.0
    // and 2.0.0.
    server.answer("/api/v1/pods/Foo", {200, R"({"versions":[{"name":"1.0.0"},"2.0.0",3,{"name":4},"x"]})", {}, false});
    server.answer("/api/v1/pods/Html", {200, "<html><body>Oops</body></html>", {}, false});
    // This is readable JSON without a usable version, so it gets a different text from the HTML
    // page.
    server.answer("/api/v1/pods/Empty", {200, R"({"versions":["x",{"other":"1.0.0"}]})", {}, false});
    // A 404 is reported like an unreadable response, although its body is valid JSON.
    server.answer("/api/v1/pods/Error", {404, R"({"error":"Not found"})", {}, false});
    // The slash in Foo/Core is sent as %2F, which keeps the name a single segment of the path.
    server.answer("/api/v1/pods/Foo%2FCore", {200, R"({"versions":["3.1.0"]})", {}, false});
    // A million nested arrays: read without recursion, and nothing in them is a version.
    server.answer("/api/v1/pods/Deep", {200, "{\"versions\":" + QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') + "}", {}, false});

    // These rows have no location, which is what sends a CocoaPods row to the trunk.
    const auto lookup = [&](const QString &name) {
        return m_service.releasesSync(dependency(PackageRule::locked(V("1.0.0")), std::nullopt, DependencyManager::cocoaPods, name), platform::Cancellation());
    };
    const RemoteReleases foo = lookup(QStringLiteral("Foo"));
    EXPECT_EQ(texts(foo.versions), (QSet<QString>{QStringLiteral("1.0.0"), QStringLiteral("2.0.0")}));
    EXPECT_FALSE(foo.failure);
    EXPECT_EQ(lookup(QStringLiteral("Html")).failure, QStringLiteral("CocoaPods returned an unreadable response for Html."));
    EXPECT_EQ(lookup(QStringLiteral("Error")).failure, QStringLiteral("CocoaPods returned an unreadable response for Error."));
    EXPECT_EQ(lookup(QStringLiteral("Empty")).failure, QStringLiteral("CocoaPods did not list a version for Empty."));
    EXPECT_EQ(lookup(QStringLiteral("Deep")).failure, QStringLiteral("CocoaPods did not list a version for Deep."));
    EXPECT_EQ(texts(lookup(QStringLiteral("Foo/Core")).versions), QSet<QString>{QStringLiteral("3.1.0")});
    QList<QByteArray> targets;
    // The target is compared as it was sent, since a decoded path would no longer show whether the
    // slash was escaped.
    for (const auto &request : server.requests()) targets.push_back(request.target);
    EXPECT_TRUE(targets.contains(QByteArray("/api/v1/pods/Foo%2FCore")));
    EXPECT_TRUE(m_commands.isEmpty());
    // Names like these would change the path of the request: "." and ".." are resolved away in a
    // URL, and an empty name leaves nothing after the slash.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_EQ(lookup(name).failure, QStringLiteral("The CocoaPods name ") + name + QStringLiteral(" cannot be checked.")) << name.toStdString();
    }

    // A pod with a Git address goes to its tags, never to the trunk.
    const qsizetype before = server.requests().size();
    // The repository does not exist, so Git's error is thrown. A fallback to the trunk would have
    // found Foo there and raised the request count.
    EXPECT_NE(harnessErrorText([&] {
                  m_service.releasesSync(dependency(PackageRule::locked(V("1.0.0")), QStringLiteral("file://") + m_scratch(QStringLiteral("none.git")),
                                                    DependencyManager::cocoaPods, QStringLiteral("Foo")),
                                         platform::Cancellation());
              }),
              QStringLiteral("<no error>"));
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ReleaseLookup, AClosedTrunkPortIsAFailureText)
{
    // Listening on port 0 lets the system choose a free port. Once the probe is closed nothing
    // listens there, so the connection is refused at once and no timeout is needed.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    m_service.trunkBase = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const RemoteReleases releases = m_service.releasesSync(
        dependency(PackageRule::locked(V("1.0.0")), std::nullopt, DependencyManager::cocoaPods, QStringLiteral("Foo")), platform::Cancellation());
    // A failed connection to the trunk is returned as text in the result, whereas a failing Git
    // command throws.
    EXPECT_EQ(releases.failure, QStringLiteral("CocoaPods did not return versions for Foo."));
}

} // namespace
