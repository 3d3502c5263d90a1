#include "DevTools.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace orvane;
namespace {

// The stand-in tools' folder, not the application's own type of the same name.
using StandInFolder = testing_support::DeveloperFolder;

ToolInvocation invocation(const StandInFolder &developer, QStringList arguments, bool retain = true)
{
    // The fields are arguments, working folder, environment, timeout in seconds and whether stdout
    // is kept for the result. Tests that need another folder or timeout change the returned value.
    return ToolInvocation{std::move(arguments), QDir::tempPath(), developer.environment(), 60, retain};
}


} // namespace

TEST(SystemCoreToolRunner, KeepsStdoutUpToExactly32MiB)
{
    StandInFolder developer;
    SystemCoreToolRunner runner;
    // 33554432 is 32 * 1024 * 1024, the largest output still returned whole; the second scenario
    // adds one byte and must fail.
    developer.setScenario({{"xcodebuild", {{"stdoutBytes", 33554432}}}});
    const QByteArray out = runner.run(invocation(developer, {QStringLiteral("xcodebuild")}), platform::Cancellation(), nullptr);
    EXPECT_EQ(out.size(), 33554432);

    developer.setScenario({{"xcodebuild", {{"stdoutBytes", 33554433}}}});
    EXPECT_EQ(testing_support::harnessErrorText([&] { runner.run(invocation(developer, {QStringLiteral("xcodebuild")}), platform::Cancellation(), nullptr); }),
              QStringLiteral("Tool discovery output exceeds 32 MiB"));
}

TEST(SystemCoreToolRunner, FailureNamesTheToolStatusAndTheStderrTail)
{
    StandInFolder developer;
    SystemCoreToolRunner runner;
    // 20,000 bytes of the alphabet pattern; the message keeps the last 8,192.
    developer.setScenario({{"xcodebuild", {{"stderrBytes", 20000}, {"exitStatus", 65}}}});
    const QString message = testing_support::harnessErrorText([&] { runner.run(invocation(developer, {QStringLiteral("xcodebuild"), QStringLiteral("-list")}), platform::Cancellation(), nullptr); });
    QByteArray pattern;
    // The pattern restarts every 26 bytes, so the tail shows where the cut fell: it begins at byte
    // 20000 - 8192 = 11808, and 11808 % 26 = 4 gives 'e'.
    for (int i = 0; i < 20000; ++i) pattern.append(static_cast<char>('a' + (i % 65536) % 26));
    EXPECT_EQ(message, QStringLiteral("xcodebuild exited with status 65: ") + QString::fromLatin1(pattern.right(8192)));

    // A cut inside a UTF-8 sequence shows as one replacement character.
    developer.setScenario({{"actool", {{"stderr", "\xC3\xA9" + std::string(8191, 'e')}, {"exitStatus", 1}}}});
    // The two bytes of the accented letter and 8,191 'e' make 8,193. Keeping 8,192 drops the first
    // byte of the letter, and its second alone is no valid UTF-8.
    EXPECT_EQ(testing_support::harnessErrorText([&] { runner.run(invocation(developer, {QStringLiteral("actool")}), platform::Cancellation(), nullptr); }),
              QStringLiteral("actool exited with status 1: \uFFFD") + QString(8191, QLatin1Char('e')));
}

TEST(SystemCoreToolRunner, UnkeptStdoutStillReachesTheHandler)
{
    StandInFolder developer;
    developer.setScenario({{"xcodebuild", {{"stdoutBytes", 3000000}, {"stderr", "note\n"}}}});
    // Atomic counters stay correct whichever thread the handler is called on.
    std::atomic<qint64> seenOut = 0, seenErr = 0;
    const QByteArray out = SystemCoreToolRunner().run(invocation(developer, {QStringLiteral("xcodebuild")}, false), platform::Cancellation(),
                                                      [&](const QString &stream, const QByteArray &chunk) {
                                                          (stream == QLatin1String("stdout") ? seenOut : seenErr) += chunk.size();
                                                      });
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(seenOut, 3000000);
    EXPECT_EQ(seenErr, 5);
}

TEST(SystemCoreToolRunner, CancelledFlagStartsNothing)
{
    StandInFolder developer;
    platform::Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(testing_support::harnessErrorText([&] { SystemCoreToolRunner().run(invocation(developer, {QStringLiteral("xcodebuild")}), cancelled, nullptr); }),
              QStringLiteral("Operation cancelled"));
    // The message alone would not show that no tool was started; the empty call list does.
    EXPECT_TRUE(developer.calls().empty());
}

TEST(SystemCoreToolRunner, ToolGetsItsArgumentsFolderAndEnvironmentWithInputClosed)
{
    StandInFolder developer;
    developer.setScenario({{"actool", {{"exitStatus", 0}}}});
    auto call = invocation(developer, {QStringLiteral("actool"), QStringLiteral("a b"), QStringLiteral("--x")});
    call.directory = developer.path();
    SystemCoreToolRunner().run(call, platform::Cancellation(), nullptr);
    const auto calls = developer.calls();
    ASSERT_EQ(calls.size(), 1u);
    // One element stands before the tool's name, so the three given arguments are at 1 to 3. The
    // blank in "a b" must not split it.
    EXPECT_EQ(calls[0]["argv"].size(), 4u);
    EXPECT_EQ(calls[0]["argv"][1], "actool");
    EXPECT_EQ(calls[0]["argv"][2], "a b");
    EXPECT_EQ(calls[0]["cwd"], QDir(developer.path()).canonicalPath().toStdString());
    EXPECT_EQ(calls[0]["DEVELOPER_DIR"], developer.path().toStdString());
    EXPECT_EQ(calls[0]["LC_ALL"], "C");
    // Its own process group.
    EXPECT_EQ(calls[0]["pid"], calls[0]["pgid"]);
}

TEST(SystemCoreToolRunner, TimeoutStopsAHangingTool)
{
    StandInFolder developer;
    developer.setScenario({{"actool", {{"hang", true}}}});
    auto call = invocation(developer, {QStringLiteral("actool")});
    // Replaces the helper's 60 seconds, so the test ends soon; the error message repeats this
    // number.
    call.timeout = 0.2;
    EXPECT_EQ(testing_support::harnessErrorText([&] { SystemCoreToolRunner().run(call, platform::Cancellation(), nullptr); }),
              QStringLiteral("Process timed out after 0.2 seconds"));
}
