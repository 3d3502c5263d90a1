// Links across machines: the workspace-sync export and import, and a mirror of a controlled host.
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "SentryModelFixture.h"

#include <QtTest/QSignalSpy>

using namespace orvane;
using namespace sentry_model;

namespace {

// Built once at static initialization and used as the default host of an association, so cases
// that leave the host out share one region.
const QString usHost = QStringLiteral("us.") + SentryOAuthConfiguration::serviceDomain();

// The defaults describe organization 1 in the `us.` region. A case passes a host only to place the
// association in a different region, as `eu.x` does.
SharedSentryAssociation association(const char *userID, const char *projectID, QString host = usHost, const char *organizationID = "1")
{
    return SharedSentryAssociation{QString::fromLatin1(userID), std::move(host), QString::fromLatin1(organizationID), QString::fromLatin1(projectID)};
}

// Account 42 connected with the acme directory; the project's links are set through the model.
QUuid bridged(Bench &bench, const QList<SentryProjectLink> &links)
{
    // The sign-in has to be in the store before the model is made and restored, because restoring
    // is what connects account 42. Links set afterwards are then judged against a connected
    // account.
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    const QUuid project = QUuid::createUuid();
    model.setLinks(links, project);
    bench.settle();
    return project;
}

// Reduces each link to account and project identity, in list order. Two links that differ only in
// other fields give the same key, so expected links built by the fixture can be compared with
// those the directory lists.
QStringList linkKeys(const QList<SentryProjectLink> &links)
{
    QStringList keys;
    for (const SentryProjectLink &link : links) keys.append(link.connectionID + QLatin1Char('@') + link.id());
    return keys;
}

} // namespace

TEST(SentryBridge, ExportedAssociations)
{
    // Clearing the region URL leaves no host to export, so this link has to vanish from the result
    // although an account is named on it.
    SentryProjectLink hostless = acmeLink("12", "gamma-9");
    hostless.organization.regionURL = QUrl();
    hostless.organization.id = QStringLiteral("2");
    struct Case {
        const char *what;
        QList<SentryProjectLink> links;
        QList<SharedSentryAssociation> current;
        QList<SharedSentryAssociation> exported;
    };
    // The comparison is order-sensitive. In the last case 42 with project 13 comes before 9 with
    // project 5, which fits comparison as text rather than as numbers, and for user 9 the `eu.x`
    // host precedes the `us.` one.
    const std::vector<Case> cases = {
        {"a connected account's user wins", {acmeLink("11", "gamma-10")}, {association("99", "11")}, {association("42", "11"), association("99", "11")}},
        {"not connected and unmatched is dropped", {acmeLink("11", "gamma-10", QStringLiteral("77"))}, {}, {}},
        {"not connected but matched keeps the association's user", {acmeLink("11", "gamma-10", QStringLiteral("77"))}, {association("77", "11")},
         {association("77", "11")}},
        {"no region host is dropped", {hostless}, {}, {}},
        {"an unresolvable association stays, sorted", {acmeLink("13", "alpha")}, {association("9", "5", QStringLiteral("eu.x")), association("9", "5")},
         {association("42", "13"), association("9", "5", QStringLiteral("eu.x")), association("9", "5")}},
    };
    // A new bench per case keeps links and accounts from leaking into the next one, and the trace
    // names the case in a failure.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const QUuid project = bridged(bench, c.links);
        EXPECT_EQ(bench.model->sharedAssociations(project, c.current), c.exported);
    }
}

TEST(SentryBridge, ImportedAssociations)
{
    const SentryProjectLink gamma = acmeLink("11", "gamma-10"), alpha = acmeLink("13", "alpha"), elsewhere = acmeLink("12", "gamma-9", QStringLiteral("77"));
    struct Case {
        const char *what;
        QList<SharedSentryAssociation> associations;
        QList<SentryProjectLink> links;
    };
    // Each case starts from gamma on account 42 followed by elsewhere on account 77, which is not
    // connected. The first case drops gamma, keeps elsewhere and appends alpha. The last resolves
    // to gamma again and must leave the original order alone, not move gamma behind elsewhere.
    const std::vector<Case> cases = {
        {"resolved links replace the connected account's", {association("42", "13")}, {elsewhere, alpha}},
        {"none keeps only accounts not connected here", {}, {elsewhere}},
        {"an unresolvable match keeps its link", {association("99", "11")}, {gamma, elsewhere}},
        {"another region matches nothing", {association("42", "11", QStringLiteral("eu.x"))}, {elsewhere}},
        {"the same links change nothing", {association("42", "11")}, {gamma, elsewhere}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        const QUuid project = bridged(bench, {elsewhere});
        // Linked as the directory lists it, so that an import resolving it yields the same link.
        const std::optional<SentryProjectLink> listed = bench.model->resolveAssociation(association("42", "11"));
        // Dereferencing an empty optional is undefined, so a failed lookup ends the whole test
        // here, remaining cases included.
        ASSERT_TRUE(listed.has_value());
        bench.model->setLinks({*listed, elsewhere}, project);
        const QList<SentryProjectLink> before = bench.model->links(project);
        // Read after `setLinks`, so that only the import can account for a later difference.
        const qint64 revision = bench.model->linkRevision();
        bench.model->applySharedAssociations(c.associations, project);
        EXPECT_EQ(linkKeys(bench.model->links(project)), linkKeys(c.links));
        // The revision rises by exactly one for an import that changes the links and stays put
        // otherwise: case one gives +1, case three +0.
        EXPECT_EQ(bench.model->linkRevision(), revision + (bench.model->links(project) == before ? 0 : 1));
        // Guards what the keys cannot show: if the keys are unchanged, the complete links must be
        // unchanged too.
        EXPECT_EQ(bench.model->links(project) == before, linkKeys(c.links) == linkKeys(before));
    }
}

TEST(SentryBridge, AMirrorFollowsTheHostAndHandsItsDisconnectOver)
{
    Bench host;
    host.store.save(host.signIn(user("42", "ada@example.test", "Ada")));
    host.make();
    host.restore();
    const QList<RemoteSentryAccount> accounts = host.model->remoteAccounts();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    ASSERT_EQ(accounts, (QList<RemoteSentryAccount>{{QStringLiteral("42"), QStringLiteral("ada@example.test"), QStringLiteral("Ada"), {QStringLiteral("Acme")}}}));

    QTemporaryDir folder;
    const std::unique_ptr<AppSentry> mirror = AppSentry::remoteMirror(QUrl::fromLocalFile(folder.path()));
    // The test keeps its own pointer to the link so that it can read the actions the mirror queues
    // there.
    auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    mirror->remoteLink = link;
    EXPECT_TRUE(mirror->loaded());
    EXPECT_TRUE(mirror->isPreview());

    QSignalSpy connections(mirror.get(), &AppSentry::connectionsChanged), organizations(mirror.get(), &AppSentry::organizationsChanged),
        issue(mirror.get(), &AppSentry::directoryIssueChanged);
    // The second pass repeats identical data, so each signal must fire once in total, not once per
    // pass.
    for (int pass = 0; pass < 2; ++pass) mirror->applyRemoteAccounts(accounts, QStringLiteral("Acme: down"));
    EXPECT_EQ(connections.count(), 1);
    EXPECT_EQ(organizations.count(), 1);
    EXPECT_EQ(issue.count(), 1);
    EXPECT_EQ(mirror->connections().first().label(), QStringLiteral("ada@example.test"));
    // This account's label is its plain name, so the mirror must report no email and still show
    // Grace as the label.
    mirror->applyRemoteAccounts({{QStringLiteral("7"), QStringLiteral("Grace"), QStringLiteral("Grace"), {}}}, std::nullopt);
    EXPECT_EQ(mirror->connections().first().email, std::nullopt);
    EXPECT_EQ(mirror->connections().first().label(), QStringLiteral("Grace"));

    // A mirror cannot sign in by itself: connecting only leaves a notice, and the sign-in state
    // stays idle.
    mirror->connect();
    EXPECT_EQ(mirror->notice(), QStringLiteral("Connect Sentry on the host computer."));
    EXPECT_EQ(mirror->signIn(), SentrySignIn::idle());
    // Disconnecting becomes an action on the link for the host to carry out, and the mirror owns
    // no task of its own for it.
    mirror->disconnect(QStringLiteral("7"));
    EXPECT_EQ(link->actions, std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::disconnectSentry(QStringLiteral("7"))});
    EXPECT_EQ(mirror->ownedTasks().count(), 0u);
    // Shutdown must finish first. The empty account list applied next would otherwise remove
    // Grace, and the count of 1 shows it was ignored.
    testing_support::waitFor(mirror->shutdown());
    mirror->applyRemoteAccounts({}, std::nullopt);
    EXPECT_EQ(mirror->connections().size(), 1); // quitting: nothing applied
}
