/*
 * Pins down how version texts are split and compared, how the comparisons become the two verdicts
 * of a service status, and how statuses and snapshots are written to and read from JSON. The rules
 * build on one another: two texts are compared first, then a stored status is judged for a running
 * version, then a snapshot is matched to a client and judged again if the version text differs. A
 * verdict is optional, and none means that it could not be decided. The status helper supplies the
 * stored values for the later tests.
 */
#include "QtPrinters.h"
#include "TavrinCore/ServiceStatus.h"
#include "TavrinCore/VersionNumber.h"

#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

using namespace tavrin;
using nlohmann::json;

namespace {

// The three plain flags are set to the opposite of their defaults (false, false and true), so a
// flag that is lost in a copy or in JSON shows up as a difference.
ServiceStatus status(std::optional<QString> production, std::optional<QString> minimum, std::optional<bool> prerelease,
                     std::optional<bool> deprecated)
{
    ServiceStatus s;
    s.service = "tavrin";
    s.project = "orvane";
    s.productionVersion = std::move(production);
    s.minimumVersion = std::move(minimum);
    s.isPrerelease = prerelease;
    s.isDeprecated = deprecated;
    s.isAppReview = true;
    s.accountConfigured = true;
    s.diagnosticsEnabled = false;
    return s;
}

TEST(VersionNumberTest, Components)
{
    using C = VersionNumber::Components;
    struct Case {
        const char *text;
        std::optional<C> expected;
    };
    // Up to three parts are read and the missing ones count as 0, so "2" becomes 2.0.0. Leading
    // zeros carry no meaning ("02.010" is 2.10.0). A part may have nine digits but not ten, and
    // blanks, signs, prefixes, suffixes and empty parts make the whole text unreadable.
    const std::vector<Case> cases = {
        {"2", C{2, 0, 0}},
        {"2.1", C{2, 1, 0}},
        {"2.1.7", C{2, 1, 7}},
        {"02.010", C{2, 10, 0}},
        {"0", C{0, 0, 0}},
        {"999999999.999999999.999999999", C{999999999, 999999999, 999999999}},
        {"", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.4 ", std::nullopt},
        {" 1.4", std::nullopt},
        {"1.4-beta", std::nullopt},
        {"v1.4", std::nullopt},
        {"+1.4", std::nullopt},
        {"-1.4", std::nullopt},
        {"1234567890", std::nullopt},
        {"1.1234567890", std::nullopt},
        {"١.٢", std::nullopt}, // digits, but not ASCII ones
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The table holds UTF-8 bytes, and the row with non-ASCII digits only tests the intended
        // rule if they are decoded as such.
        EXPECT_EQ(VersionNumber::components(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(VersionNumberTest, Verdicts)
{
    struct Case {
        const char *app;
        std::optional<QString> other;
        std::optional<bool> prerelease;
        std::optional<bool> deprecated;
    };
    // Prerelease means above the other version and deprecated means below it, part by part as
    // numbers: 1.4 against 1.4.1 compares 4.0 with 4.1 after the equal 1, giving false and true,
    // and 10.0 is above 9.9.9. A missing or blank other version gives true and false. Blanks
    // around the other version are dropped, but the same blank makes the app's version unreadable,
    // and that leaves both verdicts open even when there is no other version.
    const std::vector<Case> cases = {
        {"1.4", QString("1.3.9"), true, false},
        {"1.4", QString("1.4.0"), false, false},
        {"1.4", QString(" 1.4\n"), false, false},
        {"1.4", QString("1.4.1"), false, true},
        {"1.4", std::nullopt, true, false},
        {"1.4", QString(""), true, false},
        {"1.4", QString("  \t"), true, false},
        {"1.4", QString("abc"), std::nullopt, std::nullopt},
        {"1.4", QString("1.4-beta"), std::nullopt, std::nullopt},
        {"1.2", QString("1.02"), false, false},
        {"2.0", QString("2"), false, false},
        {"2.0", QString("2.0.1"), false, true},
        {"10.0", QString("9.9.9"), true, false},
        {"1.4 ", QString("1.0"), std::nullopt, std::nullopt},
        {"1.4-beta", QString("1.0"), std::nullopt, std::nullopt},
        {"v1.4", QString("1.0"), std::nullopt, std::nullopt},
        {"1.2.3.4", QString("1.0"), std::nullopt, std::nullopt},
        {"1..4", QString("1.0"), std::nullopt, std::nullopt},
        {"1.1234567890", QString("1.0"), std::nullopt, std::nullopt},
        {"1.4 ", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.app) + " / " + (c.other ? c.other->toStdString() : "(none)"));
        // The same text serves once as the version to exceed and once as the version to reach, so
        // one row fixes both answers.
        EXPECT_EQ(VersionNumber::isPrerelease(c.app, c.other), c.prerelease);
        EXPECT_EQ(VersionNumber::isDeprecated(c.app, c.other), c.deprecated);
    }
}

TEST(ServiceStatusTest, VersionCheck)
{
    struct Case {
        const char *name;
        ServiceStatus stored;
        const char *appVersion;
        std::optional<bool> prerelease;
        std::optional<bool> deprecated;
    };
    // Stored verdicts are replaced by fresh ones: with production 2.0 and minimum 1.5, a running
    // 1.4 is not above production but is below the minimum. An unreadable stored version opens
    // only its own verdict. A stored status without a prerelease verdict loses both, although 0.1
    // could be compared with 1.0 and 0.9.
    const std::vector<Case> cases = {
        {"no prerelease verdict drops both", status("1.0", "0.9", std::nullopt, true), "0.1", std::nullopt, std::nullopt},
        {"newer than production", status("1.3.9", "1.0", false, false), "1.4", true, false},
        {"same as production", status("1.4.0", "1.0", true, false), "1.4", false, false},
        {"below minimum", status("2.0", "1.5", false, false), "1.4", false, true},
        {"no production version", status(std::nullopt, std::nullopt, false, true), "1.4", true, false},
        {"unreadable production only", status("next", "1.0", false, false), "1.4", std::nullopt, false},
        {"unreadable minimum only", status("1.4", "soon", false, false), "1.4", false, std::nullopt},
        {"unreadable running version", status("1.4", "1.0", false, false), "1.4-beta", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the stored status and changing just the two verdicts also checks that the
        // other fields come through untouched.
        ServiceStatus expected = c.stored;
        expected.isPrerelease = c.prerelease;
        expected.isDeprecated = c.deprecated;
        EXPECT_EQ(c.stored.versionCheck(c.appVersion), expected);
    }
}

TEST(ServiceStatusTest, Json)
{
    struct Case {
        const char *name;
        json object;
        std::optional<ServiceStatus> expected; // none: the reading fails
    };
    ServiceStatus full = status("1.4", "1.0", true, false);
    ServiceStatus defaults;
    ServiceStatus diagnosticsOff;
    diagnosticsOff.diagnosticsEnabled = false;
    const json fullJson = {{"service", "tavrin"},      {"project", "orvane"},          {"productionVersion", "1.4"},
                           {"minimumVersion", "1.0"},  {"isPrerelease", true},         {"isDeprecated", false},
                           {"isAppReview", true},      {"accountConfigured", true},    {"diagnosticsEnabled", false}};
    // A missing key and a null both leave the default in place, but a value of the wrong type
    // fails the reading: 1 is not taken as true, nor "true" as a flag. Keys are case-sensitive, so
    // "Service" with a number is ignored where "service" with a number fails.
    const std::vector<Case> cases = {
        {"empty object", json::object(), defaults},
        {"every key", fullJson, full},
        {"nulls read as missing",
         json{{"service", nullptr}, {"isPrerelease", nullptr}, {"isAppReview", nullptr}, {"diagnosticsEnabled", nullptr}}, defaults},
        {"other keys ignored", json{{"session", "valid"}, {"Service", 3}}, defaults},
        {"diagnostics off", json{{"diagnosticsEnabled", false}}, diagnosticsOff},
        {"service a number", json{{"service", 3}}, std::nullopt},
        {"minimum a number", json{{"minimumVersion", 1.0}}, std::nullopt},
        {"prerelease a text", json{{"isPrerelease", "true"}}, std::nullopt},
        {"review a number", json{{"isAppReview", 1}}, std::nullopt},
        {"diagnostics a text", json{{"diagnosticsEnabled", "no"}}, std::nullopt},
        {"not an object", json::array(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(c.object.get<ServiceStatus>(), *c.expected);
        } else {
            EXPECT_THROW(c.object.get<ServiceStatus>(), json::exception);
        }
    }
    // Absent optional values are left out rather than written as null, while the plain flags are
    // written even at their defaults. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(json(defaults), (json{{"isAppReview", false}, {"accountConfigured", false}, {"diagnosticsEnabled", true}}));
    EXPECT_EQ(json(full), fullJson);
}

TEST(ServiceStatusTest, EqualityComparesEveryField)
{
    const ServiceStatus base = status("1.4", "1.0", true, false);
    EXPECT_EQ(base, status("1.4", "1.0", true, false));
    EXPECT_NE(base, status("1.4", "1.0", std::nullopt, false));
    EXPECT_NE(base, status("1.4", "1.0", false, false));
    ServiceStatus other = base;
    // The helper sets this flag to false, so it is the one difference from the base.
    other.diagnosticsEnabled = true;
    EXPECT_NE(base, other);
}

TEST(ServiceSnapshotTest, StatusForClient)
{
    const ServiceStatus stored = status("1.3", "1.0", false, false);
    const ServiceSnapshot snapshot{stored, "com.zembra.Orvane", "1.3", DistributionChannel::direct(), QDateTime::currentDateTimeUtc()};
    struct Case {
        const char *name;
        ClientIdentity client;
        std::optional<ServiceSnapshot::Evaluation> expected;
    };
    // Version 1.4 is above the stored production 1.3 and not below the minimum 1.0, so only the
    // prerelease verdict changes.
    ServiceStatus updated = stored;
    updated.isPrerelease = true;
    // Bundle and channel must match exactly, letter case included, or there is no evaluation. The
    // flag in the result tells whether the verdicts were worked out anew. Versions are matched as
    // text for this: 1.3.0 equals 1.3 as a number and leaves the verdicts as stored, yet still
    // sets the flag.
    const std::vector<Case> cases = {
        {"same identity and version", ClientIdentity("com.zembra.Orvane", "1.3", "9", DistributionChannel::direct(), ClientPlatform::macos),
         ServiceSnapshot::Evaluation{stored, false}},
        {"after an update", ClientIdentity("com.zembra.Orvane", "1.4", "10", DistributionChannel::direct(), ClientPlatform::macos),
         ServiceSnapshot::Evaluation{updated, true}},
        {"other bundle", ClientIdentity("com.zembra.Other", "1.3", "9", DistributionChannel::direct(), ClientPlatform::macos), std::nullopt},
        {"bundle in other case", ClientIdentity("com.zembra.orvane", "1.3", "9", DistributionChannel::direct(), ClientPlatform::macos),
         std::nullopt},
        {"other channel", ClientIdentity("com.zembra.Orvane", "1.3", "9", DistributionChannel::appStore(), ClientPlatform::macos),
         std::nullopt},
        {"version 1.3.0 is another text", ClientIdentity("com.zembra.Orvane", "1.3.0", "9", DistributionChannel::direct(), ClientPlatform::macos),
         ServiceSnapshot::Evaluation{stored, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapshot.statusFor(c.client), c.expected);
    }
}

TEST(ServiceSnapshotTest, Json)
{
    // The time is written as seconds since the start of 2001 in UTC, so one minute, 40 seconds and
    // 250 ms give 100.25. That number has an exact binary form, which allows the plain comparison
    // below.
    const QDateTime checkedAt(QDate(2001, 1, 1), QTime(0, 1, 40, 250), QTimeZone::utc());
    const ServiceSnapshot snapshot{status("1.4", "1.0", false, false), "com.zembra.Orvane", "1.4", DistributionChannel("mac-direct"),
                                   checkedAt};
    const json written = snapshot;
    EXPECT_EQ(written.at("checkedAt").get<double>(), 100.25);
    EXPECT_EQ(written.at("channel"), "mac-direct");
    EXPECT_EQ(written.at("bundleID"), "com.zembra.Orvane");
    EXPECT_EQ(written.at("appVersion"), "1.4");
    EXPECT_EQ(written.at("status"), json(snapshot.status));
    EXPECT_EQ(written.get<ServiceSnapshot>(), snapshot);

    struct Case {
        const char *name;
        json checkedAt;
        std::optional<qint64> msecsSinceEpoch; // none: the reading fails
    };
    // Reading adds the 978307200 seconds between 1970 and 2001: 768571200 becomes 1746878400
    // seconds, or 1746878400000 ms. The negative of that distance therefore lands on 0. A number
    // whose milliseconds cannot fit in 64 bits has to fail instead of being converted.
    const std::vector<Case> cases = {
        {"reference date", 0, 978307200000LL},
        {"whole seconds", 768571200, 1746878400000LL},
        {"fractions", 768571200.5, 1746878400500LL},
        {"before the reference date", -978307200.0, 0},
        {"a text", "2026-01-01T00:00:00Z", std::nullopt},
        {"a bool", true, std::nullopt},
        {"null", nullptr, std::nullopt},
        {"out of range", 1e300, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Altering one key of an object that was just read successfully ties a failure to that key
        // alone.
        json object = written;
        object["checkedAt"] = c.checkedAt;
        if (c.msecsSinceEpoch) {
            EXPECT_EQ(object.get<ServiceSnapshot>().checkedAt.toMSecsSinceEpoch(), *c.msecsSinceEpoch);
        } else {
            EXPECT_THROW(object.get<ServiceSnapshot>(), json::exception);
        }
    }
    // Unlike a status, whose missing keys fall back to defaults, a snapshot needs all five of its
    // keys.
    for (const char *key : {"status", "bundleID", "appVersion", "channel", "checkedAt"}) {
        SCOPED_TRACE(key);
        json object = written;
        object.erase(key);
        EXPECT_THROW(object.get<ServiceSnapshot>(), json::exception);
    }
}

} // namespace
