#include "OrvaneHarnessCore/Build/DeviceService.h"

#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "Platform/Cancellation.h"

#include "OrvaneHarnessCore/Build/RecordingRunner.h"
#include "DevTools.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using testing_support::harnessErrorText;

namespace {

// One complete record in the newer layout, where the groups sit under properties. The defaults for
// platform and reality make it a physical iOS device.
nlohmann::json newerDevice(const std::string &id, const std::string &name, const std::string &udid, const std::string &platform = "iOS",
                           const std::string &reality = "physical")
{
    return {{"identifier", id},
            {"properties",
             {{"hardware", {{"udid", udid}, {"platform", platform}, {"reality", reality}}},
              {"state", {{"name", name}}},
              {"software", {{"osVersionNumber", "17.4"}}},
              {"connection", {{"state", "connected"}}}}}};
}

// parseInventory accepts a list only with the success outcome, so it is included here. Going
// through array_t keeps a single device as a list of one.
QByteArray inventory(std::initializer_list<nlohmann::json> devices)
{
    const nlohmann::json list = nlohmann::json::array_t(devices);
    return QByteArray::fromStdString(nlohmann::json{{"info", {{"outcome", "success"}}}, {"result", {{"devices", list}}}}.dump());
}

// id and udid differ, so a match in the destination tests can have come only from the UDID, which
// is what the destination lines carry as id.
AppDevice iosDevice(const QString &udid, const QString &name, std::optional<QString> developerMode = std::nullopt, bool physical = true,
                    const QString &platform = QStringLiteral("iOS"))
{
    AppDevice device;
    device.id = QStringLiteral("core-") + udid;
    device.udid = udid;
    device.name = name;
    device.platform = platform;
    device.isPhysical = physical;
    device.developerMode = developerMode;
    return device;
}

QString heading(const char *section) { return QStringLiteral("\t%1 destinations for the \"App\" scheme:\n").arg(QLatin1String(section)); }

} // namespace

TEST(DeviceInventory, ReadsBothLayoutsSkipsUndecodableDevicesAndSorts)
{
    // older has its groups at the top level instead of under properties. neither has no group of
    // either layout, and wrongType has a number for a name; both are dropped while the rest of the
    // list survives.
    const nlohmann::json older = {{"identifier", "B"},
                                  {"hardwareProperties", {{"udid", "U-B"}, {"platform", "iOS"}, {"reality", "physical"}}},
                                  {"deviceProperties", {{"name", "iPad"}, {"developerModeStatus", "enabled"}, {"osVersionNumber", "16.0"}}},
                                  {"connectionProperties", {{"state", "disconnected"}}}};
    const nlohmann::json neither = {{"identifier", "N"}, {"name", "Loose"}};
    nlohmann::json wrongType = newerDevice("W", "Wrong", "U-W");
    wrongType["properties"]["state"]["name"] = 5;
    const QList<AppDevice> devices =
        DeviceService::parseInventory(inventory({newerDevice("C", "Zed", "U-C"), older, neither, wrongType, newerDevice("A", "iPad", "U-A", "iOS", "virtual")}));
    ASSERT_EQ(devices.size(), 3);
    // Plain text order: "Zed" sorts before "iPad"; equal names by identifier.
    EXPECT_EQ(devices[0].id, QStringLiteral("C"));
    // A and B are both named iPad, so the identifier decides, although B came in first.
    EXPECT_EQ(devices[1].id, QStringLiteral("A"));
    EXPECT_EQ(devices[2].id, QStringLiteral("B"));
    // A virtual device stays in the inventory and is only marked, so code that picks a device has
    // to check isPhysical.
    EXPECT_FALSE(devices[1].isPhysical);
    EXPECT_EQ(devices[2].operatingSystem, QStringLiteral("16.0")); // the older layout's software group is its state group
    EXPECT_EQ(devices[2].developerMode, QStringLiteral("enabled"));
    EXPECT_EQ(devices[2].connectionState, QStringLiteral("disconnected"));
    EXPECT_EQ(devices[0].operatingSystem, QStringLiteral("17.4"));
    EXPECT_EQ(devices[0].connectionState, QStringLiteral("connected"));
    EXPECT_FALSE(devices[0].developerMode);
}

TEST(DeviceInventory, RefusesWholeOutputsThatAreNotASuccessfulList)
{
    EXPECT_EQ(harnessErrorText([] { DeviceService::parseInventory("[1]"); }), QStringLiteral("Invalid device inventory"));
    // An empty list counts as no devices only together with a success outcome; otherwise a failed
    // query would look as if no phone were connected.
    for (const char *text : {R"({"info":{"outcome":"failure"},"result":{"devices":[]}})", R"({"info":{"outcome":"success"}})",
                             R"({"info":{"outcome":"success"},"result":{"devices":{}}})", R"({"result":{"devices":[]}})"})
        EXPECT_EQ(harnessErrorText([&] { DeviceService::parseInventory(text); }), QStringLiteral("Device inventory did not return a successful result"))
            << text;
    EXPECT_THROW(DeviceService::parseInventory("not json"), nlohmann::json::parse_error);
}

TEST(DeviceDestinations, ParsesLinesWithReasonsIdentifiersAndOrder)
{
    // SIM, ELSE and the Mac have no record here, while OFF and TV have one but cannot be used, so
    // different reasons come out below.
    const QList<AppDevice> devices{iosDevice(QStringLiteral("PHONE"), QStringLiteral("Phone")),
                                   iosDevice(QStringLiteral("OFF"), QStringLiteral("Off"), QStringLiteral("Disabled")),
                                   iosDevice(QStringLiteral("TV"), QStringLiteral("TV"), std::nullopt, true, QStringLiteral("tvOS")),
                                   iosDevice(QStringLiteral("LOCKED"), QStringLiteral("Locked"))};
    const QString text = QStringLiteral("Command line noise { platform:iOS, id:BEFORE, name:Ignored }\n") + heading("Available")
        + QStringLiteral("\t\t{ platform:macOS, arch:arm64, id:ABC, name:My Mac }\n"
                         "\t\t{ platform:macOS, arch:arm64, variant:Designed for [iPad,iPhone], id:ABC, name:My Mac }\n"
                         "\t\t{ platform:iOS, id:dvtdevice-DVTiPhonePlaceholder-iphoneos:placeholder, name:Any iOS Device }\n"
                         "\t\t{ platform:iOS, name:No Id }\n"
                         "\t\t{ platform:iOS, arch:arm64, id:PHONE, name:Phone }\n"
                         "\t\t{ platform:iOS, arch:arm64, id:OFF, name:Off }\n"
                         "\t\t{ platform:tvOS, id:TV, name:TV }\n"
                         "\t\t{ platform:iOS Simulator, id:SIM, OS:17.0, name:iPhone 15 }\n"
                         "\t\t{ arch:arm64, id:NOPLATFORM, name:Nameless }\n"
                         "\t\tno braces here\n")
        + heading("Ineligible")
        + QStringLiteral("\t\t{ platform:iOS, id:LOCKED, name:Locked, error:Device is locked }\n"
                         "\t\t{ platform:iOS, id:PHONE, name:Phone again }\n"
                         "\t\t{ platform:iOS, id:ELSE, name:Elsewhere }\n");
    // BEFORE, NOPLATFORM and the line without braces give no destination, and Phone again is
    // dropped because PHONE was already seen under Available. Ten of the fourteen lines remain.
    const QList<AppDestination> destinations = DeviceService::parseDestinations(text, devices);

    QStringList summary;
    for (const AppDestination &d : destinations)
        summary.push_back(d.id + QStringLiteral(" | ") + d.name + QStringLiteral(" | ") + d.unavailableReason.value_or(QStringLiteral("-")));
    // Usable destinations come first, then the rest, both in plain text order of name, which puts
    // iPhone 15 after TV. The variant is joined to the Mac's id with a hash sign so that the two
    // entries stay distinct, and its bracketed comma does not split the field. A line without an
    // id gets one from platform and name, as in generic:iOS:No Id. ELSE has no inventory record
    // either, but its Ineligible section decides the reason first.
    EXPECT_EQ(summary,
              (QStringList{
                  QStringLiteral("ABC | My Mac | -"),
                  QStringLiteral("PHONE | Phone | -"),
                  QStringLiteral("dvtdevice-DVTiPhonePlaceholder-iphoneos:placeholder | Any iOS Device | Generic build destination; no device to launch"),
                  QStringLiteral("ELSE | Elsewhere | The scheme does not support this destination"),
                  QStringLiteral("LOCKED | Locked | Device is locked"),
                  QStringLiteral("ABC#Designed for [iPad,iPhone] | My Mac (Designed for [iPad,iPhone]) | This release does not run Designed for [iPad,iPhone] apps"),
                  QStringLiteral("generic:iOS:No Id | No Id | Generic build destination; no device to launch"),
                  QStringLiteral("OFF | Off | Enable Developer Mode on this device"),
                  QStringLiteral("TV | TV | This release runs apps on physical iPhones and iPads and on this computer"),
                  QStringLiteral("SIM | iPhone 15 | No unique device inventory record matches this destination"),
              }));
    // The inventory lists no Mac, so its device is made from the destination line: id and udid are
    // both ABC and the system version stays unknown.
    const AppDestination &mac = destinations.first();
    ASSERT_TRUE(mac.device);
    EXPECT_EQ(mac.device->id, QStringLiteral("ABC"));
    EXPECT_EQ(mac.device->udid, QStringLiteral("ABC"));
    EXPECT_TRUE(mac.device->isPhysical);
    EXPECT_FALSE(mac.device->operatingSystem);
    EXPECT_EQ(destinations[1].device, devices[0]);
}

TEST(DeviceDestinations, HeadingsDecideWhetherTheOutputIsUnderstood)
{
    const QString unsupported = QStringLiteral("Unsupported xcodebuild destination output; compatibility is unknown");
    // Text without a known heading is an error even when it holds a destination line; a known
    // heading with nothing after it gives an empty list. An empty result therefore means that the
    // tool offered nothing, not that its format changed.
    EXPECT_EQ(harnessErrorText([] { DeviceService::parseDestinations(QString(), {}); }), unsupported);
    EXPECT_EQ(harnessErrorText([] { DeviceService::parseDestinations(QStringLiteral("{ platform:iOS, id:X, name:Y }\n"), {}); }), unsupported);
    EXPECT_TRUE(DeviceService::parseDestinations(QStringLiteral("DESTINATIONS COMPATIBLE with App:\n"), {}).isEmpty());
    // Two inventory records with one UDID match nothing.
    const auto twice = DeviceService::parseDestinations(heading("Available") + QStringLiteral("{ platform:iOS, id:U, name:Twin }"),
                                                        {iosDevice(QStringLiteral("U"), QStringLiteral("A")), iosDevice(QStringLiteral("U"), QStringLiteral("B"))});
    ASSERT_EQ(twice.size(), 1);
    EXPECT_EQ(twice[0].unavailableReason, QStringLiteral("No unique device inventory record matches this destination"));
}

TEST(DeviceDestinations, QueryRunsTheInventoryThenTheDestinationListUnderTheDiscoveryLock)
{
    QTemporaryDir root;
    // Answers by the first argument: devicectl gets the inventory, and whatever else is run gets
    // the destination text. No real tool is started.
    auto runner = std::make_shared<testing_support::RecordingRunner>([](const ToolInvocation &invocation, const auto &) -> QByteArray {
        if (invocation.arguments.first() == QLatin1String("devicectl")) return inventory({newerDevice("C", "Phone", "U1")});
        return (heading("Available") + QStringLiteral("{ platform:iOS, id:U1, name:Phone }\n")).toUtf8();
    });
    const Toolchain toolchain(QUrl::fromLocalFile(root.filePath(QStringLiteral("Xcode.app/Contents/Developer"))));
    const DeviceService service(toolchain, root.filePath(QStringLiteral("caches")), runner);
    QDir().mkpath(root.filePath(QStringLiteral("p")));
    const ProjectContainer container(QUrl::fromLocalFile(root.filePath(QStringLiteral("p/App.xcodeproj"))));
    AppScheme scheme;
    scheme.name = QStringLiteral("App");

    const QList<AppDestination> destinations =
        testing_support::waitFor(service.destinations(container, scheme, QStringLiteral("Debug"), platform::Cancellation()));
    ASSERT_EQ(destinations.size(), 1);
    EXPECT_FALSE(destinations[0].unavailableReason);

    const auto calls = runner->invocations();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments, (QStringList{"devicectl", "list", "devices", "--timeout", "20", "--json-output", "-"}));
    // The runner's limit lies five above the tool's own 20, so the tool can report its timeout
    // before it is stopped.
    EXPECT_EQ(calls[0].timeout, 25);
    EXPECT_TRUE(calls[0].retainStdout);
    EXPECT_EQ(calls[0].environment.value(QStringLiteral("LC_ALL")), QStringLiteral("C"));
    // The expected folder is computed from the same container, toolchain and cache root that the
    // service was given. Destination queries have their own DerivedData under it, while
    // SourcePackages sits at its top.
    const QString cache = ContainerCache(container, toolchain, root.filePath(QStringLiteral("caches"))).directory;
    EXPECT_EQ(calls[1].arguments, (QStringList{"xcodebuild", "-project", container.url.path(), "-scheme", "App", "-configuration", "Debug",
                                               "-showdestinations", "-derivedDataPath", cache + "/destinations/DerivedData",
                                               "-clonedSourcePackagesDirPath", cache + "/SourcePackages"}));
    EXPECT_EQ(calls[1].directory, root.filePath(QStringLiteral("p")));
    EXPECT_EQ(calls[1].timeout, 120);
    // The lock file sits in the container's cache folder, so queries for the same container,
    // toolchain and cache root meet at one lock.
    EXPECT_TRUE(QFileInfo::exists(cache + QStringLiteral("/discovery.lock")));

    // Without a configuration there is no "-configuration".
    testing_support::waitFor(service.destinations(container, scheme, std::nullopt, platform::Cancellation()));
    EXPECT_FALSE(runner->invocations().back().arguments.contains(QStringLiteral("-configuration")));
}

TEST(DeviceDestinations, TheStandInsDeviceIsARunnableDestination)
{
    testing_support::DeveloperFolder developer;
    QTemporaryDir caches;
    // No runner is passed, so the service starts processes itself and finds the tools through the
    // developer folder.
    const DeviceService service(Toolchain(QUrl::fromLocalFile(developer.path())), caches.path());
    const QList<AppDevice> devices = service.devices(platform::Cancellation());
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].name, QStringLiteral("Test Phone"));
    EXPECT_TRUE(devices[0].isSupported());

    AppScheme scheme;
    scheme.name = QStringLiteral("Sample");
    const ProjectContainer container(QUrl::fromLocalFile(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample/Sample.xcodeproj")));
    const QList<AppDestination> destinations = service.destinationsNow(container, scheme, std::nullopt, platform::Cancellation());
    QStringList runnable;
    // Four destinations come back but two are runnable: the others stay in the list, so callers
    // have to filter with isRunnable as done here.
    for (const AppDestination &destination : destinations) {
        if (destination.isRunnable()) runnable.push_back(destination.name);
    }
    EXPECT_EQ(runnable, (QStringList{QStringLiteral("My Mac"), QStringLiteral("Test Phone")}));
    EXPECT_EQ(destinations.size(), 4);
}
