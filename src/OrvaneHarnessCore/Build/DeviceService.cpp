/*
 * Lists devices through devicectl and works out, for a scheme, which xcodebuild destinations can
 * be launched and why the others cannot. A destination query first takes the device inventory,
 * then runs xcodebuild under the discovery lock, and joins the two by UDID while parsing the text.
 * The two parse functions are static and run no tool, so they work on captured output alone. Tool
 * runs go through the shared runner, and the asynchronous entry point merely wraps the blocking
 * one.
 */
#include "OrvaneHarnessCore/Build/DeviceService.h"

#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "Platform/Cancellation.h"
#include "Platform/CoreWork.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonMember.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace orvane {

using platform::HarnessError;
using platform::optionalMember;

namespace {

constexpr double inventoryTimeout = 25;
constexpr double destinationsTimeout = 120;

const nlohmann::json &emptyObject()
{
    // A static object, because group returns a reference that must outlive the call.
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

// The newer layout's group under "properties", else the older layout's top-level group.
const nlohmann::json &group(const nlohmann::json &device, const char *newer, const char *older)
{
    // The choice is made per group: a device whose "properties" lacks the newer name still gets
    // its older top-level group. The reference points into device, or to the shared empty object,
    // so device must outlive it.
    if (const nlohmann::json *properties = platform::objectMember(device, "properties")) {
        if (const nlohmann::json *found = platform::objectMember(*properties, newer)) return *found;
    }
    const nlohmann::json *found = platform::objectMember(device, older);
    return found ? *found : emptyObject();
}


std::optional<AppDevice> decodeDevice(const nlohmann::json &device)
{
    const nlohmann::json &hardware = group(device, "hardware", "hardwareProperties");
    const nlohmann::json &state = group(device, "state", "deviceProperties");
    // The version is looked up in the state group when there is no software group; the explicit
    // return type keeps this a reference instead of a copy.
    const nlohmann::json &software = [&]() -> const nlohmann::json & {
        if (const nlohmann::json *properties = platform::objectMember(device, "properties")) {
            if (const nlohmann::json *found = platform::objectMember(*properties, "software")) return *found;
        }
        return state;
    }();
    const nlohmann::json &connection = group(device, "connection", "connectionProperties");

    const auto id = optionalMember<QString>(device, "identifier");
    const auto udid = optionalMember<QString>(hardware, "udid");
    const auto name = optionalMember<QString>(state, "name");
    const auto platformName = optionalMember<QString>(hardware, "platform");
    // These four are required; parseInventory leaves out a device that lacks one. The fields below
    // stay empty when absent, and an absent "reality" makes isPhysical false.
    if (!id || !udid || !name || !platformName) return std::nullopt;
    AppDevice result;
    result.id = *id;
    result.udid = *udid;
    result.name = *name;
    result.platform = *platformName;
    result.operatingSystem = optionalMember<QString>(software, "osVersionNumber");
    result.isPhysical = optionalMember<QString>(hardware, "reality") == QStringLiteral("physical");
    result.connectionState = optionalMember<QString>(connection, "state");
    result.developerMode = optionalMember<QString>(state, "developerModeStatus");
    return result;
}

struct Section {
    const char *heading;
    bool ineligible;
};

} // namespace

DeviceService::DeviceService(Toolchain toolchain, QString cacheRoot)
    : DeviceService(std::move(toolchain), std::move(cacheRoot), nullptr)
{
}

// A null runner selects the system one, so m_runner is usable even through the two-argument
// constructor.
DeviceService::DeviceService(Toolchain toolchain, QString cacheRoot, std::shared_ptr<const CoreToolRunning> runner)
    : m_toolchain(std::move(toolchain)), m_cacheRoot(std::move(cacheRoot)),
      m_runner(runner ? std::move(runner) : std::make_shared<SystemCoreToolRunner>())
{
}

QList<AppDevice> DeviceService::parseInventory(const QByteArray &output)
{
    const nlohmann::json root = nlohmann::json::parse(output.constBegin(), output.constEnd());
    if (!root.is_object()) throw HarnessError(QStringLiteral("Invalid device inventory"));
    const HarnessError unsuccessful(QStringLiteral("Device inventory did not return a successful result"));
    const nlohmann::json *info = platform::objectMember(root, "info");
    if (!info || optionalMember<QString>(*info, "outcome") != QStringLiteral("success")) throw unsuccessful;
    const nlohmann::json *result = platform::objectMember(root, "result");
    const nlohmann::json *list = result ? platform::arrayMember(*result, "devices") : nullptr;
    if (!list) throw unsuccessful;
    // A row that is not an object fails the whole inventory, unlike an object with missing fields,
    // which is merely skipped below.
    for (const auto &device : *list) {
        if (!device.is_object()) throw unsuccessful;
    }
    QList<AppDevice> devices;
    for (const auto &device : *list) {
        if (auto decoded = decodeDevice(device)) devices.push_back(std::move(*decoded));
    }
    // QString's < compares code units, so the order is case-sensitive: "Zed" comes before "alpha".
    // The identifier settles equal names, which keeps the order independent of the tool's.
    std::stable_sort(devices.begin(), devices.end(), [](const AppDevice &a, const AppDevice &b) {
        if (a.name != b.name) return a.name < b.name;
        return a.id < b.id;
    });
    return devices;
}

QList<AppDevice> DeviceService::devices(const platform::Cancellation &cancellation) const
{
    ToolInvocation invocation;
    invocation.arguments = {QStringLiteral("devicectl"), QStringLiteral("list"),          QStringLiteral("devices"),
                            QStringLiteral("--timeout"), QStringLiteral("20"),            QStringLiteral("--json-output"),
                            QStringLiteral("-")};
    invocation.directory = QDir::tempPath();
    invocation.environment = m_toolchain.environment();
    invocation.timeout = inventoryTimeout;
    invocation.retainStdout = true;
    return parseInventory(m_runner->run(invocation, cancellation, {}));
}

platform::CoreWork<QList<AppDestination>> DeviceService::destinations(const ProjectContainer &container, const AppScheme &scheme,
                                                           const std::optional<QString> &configuration,
                                                           platform::Cancellation cancellation) const
{
    // The job holds copies of the service and the arguments, so it does not depend on the caller's
    // objects still existing when it runs.
    return platform::coreWork(cancellation, [service = *this, container, scheme, configuration, cancellation] {
        return service.destinationsNow(container, scheme, configuration, cancellation);
    });
}

QList<AppDestination> DeviceService::destinationsNow(const ProjectContainer &container, const AppScheme &scheme,
                                                     const std::optional<QString> &configuration,
                                                     const platform::Cancellation &cancellation) const
{
    const QList<AppDevice> inventory = devices(cancellation);
    const ContainerCache cache(container, m_toolchain, m_cacheRoot);
    ToolInvocation invocation;
    invocation.arguments = QStringList{QStringLiteral("xcodebuild")} + container.buildArguments()
        + QStringList{QStringLiteral("-scheme"), scheme.name};
    if (configuration) invocation.arguments += {QStringLiteral("-configuration"), *configuration};
    invocation.arguments += QStringLiteral("-showdestinations");
    invocation.arguments += cache.buildArguments(QStringLiteral("destinations"));
    invocation.directory = QFileInfo(filePath(container.url)).path();
    invocation.environment = m_toolchain.environment();
    invocation.timeout = destinationsTimeout;
    invocation.retainStdout = true;

    QByteArray output;
    // Only the xcodebuild run holds the lock; the inventory above and the parsing below stay
    // outside it.
    ProjectInspector::withDiscoveryLock(cache, cancellation, [&] { output = m_runner->run(invocation, cancellation, {}); });
    return parseDestinations(QString::fromUtf8(output), inventory);
}

QList<AppDestination> DeviceService::parseDestinations(const QString &text, const QList<AppDevice> &devices)
{
    static const Section sections[] = {{"destinations incompatible", true},
                                       {"ineligible destinations", true},
                                       {"destinations compatible", false},
                                       {"available destinations", false}};
    // Splits on known keys, not on commas, so values may contain commas. In "platform:iOS, id:A1,
    // name:Lab, spare" the matches are "platform:", ", id:" and ", name:", which gives the name
    // "Lab, spare".
    static const QRegularExpression keyPattern(QStringLiteral(R"((?:^|,\s*)(platform|arch|variant|id|OS|name|error):\s*)"));

    bool headingSeen = false;
    bool ineligible = false;
    QList<AppDestination> destinations;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString lowered = line.toLower();
        bool heading = false;
        for (const Section &section : sections) {
            if (lowered.contains(QLatin1String(section.heading))) {
                ineligible = section.ineligible;
                heading = true;
                break;
            }
        }
        if (heading) {
            headingSeen = true;
            continue;
        }
        if (!headingSeen) continue;
        const qsizetype open = line.indexOf(QLatin1Char('{'));
        const qsizetype close = line.lastIndexOf(QLatin1Char('}'));
        if (open < 0 || close < open) continue;
        // First opening to last closing brace, so braces inside a value survive; trimming lets the
        // pattern's ^ branch match the first key.
        const QString pairs = line.mid(open + 1, close - open - 1).trimmed();

        QMap<QString, QString> values;
        std::vector<QRegularExpressionMatch> matches;
        for (auto it = keyPattern.globalMatch(pairs); it.hasNext();) matches.push_back(it.next());
        for (std::size_t i = 0; i < matches.size(); ++i) {
            const qsizetype start = matches[i].capturedEnd(0);
            const qsizetype end = i + 1 < matches.size() ? matches[i + 1].capturedStart(0) : pairs.size();
            values.insert(matches[i].captured(1), pairs.mid(start, end - start).trimmed());
        }
        if (!values.contains(QStringLiteral("platform")) || !values.contains(QStringLiteral("name"))) continue;

        const QString platformName = values.value(QStringLiteral("platform"));
        QString name = values.value(QStringLiteral("name"));
        // A row without an id gets one built from its platform and name, such as "generic:iOS:Any
        // iOS Device". The prefix makes the next test treat it as generic, and equal rows still
        // share one id for the duplicate check.
        QString identifier = values.contains(QStringLiteral("id"))
            ? values.value(QStringLiteral("id"))
            : QStringLiteral("generic:") + platformName + QLatin1Char(':') + name;
        const bool generic = identifier.contains(QLatin1String("placeholder")) || identifier.startsWith(QLatin1String("generic:"));
        std::optional<AppDevice> device;
        // Two records with the same UDID are as good as none: device stays empty and the rule
        // below reports that no unique record matches. The lookup must happen before the variant
        // suffix changes identifier.
        if (std::count_if(devices.begin(), devices.end(), [&](const AppDevice &d) { return d.udid == identifier; }) == 1)
            device = *std::find_if(devices.begin(), devices.end(), [&](const AppDevice &d) { return d.udid == identifier; });

        std::optional<QString> reason;
        if (ineligible) {
            reason = values.contains(QStringLiteral("error")) ? values.value(QStringLiteral("error"))
                                                              : QStringLiteral("The scheme does not support this destination");
        }
        bool applyDeviceRule = false;
        // The variant becomes part of the id, so "A1" and "A1#Mac Catalyst" both survive the
        // duplicate check. The row is marked as not runnable here, but a reason already taken from
        // an ineligible section is kept instead.
        if (values.contains(QStringLiteral("variant"))) {
            const QString variant = values.value(QStringLiteral("variant"));
            identifier += QLatin1Char('#') + variant;
            name += QStringLiteral(" (") + variant + QLatin1Char(')');
            if (!reason) reason = QStringLiteral("This release does not run ") + variant + QStringLiteral(" apps");
        } else {
            // A row for a Mac without an inventory record becomes its own device record. Without
            // it the rule below would reject the destination for having no match.
            if (platformName == QLatin1String("macOS") && !generic && !device) {
                AppDevice mac;
                mac.id = identifier;
                mac.udid = identifier;
                mac.name = name;
                mac.platform = platformName;
                mac.isPhysical = true;
                device = mac;
            }
            applyDeviceRule = !generic;
        }
        // Generic replaces any reason set earlier, including the tool's own error; the device
        // checks run only when nothing has ruled the row out yet.
        if (generic) {
            reason = QStringLiteral("Generic build destination; no device to launch");
        } else if (applyDeviceRule && !reason) {
            if (!device) {
                reason = QStringLiteral("No unique device inventory record matches this destination");
            } else if (!device->isPhysical || (device->platform != QLatin1String("iOS") && device->platform != QLatin1String("macOS"))) {
                reason = QStringLiteral("This release runs apps on physical iPhones and iPads and on this computer");
            } else if (device->developerMode && device->developerMode->toLower() == QLatin1String("disabled")) {
                // An unknown mode passes; only a reported "disabled", in any letter case, blocks
                // the device.
                reason = QStringLiteral("Enable Developer Mode on this device");
            }
        }
        AppDestination destination;
        destination.id = identifier;
        destination.name = name;
        destination.platform = platformName;
        destination.device = device;
        destination.unavailableReason = reason;
        destinations.push_back(std::move(destination));
    }
    // Rows are ignored until a heading is seen, so without this an unfamiliar output format would
    // look like an empty list. A heading with no rows does return an empty list.
    if (!headingSeen) throw HarnessError(QStringLiteral("Unsupported xcodebuild destination output; compatibility is unknown"));

    QList<AppDestination> unique;
    QSet<QString> seen;
    // The first row with an id wins, in the order the tool printed them, so this must come before
    // sorting.
    for (AppDestination &destination : destinations) {
        if (seen.contains(destination.id)) continue;
        seen.insert(destination.id);
        unique.push_back(std::move(destination));
    }
    // Destinations without a reason come first, then names in order; equal names keep the tool's
    // order.
    std::stable_sort(unique.begin(), unique.end(), [](const AppDestination &a, const AppDestination &b) {
        if (a.unavailableReason.has_value() != b.unavailableReason.has_value()) return !a.unavailableReason.has_value();
        return a.name < b.name;
    });
    return unique;
}

} // namespace orvane
