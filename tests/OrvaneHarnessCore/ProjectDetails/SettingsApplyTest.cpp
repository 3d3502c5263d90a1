/*
 * Checks how a BuildSettingPlan is applied to the project files of a workspace: which files are
 * accepted, in what order they are written, and what is left on disk after a failure, a
 * cancellation or a kill. Tests build a SettingsWorkspace in a scratch folder, make a plan from
 * its paths, apply it and compare the files byte for byte with the fixture or with edited().
 * Replacing the service's write function lets a test record, count or delay the writes. Two tests
 * add concurrency: one with threads that meet at a Gate, one with a helper process that is killed
 * halfway.
 */
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/ProjectDetails/PropertyListText.h"
#include "Platform/FileOperations.h"
#include "ProjectDetailsTestSupport.h"
#include "TavrinCore/TavrinLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <thread>

using namespace orvane;
using namespace std::chrono_literals;
using project_details_testing::Scratch;

namespace {

const QString app = QStringLiteral("EE0000000000000000010001");
// These identifiers name build configurations in the fixture. Both projects are copies of it, so
// the same identifier exists in each file, and a change is only definite together with its project
// path.
const QString appDebug = QStringLiteral("EE00000000000000000B0011");
const QString appRelease = QStringLiteral("EE00000000000000000B0012");

QByteArray fixture()
{
    return platform::readFile(project_details_testing::fixturesFolder() + QStringLiteral("/Edits/lf/project.pbxproj"));
}

// The text of any failure of the system's own: a HarnessError or a file error.
QString errorText(const std::function<void()> &body)
{
    // Anything that is not a platform::UserError passes through and fails the test, so an
    // unexpected kind of error is never compared as text.
    try {
        body();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("<no error>");
}

// A workspace of two projects, A/App.xcodeproj and B/<folder>/Lib.xcodeproj, both copies of the edit
// fixture, beside another project that the workspace does not name.
class SettingsWorkspace {
public:
    // The library folder can be chosen so that one test can push the second project's path close
    // to the system's limit.
    explicit SettingsWorkspace(const QString &libraryFolder = QStringLiteral("B"))
    {
        m_first = m_scratch(QStringLiteral("A/App.xcodeproj/project.pbxproj"));
        m_second = m_scratch(libraryFolder + QStringLiteral("/Lib.xcodeproj/project.pbxproj"));
        m_scratch.write(QStringLiteral("A/App.xcodeproj/project.pbxproj"), fixture());
        m_scratch.write(libraryFolder + QStringLiteral("/Lib.xcodeproj/project.pbxproj"), fixture());
        m_scratch.write(QStringLiteral("Other/Other.xcodeproj/project.pbxproj"), fixture());
        // Lib is listed before App on purpose of the order check: files written in ascending path
        // order then cannot owe that order to the workspace's own list.
        m_scratch.write(QStringLiteral("Suite.xcworkspace/contents.xcworkspacedata"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n"
                        "<FileRef location = \"group:"
                            + libraryFolder.toUtf8()
                            + "/Lib.xcodeproj\"></FileRef>\n"
                              "<FileRef location = \"group:A/App.xcodeproj\"></FileRef>\n</Workspace>\n");
        // The cache folder must exist, because the test that starts a helper process uses it as
        // the working folder.
        QDir().mkpath(cacheRoot());
    }

    QString operator()(const QString &relative) const { return m_scratch(relative); }
    QString container() const { return m_scratch(QStringLiteral("Suite.xcworkspace")); }
    QString cacheRoot() const { return m_scratch(QStringLiteral("cache")); }
    const QString &first() const { return m_first; }
    const QString &second() const { return m_second; }
    QString other() const { return m_scratch(QStringLiteral("Other/Other.xcodeproj/project.pbxproj")); }

    BuildSettingPlan plan(QList<BuildSettingPlan::Change> changes) const { return {container(), std::move(changes)}; }
    // Each call builds a new service. Two of them have only the cache folder and the files in
    // common, which matters for the test with two changes at once.
    ProjectDetailsService service() const { return ProjectDetailsService({}, Toolchain(), cacheRoot()); }

private:
    Scratch m_scratch;
    QString m_first;
    QString m_second;
};

// The fixture with the given settings applied, for expectations.
QByteArray edited(QList<std::tuple<QString, QString, QString>> settings)
{
    // The settings are applied one after another to the same text, each on the result of the one
    // before. Comparing complete files with this also proves that nothing else in them changed.
    QString text = QString::fromUtf8(fixture());
    for (const auto &[object, key, value] : settings) text = PropertyListText::settingBuildSetting(text, object, key, value);
    return text.toUtf8();
}

TEST(ApplySettings, WritesProjectFilesInAscendingPathOrderAndReadsAgain)
{
    const SettingsWorkspace workspace;
    ProjectDetailsService service = workspace.service();
    QStringList written;
    // The replacement notes the target and then really writes, since the snapshot afterwards is
    // read from the files.
    service.write = [&](const QByteArray &data, const QString &target) {
        written.push_back(target);
        writeAtomically(data, target);
    };
    // The plan names the second file first and the first file twice, with another file between.
    const auto plan = workspace.plan({{workspace.second(), appRelease, QStringLiteral("MARKETING_VERSION"), QStringLiteral("3.1")},
                                      {workspace.first(), appRelease, QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")},
                                      {workspace.first(), appDebug, QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}});
    const ProjectDetailsSnapshot snapshot = testing_support::waitFor(service.applySettings(plan, platform::Cancellation()));
    // Three changes give two writes: changes to one file are gathered, and the order comes from
    // the paths and not from the plan.
    EXPECT_EQ(written, (QStringList{workspace.first(), workspace.second()}));
    EXPECT_EQ(platform::readFile(workspace.first()), edited({{appRelease, QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")},
                                                            {appDebug, QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}}));
    EXPECT_EQ(platform::readFile(workspace.second()), edited({{appRelease, QStringLiteral("MARKETING_VERSION"), QStringLiteral("3.1")}}));
    QStringList versions;
    for (const TargetDetails &target : snapshot.targets) {
        // Each project has a target called App because both are copies, so the project name is
        // added to tell them apart.
        if (target.name == QLatin1String("App")) versions.push_back(target.projectName + QLatin1Char(' ') + target.marketingVersion.value_or(QString()));
    }
    // Sorting takes the order of targets in the snapshot out of the comparison.
    versions.sort();
    EXPECT_EQ(versions, (QStringList{QStringLiteral("App 2.0"), QStringLiteral("Lib 3.1")}));
}

TEST(ApplySettings, ANoOpPlanWritesNothingAndSaysSo)
{
    const SettingsWorkspace workspace;
    ProjectDetailsService service = workspace.service();
    int writes = 0;
    // Nothing is written here even if it is called; the counter alone shows whether a write was
    // tried.
    service.write = [&](const QByteArray &, const QString &) { ++writes; };
    // Both values are the ones the fixture already has, so editing leaves each text as it was and
    // there is nothing to write.
    const auto plan = workspace.plan({{workspace.first(), appRelease, QStringLiteral("MARKETING_VERSION"), QStringLiteral("1.4")},
                                      {workspace.second(), appDebug, QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET"), QStringLiteral("17.0")}});
    const ProjectDetailsSnapshot snapshot = service.applySettingsSync(plan);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(snapshot.containerPath, workspace.container());
    const auto entries = tavrin::TavrinLogger::recentEntries(20);
    const bool logged = std::any_of(entries.cbegin(), entries.cend(), [](const tavrin::DiagnosticLogEntry &entry) {
        // The two numbers count different things: 2 is the number of values in the plan, 0 the
        // number of files that changed.
        return entry.category == QLatin1String("tavrin.project") && entry.level == tavrin::LogLevel::info
            && entry.message.endsWith(QStringLiteral("Project settings changed: 2 values in 0 project files."));
    });
    EXPECT_TRUE(logged);

    // A plan with no changes is refused, unlike a plan whose changes make no difference.
    EXPECT_EQ(errorText([&] { service.applySettingsSync(workspace.plan({})); }), QStringLiteral("Nothing to change."));
}

TEST(ApplySettings, AFailingSecondWriteRestoresTheFirst)
{
    // The second project lies so deep that its file can be read but no file beside it can be created:
    // the temporary file's longer name passes the system's path limit.
    // Its temporary file's path is 43 characters longer than its path.
    const int folderLength = 4070 - int(Scratch().path().size()) - 1 - int(QStringLiteral("/Lib.xcodeproj/project.pbxproj").size());
    QString folder;
    while (folder.size() < folderLength) {
        if (!folder.isEmpty()) folder += QLatin1Char('/');
        // Parts of at most 200 characters stay within the limit for a single name. At least one is
        // added so that the path never ends in a slash, which can make it one too long: for 4020,
        // a length of 4019 plus a slash leaves 0, and one more letter gives 4021.
        folder += QString(std::min<qsizetype>(200, std::max<qsizetype>(1, folderLength - folder.size())), QLatin1Char('b'));
    }
    const SettingsWorkspace workspace(folder);
    // These two checks guard the arithmetic above. 4095 is the longest usable path because the
    // limit of 4096 includes the closing NUL.
    ASSERT_GE(workspace.second().size() + 43, 4096);
    ASSERT_LE(workspace.second().size(), 4095);
    const QByteArray before = platform::readFile(workspace.first());
    // "A" sorts before the folder of b's, so the first file has already been replaced when the
    // second write fails.
    const auto plan = workspace.plan({{workspace.first(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")},
                                      {workspace.second(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}});
    const QString error = errorText([&] { workspace.service().applySettingsSync(plan); });
    EXPECT_EQ(error, QStringLiteral("Could not write “project.pbxproj”: File name too long."));
    // The old bytes are back, so a plan that fails partway leaves no half of itself behind.
    EXPECT_EQ(platform::readFile(workspace.first()), before);
    EXPECT_EQ(platform::readFile(workspace.second()), fixture());
}

TEST(ApplySettings, RefusesFilesThatAreNotTheContainersProjectFilesBeforeAnyRead)
{
    const SettingsWorkspace workspace;
    // The first group in path order cannot be read: a refusal must come before any read.
    const QString unreadable = workspace(QStringLiteral("A/App.xcodeproj/project.pbxproj"));
    QFile::remove(unreadable);
    // A folder in the file's place makes reading it fail, whatever rights the user running the
    // test has.
    QDir().mkpath(unreadable);
    // Each plan pairs an acceptable change with the one under test, so a single foreign path must
    // refuse the whole plan.
    const auto refusal = [&](const QString &path) {
        return errorText([&] {
            workspace.service().applySettingsSync(workspace.plan({{workspace.first(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")},
                                                                  {path, appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}}));
        });
    };
    // Only the capital P differs, so paths are compared with regard to case.
    EXPECT_EQ(refusal(workspace(QStringLiteral("B/Lib.xcodeproj/Project.pbxproj"))),
              QStringLiteral("B/Lib.xcodeproj/Project.pbxproj is not a project file of Suite.xcworkspace."));
    EXPECT_EQ(refusal(workspace(QStringLiteral("Other/Other.xcodeproj/project.pbxproj"))),
              QStringLiteral("Other/Other.xcodeproj/project.pbxproj is not a project file of Suite.xcworkspace."));
    // A path outside the workspace's folder appears in full in the message, while those inside are
    // shown relative to it.
    EXPECT_EQ(refusal(QStringLiteral("/etc/passwd")), QStringLiteral("/etc/passwd is not a project file of Suite.xcworkspace."));
    EXPECT_EQ(platform::readFile(workspace.other()), fixture());
    // Without the refused change, the unreadable file is what fails.
    EXPECT_TRUE(errorText([&] {
                    workspace.service().applySettingsSync(
                        workspace.plan({{workspace.first(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}}));
                }).startsWith(QStringLiteral("Could not read “project.pbxproj”")));
}

TEST(ApplySettings, AnEditErrorInTheLastGroupWritesNothing)
{
    const SettingsWorkspace workspace;
    // The first change is valid and its file comes first in path order. It stays unwritten only
    // because the edits of each file are worked out before the first write.
    const auto plan = workspace.plan({{workspace.first(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")},
                                      {workspace.second(), QStringLiteral("NOPE"), QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}});
    EXPECT_EQ(errorText([&] { workspace.service().applySettingsSync(plan); }),
              QStringLiteral("The project file has no build configuration NOPE."));
    EXPECT_EQ(platform::readFile(workspace.first()), fixture());
}

TEST(ApplySettings, ACancelledCallNeverStarts)
{
    const SettingsWorkspace workspace;
    platform::Cancellation cancellation;
    // The token is cancelled before the call, so the outcome does not depend on timing. The error
    // arrives through the result that waitFor waits on.
    cancellation.cancel();
    const auto plan = workspace.plan({{workspace.first(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}});
    EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(workspace.service().applySettings(plan, cancellation)); }),
              QStringLiteral("Operation cancelled"));
    EXPECT_EQ(platform::readFile(workspace.first()), fixture());
}

// A gate a writer waits at until the test opens it.
struct Gate {
    // The lock guards both flags, and one condition variable announces a change of either. Waiting
    // on the flags rather than on the signal means that a signal sent too early is not lost.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};

TEST(ApplySettings, TwoChangesOfOneFileAtOnceBothLand)
{
    const SettingsWorkspace workspace;
    ProjectDetailsService held = workspace.service();
    auto gate = std::make_shared<Gate>();
    // The lambda holds its own share of the gate. It reports its arrival, sleeps until the gate
    // opens, and lets go of the lock before the real write, so the file is written without holding
    // up the test's thread.
    held.write = [gate](const QByteArray &data, const QString &target) {
        std::unique_lock guard(gate->lock);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(guard, [&] { return gate->open; });
        guard.unlock();
        writeAtomically(data, target);
    };
    const auto first = workspace.plan({{workspace.first(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}});
    const auto second = workspace.plan({{workspace.first(), appRelease, QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}});

    // The launch policy forces a thread of its own; a deferred call would not start before get,
    // and the wait below would never end.
    auto one = std::async(std::launch::async, [&] { held.applySettingsSync(first); });
    {
        std::unique_lock guard(gate->lock);
        gate->changed.wait(guard, [&] { return gate->entered; });
    }
    // The first change has read and edited the file and waits to write it. The second one must not
    // start from the same text; it is given a moment to show that it would.
    auto two = std::async(std::launch::async, [&] { workspace.service().applySettingsSync(second); });
    // The result of the wait is ignored, because running out of time is the expected case. Had the
    // second change started from the old text, the held write would later replace it and
    // MARKETING_VERSION would be missing at the end.
    two.wait_for(300ms);
    {
        std::lock_guard guard(gate->lock);
        // The flag is set under the lock, so it cannot change between the writer's check and its
        // sleep, which would lose the signal.
        gate->open = true;
    }
    gate->changed.notify_all();
    // get also throws again whatever the thread threw, so a failed change is not overlooked.
    one.get();
    two.get();
    EXPECT_EQ(platform::readFile(workspace.first()), edited({{appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")},
                                                            {appRelease, QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}}));
}

TEST(ApplySettings, KilledBetweenItsWritesLeavesEachFileWhole)
{
    const SettingsWorkspace workspace;
    const auto changes = QList<BuildSettingPlan::Change>{
        {workspace.first(), appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")},
        {workspace.second(), appDebug, QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("12")}};
    QStringList arguments{workspace.cacheRoot(), workspace.container()};
    // The helper gets the cache folder and the container, then four arguments for each change, so
    // two changes make ten in total.
    for (const auto &change : changes) arguments << change.projectPath << change.objectID << change.key << change.value;

    // The callback shares ownership of the buffer and the condition variable, so both stay valid
    // for as long as it is kept, even if an assertion ends the test early.
    auto output = std::make_shared<std::pair<std::mutex, QByteArray>>();
    auto seen = std::make_shared<std::condition_variable>();
    const auto process = ManagedProcess::start(QStringLiteral(SETTINGS_APPLY_HELPER_PATH), arguments, workspace.cacheRoot(), {},
                                               [output, seen](const QString &, const QByteArray &chunk) {
                                                   std::lock_guard guard(output->first);
                                                   output->second += chunk;
                                                   seen->notify_all();
                                               });
    process->closeInput();
    {
        std::unique_lock guard(output->first);
        // A newline ends the wait as well, so a different line from the helper is shown by the
        // next check at once and not after 60 seconds.
        ASSERT_TRUE(seen->wait_for(guard, 60s, [&] { return output->second.contains("written") || output->second.contains("\n"); }));
        ASSERT_EQ(output->second, QByteArray("written\n"));
    }
    ::kill(process->pid(), SIGKILL);
    // SIGKILL cannot be caught, so the helper gets no chance to restore anything. Waiting for its
    // end before reading makes sure that it can no longer touch the files.
    EXPECT_NO_THROW(process->wait(60));

    const QByteArray firstNew = edited({{appRelease, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")}});
    const QByteArray secondNew = edited({{appDebug, QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("12")}});
    // The kill fell between the two writes: the first file has its complete new content and the
    // second is still untouched.
    EXPECT_EQ(platform::readFile(workspace.first()), firstNew);
    EXPECT_EQ(platform::readFile(workspace.second()), fixture());

    // Applying the same plan again completes it. The first file already has its value and stays as
    // it is, the second gets its change, and nothing the killed helper left in the shared cache
    // folder prevents that.
    workspace.service().applySettingsSync(workspace.plan(changes));
    EXPECT_EQ(platform::readFile(workspace.first()), firstNew);
    EXPECT_EQ(platform::readFile(workspace.second()), secondNew);
}

} // namespace
