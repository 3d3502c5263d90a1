/*
 * Checks how DeviceIdentity finds a phone and the processes that may be stopped on it. resolve
 * turns a device list into one identity; runningProcesses validates a process listing, and
 * processIDs and terminationTargets answer from the same kind of listing by comparing executables.
 * In doubt the code refuses: an ambiguous device or an unidentifiable process to be stopped raises
 * an error instead of a guess.
 */
#include "OrvaneHarnessCore/Build/DeviceIdentity.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::harnessErrorText;

namespace {

// Devices that pass no udid share one, which does no harm here because lookup goes by name.
nlohmann::json device(const std::string &id, const std::string &name, const std::string &reality, const std::string &udid = "UDID")
{
    return {{"identifier", id}, {"properties", {{"state", {{"name", name}}}, {"hardware", {{"reality", reality}, {"udid", udid}}}}}};
}

nlohmann::json listing(const nlohmann::json &rows) { return {{"result", {{"runningProcesses", rows}}}}; }

// Points at the executable inside the bundle, not at the bundle, since process rows report
// executables.
const QUrl app = QUrl(QStringLiteral("file:///private/var/containers/Bundle/Application/X/App.app/App"));

} // namespace

TEST(DeviceIdentity, ResolvesExactlyOnePhysicalDeviceByName)
{
    const nlohmann::json list = {{"result",
                                  {{"devices",
                                    {device("A", "Phone", "physical", "U-A"), device("B", "Twin", "physical"), device("C", "Twin", "physical"),
                                     device("D", "Sim", "virtual"),
                                     // The older layout is not read here.
                                     {{"identifier", "E"}, {"deviceProperties", {{"name", "Old"}}}, {"hardwareProperties", {{"reality", "physical"}}}}}}}}};
    EXPECT_EQ(DeviceIdentity::resolve(QStringLiteral("Phone"), list),
              (DeviceIdentity{QStringLiteral("A"), QStringLiteral("Phone"), QStringLiteral("U-A")}));
    // The count covers physical devices whose name was read, so the virtual one counts as 0 and
    // the twins as 2.
    const struct {
        const char *name;
        const char *message;
    } failures[] = {
        {"Twin", "Expected exactly one physical device named Twin; found 2"},
        {"Sim", "Expected exactly one physical device named Sim; found 0"},
        {"Old", "Expected exactly one physical device named Old; found 0"},
        {"Nobody", "Expected exactly one physical device named Nobody; found 0"},
    };
    for (const auto &f : failures)
        EXPECT_EQ(harnessErrorText([&] { DeviceIdentity::resolve(QString::fromUtf8(f.name), list); }), QString::fromUtf8(f.message));
    EXPECT_EQ(harnessErrorText([] { DeviceIdentity::resolve(QStringLiteral("X"), nlohmann::json::array()); }),
              QStringLiteral("Expected exactly one physical device named X; found 0"));
    // One device has the right name, but without a udid its identity is incomplete; the refusal
    // then reads found 1.
    nlohmann::json noUdid = device("A", "Phone", "physical");
    noUdid["properties"]["hardware"].erase("udid");
    EXPECT_EQ(harnessErrorText([&] { DeviceIdentity::resolve(QStringLiteral("Phone"), {{"result", {{"devices", {noUdid}}}}}); }),
              QStringLiteral("Expected exactly one physical device named Phone; found 1"));
}

TEST(DeviceIdentity, ProcessRowsNeedPositiveIntegerIdentifiers)
{
    const QString invalidRow = QStringLiteral("The device process inventory has a row without a valid process identifier");
    // 18446744073709551615 is the largest unsigned 64-bit number; forced into qint64 it would
    // become -1, so it has to be refused before conversion. 12.5 and the text 12 must not be
    // rounded or parsed into 12.
    const struct {
        nlohmann::json pid;
    } bad[] = {{0}, {-4}, {12.5}, {"12"}, {nullptr}, {nlohmann::json::parse("18446744073709551615")}};
    for (const auto &b : bad)
        EXPECT_EQ(harnessErrorText([&] { DeviceIdentity::runningProcesses(listing({{{"processIdentifier", b.pid}}})); }), invalidRow) << b.pid.dump();
    // Structural faults have their own message, distinct from that of a bad row.
    for (const nlohmann::json &noList : {nlohmann::json::object(), nlohmann::json{{"result", {{"runningProcesses", {1, 2}}}}},
                                         nlohmann::json{{"result", {{"runningProcesses", "x"}}}}})
        EXPECT_EQ(harnessErrorText([&] { DeviceIdentity::runningProcesses(noList); }),
                  QStringLiteral("The device process inventory has no list of running processes"));

    // Unlike a bad identifier, an executable that is missing, not text or not a file URL keeps its
    // row. Dropping it would hide a running process that terminationTargets has to know about.
    const auto rows = DeviceIdentity::runningProcesses(listing({{{"processIdentifier", 7}, {"executable", app.toString().toStdString()}},
                                                                {{"processIdentifier", 8}, {"executable", 42}},
                                                                {{"processIdentifier", 9}, {"executable", "https://example.com/App"}},
                                                                {{"processIdentifier", 10}}}));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].executable, app);
    EXPECT_FALSE(rows[1].executable);
    EXPECT_FALSE(rows[2].executable);
    EXPECT_FALSE(rows[3].executable);
}

TEST(DeviceIdentity, MatchesExecutablesByStandardizedPath)
{
    // 7 and 8 reduce to the path of app once ./ and Other.app/../ are removed. 9 shares only the
    // file name, and 10 has no usable executable, which here is a mismatch and not an error.
    const nlohmann::json rows = listing({{{"processIdentifier", 7}, {"executable", "file:///private/var/containers/Bundle/Application/X/App.app/./App"}},
                                         {{"processIdentifier", 8}, {"executable", "file:///private/var/containers/Bundle/Application/X/Other.app/../App.app/App"}},
                                         {{"processIdentifier", 9}, {"executable", "file:///private/var/other/App"}},
                                         {{"processIdentifier", 10}, {"executable", 5}}});
    EXPECT_EQ(DeviceIdentity::processIDs(rows, app), (QList<qint64>{7, 8}));
}

TEST(DeviceIdentity, TerminatesOnlyAProvenProcess)
{
    const nlohmann::json rows = listing({{{"processIdentifier", 7}, {"executable", app.toString().toStdString()}},
                                         {{"processIdentifier", 8}, {"executable", "file:///usr/bin/other"}},
                                         {{"processIdentifier", 9}}});
    EXPECT_EQ(DeviceIdentity::terminationTargets(rows, app, 7), QList<qint64>{7});
    EXPECT_EQ(DeviceIdentity::terminationTargets(rows, app, 8), QList<qint64>{}); // the number now names another program
    EXPECT_EQ(DeviceIdentity::terminationTargets(rows, app, 99), QList<qint64>{}); // gone
    // 9 is running but its program is unknown, so neither answer could be proved and the call
    // raises an error.
    EXPECT_EQ(harnessErrorText([&] { DeviceIdentity::terminationTargets(rows, app, 9); }),
              QStringLiteral("The recorded process has no verifiable executable identity"));
    // Without a recorded identifier these rows are refused, although 7 runs the right executable:
    // a match could be somebody else's copy. The calls below return an empty list because nothing
    // there could be the application.
    EXPECT_EQ(harnessErrorText([&] { DeviceIdentity::terminationTargets(rows, app, std::nullopt); }),
              QStringLiteral("Application process identity was not established; refusing to terminate an unidentified process"));
    EXPECT_EQ(DeviceIdentity::terminationTargets(listing(nlohmann::json::array()), app, std::nullopt), QList<qint64>{});
    EXPECT_EQ(DeviceIdentity::terminationTargets(listing({{{"processIdentifier", 8}, {"executable", "file:///usr/bin/other"}}}), app, std::nullopt),
              QList<qint64>{});
}
