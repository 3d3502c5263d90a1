#pragma once
#include "OrvaneHarnessCore/ProjectDetails/BuildConfigurationReference.h"
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingEvaluation.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageRule.h"
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "OrvaneHarnessCore/ProjectDetails/TargetDetails.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace orvane {

class OpenStepValue;
struct ProjectContainer;
class ProjectDetailsReadCache;

// One build configuration object as read: its effective settings (own settings completed by its base
// configuration file chain) and where it lives.
struct BuildConfigurationSettings {
    QString name;
    QHash<QString, QString> settings;
    BuildConfigurationReference reference;
    QStringList issues; // what the base file chain could not give (an included file that is missing)
    // Its two levels as the build meets them: the base file chain's lines in order, includes in place,
    // then the object's own settings (plain ones before conditional ones).
    QList<BuildSettingAssignment> assignments;

    bool operator==(const BuildConfigurationSettings &) const = default;
};

// One configuration's deployment target of one platform, on the way to a PlatformDeployment.
struct ConfigurationDeployment {
    QString configuration;
    QString version;
    std::optional<QString> note;

    bool operator==(const ConfigurationDeployment &) const = default;
};

// Reads a project container (its project files, base configurations, local package manifests and
// lockfiles) into a ProjectDetailsSnapshot. Blocking, read-only and stateless: no tool, no network.
// The optional cache lets one read take each file's contents once; results are the same without it.
class ProjectDetailsReader {
public:
    struct ProjectContents {
        QList<TargetDetails> targets;          // in the root object's target order
        QList<ProjectDependency> dependencies; // one row per package reference
        QStringList issues;                    // problems of its configuration files, one sentence each
        QList<UnreadableSetting> unreadableSettings;

        bool operator==(const ProjectContents &) const = default;
    };

    // Whether the container may be opened: 0, or the error number opening it meets. The file system
    // answers unless a caller stands in for a user without the permission.
    using ContainerAccess = std::function<int(const QString &path)>;
    static int containerAccess(const QString &path);

    // Throws when the container cannot be opened (it is gone, or the user may not read it) and what the
    // container walk throws; everything else becomes an issue line or is left out.
    static ProjectDetailsSnapshot read(const ProjectContainer &container, const ContainerAccess &access = {});

    // Build configurations and configuration files.
    static std::optional<BuildConfigurationSettings> configuration(const QString &id, const OpenStepValue &objects,
                                                                   const QString &project, const QString &targetName,
                                                                   const QString &projectPath,
                                                                   ProjectDetailsReadCache *cache = nullptr);
    static QHash<QString, QString> buildSettings(const OpenStepValue *settings);
    // The settings a configuration file and its includes define, read as the build tools read it. A
    // required include that is missing is a line in `issues`.
    static QHash<QString, QString> configurationFile(const QString &file, const QString &root, int depth, QSet<QString> &visited,
                                                     ProjectDetailsReadCache *cache = nullptr, QStringList *issues = nullptr,
                                                     QList<BuildSettingAssignment> *assignments = nullptr);
    // A configuration object's own settings as assignments: plain ones, then those with conditions.
    static QList<BuildSettingAssignment> ownAssignments(const OpenStepValue *settings);
    static std::optional<QString> includedFile(const QString &line, const QString &folder);

    // Target details and platforms: every value is the target's settings evaluated as the build
    // evaluates them (BuildSettingEvaluation), for its "Release" configuration (else its first) over the
    // project's configuration of that name (else the project's first).
    static TargetDetails targetDetails(const QString &id, const QString &name, const QString &projectName, const QString &productType,
                                       const QList<BuildConfigurationSettings> &configurations,
                                       const QList<BuildConfigurationSettings> &projectConfigurations);
    // The evaluation of a target configuration over a project configuration, either of which may be none.
    static BuildSettingEvaluation evaluation(const BuildConfigurationSettings *target, const BuildConfigurationSettings *project,
                                             const QString &targetName, const QString &projectName);
    // Each target configuration over the project configuration of its name (none when there is none).
    static QList<PlatformDeployment> platforms(const QList<BuildConfigurationSettings> &configurations,
                                               const QList<BuildConfigurationSettings> &projectConfigurations,
                                               const QString &targetName = {}, const QString &projectName = {});
    static std::optional<PlatformDeployment> deployment(const QString &platform, const QList<ConfigurationDeployment> &entries);
    static std::optional<QString> platformName(const QString &sdk);
    static std::optional<QString> deviceFamilies(const std::optional<QString> &value);
    static QString productName(const QString &productType);
    // The settings of a target that the pane shows but cannot read (an SDK name of no platform, a value
    // whose references cannot be evaluated), one sentence each; `target` and `key` are filled in.
    static QList<UnreadableSetting> unreadableSettings(const QString &targetName, const QList<BuildConfigurationSettings> &configurations,
                                                       const QList<BuildConfigurationSettings> &projectConfigurations,
                                                       const QString &projectName = {});

    // Project file reading. `project` is the ".xcodeproj" folder.
    static ProjectContents readProject(const QString &project, ProjectDetailsReadCache *cache = nullptr);
    // From the comments of the project file's text (UTF-8): package reference identifier → name.
    static QHash<QString, QString> packageNames(const QByteArray &projectText);
    static PackageRule packageRule(const OpenStepValue *requirement);
    static std::optional<PackageVersion> requirementVersion(const QString &key, const OpenStepValue &requirement);

    // Dependency rows and project platforms.
    static QList<ProjectDependency> mergeDependencies(const QList<ProjectDependency> &rows, const QList<ResolvedPin> &pins);
    static QList<PlatformDeployment> projectPlatforms(const QList<TargetDetails> &targets);
    static QHash<QString, QList<TargetDetails>> targetsByName(const QList<TargetDetails> &targets);

    // Podfile.lock and Cartfile.resolved, given the folder that holds them. Never fail. A line whose
    // name or version holds a control character is left out, with a line in `issues` saying so.
    static QList<ProjectDependency> podDependencies(const QString &folder, QStringList *issues = nullptr);
    static QHash<QString, QStringList> podfileLockSections(const QString &text);
    static QList<ProjectDependency> carthageDependencies(const QString &folder, QStringList *issues = nullptr);
    static std::optional<ProjectDependency> carthageDependency(const QString &line);

    // "object version 77 · upgraded for Xcode 16.3"; throws when the project file cannot be read or parsed.
    static std::optional<QString> projectFormat(const QString &project, ProjectDetailsReadCache *cache = nullptr);
    static std::optional<QString> projectFormat(const OpenStepValue &root);

private:
    static void readConfigurationFile(QHash<QString, QString> &table, QList<BuildSettingAssignment> *assignments, const QString &file,
                                      const QString &root, int depth, QSet<QString> &visited, ProjectDetailsReadCache *cache,
                                      QStringList *issues);
};

} // namespace orvane
