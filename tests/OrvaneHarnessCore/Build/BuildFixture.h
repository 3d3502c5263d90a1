/*
 * Builds the inputs that the build tests share: two fixed devices, a temporary folder tree and
 * complete run requests for the sample project. A SampleRun owns both the temporary root and the
 * developer folder, and its requests point into them, so it must outlive each build that uses one.
 * Repeated calls name the same data and cache roots, which lets a second build meet the results of
 * the first.
 */
#pragma once
// Run requests for the stand-in's sample project, with a data root, cache root and developer folder
// of the test's own.
#include "OrvaneHarnessCore/Projects/AppRunRequest.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include "DevTools.h"

#include <QtCore/QTemporaryDir>

namespace testing_support {

inline QString sampleProjectPath() { return QStringLiteral(STANDIN_FIXTURES_DIR "/Sample/Sample.xcodeproj"); }

inline orvane::AppDevice thisMac()
{
    orvane::AppDevice device;
    device.id = QStringLiteral("LOCAL-MAC-0001");
    device.udid = device.id;
    device.name = QStringLiteral("My Mac");
    device.platform = QStringLiteral("macOS");
    device.isPhysical = true;
    return device;
}

inline orvane::AppDevice testPhone()
{
    orvane::AppDevice device;
    device.id = QStringLiteral("F1A2B3C4-0000-4000-8000-00000000A001");
    // Differs from the id on purpose, so a test can tell which of the two ends up in a build
    // destination.
    device.udid = QStringLiteral("00008101-000A1B2C3D4E5F60");
    device.name = QStringLiteral("Test Phone");
    device.platform = QStringLiteral("iOS");
    device.isPhysical = true;
    return device;
}

struct SampleRun {
    QTemporaryDir root;
    DeveloperFolder developer;

    QString dataRoot() const { return root.filePath(QStringLiteral("data")); }

    orvane::AppRunRequest request(const orvane::AppDevice &device = thisMac(), double buildTimeout = 600,
                                  QMap<QString, QString> overrides = {}, bool allowProvisioningUpdates = false,
                                  const QString &project = sampleProjectPath(),
                                  QStringList extraArguments = {QStringLiteral("--exit"), QStringLiteral("3")}) const
    {
        const orvane::ProjectContainer container(QUrl::fromLocalFile(project));
        const orvane::AppTarget target(QStringLiteral("A10000000000000000000030"), QUrl::fromLocalFile(project), QStringLiteral("Sample"),
                                       QStringLiteral("com.apple.product-type.application"), {QStringLiteral("Debug"), QStringLiteral("Release")});
        orvane::AppScheme scheme;
        scheme.name = QStringLiteral("Sample");
        scheme.runnableTargetIDs = {target.id()};
        scheme.buildTargetIDs = {target.id()};
        // The placeholder is filled from the build settings: with PRODUCT_NAME set to Sample, the
        // program gets "Sample says hi". The request's extra arguments come after these.
        scheme.arguments = {QStringLiteral("--stdout"), QStringLiteral("$(PRODUCT_NAME) says hi")};
        return orvane::AppRunRequest(container, target, scheme, QStringLiteral("Debug"), device,
                                     orvane::Toolchain(QUrl::fromLocalFile(developer.path())), orvane::fileLocation(dataRoot(), true),
                                     orvane::fileLocation(root.filePath(QStringLiteral("caches")), true), std::move(extraArguments),
                                     {{QStringLiteral("SAMPLE_MODE"), QStringLiteral("test")}}, std::move(overrides), allowProvisioningUpdates,
                                     false, buildTimeout);
    }
};

// The file's object, or an empty object while it does not exist yet.
inline nlohmann::json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nlohmann::json::object();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object.
    // A poll that meets a half-written file therefore gets an empty object and can try again.
    const nlohmann::json value = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

} // namespace testing_support
