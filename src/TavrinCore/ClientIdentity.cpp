/*
 * Describes the running build and gives its channel and platform their text and JSON forms. The
 * two differ on unknown text: a channel keeps whatever it reads, whereas a platform accepts only
 * its known names and fails the read otherwise.
 */
#include "TavrinCore/ClientIdentity.h"

#include "Platform/JsonQt.h"
#include "TavrinCore/JsonFields.h"

namespace tavrin {

bool DistributionChannel::isDirect() const
{
    // Exact and case-sensitive; an empty channel, as read from a bundle without the key, is not
    // direct.
    return rawValue == QLatin1String("direct") || rawValue == QLatin1String("mac-direct");
}

void to_json(nlohmann::json &j, const DistributionChannel &channel)
{
    j = channel.rawValue;
}

void from_json(const nlohmann::json &j, DistributionChannel &channel)
{
    channel = DistributionChannel(j.get<QString>());
}

QString toString(ClientPlatform platform)
{
    switch (platform) {
    case ClientPlatform::macos: return QStringLiteral("macos");
    case ClientPlatform::ios: return QStringLiteral("ios");
    case ClientPlatform::tvos: return QStringLiteral("tvos");
    case ClientPlatform::visionos: return QStringLiteral("visionos");
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new platform lacks its text.
    return {};
}

std::optional<ClientPlatform> clientPlatformFromString(const QString &text)
{
    // Searching through `toString` keeps each name in one place, but a new platform must also be
    // added to this list or its text won't be read back.
    for (ClientPlatform platform : {ClientPlatform::macos, ClientPlatform::ios, ClientPlatform::tvos, ClientPlatform::visionos}) {
        if (toString(platform) == text) return platform;
    }
    return std::nullopt;
}

void to_json(nlohmann::json &j, ClientPlatform platform)
{
    j = toString(platform);
}

void from_json(const nlohmann::json &j, ClientPlatform &platform)
{
    const auto value = clientPlatformFromString(j.get<QString>());
    // Throws, so `platform` keeps its earlier value when the text is unknown.
    if (!value) jsonfields::failUnknownValue(j, "ClientPlatform");
    platform = *value;
}

ClientIdentity::ClientIdentity(QString bundleID, QString version, QString build, DistributionChannel channel, ClientPlatform platform)
    : bundleID(std::move(bundleID)), version(std::move(version)), build(std::move(build)), channel(std::move(channel)), platform(platform)
{
}

// Nothing here fails on an incomplete bundle; the gaps show up as empty fields. The platform is
// fixed and not read from the bundle.
ClientIdentity::ClientIdentity(const ::platform::Bundle &bundle, const QString &channelKey)
    : bundleID(bundle.identifier().value_or(QString())),
      version(bundle.infoText(QStringLiteral("CFBundleShortVersionString")).value_or(QString())),
      build(bundle.infoText(QStringLiteral("CFBundleVersion")).value_or(QString())),
      channel(bundle.infoText(channelKey).value_or(QString())),
      platform(ClientPlatform::macos)
{
}

const QString &ClientIdentity::channelInfoKey()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString key = QStringLiteral("TavrinDistributionChannel");
    return key;
}

} // namespace tavrin
