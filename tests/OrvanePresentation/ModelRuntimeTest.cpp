// The application model's runtime: opening, preferences and their store, owned tasks, notices, quitting
// and the two sets of services.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "DevTools.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/Remote/RemoteActionError.h"
#include "Platform/FileOperations.h"
#include "Platform/Sleep.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include "../OrvaneHarnessCore/Projects/ProjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace orvane {
// Reads the model's private state for the tests.
struct OrvaneAppModelProbe {
    const OrvaneAppModel &model;
    // The order is project, device, console, debugger, history. The quitting test relies on it:
    // index 4 is the history gate, which it expects to rise by two instead of one.
    std::array<std::int64_t, 5> quitGates() const
    {
        return {model.m_projectGate.revision, model.m_deviceGate.revision, model.m_consoleGate.revision, model.m_debuggerGate.revision,
                model.m_historyGate.revision};
    }
    bool openedFromArguments() const { return model.m_openedFromArguments; }
    bool indexOpen() const { return model.m_index != nullptr; }
    // The cast drops a const that only the probe's reference adds. Writing is defined as long as
    // the probed model itself was not created const, as with the models makeModel returns.
    void setConsoleTask(std::optional<platform::OwnedTasks::Handle> task) const
    {
        const_cast<OrvaneAppModel &>(model).m_consoleTask = std::move(task);
    }
    // Sets the flag directly and emits nothing, so a loadingConsoleChanged counted afterwards
    // comes from the model's own code.
    void setLoadingConsole() const { const_cast<OrvaneAppModel &>(model).m_loadingConsole = true; }
};
} // namespace orvane

using namespace orvane;
using namespace std::chrono_literals;
using platform::Cancellation;

namespace {

// Creates missing parent folders and replaces earlier contents. A failed ASSERT_TRUE returns from
// this helper alone, so the test is marked as failed but its caller carries on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class ModelRuntimeTest : public ::testing::Test {
protected:
    // A folder below the temporary one that the fixture does not create. Tests can therefore tell
    // whether the model made it, and can remove it between cases without losing the temporary
    // folder.
    QString root() const { return m_temp.path() + QStringLiteral("/data"); }
    QString file(const char *name) const { return root() + QLatin1Char('/') + QLatin1String(name); }

    std::unique_ptr<OrvaneAppModel> makeModel(AppServices services = AppServices::live(BringForwardTiming{5, 1ms}))
    {
        OrvaneAppModel::Timing timing;
        // The default is one minute, as AppModelTiming checks below. Two seconds keeps a test that
        // quits from being held up that long.
        timing.quitRunDeadline = 2s;
        return std::make_unique<OrvaneAppModel>(fileLocation(root(), true), QMap<QString, QString>{}, std::move(services), timing);
    }

    // Returns after open has completed, so callers can check the result at once. The default
    // arguments hold just the program name and therefore name no project.
    std::unique_ptr<OrvaneAppModel> openedModel(QStringList arguments = {QStringLiteral("orvane")})
    {
        auto model = makeModel();
        testing_support::waitFor(model->open(arguments));
        return model;
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's files. Models are
    // locals of the test bodies and are gone before this folder is removed.
    QTemporaryDir m_temp;
};

} // namespace

TEST_F(ModelRuntimeTest, OpeningAMissingDataRootCreatesOnlyTheIndex)
{
    auto model = makeModel();
    EXPECT_EQ(model->readinessMessage(), QStringLiteral("Opening Orvane data…"));
    EXPECT_FALSE(QFileInfo::exists(root())) << "construction touches nothing on disk";
    testing_support::waitFor(model->open({QStringLiteral("orvane")}));
    EXPECT_TRUE(model->ready());
    EXPECT_FALSE(model->dataUnavailable());
    EXPECT_EQ(model->readinessMessage(), QStringLiteral("Add or select a project to begin."));
    EXPECT_TRUE(QFileInfo::exists(file("console-index.sqlite")));
    // Opening reads defaults for what is missing and must not write them back; these files appear
    // only once something is saved.
    for (const char *name : {"preferences.json", "known-destinations.json", "catalog.json"}) EXPECT_FALSE(QFileInfo::exists(file(name))) << name;
    EXPECT_FALSE(model->canBuildAndRun());
}

TEST_F(ModelRuntimeTest, OpeningFailuresAreShownAndStopWhereTheyHappen)
{
    struct Case {
        const char *name;
        std::function<void(const QString &)> prepare;
        // Also decides the other expectations: when false, the data counts as unavailable, an
        // error is shown and the readiness message asks for a reopen.
        bool ready;
        bool indexCreated;
    };
    // The two flags together show how far opening got. Damaged preferences stop it before the
    // index exists (false, false), while a damaged catalog stops it after the index was created
    // (false, true). Damaged destinations or a damaged index do not stop it.
    const std::vector<Case> cases = {
        {"preferences not JSON", [](const QString &r) { writeBytes(r + "/preferences.json", "not json"); }, false, false},
        {"destinations not JSON", [](const QString &r) { writeBytes(r + "/known-destinations.json", "not json"); }, true, true},
        // Derived data: moved aside and made again (RunHistoryTest shows the rebuilt history).
        {"index is no database", [](const QString &r) { writeBytes(r + "/console-index.sqlite", QByteArray(4096, 'x')); }, true, true},
        {"catalog truncated", [](const QString &r) { writeBytes(r + "/catalog.json", "{"); }, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a damaged file from an earlier case would still be there; the bad
        // preferences of the first case would make all the later ones fail.
        QDir(root()).removeRecursively();
        c.prepare(root());
        auto model = makeModel();
        testing_support::waitFor(model->open({}));
        EXPECT_EQ(model->ready(), c.ready);
        EXPECT_EQ(model->dataUnavailable(), !c.ready);
        EXPECT_EQ(QFileInfo::exists(file("console-index.sqlite")), c.indexCreated);
        if (c.ready) {
            // A damaged destinations file or index is passed over without a message to the user,
            // although the file could not be used.
            EXPECT_FALSE(model->errorMessage());
        } else {
            ASSERT_TRUE(model->errorMessage());
            EXPECT_TRUE(model->errorMessage()->startsWith(QStringLiteral("Cannot open Orvane data: "))) << model->errorMessage()->toStdString();
            EXPECT_EQ(model->readinessMessage(), QStringLiteral("Cannot open Orvane data. Quit and reopen Orvane to try again."));
        }
    }
}

TEST_F(ModelRuntimeTest, ADamagedCatalogIsNamedWithWhatToDo)
{
    // Three kinds of damage must give the same text: JSON that is cut off, valid JSON of the wrong
    // type, and an object without the contents a catalog needs.
    for (const QByteArray &bytes : {QByteArray("{"), QByteArray("[1]"), QByteArray("{}")}) {
        SCOPED_TRACE(bytes.toStdString());
        QDir(root()).removeRecursively();
        writeBytes(root() + "/catalog.json", bytes);
        auto model = makeModel();
        testing_support::waitFor(model->open({}));
        ASSERT_TRUE(model->errorMessage());
        EXPECT_EQ(*model->errorMessage(), QStringLiteral("Cannot open Orvane data: The project list “") + file("catalog.json") +
                                               QStringLiteral("” is damaged and cannot be read. Move that file out of the folder (or rename "
                                                              "it) and open Orvane again: it starts with an empty project list that you "
                                                              "can add your projects to, and your saved runs are kept."));
        EXPECT_FALSE(model->errorMessage()->contains(QStringLiteral("exception"))) << "no parser's text";
    }
}

TEST_F(ModelRuntimeTest, StoredFontSizesAreShownClampedWhileTheFileKeepsThem)
{
    // The shown size is held between 9 and 24, so 40 becomes 24 and 6 becomes 9. The preferences
    // keep the stored number, so the two values differ on purpose here.
    for (const auto &[stored, shown] : std::vector<std::pair<int, double>>{{40, 24.0}, {6, 9.0}}) {
        QDir(root()).removeRecursively();
        const QByteArray text = "{\"fontSize\":" + QByteArray::number(stored) + "}";
        writeBytes(file("preferences.json"), text);
        auto model = openedModel();
        EXPECT_EQ(model->fontSize(), shown);
        EXPECT_EQ(model->preferences().fontSize, stored);
        // Comparing the raw bytes proves that opening did not save the clamped size, nor rewrite
        // the file with the fields it lacks.
        EXPECT_EQ(testing_support::readBytes(file("preferences.json")), text);
    }
}

TEST_F(ModelRuntimeTest, OnlyAPathAfterTheFirstOpenProjectCounts)
{
    // The flag is the last argument, so there is no path after it. Opening must still succeed,
    // just without counting as opened from arguments.
    auto model = openedModel({QStringLiteral("orvane"), QStringLiteral("--open-project")});
    EXPECT_TRUE(model->ready());
    EXPECT_FALSE(OrvaneAppModelProbe{*model}.openedFromArguments());
    auto second = makeModel();
    testing_support::waitFor(second->open({QStringLiteral("orvane"), QStringLiteral("--open-project"), QStringLiteral("/tmp/App.xcodeproj")}));
    EXPECT_TRUE(OrvaneAppModelProbe{*second}.openedFromArguments());
}

// The store.

TEST_F(ModelRuntimeTest, TheDefaultPreferencesAreWrittenCompactlyInFieldOrder)
{
    const JSONFileStore<AppPreferences> store(file("preferences.json"), AppPreferences());
    testing_support::waitFor(store.save(AppPreferences(), 0));
    QString folder = AppPreferences().developerDirectory;
    // The expected file escapes each slash, so a folder such as /a/b appears as \\/a\\/b in the
    // source text of a C++ literal and as \/a\/b on disk. The folder depends on the defaults, so
    // it is put into the expected text at run time.
    folder.replace(QLatin1String("/"), QLatin1String("\\/"));
    EXPECT_EQ(QString::fromUtf8(testing_support::readBytes(file("preferences.json"))),
              QStringLiteral("{\"developerDirectory\":\"%1\",\"allowProvisioningUpdates\":false,\"fontSize\":12,\"wrapConsole\":false,"
                             "\"selectionsByTarget\":{}}")
                  .arg(folder));
}

TEST_F(ModelRuntimeTest, PreferencesFilesThatLoadAndThoseThatFail)
{
    const JSONFileStore<AppPreferences> store(file("preferences.json"), AppPreferences());
    EXPECT_EQ(testing_support::waitFor(store.load()), AppPreferences()) << "a missing file";
    EXPECT_FALSE(QFileInfo::exists(file("preferences.json")));
    // An empty object is valid: each absent field takes its default, so the result equals the
    // defaults just as for a missing file.
    writeBytes(file("preferences.json"), "{}");
    EXPECT_EQ(testing_support::waitFor(store.load()), AppPreferences());
    // The unknown key "future" must not make loading fail, and the selection "t" gives just one of
    // its fields.
    writeBytes(file("preferences.json"),
               R"({"selectedProjectID":"6B29FC40-CA47-1067-B31D-00DD010662DA","selectionsByTarget":{"t":{"schemeID":"s"}},"future":1})");
    const AppPreferences read = testing_support::waitFor(store.load());
    EXPECT_EQ(read.selectedProjectID, QUuid::fromString(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA")));
    EXPECT_EQ(read.selectionsByTarget.value(QStringLiteral("t")).schemeID, QStringLiteral("s"));
    // An array, a cut-off object, a wrong value type and a malformed identifier must throw.
    // Falling back to defaults here would hide the damage, and the next save would overwrite the
    // user's file.
    for (const char *text : {"[]", "{\"fontSize\":12", "{\"fontSize\":\"x\"}", "{\"selectedProjectID\":\"not-a-uuid\"}"}) {
        writeBytes(file("preferences.json"), text);
        EXPECT_ANY_THROW(testing_support::waitFor(store.load())) << text;
    }
    QFile::remove(file("preferences.json"));
    // Something does exist at the path but cannot be read as a file. Treating every failed open as
    // a missing file would return defaults here instead of an error.
    QDir().mkpath(file("preferences.json"));
    EXPECT_ANY_THROW(testing_support::waitFor(store.load())) << "a folder is no missing file";
}

TEST_F(ModelRuntimeTest, SavesFollowRevisionsAndTheOrderTheyWereAsked)
{
    const JSONFileStore<AppPreferences> store(file("preferences.json"), AppPreferences());
    AppPreferences five;
    five.fontSize = 15;
    AppPreferences four;
    four.fontSize = 14;
    testing_support::waitFor(store.save(five, 5));
    // Revision 4 is older than the 5 already written. The save completes without an error but
    // leaves the file alone, so the load below still gives 15.
    testing_support::waitFor(store.save(four, 4));
    EXPECT_EQ(testing_support::waitFor(store.load()).fontSize, 15);
    EXPECT_EQ(testing_support::waitFor(store.lastRevision()), 5);

    // Two saves of one revision, asked one after the other without waiting: the later one wins.
    AppPreferences later;
    later.fontSize = 20;
    // Neither result is awaited before both calls are made, so the order of the calls has to
    // decide. Equal revisions are accepted: if the store took only higher ones, the size would
    // stay at 15 instead of becoming 20.
    const auto first = store.save(five, 5);
    const auto second = store.save(later, 5);
    testing_support::waitFor(first);
    testing_support::waitFor(second);
    EXPECT_EQ(testing_support::waitFor(store.load()).fontSize, 20);

    // A failed write keeps the revision; a later save of that revision writes.
    QFile::remove(file("preferences.json"));
    // A folder in the file's place makes the write fail without touching permissions.
    QDir().mkpath(file("preferences.json"));
    AppPreferences six;
    six.fontSize = 16;
    EXPECT_ANY_THROW(testing_support::waitFor(store.save(six, 6)));
    // Had the failed save raised the revision to 6, nothing would show that revision 6 never
    // reached the disk.
    EXPECT_EQ(testing_support::waitFor(store.lastRevision()), 5);
    QDir(file("preferences.json")).removeRecursively();
    testing_support::waitFor(store.save(six, 6));
    EXPECT_EQ(testing_support::waitFor(store.load()).fontSize, 16);
}

// Setters.

TEST_F(ModelRuntimeTest, FontSizesAreClampedAndSavedOnlyOnceReady)
{
    auto model = makeModel();
    // Both bounds are inclusive. NaN needs care because it compares false with everything, so a
    // plain clamp would hand it through; here it must end at the lower bound, 9.
    const std::vector<std::pair<double, double>> sizes = {{8, 9}, {9, 9}, {24, 24}, {30, 24}, {std::nan(""), 9}};
    for (const auto &[asked, shown] : sizes) {
        model->setFontSize(asked);
        EXPECT_EQ(model->fontSize(), shown);
    }
    // The setters changed the shown size five times but counted no revision. Saving before the
    // stored preferences were read could overwrite them.
    EXPECT_EQ(model->preferenceRevision(), 0) << "nothing is saved before the model is ready";
    testing_support::waitFor(model->open({}));
    // Becoming ready does not save what was set earlier either.
    EXPECT_FALSE(QFileInfo::exists(file("preferences.json")));

    // Each of the three changes counts one revision from 0, giving 3, even though they come faster
    // than the file can be expected to follow.
    model->setFontSize(10);
    model->setFontSize(11);
    model->setFontSize(13);
    EXPECT_EQ(model->preferenceRevision(), 3);
    // Saving runs in the background, so the test polls the file. Only the last size is awaited;
    // whether 10 and 11 were ever on disk is left open.
    ASSERT_TRUE(testing_support::spinUntil([&] { return testing_support::readBytes(file("preferences.json")).contains("\"fontSize\":13"); }));
}

TEST_F(ModelRuntimeTest, TheDeveloperFolderComesFromAnXcodeApplicationOrItsDeveloperFolder)
{
    const QString xcode = m_temp.path() + QStringLiteral("/Tools/X.app");
    QDir().mkpath(xcode + QStringLiteral("/Contents/Developer/usr/bin"));
    // An empty file at this path is enough for the folder to be accepted; the tool is not run
    // here.
    writeBytes(xcode + QStringLiteral("/Contents/Developer/usr/bin/xcodebuild"), "");
    auto model = openedModel();
    model->setDeveloperDirectory(fileLocation(xcode, true));
    EXPECT_EQ(model->developerDirectory(), xcode + QStringLiteral("/Contents/Developer"));
    // The same folder spelled with a detour must be stored in its plain form, so that one choice
    // does not give two different settings.
    model->setDeveloperDirectory(fileLocation(xcode + QStringLiteral("/Contents/../Contents/Developer"), true));
    EXPECT_EQ(model->developerDirectory(), xcode + QStringLiteral("/Contents/Developer"));

    // The tools lie directly in this folder, not in Contents/Developer. It is accepted as a
    // developer folder itself, which would fail if the extension were compared without regard to
    // case.
    const QString upper = m_temp.path() + QStringLiteral("/Tools/Y.APP");
    QDir().mkpath(upper + QStringLiteral("/usr/bin"));
    writeBytes(upper + QStringLiteral("/usr/bin/xcodebuild"), "");
    model->setDeveloperDirectory(fileLocation(upper, true));
    EXPECT_EQ(model->developerDirectory(), upper) << "only an exact \"app\" extension gets Contents/Developer";

    // The temporary folder has no developer tools. The setter must throw before it changes
    // anything, so the earlier choice is compared again after the error.
    const QString before = model->developerDirectory();
    try {
        model->setDeveloperDirectory(fileLocation(m_temp.path(), true));
        FAIL() << "no error";
    } catch (const RemoteActionError &error) {
        EXPECT_EQ(error.userText(), QStringLiteral("Select an Xcode application that contains the developer tools."));
    }
    EXPECT_EQ(model->developerDirectory(), before);
}

TEST_F(ModelRuntimeTest, AMirroringWindowStagesItsChoicesForTheHost)
{
    auto model = openedModel();
    auto link = std::make_shared<RemoteWorkspaceLink>();
    // With a controlling link, the setter below updates the value shown in this window and queues
    // an action instead of saving a local preference.
    link->controlling = true;
    model->setRemoteLink(link);
    const QByteArray before = testing_support::readBytes(file("preferences.json"));
    model->setAllowProvisioningUpdates(true);
    EXPECT_TRUE(model->allowProvisioningUpdates());
    ASSERT_EQ(link->actions.size(), 1u);
    EXPECT_EQ(link->actions.front(), RemoteWorkspaceAction::setProvisioning(true));
    // Gives work queued by the setter a chance to run, so that a local save would have an
    // opportunity to show in the file.
    QCoreApplication::processEvents();
    EXPECT_EQ(testing_support::readBytes(file("preferences.json")), before);
    EXPECT_EQ(model->preferenceRevision(), 0);

    model->chooseDerivedDataLocation();
    EXPECT_EQ(model->remoteDirectoryPrompt(), RemoteDirectoryPurpose::derivedData);
    // Choosing a folder only opens the prompt at this point; the count is still the one action
    // from the provisioning change.
    EXPECT_EQ(link->actions.size(), 1u);
}

// Owned tasks.

namespace {
platform::ModelTask<> finishAtOnce(int *ran, Cancellation)
{
    ++*ran;
    co_return;
}

platform::ModelTask<> waitUntilCancelled(int *cancelled, Cancellation cancellation)
{
    // Cancelling the sleep surfaces as a HarnessError. Counting it and returning normally lets a
    // test tell a cancelled body from one that was merely dropped, and the hour makes sure the
    // sleep cannot end by itself.
    try {
        co_await platform::sleepFor(1h, cancellation);
    } catch (const platform::HarnessError &) {
        ++*cancelled;
    }
}

platform::ModelTask<> finishAfterAWhile(int *finished, Cancellation cancellation)
{
    co_await platform::sleepFor(20ms, platform::Cancellation()); // not the task's: quitting lets it run
    (void)cancellation;
    ++*finished;
}

// A body that writes into the model after a live inspection that never ends.
platform::ModelTask<> inspectAndWrite(OrvaneAppModel *model, ProjectContainer container, Toolchain toolchain, QUrl cache, Cancellation cancellation)
{
    try {
        // Cancellation may end the inspection with any error, and all are swallowed so that the
        // body goes on to its write. If it were resumed after the model's destruction, that write
        // would hit freed memory, which is what the test using it looks for.
        co_await model->services().inspectProject(container, toolchain, cache, false, cancellation);
    } catch (...) {
    }
    model->dismissRunError(); // writes a published field
}
} // namespace

TEST_F(ModelRuntimeTest, ABodyRunsAfterItsLauncherAndNothingStartsWhileQuitting)
{
    auto model = openedModel();
    int ran = 0;
    // The launcher returns an optional handle, empty when the task is refused. The body captures
    // ran by reference, so the counter has to outlive the task.
    const auto task = model->launchOwnedTask(true, [&ran](Cancellation c) { return finishAtOnce(&ran, c); });
    ASSERT_TRUE(task);
    EXPECT_EQ(ran, 0) << "the body ran before the launcher returned";
    EXPECT_TRUE(model->ownedTasks().contains(task->id));
    testing_support::waitFor(task->finished);
    EXPECT_EQ(ran, 1);
    // By the time finished completes, the task has already left the owner's list, so code waiting
    // on the handle need not spin.
    EXPECT_FALSE(model->ownedTasks().contains(task->id));

    // This is the quitting step. It completes here with no tasks left, and from then on a launch
    // gives back no handle and registers nothing.
    testing_support::waitFor(model->finishOwnedTasks());
    EXPECT_FALSE(model->launchOwnedTask(true, [&ran](Cancellation c) { return finishAtOnce(&ran, c); }));
    EXPECT_EQ(model->ownedTasks().count(), 0u);
}

TEST_F(ModelRuntimeTest, AModelDestroyedDuringAHangingInspectionIsNeverTouchedAgain)
{
    testing_support::DeveloperFolder developer;
    developer.setScenario({{"xcodebuild", {{"hang", true}}}});
    const QString project = testing_support::writeProject(
        m_temp.path(), QStringLiteral("Sample"),
        {{QStringLiteral("T1"), QStringLiteral("App"), QString::fromLatin1(applicationProductType)}});
    auto model = openedModel();
    // The body gets a plain pointer on purpose: it does not keep the model alive, so destroying
    // the model really leaves the body without one.
    OrvaneAppModel *raw = model.get();
    const ProjectContainer container(fileLocation(project, true));
    const Toolchain toolchain(fileLocation(developer.path(), true));
    const QUrl cache = fileLocation(m_temp.path() + QStringLiteral("/cache"), true);
    raw->launchOwnedTask(true, [raw, container, toolchain, cache](Cancellation c) { return inspectAndWrite(raw, container, toolchain, cache, c); });
    // Without this wait, the model could be destroyed before the inspection had begun, and the
    // test would pass without trying the hard case.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !developer.calls().empty(); })) << "the inspection never started its tool";
    model.reset(); // cancels the inspection, whose end arrives through the event loop
    QTimer::singleShot(200ms, [] {});
    // Events are processed for half a second after the reset, time for the cancelled inspection to
    // report its end and for a wrongly resumed body to run.
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    SUCCEED(); // under AddressSanitizer a write into the deleted model fails the run
}

TEST_F(ModelRuntimeTest, QuittingWithoutRunsCancelsAwaitsAndEndsWithOneRefresh)
{
    auto model = openedModel();
    // Opening may already have raised the gates, so the test compares differences and not absolute
    // revisions.
    const auto gatesBefore = OrvaneAppModelProbe{*model}.quitGates();
    int cancelled = 0, finished = 0, consoleCancelled = 0;
    model->launchOwnedTask(true, [&cancelled](Cancellation c) { return waitUntilCancelled(&cancelled, c); });
    // The false flag marks a task that quitting lets finish. Its body sleeps for 20 ms, so
    // finished is 1 afterwards only if quitting really waited for it.
    model->launchOwnedTask(false, [&finished](Cancellation c) { return finishAfterAWhile(&finished, c); });
    // The handle is also stored as the model's console task, so that quitting meets a console load
    // in progress, together with the loading flag set below.
    OrvaneAppModelProbe{*model}.setConsoleTask(model->launchOwnedTask(true, [&consoleCancelled](Cancellation c) {
        return waitUntilCancelled(&consoleCancelled, c);
    }));
    OrvaneAppModelProbe{*model}.setLoadingConsole();
    QSignalSpy quitting(model.get(), &OrvaneAppModel::quittingChanged);
    QSignalSpy loading(model.get(), &OrvaneAppModel::loadingConsoleChanged);
    testing_support::waitFor(model->finishOwnedTasks());
    EXPECT_TRUE(model->quitting());
    EXPECT_EQ(quitting.count(), 1);
    EXPECT_EQ(loading.count(), 1);
    EXPECT_FALSE(model->loadingConsole());
    const auto gatesAfter = OrvaneAppModelProbe{*model}.quitGates();
    // Each gate is raised once by quitting; the history gate once more by the final pass's history read.
    for (size_t i = 0; i < gatesAfter.size(); ++i) EXPECT_EQ(gatesAfter[i], gatesBefore[i] + (i == 4 ? 2 : 1)) << "gate " << i;
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(consoleCancelled, 1);
    EXPECT_EQ(finished, 1) << "a task let finish is awaited, not cancelled";
    EXPECT_EQ(model->ownedTasks().count(), 0u);
}

// Quitting gives the runs one minute from the stop requests; owned tasks are awaited without a limit.
TEST(AppModelTiming, QuittingWaitsOneMinuteForRunsUnlessShortened)
{
    EXPECT_EQ(OrvaneAppModel::Timing().quitRunDeadline, std::chrono::milliseconds(60'000));
}

TEST_F(ModelRuntimeTest, NoticesAnnounceOnlyChanges)
{
    // The model is not opened here; notices work before any data has been read.
    auto model = makeModel();
    QSignalSpy changed(model.get(), &OrvaneAppModel::launchNoticeChanged);
    const AppNotice notice{QStringLiteral("Moved your data."), false, true, fileLocation(QStringLiteral("/tmp/a"), true)};
    model->setLaunchNotice(notice);
    model->setLaunchNotice(notice);
    EXPECT_EQ(changed.count(), 1);
    // Differs from the first notice in its folder alone, so comparing just the text would miss the
    // change and leave the count at 1.
    AppNotice otherFolder = notice;
    otherFolder.folder = fileLocation(QStringLiteral("/tmp/b"), true);
    model->setLaunchNotice(otherFolder);
    EXPECT_EQ(changed.count(), 2);
    model->dismissLaunchNotice();
    // A second dismissal finds nothing to remove and stays silent. The total is three: first
    // notice, other folder, one dismissal.
    model->dismissLaunchNotice();
    EXPECT_EQ(changed.count(), 3);

    QList<QUrl> revealed;
    // Replaces the effects with ones that record the address, so the test opens nothing on the
    // desktop. The completion callback is ignored.
    model->setArtifactEffects(ArtifactEffects{[](const QString &) {}, [&](const QUrl &url, std::function<void(bool)>) { revealed.push_back(url); }});
    model->launchNoticeFolder(); // no notice: nothing
    model->setLaunchNotice(notice);
    model->launchNoticeFolder();
    EXPECT_EQ(revealed, QList<QUrl>{*notice.folder});
}

// The refusing services of a mirroring window.

TEST_F(ModelRuntimeTest, AMirroringWindowsServicesRefuseLocalWork)
{
    const QUrl folder = fileLocation(m_temp.path() + QStringLiteral("/Orvane-remote-window-x"), true);
    const auto model = OrvaneAppModel::remoteWindowModel(folder);
    // One folder serves as both storage root and derived data location of a mirroring window.
    EXPECT_EQ(model->storageRoot(), folder);
    EXPECT_EQ(model->localDerivedDataLocation(), folder);
    const AppServices &services = model->services();
    const ProjectContainer container(fileLocation(QStringLiteral("/tmp/App.xcodeproj"), true));
    EXPECT_EQ(testing_support::harnessErrorText([&] {
                  testing_support::waitFor(services.inspectProject(container, Toolchain(), folder, false, Cancellation()));
              }),
              QStringLiteral("Remote control does not inspect on this computer."));
    // Looking for destinations is answered with an empty list instead of an error, unlike
    // inspecting and building.
    EXPECT_TRUE(testing_support::waitFor(services.discoverDestinations(container, AppScheme(), QStringLiteral("Debug"), Toolchain(), folder,
                                                                       Cancellation()))
                    .isEmpty());
    // Nothing is awaited here: the refusal has to be thrown by the call itself, before any session
    // exists.
    EXPECT_EQ(testing_support::harnessErrorText([&] { 
                  services.makeRunSession(AppRunRequest(container, AppTarget(), AppScheme(), QStringLiteral("Debug"), AppDevice(),
                                                        Toolchain(), folder, std::nullopt, {}, {}, {}, false, false, 0));
              }),
              QStringLiteral("Remote control does not build on this computer."));
    EXPECT_FALSE(testing_support::waitFor(services.projectIcon(container, std::nullopt, Toolchain(), folder, Cancellation())));
}

TEST_F(ModelRuntimeTest, BringingForwardAnAbsentProcessGivesUpAfterItsTriesOrAtOnceWhenCancelled)
{
    // No process has the largest identifier. Each try looks it up once, counted here; between two tries
    // it waits its interval, and after the last it waits for nothing.
    constexpr qint32 absent = std::numeric_limits<qint32>::max();
    const struct {
        const char *name;
        BringForwardTiming timing;
        int foundAt; // the lookup that finds the process; 0: none does
        std::optional<std::chrono::milliseconds> cancelAfter;
        int lookups;
    } cases[] = {
        {"absent: every try, then it ends", {50, 2ms}, 0, std::nullopt, 50},
        {"found at the third try", {50, 2ms}, 3, std::nullopt, 3},
        {"one try waits for nothing", {1, 1h}, 0, std::nullopt, 1},
        {"cancelled while it waits", {50, 1h}, 0, 5ms, 1},
    };
    for (const auto &c : cases) {
        int lookups = 0;
        const AppServices services = AppServices::live(c.timing, [&](qint32 processID) {
            EXPECT_EQ(processID, absent) << c.name;
            // The counter is raised before the comparison, so it starts at 1 and a foundAt of 0
            // never matches. Those cases fall through to the real look-up, which finds no such
            // process.
            return ++lookups == c.foundAt || processIsRunning(processID);
        });
        Cancellation cancellation;
        // Cancels the case that asks for it; any other meets it only when it waits where it must not.
        bool stoppedByTimer = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            stoppedByTimer = true;
            cancellation.cancel();
        });
        // Cases without a cancel time get 20 seconds as a guard. If the single try waited its hour
        // after all, the timer would end it and stoppedByTimer would fail the case instead of
        // blocking the run.
        timer.start(c.cancelAfter.value_or(std::chrono::milliseconds(20s)));
        const auto started = std::chrono::steady_clock::now();
        testing_support::waitFor(services.bringForward(absent, cancellation));
        EXPECT_EQ(lookups, c.lookups) << c.name;
        EXPECT_EQ(stoppedByTimer, c.cancelAfter.has_value()) << c.name;
        // There is one wait fewer than there are look-ups: 50 tries at 2 ms take at least 49 × 2 =
        // 98 ms, three take 4 ms, and one takes none. Only a lower bound is checked, since a busy
        // machine may be slower.
        if (!c.cancelAfter) EXPECT_GE(std::chrono::steady_clock::now() - started, (c.lookups - 1) * c.timing.interval) << c.name;
    }
    // Checks the look-up itself in both directions; one that always said no would pass most of the
    // cases above.
    EXPECT_TRUE(processIsRunning(qint32(QCoreApplication::applicationPid())));
    EXPECT_FALSE(processIsRunning(absent));
}
