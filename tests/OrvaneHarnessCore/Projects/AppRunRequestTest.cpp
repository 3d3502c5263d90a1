/*
 * Tests that a run request refuses bad input with the right sentence and stores what it is given.
 * Parts holds valid constructor arguments; the fixture fills it from a project folder in a
 * temporary directory, a case changes it, and failure() builds the request and turns a thrown
 * HarnessError into its text. Comparing text, not just the throw, shows which check fired and so
 * which check runs first. The folder and the symbolic link to it must exist on disk, because a
 * target's identifier is built from its resolved project path.
 */
#include "OrvaneHarnessCore/Projects/AppRunRequest.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace orvane;

namespace {

// The parts of a valid request, changed by each case before the request is made.
struct Parts {
    ProjectContainer container;
    AppTarget target;
    AppScheme scheme;
    QString configuration = QStringLiteral("Debug");
    AppDevice device{QStringLiteral("00008101-000A"), QStringLiteral("00008101-000A-UDID"), QStringLiteral("Phone"), QStringLiteral("iOS"),
                     QStringLiteral("17.4"), true, std::nullopt, std::nullopt};
    Toolchain toolchain{QUrl::fromLocalFile(QStringLiteral("/opt/Xcode.app/Contents/Developer"))};
    QMap<QString, QString> buildSettingOverrides;
    double buildTimeout = 600;

    AppRunRequest request() const
    {
        // Arguments that no case changes are fixed here. The map whose key holds a line feed goes
        // into each of these requests, yet the unchanged parts validate, so the rules for build
        // setting overrides do not apply to it.
        return AppRunRequest(container, target, scheme, configuration, device, toolchain, QUrl::fromLocalFile(QStringLiteral("/data/")),
                             std::nullopt, {QStringLiteral("-x")}, {{QStringLiteral("BAD\nKEY"), QStringLiteral("ignored")}},
                             buildSettingOverrides, false, false, buildTimeout);
    }
};

class AppRunRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary directory may itself lie behind a symbolic link, as on macOS. Starting
        // from the canonical path leaves "/link" as the only unresolved step that a case can
        // introduce.
        root = QFileInfo(temporary.path()).canonicalFilePath();
        // An empty project folder is enough, since the unchanged parts validate without a project
        // file in it.
        QDir(root).mkpath(QStringLiteral("real/App.xcodeproj"));
        QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link"));
    }

    Parts validParts() const
    {
        Parts parts;
        const QUrl project = QUrl::fromLocalFile(root + QStringLiteral("/real/App.xcodeproj"));
        parts.container = ProjectContainer(project);
        parts.target = AppTarget(QStringLiteral("T1"), project, QStringLiteral("App"), QString::fromLatin1(applicationProductType),
                                 {QStringLiteral("Debug"), QStringLiteral("Release")});
        parts.scheme.id = QStringLiteral("App");
        parts.scheme.name = QStringLiteral("App");
        // The identifier is taken as text now. A case that later changes target.projectURL leaves
        // the scheme with the identifier of the original location.
        parts.scheme.runnableTargetIDs = {parts.target.id()};
        parts.scheme.buildTargetIDs = {parts.target.id()};
        return parts;
    }

    // The sentence validate() fails with, or nothing when it passes.
    static std::optional<QString> failure(const Parts &parts)
    {
        try {
            // The request is built inside the try as well. Only HarnessError counts as a
            // validation failure; another exception type escapes and fails the test.
            parts.request().validate();
            return std::nullopt;
        } catch (const platform::HarnessError &error) {
            return error.description();
        }
    }

    QTemporaryDir temporary;
    QString root;
};

// Sentences shared by several cases, compared in full. Those that carry data, such as the
// configuration name or a scheme's own reason, are spelled out in their cases.
const QString notAnApplication = QStringLiteral("The selected target is not an independently runnable application");
const QString notTheOnlyRunnable = QStringLiteral("The scheme does not identify this target as its only runnable app");
const QString wrongDestination = QStringLiteral("This release runs apps on physical iPhones and iPads and on this computer");
const QString wrongTimeout = QStringLiteral("Build timeout must be 30...3600 seconds");
const QString invalidOverride = QStringLiteral("Invalid build setting override");

} // namespace

TEST_F(AppRunRequestTest, Validation)
{
    struct Case {
        const char *name;
        // Receives fresh valid parts by reference and breaks as little as the case needs, so the
        // expected sentence can come from one check only, unless the case is about the order of
        // checks.
        std::function<void(Parts &)> change;
        std::optional<QString> expected; // none: valid
    };
    // The two link cases differ in what is resolved. A scheme identifier is compared as written,
    // so "<root>/link/App.xcodeproj#T1" does not match, while a target whose project URL goes
    // through "/link/" still yields the "/real/" identifier and passes. The timeout bounds are
    // inclusive: 30 and 3600 pass, 29.9 and 3600.5 fail. NaN has its own case because it compares
    // false with both bounds, so a test for "below 30 or above 3600" would let it through.
    const Case cases[] = {
        {"valid", [](Parts &) {}, std::nullopt},
        {"app extension", [](Parts &p) { p.target.productType = QStringLiteral("com.apple.product-type.app-extension"); }, notAnApplication},
        {"framework, all else wrong too",
         [](Parts &p) {
             // Three things are wrong at once, and the product type must be the one reported,
             // ahead of the scheme's reasons and the timeout.
             p.target.productType = QStringLiteral("com.apple.product-type.framework");
             p.scheme.unsupportedReasons = {QStringLiteral("First.")};
             p.buildTimeout = 1;
         },
         notAnApplication},
        {"two unsupported reasons",
         [](Parts &p) {
             // Only the first reason is reported, and it comes before the complaint about the now
             // empty list of runnable targets.
             p.scheme.unsupportedReasons = {QStringLiteral("The scheme tests only."), QStringLiteral("Second.")};
             p.scheme.runnableTargetIDs.clear();
         },
         QStringLiteral("The scheme tests only.")},
        {"no runnable target", [](Parts &p) { p.scheme.runnableTargetIDs.clear(); }, notTheOnlyRunnable},
        {"same target twice", [](Parts &p) { p.scheme.runnableTargetIDs << p.scheme.runnableTargetIDs.first(); }, notTheOnlyRunnable},
        {"another target", [](Parts &p) { p.scheme.runnableTargetIDs = {p.target.id() + QStringLiteral("X")}; }, notTheOnlyRunnable},
        {"unresolved identifier in the scheme",
         [](Parts &p) { p.scheme.runnableTargetIDs = {filePath(p.target.projectURL).replace(QStringLiteral("/real/"), QStringLiteral("/link/")) + QStringLiteral("#T1")}; },
         notTheOnlyRunnable},
        {"project reached through a link",
         [](Parts &p) { p.target.projectURL = QUrl(p.target.projectURL.toString().replace(QStringLiteral("/real/"), QStringLiteral("/link/"))); },
         std::nullopt},
        {"configuration in another case", [](Parts &p) { p.configuration = QStringLiteral("debug"); },
         QStringLiteral("The target does not have configuration debug")},
        {"empty configuration", [](Parts &p) { p.configuration.clear(); }, QStringLiteral("The target does not have configuration ")},
        {"simulator", [](Parts &p) { p.device.isPhysical = false; }, wrongDestination},
        {"empty UDID", [](Parts &p) { p.device.udid.clear(); }, wrongDestination},
        {"empty identifier", [](Parts &p) { p.device.id.clear(); }, wrongDestination},
        {"watchOS", [](Parts &p) { p.device.platform = QStringLiteral("watchOS"); }, wrongDestination},
        {"this Mac", [](Parts &p) { p.device.platform = QStringLiteral("macOS"); }, std::nullopt},
        {"timeout 30", [](Parts &p) { p.buildTimeout = 30; }, std::nullopt},
        {"timeout 3600", [](Parts &p) { p.buildTimeout = 3600; }, std::nullopt},
        {"timeout 29.9", [](Parts &p) { p.buildTimeout = 29.9; }, wrongTimeout},
        {"timeout 3600.5", [](Parts &p) { p.buildTimeout = 3600.5; }, wrongTimeout},
        {"timeout not a number", [](Parts &p) { p.buildTimeout = std::numeric_limits<double>::quiet_NaN(); }, wrongTimeout},
        {"timeout infinite", [](Parts &p) { p.buildTimeout = std::numeric_limits<double>::infinity(); }, wrongTimeout},
        {"plain overrides",
         [](Parts &p) {
             // Shows what must stay allowed: a leading underscore, digits after the first
             // character, a carriage return inside a value and an empty value. In a value, the
             // line feed and NUL cases below are refused.
             p.buildSettingOverrides = {{QStringLiteral("PRODUCT_NAME"), QStringLiteral("Shop")},
                                        {QStringLiteral("_X1"), QStringLiteral("a\rb")},
                                        {QStringLiteral("EMPTY"), QString()}};
         },
         std::nullopt},
        {"key with leading digit", [](Parts &p) { p.buildSettingOverrides = {{QStringLiteral("1ABC"), QStringLiteral("x")}}; }, invalidOverride},
        {"key with dash", [](Parts &p) { p.buildSettingOverrides = {{QStringLiteral("A-B"), QStringLiteral("x")}}; }, invalidOverride},
        {"key with blank", [](Parts &p) { p.buildSettingOverrides = {{QStringLiteral("A B"), QStringLiteral("x")}}; }, invalidOverride},
        {"empty key", [](Parts &p) { p.buildSettingOverrides = {{QString(), QStringLiteral("x")}}; }, invalidOverride},
        {"key ending in a line feed", [](Parts &p) { p.buildSettingOverrides = {{QStringLiteral("ABC\n"), QStringLiteral("x")}}; }, invalidOverride},
        {"key with a non-ASCII letter", [](Parts &p) { p.buildSettingOverrides = {{QStringLiteral("NÄME"), QStringLiteral("x")}}; }, invalidOverride},
        {"value with line feed", [](Parts &p) { p.buildSettingOverrides = {{QStringLiteral("A"), QStringLiteral("x\ny")}}; }, invalidOverride},
        {"value with NUL", [](Parts &p) { p.buildSettingOverrides = {{QStringLiteral("A"), QString::fromUtf16(u"x\0y", 3)}}; }, invalidOverride},
        {"one bad among good",
         [](Parts &p) {
             // QMap iterates in key order, so GOOD is met before Z-BAD. Validation that stopped
             // after the first entry would miss the bad one.
             p.buildSettingOverrides = {{QStringLiteral("GOOD"), QStringLiteral("x")}, {QStringLiteral("Z-BAD"), QStringLiteral("y")}};
         },
         invalidOverride},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so one case's change cannot leak into the next.
        Parts parts = validParts();
        c.change(parts);
        EXPECT_EQ(failure(parts), c.expected);
    }
}

TEST_F(AppRunRequestTest, ValidationIsRepeatable)
{
    Parts parts = validParts();
    parts.device.isPhysical = false;
    // One request is validated twice, so a failed call must neither change the request nor make a
    // later call pass.
    const AppRunRequest request = parts.request();
    EXPECT_THROW(request.validate(), platform::HarnessError);
    EXPECT_THROW(request.validate(), platform::HarnessError);
}

TEST_F(AppRunRequestTest, StoresItsArgumentsAndDefaultsTheCacheRoot)
{
    const Parts parts = validParts();
    const AppRunRequest defaulted = parts.request();
    // With no cache root given, it is derived from the storage root: "/data/" gives
    // "/data/caches/".
    EXPECT_EQ(defaulted.cacheRoot, QUrl::fromLocalFile(QStringLiteral("/data/caches/")));
    EXPECT_EQ(defaulted.storageRoot, QUrl::fromLocalFile(QStringLiteral("/data/")));
    EXPECT_EQ(defaulted.extraArguments, QStringList{QStringLiteral("-x")});
    EXPECT_EQ(defaulted.target, parts.target);
    EXPECT_EQ(defaulted.buildTimeout, 600);

    const QUrl storage = QUrl::fromLocalFile(QStringLiteral("/data"));
    const AppRunRequest noSlash(parts.container, parts.target, parts.scheme, parts.configuration, parts.device, parts.toolchain, storage,
                                std::nullopt, {}, {}, {}, true, true, 30);
    // The missing final slash must not matter. Resolving "caches/" against "/data" by the usual
    // URL rules would replace the last segment and give "/caches/".
    EXPECT_EQ(noSlash.cacheRoot, QUrl::fromLocalFile(QStringLiteral("/data/caches/")));
    EXPECT_TRUE(noSlash.allowProvisioningUpdates);
    EXPECT_TRUE(noSlash.restartExistingApplication);

    // The "." segment shows that a given cache root is kept as it is, since a cleaned
    // "/elsewhere/cache" would not compare equal.
    const QUrl given = QUrl::fromLocalFile(QStringLiteral("/elsewhere/./cache"));
    const AppRunRequest withCache(parts.container, parts.target, parts.scheme, parts.configuration, parts.device, parts.toolchain, storage,
                                  given, {}, {}, {}, false, false, 30);
    EXPECT_EQ(withCache.cacheRoot, given);
}
