// Projects in the application model: the list, selection and inspection, destinations, the run
// registry's reads and project icons, against the stand-in developer tools.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "DevTools.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "Platform/UserError.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include "../OrvaneHarnessCore/Projects/IconFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

namespace orvane {
// Reaches the model's private state for the tests.
struct ProjectsModelProbe {
    // Held by reference, which is why the methods below can be const and still change the model. A
    // probe is made on the spot as `ProjectsModelProbe{*model}` or kept as a local, and must not
    // outlive the model it was given.
    OrvaneAppModel &model;
    const KnownDestinations &knownDestinations() const { return model.m_knownDestinations; }
    void setShared(const QUuid &id, const SharedRunSelection &selection) const { model.m_sharedRunSelections.insert(id, selection); }
    void setIcon(const QUuid &id, const ProjectIconImage &icon) const
    {
        model.m_projectIcons.insert(id, icon);
        Q_EMIT model.projectIconsChanged();
    }
    // A run lives in up to three containers: its status under its id, its id in the running order,
    // and its id under the run key when one is given. Register older runs first, and give each row
    // its own id, since a second call with the same id appends it to the order again. No signal is
    // emitted here, so a test reads the result through the model's getters.
    void registerRun(const AppRunStatus &status, const std::optional<AppRunKey> &key = std::nullopt) const
    {
        model.m_runStatuses.insert(status.id, status);
        model.m_runOrder.push_back(status.id);
        if (key) model.m_runIDsByKey.insert(*key, status.id);
    }
    // Reads the destinations of a selection the user has already left.
    platform::ModelTask<> readForLeftSelection(CatalogEntry entry, AppScheme scheme, QString configuration, QString key) const
    {
        // The revision passed is one less than the gate's present one, so the read carries a
        // number that no longer matches and counts as superseded. The fresh Cancellation is
        // cancelled by nobody here, so the read runs to its end and staleness alone decides what
        // happens to its result.
        return model.readDestinations(std::move(entry), std::move(scheme), std::move(configuration), model.selectionToolchain(),
                                      model.selectionCacheRoot(), std::move(key), model.m_deviceGate.revision - 1, platform::Cancellation());
    }
    bool assignErrorIfChanged(const std::optional<QString> &value) const
    {
        // Takes the same path as the model's own assignments: the field, the new value and the
        // signal to emit. The result tells whether the value differed; an equal value returns
        // false and emits nothing.
        return model.assignIfChanged(model.m_errorMessage, value, &OrvaneAppModel::errorMessageChanged);
    }
};
} // namespace orvane

using namespace orvane;
using namespace std::chrono_literals;
using StandInFolder = testing_support::DeveloperFolder;
using testing_support::FixtureTarget;

namespace {

// An opened model keeps its console refresh loop running as an owned task until it quits.
constexpr std::size_t consoleRefreshLoop = 1;

const QString applicationType = QString::fromLatin1(applicationProductType);

// Every call the stand-in answered whose arguments hold `text`.
std::vector<nlohmann::json> callsWith(const StandInFolder &developer, const std::string &text)
{
    std::vector<nlohmann::json> found;
    for (const auto &call : developer.calls()) {
        // Each record needs an "argv" array of strings. The lookup is on a constant JSON value,
        // where a missing key is not created but is an error, and an argument that is not a string
        // makes get throw.
        for (const auto &argument : call["argv"]) {
            // A substring is enough, so "Alpha.xcodeproj" finds a call that passes the project's
            // full path.
            if (argument.get<std::string>().find(text) != std::string::npos) {
                found.push_back(call);
                // One match settles the call. Without the break, a call that names the text in two
                // arguments would be listed twice.
                break;
            }
        }
    }
    return found;
}

// Builds a destination with a device attached, both under the same id. Tests that need one without
// a device reset the field afterwards.
AppDestination destination(const QString &name, const QString &platform, bool physical, bool available = true, const QString &id = {})
{
    AppDestination d;
    // An empty id is replaced by the name, so destination("Zeta", ...) has the id "Zeta" in the
    // destination, in the device and as the udid.
    d.id = id.isEmpty() ? name : id;
    d.name = name;
    d.platform = platform;
    AppDevice device;
    device.id = d.id;
    device.udid = d.id;
    device.name = name;
    device.platform = platform;
    device.isPhysical = physical;
    d.device = device;
    // Availability has no flag of its own: a destination with a reason is unavailable, and one
    // without is available.
    if (!available) d.unavailableReason = QStringLiteral("Not connected");
    return d;
}

// A project whose application target carries the icon document "AppIcon.icon".
QString iconProject(const QString &folder, const QString &name)
{
    using namespace testing_support;
    QDir().mkpath(folder);
    // The icon document is a folder, not a single file: icon.json describes it and the pictures
    // lie in Assets beneath it.
    writeText(folder + QStringLiteral("/AppIcon.icon/icon.json"), "{}");
    writeText(folder + QStringLiteral("/AppIcon.icon/Assets/front.png"), iconImage(64, 8));
    // The object ids tie the pieces together: target T has the resources phase RES, RES lists DOC,
    // the group MAIN holds DOC, and DOC is the file reference to AppIcon.icon. The names have to
    // agree across the four calls, or the target would no longer lead to the document.
    return writeIconProject(folder, name, appTarget("T", "RES") + resourcesPhase("RES", {"DOC"}) + group("MAIN", "DOC") + fileReference("DOC", "AppIcon.icon"));
}

class ProjectsModelTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to write
    // under an empty base path.
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    // Links in the temporary path are resolved here because tests compare paths as text with ones
    // the model has resolved, such as target ids and the refusal messages. On a system whose
    // temporary folder is itself a link, the unresolved path would not match.
    QString base() const { return QDir(m_temp.path()).canonicalPath(); }
    // The same folder goes to the model in makeModel, so the files written through file() are the
    // ones the model reads. The projects and DerivedData lie beside it, which lets a test delete
    // all kept data and leave the projects on disk.
    QString root() const { return base() + QStringLiteral("/data"); }
    QString file(const char *name) const { return root() + QLatin1Char('/') + QLatin1String(name); }
    QString derivedData() const { return base() + QStringLiteral("/DerivedData"); }

    // Preferences that point at the stand-in's developer folder and a DerivedData folder of the test.
    void writePreferences(const std::optional<QUuid> &selected = std::nullopt) const
    {
        // The whole file is replaced, so call this before a model is opened and not while one is
        // saving its own preferences.
        nlohmann::json j = {{"developerDirectory", m_developer.path().toStdString()}, {"derivedDataLocation", derivedData().toStdString()}};
        // Without an id the key is left out altogether. Tests with a single listed project rely on
        // that project being selected on opening all the same.
        if (selected) j["selectedProjectID"] = catalogIdText(*selected).toStdString();
        testing_support::writeText(file("preferences.json"), QByteArray::fromStdString(j.dump()));
    }

    // Writes through a separate catalog object on the file the model uses, so a project can be
    // listed before the model exists and its id is known to the test. The order of calls is the
    // order of the list, which the tests on neighbours and removal depend on.
    CatalogEntry addToCatalog(const QString &path) const
    {
        ProjectCatalog catalog(fileLocation(file("catalog.json")));
        return catalog.add(fileLocation(path, true));
    }

    QString sampleCopy() const
    {
        const QString folder = base() + QStringLiteral("/Sample");
        // The fixture is copied once per test, and a second call returns the same project without
        // overwriting what the test or the model has changed in it.
        if (!QFileInfo::exists(folder)) {
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and so
            // cannot be used in a function that returns a string.
            EXPECT_TRUE(testing_support::copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), folder));
        }
        return folder + QStringLiteral("/Sample.xcodeproj");
    }

    // One project with one target, T1, named like the project. The target's id is then the project
    // path followed by "#T1". Names must differ within a test, since the projects share the base
    // folder.
    QString project(const QString &name, const QString &type = applicationType) const
    {
        return testing_support::writeProject(base(), name, {{QStringLiteral("T1"), name, type}});
    }

    // The model is not opened yet, which leaves the caller free to pass command line arguments
    // such as --open-project to open().
    std::unique_ptr<OrvaneAppModel> makeModel() const
    {
        return std::make_unique<OrvaneAppModel>(fileLocation(root(), true), QMap<QString, QString>{}, AppServices::live());
    }

    // Waits for open() and no further: the list is there, but the inspection of the selected
    // project may still be running. Tests use this to catch the model while it loads, and the
    // others wait with spinUntil for the state they need.
    std::unique_ptr<OrvaneAppModel> openedModel() const
    {
        auto model = makeModel();
        testing_support::waitFor(model->open({QStringLiteral("orvane")}));
        return model;
    }

    // Waits until the model's owned tasks are finished, among them the console refresh loop, which
    // does not end by itself. Call it before the model is destroyed and before its data folder is
    // deleted or opened by a second model.
    static void quit(OrvaneAppModel &model) { testing_support::waitFor(model.finishOwnedTasks()); }

    QTemporaryDir m_temp;
    StandInFolder m_developer;
};

} // namespace

// End to end on the Sample fixture.

TEST_F(ProjectsModelTest, OpeningInspectsTheSampleAndRemembersItsDestinations)
{
    const QString sample = sampleCopy();
    const CatalogEntry entry = addToCatalog(sample);
    writePreferences();

    auto model = openedModel();
    // Both conditions are needed: the list can be filled before the loading state ends, and the
    // checks below want the finished state. The issues are printed so that a timeout shows what
    // the model reported.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->destinations().size() >= 2 && !model->loadingDevices(); }))
        << model->discoveryIssue().value_or(QString()).toStdString() << model->destinationIssue().value_or(QString()).toStdString();
    // A target's id is the resolved project path, a '#' and the target's object id in the project
    // file.
    const QString targetID = standardizedResolvedPath(sample) + QStringLiteral("#A10000000000000000000030");
    EXPECT_EQ(model->selectedProjectID(), entry.id);
    EXPECT_EQ(model->selectedTargetID(), targetID);
    ASSERT_TRUE(model->selectedScheme());
    EXPECT_EQ(model->selectedScheme()->name, QStringLiteral("Sample"));
    EXPECT_EQ(model->configuration(), QStringLiteral("Debug"));
    EXPECT_EQ(model->destinations().at(0).name, QStringLiteral("My Mac"));
    EXPECT_EQ(model->destinations().at(1).name, QStringLiteral("Test Phone"));
    ASSERT_TRUE(model->selectedDestination());
    EXPECT_EQ(model->selectedDestination()->name, QStringLiteral("My Mac"));
    EXPECT_TRUE(model->canBuildAndRun());
    EXPECT_EQ(model->readinessMessage(), std::nullopt);

    // The selection is kept in the preferences and the catalog, the list under its key.
    const QString deviceID = model->selectedDestination()->device->id;
    CatalogSelection expected;
    expected.targetID = targetID;
    expected.schemeID = model->selectedSchemeID();
    expected.configuration = QStringLiteral("Debug");
    expected.deviceID = deviceID;
    const JSONFileStore<AppPreferences> preferences(file("preferences.json"), AppPreferences());
    // Saving runs behind the selection, so the file is loaded anew on each turn until the expected
    // selection is in it.
    ASSERT_TRUE(testing_support::spinUntil([&] { return testing_support::waitFor(preferences.load()).selectionsByTarget.value(targetID) == expected; }));
    ProjectCatalog catalog(fileLocation(file("catalog.json")));
    // value(0) yields a default entry while the list is empty, so an early turn compares unequal
    // and does not read past the end.
    ASSERT_TRUE(testing_support::spinUntil([&] { return catalog.load().value(0).selection == expected; }));
    // The test computes the key with the model's own function. Entry, scheme, configuration and
    // toolchain all go into the call, so the test must use the same developer folder as the
    // preferences to find the list.
    const QString key = OrvaneAppModel::destinationKey(entry, *model->selectedScheme(), QStringLiteral("Debug"),
                                                       Toolchain(fileLocation(m_developer.path(), true)));
    const JSONFileStore<KnownDestinations, KnownDestinationsCoding> known(file("known-destinations.json"), KnownDestinations());
    ASSERT_TRUE(testing_support::spinUntil([&] { return testing_support::waitFor(known.load()).value(key).size() == model->destinations().size(); }));
    const QList<AppDestination> kept = testing_support::waitFor(known.load()).value(key);
    // Compares content and not order. Together with the equal sizes awaited above, this shows that
    // the list on screen was kept.
    for (const AppDestination &shown : model->destinations()) EXPECT_TRUE(kept.contains(shown)) << shown.name.toStdString();
    // The first model is finished and destroyed before the second opens, so the two do not write
    // the same files at once.
    quit(*model);
    model.reset();

    // A second model shows the remembered list as soon as the target is chosen, while it reads again.
    m_developer.setScenario({{"xcodebuild -showdestinations", {{"sleepMs", 600000}}}});
    // The scenario makes the destination read sleep for 600000 ms, ten minutes, far longer than
    // the test. Whatever list the second model shows must therefore come from the file.
    auto second = openedModel();
    ASSERT_TRUE(testing_support::spinUntil([&] { return second->selectedTargetID() == targetID; }));
    EXPECT_EQ(second->destinations().size(), kept.size());
    // Refreshing and loading are separate states: a list on show that is being read again is
    // refreshing, so loadingDevices() stays false although a read is under way.
    EXPECT_TRUE(second->refreshingDevices());
    EXPECT_FALSE(second->loadingDevices());
    EXPECT_EQ(second->selectedDestination()->name, QStringLiteral("My Mac"));
    quit(*second);
}

// Superseded and failing work.

TEST_F(ProjectsModelTest, SelectingAnotherProjectCancelsAHangingInspection)
{
    // Only Alpha is listed when the model opens. Beta exists on disk but joins the catalog later,
    // so the first inspection can be Alpha's alone.
    const CatalogEntry a = addToCatalog(project(QStringLiteral("Alpha")));
    const QString beta = project(QStringLiteral("Beta"));
    writePreferences(a.id);
    m_developer.setScenario({{"xcodebuild -list", {{"hang", true}}}});
    auto model = openedModel();
    QList<ProjectContainer> inspected;
    QObject::connect(model.get(), &OrvaneAppModel::inspectionChanged, [&] {
        if (model->inspection()) inspected.push_back(model->inspection()->container);
    });
    EXPECT_TRUE(model->loadingProject());
    // Waits until the tool has really been started for Alpha. Selecting Beta earlier might cancel
    // work that had no process yet, and the check on the process below would prove nothing.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !callsWith(m_developer, "Alpha.xcodeproj").empty(); }));
    const auto alphaCalls = callsWith(m_developer, "Alpha.xcodeproj");

    // Beta joins the list and is selected (adding selects), with the scenario cleared.
    m_developer.setScenario(nlohmann::json::object());
    // Beta is listed directly in the file first, which gives the test its id. The addProject call
    // that follows then meets an entry that is already listed and selects it.
    const CatalogEntry b = addToCatalog(beta);
    model->addProject(fileLocation(beta, true));
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->inspection().has_value(); }));
    EXPECT_EQ(model->selectedProjectID(), b.id);
    EXPECT_EQ(model->inspection()->container, b.container);
    EXPECT_FALSE(model->loadingProject());
    for (const auto &call : alphaCalls) {
        const qint32 pid = call["pid"].get<qint32>();
        // A cancelled process takes a moment to go, so its end is awaited and not checked once.
        EXPECT_TRUE(testing_support::spinUntil([&] { return !processIsRunning(pid); })) << "the stand-in of Alpha is still running";
    }
    // Lets events that are already queued be delivered. A late result of Alpha's inspection would
    // surface here, before the recorded list is compared.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(inspected, QList<ProjectContainer>{b.container}) << "Alpha's inspection appeared";
    quit(*model);
}

TEST_F(ProjectsModelTest, AFailingInspectionShowsTheErrorWithoutPrefix)
{
    const QString path = project(QStringLiteral("Broken"));
    const CatalogEntry entry = addToCatalog(path);
    writePreferences();
    m_developer.setScenario({{"xcodebuild -list", {{"exitStatus", 65}, {"stderr", "xcodebuild: error: the project is damaged\n"}}}});
    // The direct run gets a cache of its own, so it leaves nothing behind that the model's
    // inspection could pick up in place of running the tool.
    QTemporaryDir cache;
    const ProjectInspector inspector(Toolchain(fileLocation(m_developer.path(), true)), cache.path());
    // The expected text comes from running the inspector directly against the same failing tool.
    // The test thus does not fix the wording, only that the model shows the message as it is, with
    // nothing put in front.
    const QString expected = testing_support::harnessErrorText([&] { inspector.inspectNow(entry.container, false, platform::Cancellation()); });
    // Makes sure the direct run did fail. Otherwise the placeholder for "no error" would become
    // the expected message.
    ASSERT_NE(expected, QStringLiteral("<no error>"));

    auto model = openedModel();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->loadingProject(); }));
    EXPECT_EQ(model->discoveryIssue(), expected);
    EXPECT_FALSE(model->inspection());
    quit(*model);
}

TEST_F(ProjectsModelTest, AFailingDestinationReadKeepsTheListAndAStaleReadIsOnlyRemembered)
{
    const CatalogEntry app = addToCatalog(project(QStringLiteral("Gamma")));
    const CatalogEntry tool = addToCatalog(project(QStringLiteral("Helper"), QStringLiteral("com.apple.product-type.tool")));
    writePreferences(app.id);
    auto model = openedModel();
    // Waits for a settled list, neither loading nor refreshing, so that the failure provoked below
    // belongs to the refresh and not to the first read.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->destinations().isEmpty() && !model->loadingDevices() && !model->refreshingDevices(); }));
    const QList<AppDestination> shown = model->destinations();

    m_developer.setScenario({{"xcodebuild -showdestinations", {{"exitStatus", 70}, {"stderr", "xcodebuild: error: no devices\n"}}}});
    model->refreshDestinations();
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->destinationIssue().has_value(); }));
    // The runner's sentence for a failed tool: its name, the status and what it last wrote to standard error.
    EXPECT_EQ(model->destinationIssue(), QStringLiteral("Cannot read destinations: xcodebuild exited with status 70: xcodebuild: error: no devices\n"));
    // A failed refresh reports its issue and leaves the earlier list in place, with both progress
    // states ended.
    EXPECT_EQ(model->destinations(), shown);
    EXPECT_FALSE(model->refreshingDevices());
    EXPECT_FALSE(model->loadingDevices());

    // A read for a selection the user has left is remembered, not shown.
    m_developer.setScenario(nlohmann::json::object());
    // Copied before the selection moves to the tool project, because selectedScheme() follows the
    // selection and Gamma's scheme is needed for the late read.
    const AppScheme scheme = *model->selectedScheme();
    model->selectProject(tool.id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->loadingProject(); }));
    const QString releaseKey = OrvaneAppModel::destinationKey(app, scheme, QStringLiteral("Release"), Toolchain(fileLocation(m_developer.path(), true)));
    // Gamma was read under another configuration, so nothing is kept for Release yet. This makes
    // sure that the entry found after the late read was put there by it.
    ASSERT_FALSE(ProjectsModelProbe{*model}.knownDestinations().contains(releaseKey));
    // Set up after the selection of the tool project has settled, so that a signal counted here
    // can come only from the late read.
    QSignalSpy destinations(model.get(), &OrvaneAppModel::destinationsChanged);
    testing_support::waitFor(ProjectsModelProbe{*model}.readForLeftSelection(app, scheme, QStringLiteral("Release"), releaseKey));
    EXPECT_EQ(ProjectsModelProbe{*model}.knownDestinations().value(releaseKey).size(), shown.size());
    EXPECT_EQ(destinations.count(), 0);
    EXPECT_TRUE(model->destinations().isEmpty());
    EXPECT_FALSE(model->destinationIssue());
    quit(*model);
}

// Pure cases.

TEST(SchemeAndConfiguration, Cases)
{
    // The id is derived from the name, so two schemes of the same name share an id. `runnable` and
    // `plain` are both "App" and for that reason do not appear in one list. A scheme counts as not
    // runnable through its unsupported reasons; its runnable target ids are the same in either
    // case.
    auto scheme = [](const QString &name, bool runnable, std::optional<QString> run = std::nullopt) {
        AppScheme s;
        s.id = QStringLiteral("id:") + name;
        s.name = name;
        s.runnableTargetIDs = {QStringLiteral("/p#T")};
        if (!runnable) s.unsupportedReasons = {QStringLiteral("No")};
        s.runConfiguration = std::move(run);
        return s;
    };
    auto saved = [](std::optional<QString> schemeID, std::optional<QString> configuration) {
        CatalogSelection s;
        s.schemeID = std::move(schemeID);
        s.configuration = std::move(configuration);
        return std::optional<CatalogSelection>(s);
    };
    AppTarget app;
    app.name = QStringLiteral("App");
    app.configurations = {QStringLiteral("Debug"), QStringLiteral("Release")};
    AppTarget bare = app;
    bare.configurations = {};
    AppTarget staging = app;
    staging.configurations = {QStringLiteral("Staging"), QStringLiteral("Release")};
    const AppScheme tests = scheme(QStringLiteral("App Tests"), false);
    const AppScheme runnable = scheme(QStringLiteral("App"), true, QStringLiteral("Release"));
    const AppScheme other = scheme(QStringLiteral("Other"), true);
    const AppScheme plain = scheme(QStringLiteral("App"), true);
    // `scheme` holds the expected id, where nullopt means that no scheme is chosen.
    // `configuration` is the expected name, and is empty for a target that has none.
    struct Case {
        const char *name;
        AppTarget target;
        QList<AppScheme> schemes;
        std::optional<CatalogSelection> saved;
        std::optional<QString> scheme;
        QString configuration;
    };
    // The rows fix the precedence. Scheme: the saved one if it still exists, a runnable one named
    // like the target, the first runnable one, the only one, else none. Configuration: the saved
    // one, the scheme's run configuration, then Debug, and if the target lacks the result, its
    // first. For example, the saved "Debug" on a target with Staging and Release gives "Staging".
    const std::vector<Case> cases = {
        {"saved scheme even when not runnable", app, {tests, runnable}, saved(tests.id, QStringLiteral("Release")), tests.id, QStringLiteral("Release")},
        {"runnable scheme named like the target", app, {other, tests, runnable}, std::nullopt, runnable.id, QStringLiteral("Release")},
        {"first runnable scheme otherwise", app, {tests, other}, std::nullopt, other.id, QStringLiteral("Debug")},
        {"no run configuration gives Debug", app, {tests, plain}, std::nullopt, plain.id, QStringLiteral("Debug")},
        {"the only scheme though not runnable", app, {tests}, std::nullopt, tests.id, QStringLiteral("Debug")},
        {"no runnable among several", app, {tests, scheme(QStringLiteral("X"), false)}, std::nullopt, std::nullopt, QStringLiteral("Debug")},
        {"an unknown saved scheme falls back", app, {tests, runnable}, saved(QStringLiteral("gone"), std::nullopt), runnable.id, QStringLiteral("Release")},
        {"a configuration the target lacks becomes its first", staging, {plain}, saved(std::nullopt, QStringLiteral("Debug")), plain.id,
         QStringLiteral("Staging")},
        {"a target without configurations gets none", bare, {runnable}, std::nullopt, runnable.id, QString()},
    };
    for (const Case &c : cases) {
        // All rows run in one test, so the trace adds the row's name to a failure.
        SCOPED_TRACE(c.name);
        const auto choice = OrvaneAppModel::schemeAndConfiguration(c.target, c.schemes, c.saved);
        EXPECT_EQ(choice.scheme ? std::optional<QString>(choice.scheme->id) : std::nullopt, c.scheme);
        EXPECT_EQ(choice.configuration, c.configuration);
    }
}

TEST(DestinationOrder, PreferredFirstThenByPlainNameOrder)
{
    const AppDestination zeta = destination(QStringLiteral("Zeta"), QStringLiteral("iOS"), true);
    const AppDestination alpha = destination(QStringLiteral("alpha"), QStringLiteral("iOS"), true);
    const AppDestination mac = destination(QStringLiteral("My Mac"), QStringLiteral("macOS"), true);
    const AppDestination offline = destination(QStringLiteral("Abe's iPhone"), QStringLiteral("iOS"), true, false);
    const AppDestination simulator = destination(QStringLiteral("iPhone 15"), QStringLiteral("iOS Simulator"), false);
    // Named and placed like an iOS device but without a device behind it, which is enough to put
    // it among the destinations that are not preferred.
    AppDestination generic = destination(QStringLiteral("Any iOS Device"), QStringLiteral("iOS"), true);
    generic.device.reset();
    struct Case {
        AppDestination first, second;
        bool precedes;
    };
    // An available physical device is preferred; an offline one, a simulator and a destination
    // without a device are not. Within each group, names compare by character code: "Zeta" comes
    // before "alpha" because 'Z' is 0x5A and 'a' is 0x61. Among the rest, "Abe's iPhone" and "Any
    // iOS Device" come before "iPhone 15". The last row, a destination against itself, must be
    // false for the order to be strict.
    const std::vector<Case> cases = {
        {zeta, alpha, true},       {alpha, zeta, false},        {mac, zeta, true},          {zeta, offline, true},
        {alpha, offline, true},    {offline, simulator, true},  {offline, alpha, false},    {generic, zeta, false},
        {simulator, generic, false}, {zeta, zeta, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OrvaneAppModel::destinationPrecedes(c.first, c.second), c.precedes)
            << c.first.name.toStdString() << " before " << c.second.name.toStdString();
    }
    QList<AppDestination> list = {offline, simulator, zeta, alpha, mac};
    // std::stable_sort requires a strict weak ordering; a comparison that answered true for equal
    // elements would make its behaviour undefined.
    std::stable_sort(list.begin(), list.end(), OrvaneAppModel::destinationPrecedes);
    QStringList names;
    for (const AppDestination &d : list) names.push_back(d.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("My Mac"), QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Abe's iPhone"),
                                  QStringLiteral("iPhone 15")}));
}

TEST(DestinationOrder, DefaultDestination)
{
    const AppDestination offline = destination(QStringLiteral("Abe's iPhone"), QStringLiteral("iOS"), true, false, QStringLiteral("off"));
    const AppDestination phone = destination(QStringLiteral("Phone"), QStringLiteral("iOS"), true, true, QStringLiteral("phone"));
    const AppDestination simulator = destination(QStringLiteral("iPhone 15"), QStringLiteral("iOS Simulator"), false, true, QStringLiteral("sim"));
    AppDestination deviceless = destination(QStringLiteral("Any"), QStringLiteral("iOS"), true, true, QStringLiteral(""));
    deviceless.device.reset();
    struct Case {
        const char *name;
        QList<AppDestination> list;
        std::optional<QString> remembered;
        std::optional<QString> expected;
    };
    // With nothing remembered, an available physical device is chosen, and a list with simulators
    // alone gives no default. A remembered id still in the list is kept even if the device is
    // offline, so "off" wins over the available "phone". A remembered id that has left the list
    // gives none, and does not switch to another device unasked.
    const std::vector<Case> cases = {
        {"first preferred", {phone, offline, simulator}, std::nullopt, QStringLiteral("phone")},
        {"only simulators", {simulator}, std::nullopt, std::nullopt},
        {"a remembered unavailable device", {phone, offline}, QStringLiteral("off"), QStringLiteral("off")},
        {"a remembered device no longer offered", {phone, simulator}, QStringLiteral("gone"), std::nullopt},
        {"the empty device has no fallback", {deviceless, phone}, QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OrvaneAppModel::defaultDestinationID(c.list, c.remembered), c.expected);
    }
}

TEST_F(ProjectsModelTest, AdjacentProjectsWrapAround)
{
    const CatalogEntry a = addToCatalog(project(QStringLiteral("A")));
    const CatalogEntry b = addToCatalog(project(QStringLiteral("B")));
    const CatalogEntry c = addToCatalog(project(QStringLiteral("C")));
    writePreferences();
    auto model = openedModel();
    ASSERT_EQ(model->projects().size(), 3);
    struct Step {
        std::optional<QUuid> from;
        int offset;
        std::optional<QUuid> to;
    };
    // The list is A, B, C. One step forward from C wraps to A, and one step back from A wraps to
    // C. With nothing selected, a step back gives the last project and a step forward the first.
    // An id that is not in the list counts as nothing selected, so forward gives A.
    const std::vector<Step> steps = {
        {b.id, +1, c.id}, {c.id, +1, a.id}, {a.id, -1, c.id}, {b.id, -1, a.id}, {std::nullopt, -1, c.id}, {std::nullopt, +1, a.id},
        {QUuid::createUuid(), +1, a.id},
    };
    for (const Step &step : steps) {
        // Both calls change the selection before they return, so no waiting is needed between the
        // steps.
        model->selectProject(step.from);
        model->selectAdjacentProject(step.offset);
        EXPECT_EQ(model->selectedProjectID(), step.to);
    }
    quit(*model);

    // With one project both directions leave the selection alone.
    QDir(root()).removeRecursively();
    addToCatalog(project(QStringLiteral("Solo")));
    // Deleting the data folder also removed the preferences, so the developer folder has to be
    // written again before the next model opens.
    writePreferences();
    auto single = openedModel();
    ASSERT_EQ(single->projects().size(), 1);
    QSignalSpy selections(single.get(), &OrvaneAppModel::selectedProjectIDChanged);
    single->selectAdjacentProject(+1);
    single->selectAdjacentProject(-1);
    // Wrapping around in a list of one would land on the same project; neither direction may
    // announce that as a change.
    EXPECT_EQ(selections.count(), 0);
    quit(*single);
}

// The project list.

TEST_F(ProjectsModelTest, AddingAListedProjectSelectsItAndWritesNothing)
{
    const QString second = project(QStringLiteral("Second"));
    addToCatalog(project(QStringLiteral("First")));
    const CatalogEntry listed = addToCatalog(second);
    writePreferences();
    m_developer.setScenario({{"xcodebuild -list", {{"hang", true}}}}); // no selection is saved meanwhile
    auto model = openedModel();
    // Taken after opening, so that anything the model writes at start is already in it. With the
    // inspection hanging, a later difference could come only from adding.
    const QByteArray before = testing_support::readBytes(file("catalog.json"));
    std::optional<CatalogEntry> completed;
    model->addProject(fileLocation(second, true), [&](const CatalogEntry &entry) { completed = entry; });
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->selectedProjectID() == listed.id; }));
    // If the completion had not run by the time the selection changed, value_or would supply a
    // default entry, and the comparison would fail without reading an empty optional.
    EXPECT_EQ(completed.value_or(CatalogEntry()).id, listed.id);
    EXPECT_EQ(testing_support::readBytes(file("catalog.json")), before);

    // Neither path has a project extension. The folder exists and the Swift file does not, yet
    // both get the message about the kind of container, not the one about a missing project.
    for (const QString &path : {base() + QStringLiteral("/Package.swift"), base() + QStringLiteral("/Folder")}) {
        QDir().mkpath(base() + QStringLiteral("/Folder"));
        model->addProject(fileLocation(path), [&](const CatalogEntry &) { FAIL() << "completed"; });
        ASSERT_TRUE(testing_support::spinUntil([&] { return model->errorMessage().has_value(); }));
        EXPECT_EQ(model->errorMessage(), QStringLiteral("Cannot add project: Select an .xcodeproj or .xcworkspace container"));
        EXPECT_EQ(model->projects().size(), 2);
        EXPECT_EQ(model->selectedProjectID(), listed.id);
        // Clears the message so that the next round waits for a new one; otherwise its spinUntil
        // would succeed at once on the old text.
        model->dismissRunError();
    }
    quit(*model);
}

// A path where nothing is, named on the command line or handed over by a later copy, is refused with a
// message that names it; nothing is kept, so it does not come back at the next launch.
TEST_F(ProjectsModelTest, APathWhereNoProjectIsAddsNothing)
{
    const CatalogEntry listed = addToCatalog(project(QStringLiteral("First")));
    writePreferences(listed.id);
    const QByteArray before = testing_support::readBytes(file("catalog.json"));
    // Even the parent folder is absent, so the path has the right extension and nothing else.
    const QString nowhere = base() + QStringLiteral("/no-such-dir/Nope.xcodeproj");
    const QString refused = QStringLiteral("Cannot add project: There is no project at ") + nowhere + QLatin1Char('.');

    auto model = makeModel();
    // The path arrives as a command line argument here; further down the same path goes through
    // addProject. Both ways must end in the same message and leave the catalog as it was.
    testing_support::waitFor(model->open({QStringLiteral("orvane"), QStringLiteral("--open-project"), nowhere}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorMessage(), refused);
    EXPECT_EQ(model->projects().size(), 1);
    EXPECT_EQ(model->selectedProjectID(), listed.id);
    EXPECT_EQ(testing_support::readBytes(file("catalog.json")), before);

    // The same path again, as a running copy is handed it; and a listed project that has gone is not
    // added again either.
    model->dismissRunError();
    model->addProject(fileLocation(nowhere), [](const CatalogEntry &) { FAIL() << "completed"; });
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorMessage(), refused);
    EXPECT_EQ(testing_support::readBytes(file("catalog.json")), before);
    quit(*model);

    // A new model on the same data folder stands for the next launch. The refused path must be
    // neither listed nor marked missing.
    auto again = openedModel();
    ASSERT_EQ(again->projects().size(), 1);
    EXPECT_EQ(again->projects().first().id, listed.id);
    EXPECT_TRUE(again->missingProjects().isEmpty());
    quit(*again);
}

// An empty project folder, or a plain file named like a project, is refused as a path where nothing is:
// from the command line and from a running copy alike, and it is not there at the next launch.
TEST_F(ProjectsModelTest, AContainerWithNoProjectInItAddsNothing)
{
    const CatalogEntry listed = addToCatalog(project(QStringLiteral("First")));
    writePreferences(listed.id);
    const QByteArray before = testing_support::readBytes(file("catalog.json"));
    const QString empty = base() + QStringLiteral("/X/E.xcodeproj");
    // This folder does exist, with the right extension. What it lacks is the content of a project,
    // so a check for mere existence would accept it.
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString plain = base() + QStringLiteral("/X/F.xcodeproj");
    QFile made(plain);
    // Opening for writing creates the file, and closing it at once leaves it empty.
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    const auto refused = [](const QString &path) { return QStringLiteral("Cannot add project: There is no project at ") + path + QLatin1Char('.'); };

    auto model = makeModel();
    testing_support::waitFor(model->open({QStringLiteral("orvane"), QStringLiteral("--open-project"), empty}));
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorMessage(), refused(empty));
    EXPECT_EQ(model->projects().size(), 1);
    EXPECT_EQ(testing_support::readBytes(file("catalog.json")), before);

    model->dismissRunError();
    model->addProject(fileLocation(plain), [](const CatalogEntry &) { FAIL() << "completed"; });
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorMessage(), refused(plain));
    EXPECT_EQ(testing_support::readBytes(file("catalog.json")), before);
    quit(*model);

    auto again = openedModel();
    ASSERT_EQ(again->projects().size(), 1);
    EXPECT_EQ(again->projects().first().id, listed.id);
    quit(*again);
}

// A listed project whose folder goes away stays listed, marked missing, and says so when it is
// inspected; it is missing no more once the folder is back, and removing it works as for any project.
TEST_F(ProjectsModelTest, AProjectThatGoesMissingStaysListedAndSaysSo)
{
    const QString firstPath = project(QStringLiteral("First"));
    const CatalogEntry first = addToCatalog(firstPath);
    const CatalogEntry second = addToCatalog(project(QStringLiteral("Second")));
    writePreferences(first.id);
    // The folder is renamed within the base folder and not deleted, so the same project can be put
    // back later.
    const QString kept = base() + QStringLiteral("/kept.xcodeproj");
    ASSERT_TRUE(QDir().rename(firstPath, kept));

    auto model = openedModel();
    // Checked without waiting: missing projects must be known as soon as open() has finished,
    // before the inspection reports anything.
    EXPECT_EQ(model->missingProjects(), QSet<QUuid>{first.id}) << "read with the list";
    EXPECT_EQ(model->projects().size(), 2);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->loadingProject(); }));
    EXPECT_EQ(model->discoveryIssue(), OrvaneAppModel::missingProjectText(first));
    // The text is compared with the helper's result above and in full here, so a change of wording
    // in the helper does not go unnoticed.
    EXPECT_EQ(model->discoveryIssue(), QStringLiteral("The folder of First is missing: ") + first.container.id() +
                                           QStringLiteral(". Put it back and refresh the project, or remove the project from the list."));

    // Back in its place, a refresh finds it.
    ASSERT_TRUE(QDir().rename(kept, firstPath));
    // Set up after opening, so the count covers the refreshes alone: 1 when the folder is back, 2
    // when it is gone again.
    QSignalSpy missing(model.get(), &OrvaneAppModel::missingProjectsChanged);
    model->refreshProject();
    ASSERT_TRUE(testing_support::spinUntil([&] { return missing.count() == 1; }));
    EXPECT_TRUE(model->missingProjects().isEmpty());
    EXPECT_NE(model->discoveryIssue(), OrvaneAppModel::missingProjectText(first));

    // Gone while selected: the refresh says so.
    ASSERT_TRUE(QDir(firstPath).removeRecursively());
    model->refreshProject();
    ASSERT_TRUE(testing_support::spinUntil([&] { return missing.count() == 2; }));
    EXPECT_EQ(model->missingProjects(), QSet<QUuid>{first.id});
    // The missing mark and the issue text need not change in the same turn, so the text is awaited
    // on its own.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->discoveryIssue() == OrvaneAppModel::missingProjectText(first); }));
    EXPECT_EQ(model->projects().size(), 2);

    model->removeProject(first.id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->projects().size() == 1; }));
    EXPECT_EQ(model->projects().first().id, second.id);
    // Removal must also clear the project's missing mark, or the set would hold an id that is no
    // longer listed.
    EXPECT_TRUE(model->missingProjects().isEmpty());
    quit(*model);
}

TEST_F(ProjectsModelTest, RemovingTheSelectedProjectSelectsTheFirstAndAnotherKeepsTheSelection)
{
    // A and C carry icons and B has none, so two icons in total mean that icon loading is
    // complete.
    const CatalogEntry a = addToCatalog(iconProject(base() + QStringLiteral("/FolderA"), QStringLiteral("A")));
    const CatalogEntry b = addToCatalog(project(QStringLiteral("B")));
    const CatalogEntry c = addToCatalog(iconProject(base() + QStringLiteral("/FolderC"), QStringLiteral("C")));
    writePreferences(b.id);
    auto model = openedModel();
    ASSERT_EQ(model->selectedProjectID(), b.id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->projectIcons().size() == 2; }));

    model->removeSelectedProject();
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->projects().size() == 2; }));
    // The selection goes to the first project of the list, A, and not to C, which followed the
    // removed one.
    EXPECT_EQ(model->selectedProjectID(), a.id);

    QSignalSpy selections(model.get(), &OrvaneAppModel::selectedProjectIDChanged);
    model->removeProject(c.id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->projects().size() == 1; }));
    EXPECT_EQ(model->selectedProjectID(), a.id);
    EXPECT_EQ(selections.count(), 0);
    // C's icon was loaded before the removal, so this shows that removing a project drops its icon
    // as well.
    EXPECT_EQ(model->projectIcons().keys(), QList<QUuid>{a.id});
    EXPECT_EQ(ProjectCatalog(fileLocation(file("catalog.json"))).load().size(), 1);
    quit(*model);
}

// A read of this computer's project that ends after the window began controlling another picks its
// target here: nothing of this computer's own reading goes to the host.
TEST_F(ProjectsModelTest, AReadThatEndsWhileTheWindowControlsAnotherPicksItsTargetHere)
{
    const CatalogEntry a = addToCatalog(project(QStringLiteral("A")));
    writePreferences(a.id);
    auto model = openedModel();
    // The test rests on this: if the read had already finished, the target would have been picked
    // before the window took control, and nothing would be tested.
    ASSERT_TRUE(model->loadingProject()) << "the read is still under way";
    auto link = std::make_shared<RemoteWorkspaceLink>();
    // The link is already controlling when the model receives it, so the model sees no moment of a
    // link that is attached but idle.
    link->beginControlling(a.id);
    model->setRemoteLink(link);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model->loadingProject(); }));
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->selectedTargetID().has_value(); }, 5000));
    // Picking a target while controlling would normally be staged as an action for the host. An
    // empty list shows that the pick made after a local read is kept apart from one made by the
    // user.
    EXPECT_TRUE(link->actions.empty()) << link->actions.size() << " actions went to the host";
    EXPECT_TRUE(link->controlling);
    link->endControlling();
    quit(*model);
}

TEST_F(ProjectsModelTest, AMirroringWindowStagesEveryListAndSelectionOperation)
{
    const CatalogEntry a = addToCatalog(project(QStringLiteral("A")));
    const CatalogEntry b = addToCatalog(project(QStringLiteral("B")));
    writePreferences(a.id);
    auto model = openedModel();
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->selectedSchemeID().has_value() && !model->loadingDevices() && !model->destinations().isEmpty(); }));
    // Waits until the console refresh loop is the one task left. The loop below compares against
    // this count, so any task an operation started here would show.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->ownedTasks().count() == consoleRefreshLoop; }));
    auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    model->setRemoteLink(link);
    // State and file contents are recorded before the first operation, so the end of the test can
    // show that none of the staged operations changed anything on this machine.
    const QByteArray catalogBefore = testing_support::readBytes(file("catalog.json"));
    const QByteArray preferencesBefore = testing_support::readBytes(file("preferences.json"));
    const auto projectsBefore = model->projects();
    const auto targetBefore = model->selectedTargetID();
    const auto schemeBefore = model->selectedSchemeID();
    const auto configurationBefore = model->configuration();
    const auto destinationBefore = model->selectedDestinationID();

    // Not created on disk. The path belongs to the host, so adding it must not be refused for
    // being absent here.
    const QString path = QStringLiteral("/Users/a/App.xcodeproj");
    struct Case {
        const char *name;
        std::function<void()> operation;
        RemoteWorkspaceAction action;
    };
    // Each row pairs an operation with the one action it must stage. Relative operations are
    // resolved before they are sent: with A selected, "adjacent" by 1 becomes selectProject with
    // B's id, and "remove selected" becomes removeProject with A's id.
    const std::vector<Case> cases = {
        {"add", [&] { model->addProject(fileLocation(path), [](const CatalogEntry &) { FAIL() << "completed"; }); },
         RemoteWorkspaceAction::addProject(path)},
        {"remove", [&] { model->removeProject(b.id); }, RemoteWorkspaceAction::removeProject(b.id)},
        {"remove selected", [&] { model->removeSelectedProject(); }, RemoteWorkspaceAction::removeProject(a.id)},
        {"select project", [&] { model->selectProject(b.id); }, RemoteWorkspaceAction::selectProject(b.id)},
        {"adjacent", [&] { model->selectAdjacentProject(1); }, RemoteWorkspaceAction::selectProject(b.id)},
        {"refresh", [&] { model->refreshProject(); }, RemoteWorkspaceAction::refreshProject()},
        {"target", [&] { model->selectTarget(QStringLiteral("/x#T9")); }, RemoteWorkspaceAction::selectTarget(QStringLiteral("/x#T9"))},
        {"scheme", [&] { model->selectScheme(QStringLiteral("s")); }, RemoteWorkspaceAction::selectScheme(QStringLiteral("s"))},
        {"configuration", [&] { model->selectConfiguration(QStringLiteral("Release")); },
         RemoteWorkspaceAction::selectConfiguration(QStringLiteral("Release"))},
        {"destination", [&] { model->selectDestination(std::nullopt); }, RemoteWorkspaceAction::selectDestination(std::nullopt)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        link->actions.clear();
        c.operation();
        // Gives work started by mistake a chance to run before the actions and tasks are counted.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        // Fatal on purpose: front() on an empty list in the next line would be undefined.
        ASSERT_EQ(link->actions.size(), 1u);
        EXPECT_EQ(link->actions.front(), c.action);
        EXPECT_EQ(model->ownedTasks().count(), consoleRefreshLoop);
    }
    link->actions.clear();
    model->selectTarget(targetBefore);
    EXPECT_TRUE(link->actions.empty()) << "the current target is no change";
    EXPECT_EQ(model->projects(), projectsBefore);
    EXPECT_EQ(model->selectedProjectID(), a.id);
    EXPECT_EQ(model->selectedTargetID(), targetBefore);
    EXPECT_EQ(model->selectedSchemeID(), schemeBefore);
    EXPECT_EQ(model->configuration(), configurationBefore);
    EXPECT_EQ(model->selectedDestinationID(), destinationBefore);
    EXPECT_EQ(testing_support::readBytes(file("catalog.json")), catalogBefore);
    EXPECT_EQ(testing_support::readBytes(file("preferences.json")), preferencesBefore);

    // In a controlling window the projects are on the host, so choosing one opens the prompt for a
    // remote directory. Nothing is staged until a path has been chosen.
    model->chooseProjects();
    EXPECT_EQ(model->remoteDirectoryPrompt(), RemoteDirectoryPurpose::addProject);
    EXPECT_TRUE(link->actions.empty());

    // Performed for this machine's own controller, the same operations run here, the removal's
    // later steps included.
    link->performingHostAction([&] {
        model->selectProject(b.id);
        EXPECT_EQ(model->selectedProjectID(), b.id);
        model->removeProject(a.id);
        // Waits inside the closure, because the removal goes on after removeProject returns and
        // its later steps must also count as performed for the controller. The empty action list
        // below covers them too.
        ASSERT_TRUE(testing_support::spinUntil([&] { return model->projects().size() == 1; }));
    });
    EXPECT_TRUE(link->actions.empty());
    quit(*model);
}

// Registry reads.

TEST_F(ProjectsModelTest, RunKeysFollowTheResolvedProjectAndOneMacIdentity)
{
    const QString real = project(QStringLiteral("Linked"));
    const QString alias = base() + QStringLiteral("/Alias.xcodeproj");
    ASSERT_TRUE(QFile::link(real, alias));
    AppTarget viaLink(QStringLiteral("T1"), fileLocation(alias, true), QStringLiteral("Linked"), applicationType, {});
    // Set again after construction, so that the key is made from the link's path whatever the
    // constructor did with it.
    viaLink.projectURL = fileLocation(alias, true); // as a caller may hold it, unresolved
    const AppTarget direct(QStringLiteral("T1"), fileLocation(real, true), QStringLiteral("Linked"), applicationType, {});
    AppDevice mac;
    mac.platform = QStringLiteral("macOS");
    mac.udid = QStringLiteral("MAC-1");
    AppDevice otherMac = mac;
    otherMac.udid = QStringLiteral("MAC-2");
    otherMac.id = QStringLiteral("other");
    EXPECT_EQ(AppRunKey::make(viaLink, mac), AppRunKey::make(direct, mac));
    EXPECT_EQ(AppRunKey::make(direct, mac).targetID, real + QStringLiteral("#T1"));
    // Two Macs with different ids and udids give the same key, because for the platform "macOS"
    // the key's device id is the word "macOS" and not the udid. Other devices are told apart by
    // udid.
    EXPECT_EQ(AppRunKey::make(direct, mac), AppRunKey::make(direct, otherMac));
    EXPECT_EQ(AppRunKey::make(direct, mac).deviceID, QStringLiteral("macOS"));
    AppDevice phone;
    phone.platform = QStringLiteral("iOS");
    phone.udid = QStringLiteral("00008101");
    EXPECT_EQ(AppRunKey::make(direct, phone).deviceID, QStringLiteral("00008101"));
    AppDevice lowerMac = mac;
    lowerMac.platform = QStringLiteral("macos");
    // The platform is compared with regard to case: "macos" does not count as the Mac, so the key
    // falls back to the udid "MAC-1".
    EXPECT_EQ(AppRunKey::make(direct, lowerMac).deviceID, QStringLiteral("MAC-1"));
    // Equal keys must have equal hashes, or a hash lookup with a key made through the link would
    // miss the run stored under the resolved path.
    EXPECT_EQ(qHash(AppRunKey::make(viaLink, mac)), qHash(AppRunKey::make(direct, otherMac)));
}

TEST_F(ProjectsModelTest, TheActiveRunFollowsTheProjectAndErrorsStayWithTheirProject)
{
    const CatalogEntry a = addToCatalog(project(QStringLiteral("A")));
    const CatalogEntry b = addToCatalog(project(QStringLiteral("B")));
    writePreferences(a.id);
    auto model = openedModel();
    const ProjectsModelProbe probe{*model};

    model->activateRunForProject();
    EXPECT_EQ(model->activeLabel(), QStringLiteral("No active run"));
    EXPECT_EQ(model->activeState(), AppRunState::idle);
    EXPECT_FALSE(model->activeSessionID());

    const QString pathA = filePath(a.container.url);
    const QString pathB = filePath(b.container.url);
    // A is selected, so an error of B must not appear in the window. The same call with A's path
    // does set the message.
    model->recordRunError(QStringLiteral("B failed"), pathB);
    EXPECT_FALSE(model->errorMessage());
    model->recordRunError(QStringLiteral("A failed"), pathA);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("A failed"));

    // Rows: an older finished run of A, a newer running one, a run of B.
    probe.registerRun({QStringLiteral("r1"), pathA, QStringLiteral("A"), QStringLiteral("A • Mac"), AppRunState::exited, {}, {}});
    probe.registerRun({QStringLiteral("r2"), pathA, QStringLiteral("A"), QStringLiteral("A • Phone"), AppRunState::running, {}, QStringLiteral("up")});
    probe.registerRun({QStringLiteral("r3"), pathB, QStringLiteral("B"), QStringLiteral("B • Mac"), AppRunState::idle, {}, {}});
    // r2 is running and r3 idle, and both count as live; r1 has exited and does not. Of the live
    // ones only r2 belongs to A, hence the 1 in the next line.
    EXPECT_EQ(model->liveRunStatuses().size(), 2);
    EXPECT_EQ(model->selectedProjectLiveRuns().size(), 1);
    // A has two runs, r1 and r2. The one that answers for the project is r2, which is newer and
    // still running.
    EXPECT_EQ(model->runStatus(pathA).value_or(AppRunStatus()).id, QStringLiteral("r2"));
    EXPECT_TRUE(model->isRunLive(QStringLiteral("r3")));
    EXPECT_FALSE(model->isRunLive(QStringLiteral("r1")));
    EXPECT_FALSE(model->isRunLive(QStringLiteral("none")));

    model->activateRunForProject();
    EXPECT_EQ(model->activeSessionID(), QStringLiteral("r2"));
    EXPECT_EQ(model->activeLabel(), QStringLiteral("A • Phone"));
    EXPECT_EQ(model->runMessage(), QStringLiteral("up"));
    model->activateRun(QStringLiteral("r3"));
    EXPECT_EQ(model->activeSessionID(), QStringLiteral("r2")) << "a run of another project never becomes active";

    QSignalSpy errors(model.get(), &OrvaneAppModel::errorMessageChanged);
    // The message is still "A failed" from above, so assigning it again is no change. Clearing it
    // is one and emits once.
    EXPECT_FALSE(probe.assignErrorIfChanged(QStringLiteral("A failed")));
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(probe.assignErrorIfChanged(std::nullopt));
    EXPECT_EQ(errors.count(), 1);
    quit(*model);
}

// Icons through the stand-in's actool.

TEST_F(ProjectsModelTest, IconsAreDecodedOnlyWhenTheirFileChanges)
{
    const CatalogEntry entry = addToCatalog(iconProject(base() + QStringLiteral("/Icons"), QStringLiteral("Icons")));
    writePreferences();
    m_developer.setScenario({{"xcodebuild", {{"hang", true}}}}); // keeps inspection and destinations out of the way
    auto model = openedModel();
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->projectIcons().contains(entry.id); }));
    const ProjectIconImage first = model->projectIcons().value(entry.id);
    EXPECT_FALSE(first.image.isNull());
    ASSERT_TRUE(first.modified);
    const std::size_t running = 1 + consoleRefreshLoop; // the hanging inspection
    // Two tasks should remain, the hanging inspection and the console refresh loop. Reaching that
    // number means that the first icon load has finished, and load() uses the same number to tell
    // when a reload is done.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->ownedTasks().count() == running; }));
    auto load = [&] {
        model->loadProjectIcons(model->projects());
        EXPECT_TRUE(testing_support::spinUntil([&] { return model->ownedTasks().count() == running; }));
    };

    QSignalSpy icons(model.get(), &OrvaneAppModel::projectIconsChanged);
    load();
    EXPECT_EQ(icons.count(), 0) << "an unchanged icon is decoded again";

    // A new modification time, a nanosecond apart, decodes again.
    const QByteArray path = QFile::encodeName(filePath(first.icon.url));
    struct stat status {};
    ASSERT_EQ(::stat(path.constData(), &status), 0);
    // The first element is the access time, passed on as it was; the second is the modification
    // time, the one to change.
    timespec times[2] = {status.st_atim, status.st_mtim};
    // The remainder keeps the value within the 0 to 999,999,999 that utimensat accepts:
    // 999,999,999 becomes 0 with the seconds unchanged, which is still a different time.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    load();
    EXPECT_EQ(icons.count(), 1);
    // Holds only if the model keeps the time to the nanosecond; rounded to milliseconds, the two
    // would usually be equal and the icon would not be decoded again.
    EXPECT_NE(model->projectIcons().value(entry.id).modified, first.modified);

    // A project answering no icon loses its entry.
    testing_support::writeIconProject(base() + QStringLiteral("/Icons"), QStringLiteral("Icons"),
                                      testing_support::appTarget("T", "") + testing_support::group("MAIN", ""));
    load();
    EXPECT_FALSE(model->projectIcons().contains(entry.id));
    // One signal for the new decoding and one for the loss of the entry.
    EXPECT_EQ(icons.count(), 2);
    quit(*model);
}

TEST_F(ProjectsModelTest, AProjectRemovedWhileItsIconCompilesGetsNone)
{
    // Kept selected throughout, so removing the other project does not also change the selection
    // and start an inspection.
    const CatalogEntry keep = addToCatalog(project(QStringLiteral("Keep")));
    const CatalogEntry entry = addToCatalog(iconProject(base() + QStringLiteral("/Icons"), QStringLiteral("Icons")));
    writePreferences(keep.id);
    // Three seconds leave time to remove the project while the compiler runs, and still let the
    // compiler end within the test.
    m_developer.setScenario({{"actool", {{"sleepMs", 3000}}}});
    auto model = openedModel();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !callsWith(m_developer, "actool").empty(); }));
    const qint32 compiler = callsWith(m_developer, "actool").front()["pid"].get<qint32>();
    model->removeProject(entry.id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->projects().size() == 1; }));
    // Confirms the order the test is about: the project has left the list while its icon is still
    // being compiled.
    EXPECT_TRUE(processIsRunning(compiler)) << "the icon was compiled before the project was removed";
    ASSERT_TRUE(testing_support::spinUntil([&] { return !processIsRunning(compiler); }));
    // The end of the process is not enough, since the task that would store the icon may still be
    // running. Once only the refresh loop is left, a late icon would already be in the map.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model->ownedTasks().count() == consoleRefreshLoop; }));
    EXPECT_FALSE(model->projectIcons().contains(entry.id));
    quit(*model);
}
