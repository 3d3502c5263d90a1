#pragma once
#include "OrvaneHarnessCore/Terminals/ClaudeLaunchSetup.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// A project's own Claude configuration folder, as the user edits it.
struct ClaudeProjectSetup {
    bool enabled = false;
    QString name;
    QString configurationDirectory; // as typed, or after validation the normalised absolute path

    // The setup with name and folder trimmed; when enabled, also checked and the folder normalised
    // against `home`. Throws HarnessError.
    ClaudeProjectSetup validated(const QUrl &home) const;
    // Nothing when disabled; otherwise the validated setup for the current user's home folder.
    std::optional<ClaudeLaunchSetup> launchSetup() const;

    // "~" and "~/…" against the home folder; the result must be absolute, at most 4,096 bytes of UTF-8
    // and free of control characters, and is returned standardised. Throws HarnessError.
    static QString normalizedFolder(const QString &folder, const QUrl &home);

    bool operator==(const ClaudeProjectSetup &) const = default;
};

// All three keys are required when reading.
void to_json(nlohmann::json &j, const ClaudeProjectSetup &setup);
void from_json(const nlohmann::json &j, ClaudeProjectSetup &setup);

} // namespace orvane
