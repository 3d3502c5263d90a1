/*
 * Holds an application's identity and settings as a map of keys to values, fills it from build
 * constants, and keeps one main bundle for the process. Until setMain has run, main returns a
 * default-constructed Bundle; both take the same mutex.
 */
#include "Platform/Bundle.h"

#include "Platform/BuildInfo.h"

#include <mutex>

namespace platform {

namespace {
std::mutex mainMutex;
// The local static is built on first use, whatever the order of static initialisation; callers
// must hold mainMutex while using the reference.
std::optional<Bundle> &registeredMain()
{
    static std::optional<Bundle> bundle;
    return bundle;
}
} // namespace

Bundle::Bundle(std::optional<QString> identifier, QVariantMap info) : m_identifier(std::move(identifier)), m_info(std::move(info)) {}

std::optional<QString> Bundle::infoText(const QString &key) const
{
    const QVariant value = m_info.value(key);
    // A missing key yields an invalid variant and so nothing; a value of another type is not
    // converted, so a stored number 5 does not become "5".
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

Bundle::BuildValues Bundle::BuildValues::generated()
{
    return BuildValues{QString::fromUtf8(buildinfo::bundleIdentifier), QString::fromUtf8(buildinfo::shortVersion),
                       QString::fromUtf8(buildinfo::buildNumber),      QString::fromUtf8(buildinfo::distributionChannel),
                       QString::fromUtf8(buildinfo::updateFeed),       QString::fromUtf8(buildinfo::updatePublicKey),
                       QString::fromUtf8(buildinfo::cloudEnvironment)};
}

Bundle Bundle::fromBuild(const BuildValues &build)
{
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), build.identifier);
    info.insert(QStringLiteral("CFBundleShortVersionString"), build.shortVersion);
    info.insert(QStringLiteral("CFBundleVersion"), build.buildNumber);
    info.insert(QStringLiteral("TavrinDistributionChannel"), build.distributionChannel);
    // These three keys are left out when empty, so infoText answers nothing for them instead of an
    // empty text.
    if (!build.updateFeed.isEmpty()) info.insert(QStringLiteral("SUFeedURL"), build.updateFeed);
    if (!build.updatePublicKey.isEmpty()) info.insert(QStringLiteral("SUPublicEDKey"), build.updatePublicKey);
    if (!build.cloudEnvironment.isEmpty()) info.insert(QStringLiteral("OrvaneCloudEnvironment"), build.cloudEnvironment);
    return Bundle(build.identifier, info);
}

Bundle Bundle::main()
{
    std::lock_guard lock(mainMutex);
    // The copy is made under the lock, so a later setMain does not alter a bundle already
    // returned.
    return registeredMain().value_or(Bundle());
}

void Bundle::setMain(const Bundle &bundle)
{
    std::lock_guard lock(mainMutex);
    registeredMain() = bundle;
}

} // namespace platform
