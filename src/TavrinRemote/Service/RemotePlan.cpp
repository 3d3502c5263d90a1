#include "TavrinRemote/Service/RemotePlan.h"

#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinRemote/RemoteAPI.h"
#include "TavrinRemote/RemoteError.h"

#include <algorithm>
#include <mutex>

namespace tavrin {

RemotePlan RemotePlan::run(QList<Entry> realms)
{
    RemotePlan plan(Case::run);
    plan.realms = std::move(realms);
    return plan;
}

RemotePlan RemotePlan::needsSignIn(std::optional<QString> refusedSession)
{
    RemotePlan plan(Case::needsSignIn);
    plan.refusedSession = std::move(refusedSession);
    return plan;
}

RemotePlan RemotePlan::unavailable(RemoteRefusal refusal)
{
    RemotePlan plan(Case::unavailable);
    plan.refusal = refusal;
    return plan;
}

namespace RemotePlanning {

namespace {

bool planMemberOf(const RemoteStatus &status, const QString &realm)
{
    return std::any_of(status.memberships.cbegin(), status.memberships.cend(),
                       [&realm](const RemoteMembership &membership) { return membership.realmID.rawValue == realm; });
}

} // namespace

FailurePlan forStatusFailure(const std::exception_ptr &error, const QList<RemotePlan::Entry> &knownRealms)
{
    try {
        std::rethrow_exception(error);
    } catch (const RemoteAPI::SessionRefused &refused) {
        return {RemotePlan::needsSignIn(refused.digest()), std::nullopt};
    } catch (const RemoteError &remote) {
        switch (remote.value()) {
        case RemoteError::Case::notSignedIn: return {RemotePlan::needsSignIn(std::nullopt), std::nullopt};
        case RemoteError::Case::credentialNotAdopted: return {RemotePlan(RemotePlan::Case::awaitingMembership), std::nullopt};
        case RemoteError::Case::refused:
            switch (remote.refusal().value_or(RemoteRefusal::unavailable)) {
            case RemoteRefusal::disabled: return {RemotePlan(RemotePlan::Case::disabled), std::nullopt};
            case RemoteRefusal::deviceUnknown:
            case RemoteRefusal::deviceForbidden:
            case RemoteRefusal::sponsorshipDisabled: return {RemotePlan::unavailable(*remote.refusal()), std::nullopt};
            case RemoteRefusal::credentialRevoked: return {RemotePlan(RemotePlan::Case::revoked), std::nullopt};
            default: return {RemotePlan::run(knownRealms), std::nullopt}; // the service answered: nothing to warn about
            }
        default: break;
        }
    } catch (const TavrinError &tavrin) {
        if (tavrin.kind() == TavrinError::Kind::status && tavrin.statusCode() == 401) return {RemotePlan::needsSignIn(std::nullopt), std::nullopt};
    } catch (...) {
    }
    return {RemotePlan::run(knownRealms), QStringLiteral("Remote status unavailable (") + safeLogDescription(error) +
                                               QStringLiteral("); starting the realms known on this device")};
}

QList<RemoteRealmID> goneRealms(const QList<RemoteRealmID> &saved, const std::optional<QString> &defaultRealm, const RemoteStatus &status)
{
    QStringList gone;
    QStringList candidates;
    for (const RemoteRealmID &realm : saved) candidates.append(realm.rawValue);
    if (defaultRealm) candidates.append(*defaultRealm);
    for (const QString &realm : candidates)
        if (!planMemberOf(status, realm) && !gone.contains(realm)) gone.append(realm);
    std::sort(gone.begin(), gone.end());
    QList<RemoteRealmID> realms;
    for (const QString &realm : gone) realms.append(RemoteRealmID(realm));
    return realms;
}

RemotePlan runPlan(const RemoteStatus &status, RemoteAuthenticationKind authentication, const QList<RemoteRealmID> &saved)
{
    QList<RemotePlan::Entry> realms;
    if (authentication == RemoteAuthenticationKind::deviceCredential) {
        for (const RemoteMembership &membership : status.memberships) realms.append(membership.realmID);
        return RemotePlan::run(realms);
    }
    realms.append(std::nullopt);
    for (const RemoteMembership &membership : status.memberships) {
        if (membership.kind != RemoteRealmKind::account || membership.role == RemoteMemberRole::owner) continue;
        if (saved.contains(membership.realmID)) realms.append(membership.realmID);
    }
    return RemotePlan::run(realms);
}

QList<RemotePlan::Entry> knownRealms(const RemoteStorage &storage, RemoteAuthenticationKind authentication)
{
    QList<RemotePlan::Entry> realms;
    if (authentication == RemoteAuthenticationKind::session) realms.append(std::nullopt);
    std::lock_guard lock(RemoteStorage::recordsLock());
    const RemoteStorage::Records records = storage.readRecords();
    for (const RemoteRealmID &realm : storage.savedRealms()) {
        if (records.defaultRealm == realm.rawValue) continue;
        const auto node = records.nodes.find(realm.rawValue);
        if (node != records.nodes.end() && node->second.ephemeral) continue;
        realms.append(realm);
    }
    return realms;
}

QCoro::Task<RemotePlan> choose(RemotePlanInputs inputs, RemoteStorage storage)
{
    if (inputs.authentication == RemoteAuthenticationKind::deviceCredential && !(inputs.credentialAdopted && inputs.credentialAdopted()))
        co_return RemotePlan(RemotePlan::Case::awaitingMembership);

    std::optional<RemoteStatus> status;
    std::exception_ptr failure;
    try {
        status = co_await inputs.status();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        FailurePlan reading = forStatusFailure(failure, knownRealms(storage, inputs.authentication));
        if (reading.warning) remoteLog().warning(*reading.warning);
        co_return reading.plan;
    }
    if (!status->enabled) co_return RemotePlan(RemotePlan::Case::disabled);

    QList<RemoteRealmID> gone;
    {
        std::lock_guard lock(RemoteStorage::recordsLock());
        gone = goneRealms(storage.savedRealms(), storage.readRecords().defaultRealm, *status);
    }
    for (const RemoteRealmID &realm : gone) {
        remoteLog().notice(QStringLiteral("This device is no longer a member of realm ") + realm.rawValue + QStringLiteral("; forgetting it"));
        bool forgotten = true;
        try {
            co_await inputs.forget(realm);
        } catch (...) {
            forgotten = false;
        }
        // The realms after it stay as they are.
        if (!forgotten) co_return RemotePlan(RemotePlan::Case::storageUnavailable);
    }

    QList<RemoteRealmID> saved;
    if (inputs.authentication == RemoteAuthenticationKind::session) {
        std::lock_guard lock(RemoteStorage::recordsLock());
        saved = storage.savedRealms();
    }
    co_return runPlan(*status, inputs.authentication, saved);
}

QCoro::Task<RemotePlan> chooseAndLog(RemotePlanInputs inputs, RemoteStorage storage)
{
    const RemotePlan plan = co_await choose(std::move(inputs), storage);
    remoteLog().notice(QStringLiteral("Remote plan: ") + describe(plan, storage));
    co_return plan;
}

QString describeRealm(const RemotePlan::Entry &realm, const RemoteStorage &storage)
{
    std::optional<QString> looked;
    QString label;
    RemoteStorage::Records records;
    {
        std::lock_guard lock(RemoteStorage::recordsLock());
        records = storage.readRecords();
    }
    if (realm) {
        label = realm->rawValue;
        looked = realm->rawValue;
    } else {
        label = QStringLiteral("account realm");
        looked = records.defaultRealm;
    }
    if (looked && storage.hasNodeState(*looked)) {
        const auto node = records.nodes.find(*looked);
        if (node != records.nodes.end())
            return label + QStringLiteral(", saved node ") + node->second.nodeName + QStringLiteral(" at ") + controlHost(node->second.controlURL);
    }
    return label + QStringLiteral(", no saved node");
}

QString describe(const RemotePlan &plan, const RemoteStorage &storage)
{
    switch (plan.value) {
    case RemotePlan::Case::run: {
        QStringList realms;
        for (const RemotePlan::Entry &realm : plan.realms) realms.append(describeRealm(realm, storage));
        return QStringLiteral("run ") + QString::number(plan.realms.size()) + QStringLiteral(" (") + realms.join(QStringLiteral("; ")) +
               QLatin1Char(')');
    }
    case RemotePlan::Case::needsSignIn: return QStringLiteral("needs sign-in (the session is missing or Tavrin refused it)");
    case RemotePlan::Case::unavailable:
        return QStringLiteral("unavailable (") + RemoteVocabulary::rawValue(plan.refusal.value_or(RemoteRefusal::unavailable)) + QLatin1Char(')');
    case RemotePlan::Case::disabled: return QStringLiteral("disabled (remote is off for this project)");
    case RemotePlan::Case::revoked: return QStringLiteral("revoked (the device credential was revoked)");
    case RemotePlan::Case::awaitingMembership: return QStringLiteral("awaiting a sponsorship or invite (the device credential has no id)");
    case RemotePlan::Case::storageUnavailable: return QStringLiteral("storage unavailable");
    }
    return QString();
}

} // namespace RemotePlanning

} // namespace tavrin
