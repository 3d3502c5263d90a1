// The services stand-in's control plane: the addresses it gives the nodes of a realm.
#include "RemoteSupport.h"

#include <QtCore/QSet>
#include <QtNetwork/QHostAddress>

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using orvane::services::RemoteStandIn;

namespace {

struct ControlPlane {
    RemoteStandIn service;
    std::shared_ptr<URLSessionTransport> transport = std::make_shared<URLSessionTransport>();
    ControlPlane() { service.addAccount(sessionToken, QStringLiteral("acct-1")); }
    RemoteAPI api() const { return RemoteAPI(remoteClient(service.baseURL(), transport), tokenProvider(sessionToken), RemoteTiming::system()); }
    // Joins the account realm as `deviceID` and registers its node as the engine does: the status of the
    // registration and its body.
    std::pair<int, nlohmann::json> join(const QString &deviceID) const
    {
        const JoinReady ready = testing_support::waitFor(api().join(deviceID, std::nullopt, deviceID));
        ServiceRequest request;
        request.method = "POST";
        request.url = QUrl(service.controlURL().toString() + QStringLiteral("/register"));
        request.setHeader("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(
            nlohmann::json{{"nodeKey", "lnodekey:" + deviceID.toStdString()}, {"authKey", ready.authKey.toStdString()}, {"hostname", deviceID.toStdString()}}
                .dump());
        const TransportResponse answer = testing_support::waitFor(transport->send(request, std::nullopt, {}));
        return {answer.status, nlohmann::json::parse(answer.body.toStdString(), nullptr, false)};
    }
};

// A host address of an IPv4 /16: four octets of at most 255, neither the range's first nor its last.
bool isHostOf16(const QString &address, QString *range)
{
    const QStringList octets = address.split(QLatin1Char('.'));
    if (octets.size() != 4) return false;
    for (const QString &octet : octets) {
        bool number = false;
        const int value = octet.toInt(&number);
        if (!number || value < 0 || value > 255 || octet != QString::number(value)) return false;
    }
    const QHostAddress parsed(address);
    if (parsed.protocol() != QAbstractSocket::IPv4Protocol || !parsed.isLoopback()) return false;
    const quint32 host = parsed.toIPv4Address() & 0xffff;
    *range = octets.mid(0, 2).join(QLatin1Char('.'));
    return host != 0 && host != 0xffff;
}

} // namespace

// 300 nodes of one realm, more than a /24 holds: each gets a valid address of its own, all in one /16,
// and the peer list names them so.
TEST(RemoteStandInAddressTest, EveryNodeOfARealmGetsAValidAddressOfItsOwnInTheRealmsRange)
{
    ControlPlane plane;
    QSet<QString> addresses;
    QSet<QString> ranges;
    for (int n = 1; n <= 300; ++n) {
        const auto [status, body] = plane.join(QStringLiteral("device-%1").arg(n));
        ASSERT_EQ(status, 200) << n << ' ' << body.dump();
        const QString address = QString::fromStdString(body.value("address", ""));
        QString range;
        EXPECT_TRUE(isHostOf16(address, &range)) << n << ": " << address.toStdString();
        EXPECT_FALSE(addresses.contains(address)) << n << ": " << address.toStdString() << " given twice";
        addresses.insert(address);
        ranges.insert(range);
    }
    EXPECT_EQ(addresses.size(), 300);
    EXPECT_EQ(ranges, QSet<QString>{QStringLiteral("127.77")});

    QSet<QString> listed;
    for (const RemotePeer &peer : testing_support::waitFor(plane.api().peers(RemoteRealmID(QStringLiteral("realm-acct-1"))))) listed.insert(peer.ipv4.value_or(QString()));
    EXPECT_EQ(listed, addresses);

    // A node that resumes by its node key keeps its address.
    EXPECT_EQ(plane.join(QStringLiteral("device-300")).second.value("address", ""), "127.77.1.46");
}

// Another realm's nodes are given another /16; a realm whose range is full, or a realm for which no range
// is left, is refused its join with the reason, and no address is handed out twice.
TEST(RemoteStandInAddressTest, AFullRangeRefusesTheJoinWithItsReason)
{
    {
        ControlPlane plane;
        EXPECT_EQ(plane.service.addPeer(QStringLiteral("acct-2"), QStringLiteral("other-1"), QStringLiteral("Other"), true), QStringLiteral("127.77.0.1"));
        const auto first = plane.join(QStringLiteral("device-1"));
        EXPECT_EQ(first.second.value("address", ""), "127.78.0.1") << first.second.dump();
        QSet<QString> seen{QStringLiteral("127.77.0.1")};
        for (int n = 2; n <= 256 * 254; ++n) {
            const QString address = plane.service.addPeer(QStringLiteral("acct-2"), QStringLiteral("other-%1").arg(n), QStringLiteral("Other"), true);
            QString range;
            if (!isHostOf16(address, &range) || range != QLatin1String("127.77")) ADD_FAILURE() << address.toStdString();
            seen.insert(address);
        }
        EXPECT_THROW(plane.service.addPeer(QStringLiteral("acct-2"), QStringLiteral("other-past"), QStringLiteral("Other"), true), std::runtime_error);
        EXPECT_EQ(seen.size(), 256 * 254);
        EXPECT_TRUE(seen.contains(QStringLiteral("127.77.255.254")));
        EXPECT_FALSE(seen.contains(QStringLiteral("127.77.255.255")));
        EXPECT_EQ(plane.join(QStringLiteral("device-2")).second.value("address", ""), "127.78.0.2"); // its own realm is not full
    }
    {
        ControlPlane plane;
        for (int n = 1; n <= 256 * 254; ++n) plane.service.addPeer(QStringLiteral("acct-1"), QStringLiteral("peer-%1").arg(n), QStringLiteral("Peer"), true);
        const auto [status, body] = plane.join(QStringLiteral("device-1"));
        EXPECT_EQ(status, 403);
        EXPECT_EQ(body.value("error", ""), "realm realm-acct-1 is full: its address range 127.77.0.0/16 holds 65024 nodes");
    }
    {
        ControlPlane plane;
        for (int realm = 0; realm < 256 - 77; ++realm)
            plane.service.addPeer(QStringLiteral("acct-x%1").arg(realm), QStringLiteral("peer-%1").arg(realm), QStringLiteral("Peer"), true);
        const auto [status, body] = plane.join(QStringLiteral("device-1"));
        EXPECT_EQ(status, 403);
        EXPECT_EQ(body.value("error", ""), "no address range is left for realm realm-acct-1: all 179 are taken");
    }
}
