/*
 * Checks whole build attempts, from a run request to the stored application and the record left on
 * disk. Some tests give the service a recording runner whose script answers the tool calls, which
 * shows the exact command lines. Others start real processes from the test's developer folder,
 * whose scenario can make a step hang or fail. The attempt folders under the data root are the
 * common evidence: the tests read status, error and raw logs from them after a build, or while one
 * is still running on another thread.
 */
#include "OrvaneHarnessCore/Build/BuildService.h"

#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "Platform/Cancellation.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include "OrvaneHarnessCore/Build/BuildFixture.h"
#include "OrvaneHarnessCore/Build/RecordingRunner.h"
#include "FileModeSupport.h"
#include "QtPrinters.h"
#include "ProcessTreeSupport.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

using namespace orvane;
using testing_support::harnessErrorText;
using testing_support::SampleRun;

namespace {

QByteArray readBytes(const QString &path)
{
    // An unreadable file and an empty one give the same result here.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList attemptFolders(const SampleRun &run)
{
    QDir folder(run.dataRoot() + QStringLiteral("/build-attempts"));
    QStringList paths;
    // Time order puts the newest first and Reversed turns that round, so last() is the latest
    // attempt. The order follows modification time, as the folder names are random identifiers,
    // and it can change when a file is added to an older folder. A missing parent folder gives an
    // empty list.
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed)) paths.push_back(folder.filePath(name));
    return paths;
}

// Polls until the condition holds; fails the test after a generous bound instead of waiting on luck.
bool eventually(const std::function<bool()> &condition)
{
    // 6000 rounds of 10 ms give about 60 seconds, plus the time the condition itself takes.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        QThread::msleep(10);
    }
    // One more check covers a condition that became true during the last sleep.
    return condition();
}

// The settings and build answers of a project whose bundle the script writes itself.
testing_support::RecordingRunner::Script fakeBuild(const QString &productsDir)
{
    // The folder is captured by value because the script runs long after this function has
    // returned. An invocation that is neither a device listing nor a settings query is treated as
    // the build.
    return [productsDir](const ToolInvocation &invocation, const CoreToolRunning::Output &output) -> QByteArray {
        if (invocation.arguments.first() == QLatin1String("devicectl")) {
            // The inventory lists exactly one phone, with the values of testPhone(), so a request
            // with another UDID finds no match.
            const nlohmann::json phone = {{"identifier", testing_support::testPhone().id.toStdString()},
                                          {"properties",
                                           {{"hardware", {{"udid", testing_support::testPhone().udid.toStdString()}, {"platform", "iOS"}, {"reality", "physical"}}},
                                            {"state", {{"name", "Test Phone"}}}}}};
            return QByteArray::fromStdString(nlohmann::json{{"info", {{"outcome", "success"}}}, {"result", {{"devices", nlohmann::json::array({phone})}}}}.dump());
        }
        // The destination argument decides the platform. It selects between the macOS layout, with
        // a Contents folder, and the flat iOS layout, and the settings answer and the written
        // bundle must agree on it.
        const bool mac = invocation.arguments.contains(QStringLiteral("platform=macOS,id=LOCAL-MAC-0001"));
        if (invocation.arguments.contains(QStringLiteral("-showBuildSettings"))) {
            const nlohmann::json settings = {{"TARGET_NAME", "Sample"},
                                             {"PROJECT_FILE_PATH", testing_support::sampleProjectPath().toStdString()},
                                             {"PLATFORM_NAME", mac ? "macosx" : "iphoneos"},
                                             {"PRODUCT_TYPE", "com.apple.product-type.application"},
                                             {"PRODUCT_NAME", "Sample"},
                                             {"TARGET_BUILD_DIR", productsDir.toStdString()},
                                             {"FULL_PRODUCT_NAME", "Sample.app"},
                                             {"INFOPLIST_PATH", mac ? "Sample.app/Contents/Info.plist" : "Sample.app/Info.plist"}};
            output(QStringLiteral("stderr"), "resolving\n");
            // The settings are handed back as the return value, while the progress text goes
            // through the output callback. The outer array with a buildSettings object in it is
            // the shape xcodebuild prints with -json.
            return QByteArray::fromStdString(nlohmann::json::array({{{"buildSettings", settings}}}).dump());
        }
        const QString bundle = productsDir + QStringLiteral("/Sample.app");
        const QString contents = mac ? bundle + QStringLiteral("/Contents") : bundle;
        // mkpath also creates the parents, so the deepest folder of each layout is enough.
        QDir().mkpath(mac ? contents + QStringLiteral("/MacOS") : contents);
        // CFBundleVersion is given but CFBundleShortVersionString is left out, so a product read
        // from this bundle has build number 9 and an empty version.
        platform::atomicReplace(contents + QStringLiteral("/Info.plist"),
                                "<plist><dict><key>CFBundleIdentifier</key><string>dev.orvane.Sample</string>"
                                "<key>CFBundleExecutable</key><string>Sample</string><key>CFBundleVersion</key><string>9</string></dict></plist>");
        platform::atomicReplace((mac ? contents + QStringLiteral("/MacOS") : contents) + QStringLiteral("/Sample"), "program");
        output(QStringLiteral("stdout"), "built\n");
        return {};
    };
}

} // namespace

// Three builds go through one recorder. A Mac build makes two tool calls, settings first and then
// the build, so calls 0, 2 and 4 are the settings queries.
TEST(BuildAttempt, CommandLinesFollowTheRequest)
{
    SampleRun run;
    const QString products = run.root.filePath(QStringLiteral("products"));
    auto runner = std::make_shared<testing_support::RecordingRunner>(fakeBuild(products));
    const BuildService service(runner);
    const QString cache = BuildService::toolchainCacheFolder(run.request());
    // The developer folder's parent has no Info.plist: the digest of nothing names the folder.
    EXPECT_EQ(cache, ContainerCache(run.request().container, run.request().toolchain, run.root.filePath(QStringLiteral("caches"))).directory
                         + QStringLiteral("/build-e3b0c44298fc"));
    // The part that both calls of a build share. The tests append the step's own arguments, so a
    // change in order or an added option shows up in the comparison.
    const QStringList head{QStringLiteral("xcodebuild"), QStringLiteral("-project"), testing_support::sampleProjectPath(),
                           QStringLiteral("-scheme"), QStringLiteral("Sample"), QStringLiteral("-configuration"), QStringLiteral("Debug"),
                           QStringLiteral("-destination"), QStringLiteral("platform=macOS,id=LOCAL-MAC-0001"),
                           QStringLiteral("-derivedDataPath"), cache + QStringLiteral("/DerivedData")};

    const AppBuildProduct product = service.build(run.request(testing_support::thisMac(), 3600), platform::Cancellation(), {});
    auto calls = runner->invocations();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments, (head + QStringList{QStringLiteral("DEBUG_INFORMATION_FORMAT=dwarf-with-dsym"), QStringLiteral("-showBuildSettings"),
                                                     QStringLiteral("-json")}));
    // The settings query has its own limit of 180 seconds, but a shorter build limit wins: 3600
    // gives 180 here, and 60 gives 60 in the second build below.
    EXPECT_EQ(calls[0].timeout, 180);
    // The settings output has to be kept because it is parsed afterwards. The build's output can
    // be long and is needed only as a stream and in the log.
    EXPECT_TRUE(calls[0].retainStdout);
    // The record lies directly in the attempt folder, so its parent gives the random folder name
    // that the result bundle path needs.
    const QString attempt = QFileInfo(product.buildRecordURL.toLocalFile()).path();
    EXPECT_EQ(calls[1].arguments, (head + QStringList{QStringLiteral("DEBUG_INFORMATION_FORMAT=dwarf-with-dsym"), QStringLiteral("-resultBundlePath"),
                                                     attempt + QStringLiteral("/Build.xcresult"), QStringLiteral("build")}));
    EXPECT_EQ(calls[1].timeout, 3600);
    EXPECT_FALSE(calls[1].retainStdout);
    for (const ToolInvocation &call : calls) {
        // The tools run in the folder that holds the project, not inside the .xcodeproj itself.
        EXPECT_EQ(call.directory, QFileInfo(testing_support::sampleProjectPath()).path());
        EXPECT_EQ(call.environment.value(QStringLiteral("DEVELOPER_DIR")), run.developer.path());
        EXPECT_EQ(call.environment.value(QStringLiteral("LC_ALL")), QStringLiteral("C"));
        EXPECT_FALSE(call.arguments.contains(QStringLiteral("--exit"))); // launch arguments never reach the build
    }
    // The scheme's arguments come first, with $(PRODUCT_NAME) replaced by the value from the
    // settings answer, and then the request's own.
    EXPECT_EQ(product.arguments, (QStringList{QStringLiteral("--stdout"), QStringLiteral("Sample says hi"), QStringLiteral("--exit"), QStringLiteral("3")}));
    EXPECT_EQ(product.environment.value(QStringLiteral("SAMPLE_MODE")), QStringLiteral("test"));
    EXPECT_EQ(product.buildNumber, QStringLiteral("9"));
    EXPECT_EQ(product.version, QString());
    // The script writes no dSYM beside the application, and a build without symbols still
    // succeeds.
    EXPECT_FALSE(product.symbolsURL);

    // Overrides sorted by name with the symbols format added; provisioning updates just before them.
    service.build(run.request(testing_support::thisMac(), 60, {{QStringLiteral("ENABLE_TESTABILITY"), QStringLiteral("YES")},
                                                   {QStringLiteral("CODE_SIGN_STYLE"), QStringLiteral("Manual")}},
                              true),
                  platform::Cancellation(), {});
    calls = runner->invocations();
    // Index 2 is the settings query of the second build. The overrides were given with
    // ENABLE_TESTABILITY first, yet CODE_SIGN_STYLE leads, and the added format sorts in between
    // them.
    EXPECT_EQ(calls[2].arguments, (head + QStringList{QStringLiteral("-allowProvisioningUpdates"), QStringLiteral("CODE_SIGN_STYLE=Manual"),
                                                     QStringLiteral("DEBUG_INFORMATION_FORMAT=dwarf-with-dsym"), QStringLiteral("ENABLE_TESTABILITY=YES"),
                                                     QStringLiteral("-showBuildSettings"), QStringLiteral("-json")}));
    EXPECT_EQ(calls[2].timeout, 60);

    // A given symbols format is passed unchanged and not doubled.
    service.build(run.request(testing_support::thisMac(), 600, {{QStringLiteral("DEBUG_INFORMATION_FORMAT"), QStringLiteral("dwarf")}}), platform::Cancellation(), {});
    calls = runner->invocations();
    // Index 4 is the settings query of the third build. The given value dwarf takes the place of
    // the default dwarf-with-dsym, so the name appears once.
    EXPECT_EQ(calls[4].arguments, (head + QStringList{QStringLiteral("DEBUG_INFORMATION_FORMAT=dwarf"), QStringLiteral("-showBuildSettings"),
                                                     QStringLiteral("-json")}));
}

TEST(BuildAttempt, DeviceBuildsLookTheDeviceUpAgain)
{
    SampleRun run;
    auto runner = std::make_shared<testing_support::RecordingRunner>(fakeBuild(run.root.filePath(QStringLiteral("products"))));
    const BuildService service(runner);
    const AppBuildProduct product = service.build(run.request(testing_support::testPhone()), platform::Cancellation(), {});
    auto calls = runner->invocations();
    // A device build has one call more than a Mac build: the inventory, then the settings, then
    // the build.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].arguments.first(), QStringLiteral("devicectl"));
    // The destination carries the phone's UDID and not its id.
    EXPECT_TRUE(calls[1].arguments.contains(QStringLiteral("platform=iOS,id=00008101-000A1B2C3D4E5F60")));
    // The stored copy is named Application.app whatever the product was called. An iOS bundle is
    // flat, so the program lies directly inside it.
    EXPECT_TRUE(product.executableURL.toLocalFile().endsWith(QLatin1String("/Application.app/Sample")));

    // A device the inventory no longer lists fails after the first record.
    AppDevice gone = testing_support::testPhone();
    // The id still equals that of the listed phone, so the lookup can fail only if the UDID
    // counts.
    gone.udid = QStringLiteral("00008101-FFFFFFFFFFFFFFFF");
    EXPECT_EQ(harnessErrorText([&] { service.build(run.request(gone), platform::Cancellation(), {}); }),
              QStringLiteral("The selected physical device is no longer uniquely available"));
    const nlohmann::json record = testing_support::readJson(attemptFolders(run).last() + QStringLiteral("/build.json"));
    EXPECT_EQ(record.value("status", ""), "failed");
    EXPECT_EQ(record.value("error", ""), "The selected physical device is no longer uniquely available");
    EXPECT_TRUE(record.contains("finishedAt"));
    // No bundle was produced before the failure, so the record ends with an error and a finish
    // time but names no application.
    EXPECT_FALSE(record.contains("application"));
}

TEST(BuildAttempt, InvalidRequestsAndCancelledStartsLeaveNoRecord)
{
    SampleRun run;
    const BuildService service(std::make_shared<testing_support::RecordingRunner>(fakeBuild(run.root.filePath(QStringLiteral("p")))));
    // 10 seconds is below the lower bound of 30. The request is checked before anything is created
    // on disk, which the missing folder confirms.
    EXPECT_EQ(harnessErrorText([&] { service.build(run.request(testing_support::thisMac(), 10), platform::Cancellation(), {}); }),
              QStringLiteral("Build timeout must be 30...3600 seconds"));
    EXPECT_FALSE(QFileInfo::exists(run.dataRoot() + QStringLiteral("/build-attempts")));
    platform::Cancellation cancelled;
    // The token is set before the call, so the service has to notice it before it makes the
    // attempt folder.
    cancelled.cancel();
    EXPECT_EQ(harnessErrorText([&] { service.build(run.request(), cancelled, {}); }), QStringLiteral("Operation cancelled"));
    EXPECT_FALSE(QFileInfo::exists(run.dataRoot() + QStringLiteral("/build-attempts")));
}

TEST(BuildAttempt, BuildsTheSampleThroughTheStandIn)
{
    SampleRun run;
    // Without a runner argument the service starts real processes, taken from the request's
    // developer folder.
    const BuildService service;
    std::mutex lock;
    QMap<QString, QByteArray> received;
    const AppBuildProduct product = service.build(run.request(), platform::Cancellation(), [&](const QString &stream, const QByteArray &chunk) {
        // Both streams append to the same map, so the lock keeps it intact whichever thread
        // delivers a chunk.
        std::lock_guard guard(lock);
        received[stream] += chunk;
    });

    const QString attempt = QFileInfo(product.buildRecordURL.toLocalFile()).path();
    // The folder name is an upper-case UUID, separate from the build ID, which names the stored
    // copy.
    EXPECT_TRUE(QFileInfo(attempt).fileName().contains(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))));
    const nlohmann::json record = testing_support::readJson(attempt + QStringLiteral("/build.json"));
    EXPECT_EQ(record.value("status", ""), "built");
    EXPECT_EQ(record.value("schemaVersion", 0), 1);
    EXPECT_EQ(record.value("buildID", ""), product.buildID.toStdString());
    EXPECT_EQ(record.value("targetID", ""), run.request().target.id().toStdString());
    for (const char *key : {"createdAt", "finishedAt", "container", "targetName", "scheme", "configuration", "deviceID", "deviceUDID",
                            "developerDirectory", "derivedData", "application", "storedApplication"})
        EXPECT_TRUE(record.contains(key)) << key;
    EXPECT_FALSE(record.contains("error"));
    EXPECT_TRUE(nlohmann::json::parse(readBytes(attempt + QStringLiteral("/settings.json")).toStdString()).is_array());

    // The raw logs hold exactly what the handler received, phase by phase.
    const QByteArray settingsOut = readBytes(attempt + QStringLiteral("/settings.stdout.raw"));
    const QByteArray buildOut = readBytes(attempt + QStringLiteral("/build.stdout.raw"));
    // The settings file is a byte-for-byte copy of what the tool printed, not JSON written out
    // again.
    EXPECT_EQ(settingsOut, readBytes(attempt + QStringLiteral("/settings.json")));
    EXPECT_TRUE(buildOut.contains("** BUILD SUCCEEDED **"));
    // The handler gets both phases under the same stream name. The received bytes are therefore
    // the settings log followed by the build log, and swapping the two would fail.
    EXPECT_EQ(received.value(QStringLiteral("build.stdout")), settingsOut + buildOut);
    EXPECT_EQ(received.value(QStringLiteral("build.stderr")),
              readBytes(attempt + QStringLiteral("/settings.stderr.raw")) + readBytes(attempt + QStringLiteral("/build.stderr.raw")));
    // The attempt's records and logs are for the owner only.
    EXPECT_EQ(testing_support::filesOpenToOthers(attempt), QStringList());

    EXPECT_EQ(product.buildID.size(), 64);
    EXPECT_EQ(product.applicationURL.toLocalFile(), run.dataRoot() + QStringLiteral("/builds/") + product.buildID + QStringLiteral("/Application.app/"));
    // Asserted rather than expected because the next line dereferences the optional.
    ASSERT_TRUE(product.symbolsURL);
    EXPECT_TRUE(QFileInfo(product.symbolsURL->toLocalFile()).isDir());
    EXPECT_EQ(product.bundleIdentifier, QStringLiteral("dev.orvane.Sample"));
    EXPECT_EQ(product.executableName, QStringLiteral("Sample"));
    EXPECT_EQ(product.version, QStringLiteral("1.0"));
    EXPECT_EQ(product.buildNumber, QStringLiteral("7"));

    QProcess program;
    // Runs the stored copy, which proves that it works outside the build folder. The arguments
    // make it print "Sample says hi" on the second line and exit with 3.
    program.start(product.executableURL.toLocalFile(), product.arguments);
    ASSERT_TRUE(program.waitForFinished(60'000));
    EXPECT_EQ(program.readAllStandardOutput(), QByteArray("Hello from Sample!\nSample says hi\n"));
    EXPECT_EQ(program.exitCode(), 3);

    // The unchanged project builds to the same stored copy.
    const AppBuildProduct again = service.build(run.request(), platform::Cancellation(), {});
    EXPECT_EQ(again.buildID, product.buildID);
    EXPECT_EQ(again.applicationURL, product.applicationURL);
    // Hidden entries are listed too, so a temporary folder left over from storing the second build
    // would show up here.
    EXPECT_EQ(QDir(run.dataRoot() + QStringLiteral("/builds")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{product.buildID});
    // The stored copy is shared, but each build keeps an attempt folder of its own.
    EXPECT_EQ(attemptFolders(run).size(), 2);

    // One changed byte in the stored bundle is found on the next build.
    QFile info(product.applicationURL.toLocalFile() + QStringLiteral("Contents/Info.plist"));
    ASSERT_TRUE(info.open(QIODevice::ReadWrite));
    QByteArray bytes = info.readAll();
    // Replaces a byte in place, so the file keeps its length and a check of sizes alone would miss
    // the change.
    bytes[bytes.size() - 2] = 'X';
    // readAll leaves the position at the end, and without the seek the write would append a second
    // copy.
    info.seek(0);
    info.write(bytes);
    info.close();
    // The project itself is unchanged, so the build arrives at the same ID and meets the altered
    // copy. It fails instead of handing that copy out.
    EXPECT_EQ(harnessErrorText([&] { service.build(run.request(), platform::Cancellation(), {}); }),
              QStringLiteral("Stored build identity does not match its content"));
    EXPECT_EQ(testing_support::readJson(attemptFolders(run).last() + QStringLiteral("/build.json")).value("status", ""), "failed");
}

TEST(BuildAttempt, AttemptsSerializeOnTheCacheLockAndStopWhenCancelled)
{
    SampleRun run;
    // Only the build step hangs. The settings query still answers, so the attempt gets as far as
    // holding the lock with a tool running.
    run.developer.setScenario({{"xcodebuild build", {{"hang", true}}}});
    // A retry of 5 ms instead of the default 50 keeps the wait for the lock short.
    const BuildService service(std::make_shared<SystemCoreToolRunner>(), std::chrono::milliseconds(5));

    // Both tokens are declared before the futures and guards that refer to them, so they are
    // destroyed last.
    platform::Cancellation first;
    platform::Cancellation second;
    // A short build limit, so a failing check never leaves the hanging build for long.
    auto firstDone = std::async(std::launch::async, [&] {
        return harnessErrorText([&] { service.build(run.request(testing_support::thisMac(), 120), first, {}); });
    });
    // A failed check must not leave a build behind that the futures would wait for.
    const auto cancelFirst = qScopeGuard([&] { first.cancel(); second.cancel(); });
    // The "building" status alone could be seen before the tool has started. Two recorded calls,
    // settings and build, show that the hanging process really exists.
    ASSERT_TRUE(eventually([&] {
        const QStringList folders = attemptFolders(run);
        return folders.size() == 1 && testing_support::readJson(folders[0] + QStringLiteral("/build.json")).value("status", "") == "building"
            && run.developer.calls().size() == 2;
    }));
    // The path is kept now because the list is sorted by modification time, so a later position in
    // it would not identify this attempt reliably.
    const QString firstAttempt = attemptFolders(run).first();

    // The second attempt waits for the lock and can be cancelled while it waits.
    auto secondDone = std::async(std::launch::async, [&] { return harnessErrorText([&] { service.build(run.request(), second, {}); }); });
    // A future from std::async blocks in its destructor until the task ends. Locals are destroyed
    // in reverse order, so the earlier guard would run after secondDone had already started to
    // wait. This one is declared later and cancels first.
    const auto cancelSecond = qScopeGuard([&] { first.cancel(); second.cancel(); });
    // The attempt folder is made before the lock is taken, so a second folder shows that the
    // second build has begun although the first still holds the lock.
    ASSERT_TRUE(eventually([&] { return attemptFolders(run).size() == 2; }));
    second.cancel();
    EXPECT_EQ(secondDone.get(), QStringLiteral("Operation cancelled"));
    QStringList folders = attemptFolders(run);
    folders.removeAll(firstAttempt);
    ASSERT_EQ(folders.size(), 1);
    // The record is first written once the lock is held, so an attempt cancelled while waiting
    // leaves a folder without one.
    EXPECT_FALSE(QFileInfo::exists(folders.first() + QStringLiteral("/build.json")));
    // Cancelling the waiting attempt must not disturb the one that holds the lock.
    EXPECT_EQ(testing_support::readJson(firstAttempt + QStringLiteral("/build.json")).value("status", ""), "building");

    // Cancelling the hanging build ends it "cancelled" with no tool process left.
    first.cancel();
    // get() returns only after the build call has ended, so the record and the process list below
    // are read in their final state.
    EXPECT_EQ(firstDone.get(), QStringLiteral("Operation cancelled"));
    const nlohmann::json record = testing_support::readJson(firstAttempt + QStringLiteral("/build.json"));
    EXPECT_EQ(record.value("status", ""), "cancelled");
    EXPECT_EQ(record.value("error", ""), "Operation cancelled");
    for (const nlohmann::json &call : run.developer.calls()) EXPECT_TRUE(testing_support::processGone(call.at("pid").get<qint64>())) << call.dump();
    // Nor anything the tool started, a compiler included.
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());

    // The lock was released: the next attempt builds.
    run.developer.setScenario(nlohmann::json::object());
    // Nobody could cancel this call, so a lock still held would keep it waiting instead of letting
    // it return a product.
    EXPECT_EQ(service.build(run.request(), platform::Cancellation(), {}).executableName, QStringLiteral("Sample"));
}

TEST(BuildAttempt, ToolFailuresEndTheAttemptFailedWithTheRunnersMessage)
{
    SampleRun run;
    // The key names the settings step, so the failure comes before any build command is run.
    run.developer.setScenario({{"xcodebuild -showBuildSettings", {{"exitStatus", 65}, {"stderr", "xcodebuild: error: no scheme\n"}}}});
    const BuildService service;
    // The runner's message joins the exit status and the tool's error text, including its trailing
    // newline.
    EXPECT_EQ(harnessErrorText([&] { service.build(run.request(), platform::Cancellation(), {}); }),
              QStringLiteral("xcodebuild exited with status 65: xcodebuild: error: no scheme\n"));
    const QString attempt = attemptFolders(run).last();
    EXPECT_EQ(testing_support::readJson(attempt + QStringLiteral("/build.json")).value("status", ""), "failed");
    EXPECT_FALSE(QFileInfo::exists(attempt + QStringLiteral("/settings.json"))); // only a successful settings run writes it
    // The raw log is kept for a failed step as well, so the tool's own words can still be read
    // afterwards.
    EXPECT_EQ(readBytes(attempt + QStringLiteral("/settings.stderr.raw")), QByteArray("xcodebuild: error: no scheme\n"));
}

// Covers both ways to leave the interval out, with no arguments and with just a runner, since each
// has to arrive at the same default.
TEST(BuildServiceDefaults, AHeldBuildLockIsTriedAgainEvery50Milliseconds)
{
    using namespace std::chrono_literals;
    EXPECT_EQ(BuildService().lockRetry(), 50ms);
    EXPECT_EQ(BuildService(std::make_shared<SystemCoreToolRunner>()).lockRetry(), 50ms);
}
