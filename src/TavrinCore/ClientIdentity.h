#pragma once
#include "Platform/Bundle.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin {

// The channel a build was distributed through. Any text is a channel; it is kept unchanged.
struct DistributionChannel {
    QString rawValue;

    DistributionChannel() = default;
    explicit DistributionChannel(QString rawValue) : rawValue(std::move(rawValue)) {}

    static DistributionChannel appStore() { return DistributionChannel(QStringLiteral("app-store")); }
    static DistributionChannel direct() { return DistributionChannel(QStringLiteral("direct")); }

    // A build distributed outside the App Store: exactly "direct" or "mac-direct".
    bool isDirect() const;

    bool operator==(const DistributionChannel &) const = default;
};

inline size_t qHash(const DistributionChannel &channel, size_t seed = 0) noexcept { return qHash(channel.rawValue, seed); }

void to_json(nlohmann::json &j, const DistributionChannel &channel);
void from_json(const nlohmann::json &j, DistributionChannel &channel);

enum class ClientPlatform { macos, ios, tvos, visionos };

QString toString(ClientPlatform platform);
// Only the four exact texts make a platform.
std::optional<ClientPlatform> clientPlatformFromString(const QString &text);

void to_json(nlohmann::json &j, ClientPlatform platform);
void from_json(const nlohmann::json &j, ClientPlatform &platform);

// The running build as the account service sees it.
struct ClientIdentity {
    QString bundleID;
    QString version;
    QString build;
    DistributionChannel channel;
    ClientPlatform platform = ClientPlatform::macos;

    ClientIdentity(QString bundleID, QString version, QString build, DistributionChannel channel, ClientPlatform platform);
    // Reads the bundle's identifier and information keys; a missing or non-text value reads as empty text.
    ClientIdentity(const ::platform::Bundle &bundle, const QString &channelKey);

    // The information key holding the build's distribution channel.
    static const QString &channelInfoKey();

    bool operator==(const ClientIdentity &) const = default;
};

} // namespace tavrin
