// The directory of organisations and projects and the project links of the Sentry model, against the stand-in.
#include "SentryModelFixture.h"

#include <QtTest/QSignalSpy>

using namespace orvane;
using namespace sentry_model;

namespace {

SentryStandIn::Answer directoryAnswer(int status, nlohmann::json body)
{
    return SentryStandIn::Answer{status, QByteArray::fromStdString(body.dump()), {{"Content-Type", "application/json"}}};
}

} // namespace

TEST(SentryDirectory, OrganisationsAreSortedPerAccountInTheOrderOfTheAccounts)
{
    Bench bench;
    const SentryCredential ada = bench.signIn(user("42", "ada@example.test"));
    const SentryCredential grace = bench.signIn(user("7", "grace@example.test"));
    bench.store.save(ada);
    bench.store.save(grace);
    const nlohmann::json first = nlohmann::json::array({organizationJson("b", "beta", "Beta"), organizationJson("a", "alpha", "alpha"),
                                                        organizationJson("g10", "gamma10", "Gamma 10"), organizationJson("g9", "gamma9", "Gamma 9")});
    const nlohmann::json second = nlohmann::json::array({organizationJson("z", "zeta", "Zeta")});
    // The accounts are asked side by side; each is told its own organisations, and they are listed in the
    // order of the accounts' rows: "42" before "7".
    bench.standIn.scriptFor(ada.accessToken, "GET", "/api/0/organizations/", {directoryAnswer(200, first)});
    bench.standIn.scriptFor(grace.accessToken, "GET", "/api/0/organizations/", {directoryAnswer(200, second)});
    AppSentry &model = bench.make();
    bench.restore();

    QStringList names;
    for (const SentryOrganizationEntry &entry : model.organizations()) names.append(entry.connectionID + QLatin1Char(':') + entry.organization.name);
    EXPECT_EQ(names, (QStringList{"42:alpha", "42:Beta", "42:Gamma 9", "42:Gamma 10", "7:Zeta"}));
    EXPECT_FALSE(model.loadingDirectory());
    EXPECT_EQ(model.directoryIssue(), std::nullopt);
}

TEST(SentryDirectory, FailuresBecomeLinesAndASignedOutAccountIsForgottenWithANotice)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    SentryCredential ended = bench.signIn(user("7", std::nullopt, std::nullopt));
    ended.refreshToken.reset(); // nothing to renew with once Sentry refuses its token
    ended.accessToken = QStringLiteral("refused");
    bench.store.save(ended);
    bench.standIn.script("GET", "/api/0/organizations/acme/projects/", {directoryAnswer(500, {{"detail", "Broken"}})});
    AppSentry &model = bench.make();
    bench.restore();

    EXPECT_EQ(model.directoryIssue(), QStringLiteral("Acme: Sentry: Broken\nSentry ended this connection. Connect Sentry again."));
    EXPECT_EQ(model.notice(), QStringLiteral("Sentry ended the connection for Sentry user 7. Connect Sentry again."));
    ASSERT_EQ(model.connections().size(), 1);
    ASSERT_EQ(model.organizations().size(), 1);
    EXPECT_FALSE(model.projects().contains(model.organizations().first().id()));
}

// An account's failure lines belong to it: disconnecting it takes them away, also from a load that was
// under way, and a reload that succeeds leaves none.
TEST(SentryDirectory, AnAccountsFailureLinesGoWithItsDisconnectAndWithAGoodReload)
{
    Bench bench;
    const SentryCredential ada = bench.signIn(user("42", "ada@example.test"));
    const SentryCredential grace = bench.signIn(user("7", "grace@example.test"));
    bench.store.save(ada);
    bench.store.save(grace);
    const SentryStandIn::Answer broken = directoryAnswer(500, {{"detail", "Broken"}});
    bench.standIn.scriptFor(grace.accessToken, "GET", "/api/0/organizations/", {broken, broken});
    bench.standIn.scriptFor(ada.accessToken, "GET", "/api/0/organizations/", {directoryAnswer(200, nlohmann::json::array()), broken});
    AppSentry &model = bench.make();
    bench.restore();
    ASSERT_EQ(model.directoryIssue(), QStringLiteral("Sentry: Broken"));

    model.disconnect(QStringLiteral("7"));
    bench.settle();
    EXPECT_EQ(model.directoryIssue(), std::nullopt) << "gone with its account";
    EXPECT_EQ(model.connections().size(), 1);

    model.loadDirectory();
    bench.settle();
    ASSERT_EQ(model.directoryIssue(), QStringLiteral("Sentry: Broken"));
    model.loadDirectory(); // the stand-in answers by itself again
    bench.settle();
    EXPECT_EQ(model.directoryIssue(), std::nullopt) << "gone with a good reload";

    // An account disconnected while its organisations are asked for: the answer, a failure, says nothing.
    const SentryCredential linus = bench.signIn(user("9", "linus@example.test"));
    model.addConnection(linus);
    bench.standIn.scriptFor(linus.accessToken, "GET", "/api/0/organizations/", {broken});
    bench.hold->path = QStringLiteral("/api/0/organizations/");
    bench.hold->late = true;
    model.loadDirectory();
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 2; }));
    model.disconnect(QStringLiteral("9"));
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.connections().size() == 1; }));
    bench.hold->released = true;
    bench.settle();
    EXPECT_FALSE(model.loadingDirectory());
    EXPECT_EQ(model.directoryIssue(), std::nullopt);
}

// An organisation list that decodes to far more than the answer cap (a decompression bomb) ends with the
// cap's message, and the account's other requests go on.
TEST(SentryDirectory, ADecompressionBombEndsWithTheCapsMessage)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    const QByteArray bomb = qCompress(QByteArray(64 * 1024 * 1024, ' '), 9).mid(4); // deflate as HTTP means it
    bench.standIn.script("GET", "/api/0/organizations/", {SentryStandIn::Answer{200, bomb, {{"Content-Encoding", "deflate"}}}});
    AppSentry &model = bench.make();
    bench.restore();
    EXPECT_EQ(model.directoryIssue(), SentryError::invalidResponse().userText());
    EXPECT_FALSE(model.loadingDirectory());
    EXPECT_TRUE(model.organizations().isEmpty());
}

// A slow organisation holds up no other: their project listings are asked side by side.
TEST(SentryDirectory, OrganisationsAreListedSideBySide)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    const nlohmann::json organizations = nlohmann::json::array({organizationJson("1", "acme", "Acme"), organizationJson("2", "beacon", "Beacon")});
    bench.standIn.script("GET", "/api/0/organizations/", {directoryAnswer(200, organizations)});
    bench.standIn.setProjects(QStringLiteral("beacon"), nlohmann::json::array({{{"id", "21"}, {"slug", "server"}, {"name", "Server"}}}));
    bench.hold->path = QStringLiteral("/projects/");
    bench.hold->late = true;
    AppSentry &model = bench.make();
    testing_support::waitFor(model.restoreConnections());
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 2; })) << "both listings under way at once";
    bench.hold->released = true;
    bench.settle();
    EXPECT_EQ(model.projects().value(QStringLiteral("42/1")).size(), 3);
    EXPECT_EQ(model.projects().value(QStringLiteral("42/2")).size(), 1);
    EXPECT_EQ(model.directoryIssue(), std::nullopt);
}

TEST(SentryDirectory, ASecondLoadCancelsTheFirstAndOnlyItPublishes)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    const int before = bench.requests("GET", "/api/0/organizations/");
    QSignalSpy organizations(&model, &AppSentry::organizationsChanged), loading(&model, &AppSentry::loadingDirectoryChanged);
    bench.hold->path = QStringLiteral("/api/0/organizations/");
    model.loadDirectory();
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 1; }));
    bench.hold->path.clear();
    model.loadDirectory();
    bench.settle();
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/"), before + 1); // the held one never reached the stand-in
    EXPECT_EQ(organizations.count(), 0); // the same directory again
    EXPECT_FALSE(model.loadingDirectory());
    EXPECT_EQ(model.organizations().size(), 1);
}

TEST(SentryDirectory, SettingLinks)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    const QUuid project = QUuid::createUuid();
    const SentryProjectLink a = acmeLink("11", "gamma-10"), b = acmeLink("12", "gamma-9"), c = acmeLink("13", "alpha");

    model.setLinks({c, a, b}, project);
    bench.settle();
    EXPECT_EQ(model.links(project), (QList<SentryProjectLink>{a, b, c}));
    EXPECT_EQ(model.linkRevision(), 1);
    EXPECT_EQ(model.linkStore().load().value(project), (QList<SentryProjectLink>{a, b, c}));

    // The same links in another order change nothing.
    QSignalSpy links(&model, &AppSentry::linksChanged);
    const int issueRequests = bench.requests("GET", "/api/0/organizations/acme/issues/");
    model.setLinks({b, c, a}, project);
    EXPECT_EQ(links.count(), 0);
    EXPECT_EQ(model.linkRevision(), 1);

    // Narrowing: two of three selected, one removed, keeps the other; the only selected one removed gives all.
    model.setSelectedLinks(QSet<QString>{a.id(), b.id()}, project);
    model.setLinks({a, c}, project);
    EXPECT_EQ(model.state(project).selectedLinks, QSet<QString>{a.id()});
    model.setLinks({c}, project);
    EXPECT_EQ(model.state(project).selectedLinks, std::nullopt);

    // Two links to one project through two accounts keep the first.
    const SentryProjectLink other = acmeLink("13", "alpha", QStringLiteral("7"));
    model.setLinks({other, c}, project);
    EXPECT_EQ(model.links(project), QList<SentryProjectLink>{other});

    // None: the entry goes, the file is saved, nothing is loaded.
    bench.settle();
    const int loads = bench.requests("GET", "/api/0/organizations/acme/issues/");
    model.setLinks({}, project);
    bench.settle();
    EXPECT_FALSE(model.links().contains(project));
    EXPECT_FALSE(model.linkStore().load().contains(project));
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/acme/issues/"), loads);
    EXPECT_FALSE(model.state(project).loading);
    EXPECT_GE(issueRequests, 1);
}

TEST(SentryDirectory, QuickLinkChangesLeaveTheLastTableOnDisk)
{
    Bench bench;
    AppSentry &model = bench.make();
    bench.restore();
    const QUuid project = QUuid::createUuid();
    model.setLinks({acmeLink("11", "gamma-10")}, project);
    model.setLinks({acmeLink("12", "gamma-9")}, project);
    bench.settle();
    EXPECT_EQ(model.linkRevision(), 2);
    EXPECT_EQ(model.linkStore().lastRevision(), 2);
    EXPECT_EQ(model.linkStore().load().value(project), QList<SentryProjectLink>{acmeLink("12", "gamma-9")});
}

TEST(SentryDirectory, AnUnreadableLinkFileSetsTheNoticeAndTheDirectoryStillLoads)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    QFile file(QDir(bench.root.path()).filePath(QStringLiteral("sentry-links.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version":3,"links":{}})");
    file.close();
    AppSentry &model = bench.make();
    bench.restore();
    EXPECT_EQ(model.notice(), QStringLiteral("Cannot read Sentry project links: The saved Sentry project links use an unsupported format."));
    EXPECT_EQ(model.organizations().size(), 1);
}
