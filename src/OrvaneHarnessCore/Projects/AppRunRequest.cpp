/*
 * Holds the choices for one app run and checks them. Construction only stores the values and fills
 * in a default cache folder, so an invalid request can exist until validate() is called. That
 * method throws at the first rule broken, with a sentence for the user.
 */
#include "OrvaneHarnessCore/Projects/AppRunRequest.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"

namespace orvane {

namespace {
// Both limits are in seconds and are themselves allowed; the message in validate() repeats them as
// text and has to change with them.
constexpr double minimumBuildTimeout = 30;
constexpr double maximumBuildTimeout = 3600;

// Accepts ASCII letters, digits and underscores, with no digit in front: "ARCHS2" passes, while
// "2ARCHS", an empty name and "ARCHS[sdk=x]" fail.
bool isBuildSettingName(const QString &key)
{
    if (key.isEmpty()) return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
        const bool digit = c >= u'0' && c <= u'9';
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

// An empty value is allowed; only a null character or a line feed rules a value out.
bool isBuildSettingValue(const QString &value)
{
    return !value.contains(QChar(u'\0')) && !value.contains(QChar(u'\n'));
}

[[noreturn]] void failRequest(const QString &sentence)
{
    throw platform::HarnessError(sentence);
}
} // namespace

// The default cache folder is built from this->storageRoot because the parameter of that name has
// already been moved from. Members are initialised in the order of their declaration, so
// storageRoot must stay declared before cacheRoot.
AppRunRequest::AppRunRequest(ProjectContainer container, AppTarget target, AppScheme scheme, QString configuration, AppDevice device,
                             Toolchain toolchain, QUrl storageRoot, std::optional<QUrl> cacheRoot, QStringList extraArguments,
                             QMap<QString, QString> environmentOverrides, QMap<QString, QString> buildSettingOverrides,
                             bool allowProvisioningUpdates, bool restartExistingApplication, double buildTimeout)
    : container(std::move(container)),
      target(std::move(target)),
      scheme(std::move(scheme)),
      configuration(std::move(configuration)),
      device(std::move(device)),
      toolchain(std::move(toolchain)),
      storageRoot(std::move(storageRoot)),
      cacheRoot(cacheRoot ? std::move(*cacheRoot) : appendingDirectory(this->storageRoot, QStringLiteral("caches"))),
      extraArguments(std::move(extraArguments)),
      environmentOverrides(std::move(environmentOverrides)),
      buildSettingOverrides(std::move(buildSettingOverrides)),
      allowProvisioningUpdates(allowProvisioningUpdates),
      restartExistingApplication(restartExistingApplication),
      buildTimeout(buildTimeout)
{
}

void AppRunRequest::validate() const
{
    if (!target.isApplication()) failRequest(QStringLiteral("The selected target is not an independently runnable application"));

    if (!scheme.unsupportedReasons.isEmpty()) failRequest(scheme.unsupportedReasons.first());

    // Exactly one runnable target is required; a scheme that lists this target along with a second
    // one is refused too.
    if (scheme.runnableTargetIDs.size() != 1 || scheme.runnableTargetIDs.first() != target.id())
        failRequest(QStringLiteral("The scheme does not identify this target as its only runnable app"));

    if (!target.configurations.contains(configuration)) failRequest(QStringLiteral("The target does not have configuration ") + configuration);

    // Besides the platform test, both identifiers must be filled in.
    const bool supportedPlatform = device.platform == QLatin1String("iOS") || device.platform == QLatin1String("macOS");
    if (!device.isPhysical || !supportedPlatform || device.udid.isEmpty() || device.id.isEmpty())
        failRequest(QStringLiteral("This release runs apps on physical iPhones and iPads and on this computer"));

    // Written so that NaN fails too.
    if (!(buildTimeout >= minimumBuildTimeout && buildTimeout <= maximumBuildTimeout))
        failRequest(QStringLiteral("Build timeout must be 30...3600 seconds"));

    for (auto it = buildSettingOverrides.begin(); it != buildSettingOverrides.end(); ++it) {
        if (!isBuildSettingName(it.key()) || !isBuildSettingValue(it.value())) failRequest(QStringLiteral("Invalid build setting override"));
    }
}

} // namespace orvane
