#pragma once
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// The Claude setup a terminal launch carries and a terminal reports: the name shown with it and the
// folder for CLAUDE_CONFIG_DIR (none: Claude's own default folder). Read values are not checked
// until they are used.
struct ClaudeLaunchSetup {
    QString name;
    std::optional<QString> configurationDirectory;

    // A name of 1 to 80 characters without NUL, and no folder or an absolute one of at most 4,096
    // bytes of UTF-8 without control characters.
    static bool isValid(const QString &name, const std::optional<QString> &configurationDirectory);

    // Sets CLAUDE_CONFIG_DIR to the folder, or removes it when there is none. Throws HarnessError when
    // the setup breaks the limits or its folder is not an existing folder; the environment is then
    // unchanged.
    void apply(QMap<QString, QString> &environment) const;

    // The key by which two setups share a configuration: "default" without a setup or folder, else
    // the folder with symbolic links resolved when it exists, else its standardised path.
    static QString folderKey(const std::optional<ClaudeLaunchSetup> &setup);

    // The setup of a Claude terminal started without one: "Shell setup" with the inherited
    // CLAUDE_CONFIG_DIR (relative values taken inside `directory`), else "Default" without a folder.
    // Throws HarnessError when the inherited folder cannot be used.
    static ClaudeLaunchSetup fromEnvironment(const QMap<QString, QString> &environment, const QUrl &directory);

    bool operator==(const ClaudeLaunchSetup &) const = default;
};

void to_json(nlohmann::json &j, const ClaudeLaunchSetup &setup);
void from_json(const nlohmann::json &j, ClaudeLaunchSetup &setup);

} // namespace orvane
