#pragma once
// A remote service under test: the remote-access stand-in with its control plane, the stand-in tailnet
// engine, a data root of its own, a clock that moves only when told, and a session token the test can
// change or take away.
#include "RemoteNodeSupport.h"
#include "TavrinRemote/Service/RemoteService.h"

namespace testing_support {

// The session the application would hand over; changed by the test at will.
struct SessionSlot {
    std::mutex lock;
    std::optional<QString> token = sessionToken;
    int asked = 0;
};

// Collects the service's published states on the test thread.
struct ServiceStateLog {
    std::shared_ptr<QList<tavrin::RemoteServiceState>> seen = std::make_shared<QList<tavrin::RemoteServiceState>>();
    tavrin::StateBroadcaster<tavrin::RemoteServiceState>::Subscription subscription;

    explicit ServiceStateLog(const std::shared_ptr<tavrin::RemoteService> &service)
    {
        subscription = testing_support::waitFor(service->stateUpdates());
        read(subscription.stream, seen);
    }
    ~ServiceStateLog() { subscription.cancel(); }
    bool reached(const tavrin::RemoteServiceState &state) const
    {
        return testing_support::spinUntil([&] { return seen->contains(state); });
    }
    QStringList texts() const
    {
        QStringList found;
        for (const auto &state : *seen) found.append(state.description());
        return found;
    }

private:
    static QCoro::Task<> read(platform::AsyncStream<tavrin::RemoteServiceState> stream, std::shared_ptr<QList<tavrin::RemoteServiceState>> seen)
    {
        while (const auto next = co_await stream.next()) seen->append(*next);
    }
};

struct ServiceRig {
    QTemporaryDir dataRoot;
    orvane::services::RemoteStandIn service;
    FakeTiming clock;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    RecordingSleep waits;
    std::shared_ptr<SessionSlot> session = std::make_shared<SessionSlot>();
    std::vector<std::shared_ptr<tavrin::RemoteService>> services;

    ServiceRig()
    {
        nodenet::reset();
        service.addAccount(sessionToken, QStringLiteral("acct-1"));
        service.setJoinControlURL(service.controlURL().toString());
    }
    ~ServiceRig()
    {
        nodenet::releaseHangs();
        waits.release();
        for (const auto &made : services) testing_support::waitFor(made->shutDown());
        nodenet::setFaults({});
        nodenet::reset();
    }

    tavrin::RemoteStorage storage(const QString &project = QStringLiteral("p1")) const
    {
        return tavrin::RemoteStorage::forProject(dataRoot.path(), project);
    }
    tavrin::RemoteStorage::Records records(const QString &project = QStringLiteral("p1")) const
    {
        std::lock_guard lock(tavrin::RemoteStorage::recordsLock());
        return storage(project).readRecords();
    }
    tavrin::RemoteSessionProvider provider() const
    {
        return [slot = session]() -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> token;
            {
                std::lock_guard guard(slot->lock);
                ++slot->asked;
                token = slot->token;
            }
            co_return token;
        };
    }
    void setToken(std::optional<QString> token) const
    {
        std::lock_guard guard(session->lock);
        session->token = std::move(token);
    }

    tavrin::RemoteService::Configuration configuration(const QString &project = QStringLiteral("p1"), const QString &deviceID = QStringLiteral("device-1"))
    {
        tavrin::RemoteService::Configuration made{remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()),
                                                  provider(),
                                                  deviceID,
                                                  QStringLiteral("orvane-mac"),
                                                  std::nullopt,
                                                  std::make_shared<URLSessionTransport>(),
                                                  storage(project),
                                                  engine,
                                                  NodeRig::shortPolicy(),
                                                  clock.timing(),
                                                  false,
                                                  nullptr,
                                                  waits.sleep(),
                                                  {}};
        return made;
    }
    std::shared_ptr<tavrin::RemoteService> make(tavrin::RemoteService::Configuration configuration)
    {
        services.push_back(tavrin::RemoteService::make(std::move(configuration)));
        return services.back();
    }
    std::shared_ptr<tavrin::RemoteService> make() { return make(configuration()); }

    // Requests to the service whose path ends with `route`.
    int requests(const QByteArray &method, const QByteArray &route) const
    {
        int count = 0;
        for (const auto &request : service.requests()) count += request.method == method && request.path().endsWith(route);
        return count;
    }
    int joins() const { return requests("POST", "/remote/join"); }
    tavrin::RemoteNode::Counters counters(const std::shared_ptr<tavrin::RemoteNode> &node) const { return testing_support::waitFor(node->counters()); }
    tavrin::RemoteService::Snapshot snapshot(const std::shared_ptr<tavrin::RemoteService> &made) const { return testing_support::waitFor(made->snapshot()); }
};

inline tavrin::RemoteServiceState activeIn(QStringList realms)
{
    QList<tavrin::RemoteRealmID> ids;
    for (const QString &realm : realms) ids.append(tavrin::RemoteRealmID(realm));
    return tavrin::RemoteServiceState::active(ids);
}

inline const QString ownRealm = QStringLiteral("realm-acct-1");

// A status that lists the account realm and the guest realm "realm-g".
inline orvane::services::RemoteStandIn::Answer guestRealmStatus()
{
    return orvane::services::RemoteStandIn::status(
        200, R"({"enabled":true,"available":true,"controlURL":"https://control.standin.test","sponsoredDevices":true,"guests":true,)"
             R"("memberships":[{"realmID":"realm-acct-1","kind":"account","role":"owner","label":"Mine"},)"
             R"({"realmID":"realm-g","kind":"account","role":"guest","label":"Shared"}]})");
}


// The account realm and the guest realm "realm-g" saved on this device and both running.
inline std::shared_ptr<tavrin::RemoteService> activeWithGuestRealm(ServiceRig &rig, tavrin::RemoteService::Configuration configuration)
{
    rig.storage().admit(QStringLiteral("realm-g"));
    rig.service.script("GET", QStringLiteral("remote/status"), {guestRealmStatus()});
    auto service = rig.make(std::move(configuration));
    ServiceStateLog states(service);
    service->update(tavrin::RemoteAccount::signedIn(QStringLiteral("acct-1")));
    EXPECT_TRUE(states.reached(activeIn({ownRealm, QStringLiteral("realm-g")})));
    // Active is published once the nodes are asked to start; a node joining wipes its realm's folder
    // before its engine saves state there, so a test waits for both engines' state.
    EXPECT_TRUE(testing_support::spinUntil([&] {
        return rig.storage().hasNodeState(ownRealm) && rig.storage().hasNodeState(QStringLiteral("realm-g"));
    }));
    return service;
}

} // namespace testing_support
