/*
 * Turns chosen setting values into a list of changes, each naming a project file, a configuration
 * object, a key and a value. Entries with a key or value that is not allowed are dropped without a
 * report, so the plan can come out empty. For each remaining key, every configuration of a
 * selected target leads to one object: its own, or the project's configuration of the same name.
 * Nothing is written to disk here.
 */
#include "OrvaneHarnessCore/ProjectDetails/BuildSettingPlan.h"

#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <utility>

namespace orvane {

BuildSettingPlan BuildSettingPlan::make(const ProjectDetailsSnapshot &snapshot, const QMap<QString, QString> &values,
                                        const QSet<QString> &targets, bool shared)
{
    QList<std::pair<QString, QString>> entries;
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (editableKeys().contains(entry.key()) && isValidValue(entry.value())) entries.push_back({entry.key(), entry.value()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return textLess(a.first, b.first); });

    BuildSettingPlan plan;
    plan.containerPath = snapshot.containerPath;
    QSet<QString> written;
    const auto write = [&](const BuildConfigurationReference &configuration, const QString &key, const QString &value) {
        // Three fields joined by a character none of them can hold.
        const QString triple = configuration.projectPath + QChar(0) + configuration.objectID + QChar(0) + key;
        // Two targets whose Debug both lead to the project's Debug yield one change for a key. The
        // skipped one would carry the same value, since entries hold each key once.
        if (written.contains(triple)) return;
        written.insert(triple);
        plan.changes.push_back({configuration.projectPath, configuration.objectID, key, value});
    };
    for (const TargetDetails &target : snapshot.targets) {
        if (!targets.contains(target.id)) continue;
        for (const auto &[key, value] : entries) {
            for (const BuildConfigurationReference &configuration : target.configurations) {
                // A key set in the target's object or its base file overrides the project's level,
                // so a change made only there would not reach this target.
                if (configuration.declared.contains(key) || !shared || configuration.based.contains(key)) {
                    write(configuration, key, value);
                    continue;
                }
                const auto project = std::find_if(target.projectConfigurations.cbegin(), target.projectConfigurations.cend(),
                                                  [&](const BuildConfigurationReference &p) { return p.name == configuration.name; });
                // The project's object is changed only where it already declares the key;
                // otherwise the target gets its own assignment and other targets stay unaffected.
                if (project != target.projectConfigurations.cend() && project->declared.contains(key)) {
                    write(*project, key, value);
                } else {
                    write(configuration, key, value);
                }
            }
        }
    }
    return plan;
}

bool BuildSettingPlan::isValidValue(const QString &value)
{
    // The whole text, never line by line: a value is written into the project file as it stands.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._+-]{0,63}")));
    // One to 64 characters: "14.0" passes, while an empty text, ".5" or "1.0;" fails.
    return pattern.match(value).hasMatch();
}

const QSet<QString> &BuildSettingPlan::editableKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> set{QStringLiteral("MARKETING_VERSION"), QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("SWIFT_VERSION")};
        for (const char *platform : {"macOS", "iOS", "tvOS", "watchOS", "visionOS", "DriverKit"}) {
            if (const auto key = PlatformDeployment::settingKey(QString::fromLatin1(platform))) set.insert(*key);
        }
        return set;
    }();
    return keys;
}

} // namespace orvane
