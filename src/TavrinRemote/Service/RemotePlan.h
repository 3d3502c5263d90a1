#pragma once
// What remote access should be doing now: which realms to run as nodes, or which state to publish
// instead. The decision rests on one status request and on the records saved on this device; when the
// service cannot be asked, the realms known on this device run.
#include "TavrinRemote/Node/RemoteStorage.h"
#include "TavrinRemote/RemoteBodies.h"
#include "TavrinRemote/RemoteProtocol.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <exception>
#include <functional>
#include <optional>

namespace tavrin {

// Which of the two authentications the service uses: the account's session, or the device credential alone.
enum class RemoteAuthenticationKind { session, deviceCredential };

struct RemotePlan {
    enum class Case { run, needsSignIn, unavailable, disabled, revoked, awaitingMembership, storageUnavailable };
    // One realm to run; nothing stands for the account realm.
    using Entry = std::optional<RemoteRealmID>;

    static RemotePlan run(QList<Entry> realms);
    // With the digest of the session the service refused, when it refused one.
    static RemotePlan needsSignIn(std::optional<QString> refusedSession);
    static RemotePlan unavailable(RemoteRefusal refusal);
    // One of the cases without a payload.
    explicit RemotePlan(Case value) : value(value) {}

    Case value;
    QList<Entry> realms;
    std::optional<QString> refusedSession;
    std::optional<RemoteRefusal> refusal;

    bool operator==(const RemotePlan &) const = default;
};

// What the decision reads and does beyond the records: the status request (already set to track
// session refusals) and the forgetting of a realm the device is no longer a member of.
struct RemotePlanInputs {
    RemoteAuthenticationKind authentication = RemoteAuthenticationKind::session;
    // Device credential only: whether the credential has adopted its identifier.
    std::function<bool()> credentialAdopted;
    std::function<QCoro::Task<RemoteStatus>()> status;
    std::function<QCoro::Task<>(RemoteRealmID)> forget;
};

namespace RemotePlanning {

// The plan for a status request that threw, and the warning to log when the failure is not an answer
// of the service (the known realms then run).
struct FailurePlan {
    RemotePlan plan;
    std::optional<QString> warning;
};
FailurePlan forStatusFailure(const std::exception_ptr &error, const QList<RemotePlan::Entry> &knownRealms);

// The saved realms and the default realm that no membership names, each once, ascending.
QList<RemoteRealmID> goneRealms(const QList<RemoteRealmID> &saved, const std::optional<QString> &defaultRealm, const RemoteStatus &status);

// The run plan of an enabled status once gone realms are forgotten. With the device credential every
// membership runs, in the answer's order; with a session the account realm comes first, then each
// membership of account kind not owned by this device whose realm has something saved here.
RemotePlan runPlan(const RemoteStatus &status, RemoteAuthenticationKind authentication, const QList<RemoteRealmID> &saved);

// The realms to run without an answer: the saved realms but the default realm and ephemeral nodes, after
// the account realm under a session. Takes the records lock.
QList<RemotePlan::Entry> knownRealms(const RemoteStorage &storage, RemoteAuthenticationKind authentication);

// Never throws: every failure of the request becomes a plan. Logs the gone realms and the warning.
QCoro::Task<RemotePlan> choose(RemotePlanInputs inputs, RemoteStorage storage);
// `choose`, then "Remote plan: " and the plan's text in the log.
QCoro::Task<RemotePlan> chooseAndLog(RemotePlanInputs inputs, RemoteStorage storage);

// The plan's log text; a run lists each realm with its saved node, if any. Takes the records lock.
QString describe(const RemotePlan &plan, const RemoteStorage &storage);
QString describeRealm(const RemotePlan::Entry &realm, const RemoteStorage &storage);

} // namespace RemotePlanning

} // namespace tavrin
