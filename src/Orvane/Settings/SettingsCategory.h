#pragma once
#include <QtCore/QString>

#include <array>

namespace orvane {

// The categories of the settings, in their order.
enum class SettingsCategory { account, remote, workspace, diagnostics, build, storage, agents, connections, about };

inline constexpr std::array<SettingsCategory, 9> allSettingsCategories{
    SettingsCategory::account, SettingsCategory::remote,  SettingsCategory::workspace,   SettingsCategory::diagnostics, SettingsCategory::build,
    SettingsCategory::storage, SettingsCategory::agents, SettingsCategory::connections, SettingsCategory::about};

// The case name.
QString toString(SettingsCategory category);

} // namespace orvane
