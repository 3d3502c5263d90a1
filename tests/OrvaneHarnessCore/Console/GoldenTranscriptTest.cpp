/*
 * Plays a fixed script of output, metadata updates and a finish through a real SessionStore, then
 * compares the resulting console.txt byte for byte with a stored one. A stepping clock makes every
 * timestamp predictable, and placeholders in the stored text are filled in from the store, so no
 * part of the comparison depends on when or where the test runs. The saved status file is checked
 * afterwards for both its content and its key order.
 */
#include "OrvaneHarnessCore/Runs/SessionStore.h"

#include "EvidenceTestSupport.h"
#include "QtPrinters.h"

#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace orvane;
using namespace evidence_test;
using nlohmann::json;

namespace {

// The checked-in transcript; "@RUN@" stands for the run identifier and "@FOLDER@" for the run's folder.
QByteArray expectedTranscript()
{
    // An unreadable file comes back as empty bytes rather than as an error, which is why the test
    // asserts that the result is not empty.
    return readAll(QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/Console/fixtures/golden-console.txt"));
}

} // namespace

TEST(GoldenTranscript, ScriptedRunGivesTheCheckedInTranscript)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The clock holds a mutex and so cannot be copied. The callback captures a shared pointer to
    // it instead.
    auto clock = std::make_shared<SteppingClock>();
    const json metadata = {{"kind", "application"},
                           {"container", "/Users/dev/App/App.xcodeproj"},
                           {"targetName", "App"},
                           {"scheme", "App"},
                           {"configuration", "Debug"},
                           {"deviceName", "My Mac"},
                           {"developerDirectory", "/Applications/Xcode.app/Contents/Developer"}};
    // Each reading moves the clock on by one second, so the number and order of readings are part
    // of the expected text. The first gives 03:04:05 and the sixth gives 03:04:10, the finish time
    // below. One extra reading in the store would shift later timestamps.
    SessionStore store(folderURL(root.path() + QStringLiteral("/sessions")), metadata, false, fileTranscriptOutput,
                       [clock] { return (*clock)(); });

    // Colour codes and a carriage return are included so that the stored transcript also covers
    // the escaping of control characters.
    store.appendStream(QStringLiteral("build.stdout"), QByteArray("Build \x1b[32msucceeded\x1b[0m\r\n"));
    store.updateMetadata({{"status", "running"}, {"bundleID", "dev.example.App"}, {"version", "1.0"}, {"build", "42"}});
    store.appendStream(QStringLiteral("device.stdout"), QByteArray("Hello, "));
    // Without the flush "Hello, " would wait for its line feed. Flushing makes it an event of its
    // own, and "world" becomes the next, which with the build line gives the 3 events expected
    // below.
    store.flushPartialLines();
    store.appendStream(QStringLiteral("device.stdout"), QByteArray("world\n"));
    store.finish(QStringLiteral("exited"), {{"outcome", "exited"}, {"exitCode", 0}, {"cleanupVerified", true}, {"cleanupErrors", json::array()}});

    const QString folder = store.artifacts().directoryPath();
    QByteArray expected = expectedTranscript();
    ASSERT_FALSE(expected.isEmpty());
    expected.replace("@FOLDER@", folder.toUtf8());
    expected.replace("@RUN@", store.id().toUtf8());
    const QByteArray transcript = readAll(folder + QStringLiteral("/console.txt"));
    EXPECT_EQ(QString::fromUtf8(transcript).toStdString(), QString::fromUtf8(expected).toStdString());
    // The string comparison above prints a readable difference, but decoding replaces invalid
    // UTF-8. Comparing the raw bytes catches what that could hide.
    EXPECT_EQ(transcript, expected);
    // The end block is spelled out here too, so replacing the stored transcript alone cannot
    // change it unnoticed.
    EXPECT_TRUE(transcript.endsWith("[End of transcript | complete | 3 events]\n"
                                    "Recorded run status: \"exited\"\n"
                                    "Finished: \"2025-01-02T03:04:10Z\"\n"
                                    "Outcome: \"exited\"\n"
                                    "Bundle identifier: \"dev.example.App\"\n"
                                    "Version: \"1.0\"\n"
                                    "Build number: \"42\"\n"
                                    "Exit code: 0\n"
                                    "Cleanup verified: true\n"));

    const QByteArray status = readAll(folder + QStringLiteral("/console-status.json"));
    EXPECT_EQ(json::parse(status.toStdString()),
              json({{"eventCount", 3}, {"formatVersion", 1}, {"issues", json::array()}, {"reconstructed", false}, {"state", "complete"}}));
    // Parsed JSON objects compare equal whatever their key order, so the order is checked on the
    // raw bytes. Starting at -1 also catches an absent first key, because indexOf then returns -1,
    // which is not greater.
    qsizetype previous = -1;
    for (const char *key : {"\"eventCount\"", "\"formatVersion\"", "\"issues\"", "\"reconstructed\"", "\"state\""}) {
        const qsizetype at = status.indexOf(key);
        EXPECT_GT(at, previous) << key;
        previous = at;
    }
}
