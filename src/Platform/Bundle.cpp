#include "Platform/Bundle.h"

#include "Platform/BuildInfo.h"

#include <mutex>

namespace platform {

namespace {
std::mutex mainMutex;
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
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

Bundle Bundle::application()
{
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(buildinfo::bundleIdentifier));
    info.insert(QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(buildinfo::shortVersion));
    info.insert(QStringLiteral("CFBundleVersion"), QString::fromUtf8(buildinfo::buildNumber));
    info.insert(QStringLiteral("TavrinDistributionChannel"), QString::fromUtf8(buildinfo::distributionChannel));
    const QString feed = QString::fromUtf8(buildinfo::updateFeed);
    if (!feed.isEmpty()) info.insert(QStringLiteral("SUFeedURL"), feed);
    const QString publicKey = QString::fromUtf8(buildinfo::updatePublicKey);
    if (!publicKey.isEmpty()) info.insert(QStringLiteral("SUPublicEDKey"), publicKey);
    return Bundle(QString::fromUtf8(buildinfo::bundleIdentifier), info);
}

Bundle Bundle::main()
{
    std::lock_guard lock(mainMutex);
    return registeredMain().value_or(Bundle());
}

void Bundle::setMain(const Bundle &bundle)
{
    std::lock_guard lock(mainMutex);
    registeredMain() = bundle;
}

} // namespace platform
