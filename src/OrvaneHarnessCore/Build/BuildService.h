#pragma once
#include "OrvaneHarnessCore/Build/AppBuildProduct.h"
#include "OrvaneHarnessCore/Process/CoreToolRunning.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

namespace platform {
class Cancellation;
}

namespace orvane {

struct AppRunRequest;
struct AppScheme;
struct AppTarget;

// One build attempt of a run request: a recorded, locked xcodebuild run whose product is checked and
// stored by its content.
class BuildService {
public:
    using BuildSettings = QMap<QString, QString>;
    using Output = CoreToolRunning::Output;

    enum class Destination { mac, device };

    struct ApplicationLocation {
        QUrl application; // the bundle
        QUrl infoPlist;   // its information file
    };

    struct LaunchValues {
        QStringList arguments;
        QMap<QString, QString> environment;
    };

    struct BuiltProduct {
        QString bundleIdentifier;
        QString executableName;
        QUrl executable;             // inside the built bundle
        std::optional<QUrl> symbols; // the symbols bundle beside it
        nlohmann::json information;  // the information file's dictionary
    };

    struct StoredProducts {
        QString buildID;
        QUrl application;
        std::optional<QUrl> symbols;
    };

    // The system tool runner; the device look-up of a device build uses the same runner.
    BuildService();
    explicit BuildService(std::shared_ptr<const CoreToolRunning> runner,
                          std::chrono::milliseconds lockRetry = std::chrono::milliseconds(50));

    // Blocks until the attempt ends. `output` gets ("build.stdout" | "build.stderr", chunk) from the
    // two reader threads of a tool run, possibly at the same time.
    AppBuildProduct build(const AppRunRequest &request, const platform::Cancellation &cancellation, const Output &output) const;

    // "<project cache>/build-<12 hex of the SHA-256 of the Xcode's Info.plist>".
    static QString toolchainCacheFolder(const AppRunRequest &request);

    // The one "buildSettings" dictionary of the target in its project.
    static BuildSettings parseBuildSettings(const QByteArray &output, const AppTarget &target);
    static ApplicationLocation locateApplication(const BuildSettings &settings, Destination destination);
    // $(NAME) and ${NAME} replaced by the named settings; an unknown name fails.
    static QString expandBuildVariables(const QString &value, const BuildSettings &settings);
    static LaunchValues makeLaunchValues(const AppScheme &scheme, const QStringList &extraArguments,
                                         const QMap<QString, QString> &environmentOverrides, const BuildSettings &settings);

    static BuiltProduct readBuiltProduct(const ApplicationLocation &location, const BuildSettings &settings, Destination destination);
    // SHA-256 over the listing of both bundles: paths, roles, link targets, sizes and contents.
    static QString buildIdentity(const QUrl &application, const std::optional<QUrl> &symbols);
    static StoredProducts storeProducts(const QUrl &application, const std::optional<QUrl> &symbols, const QUrl &storageRoot);

    const CoreToolRunning &runner() const { return *m_runner; }
    // How often a held build lock is tried again.
    std::chrono::milliseconds lockRetry() const { return m_lockRetry; }

private:
    std::shared_ptr<const CoreToolRunning> m_runner;
    std::chrono::milliseconds m_lockRetry;
};

} // namespace orvane
