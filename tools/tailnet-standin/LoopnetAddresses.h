#pragma once
// The addresses of loopback tailnet nodes, shared by the loopback engine and the services stand-in's control
// plane. Each realm owns a /16 of 127.0.0.0/8: realm R (numbered from 0 in order of first use) has
// 127.<77+R>.0.0/16, and its nodes, numbered from 1, fill its /24s in order without their .0 and .255:
// 127.77.0.1 … 127.77.0.254, 127.77.1.1, … So every address is a valid one, distinct within the block, and
// the first two octets name the realm.
#include <QtCore/QString>

#include <optional>

namespace orvane::tailnet::loopnet_addresses {

inline constexpr int firstRealmOctet = 77;
inline constexpr int realmCapacity = 256 - firstRealmOctet; // realms the block holds
inline constexpr int hostsPerBlock = 254;                    // .1 … .254 of each /24
inline constexpr int nodeCapacity = 256 * hostsPerBlock;     // nodes one realm's /16 holds

// The address of node `node` (from 1) of realm `realm` (from 0), or nothing when the range is full.
inline std::optional<QString> nodeAddress(int realm, int node)
{
    if (realm < 0 || realm >= realmCapacity || node < 1 || node > nodeCapacity) return std::nullopt;
    const int index = node - 1;
    return QStringLiteral("127.%1.%2.%3").arg(firstRealmOctet + realm).arg(index / hostsPerBlock).arg(index % hostsPerBlock + 1);
}

// The /16 a realm's nodes are given, as text ("127.77.0.0/16").
inline QString realmRange(int realm) { return QStringLiteral("127.%1.0.0/16").arg(firstRealmOctet + realm); }

// The realm part of a node's address: its first two octets.
inline QString realmPrefix(const QString &address) { return address.section(QLatin1Char('.'), 0, 1); }

} // namespace orvane::tailnet::loopnet_addresses
