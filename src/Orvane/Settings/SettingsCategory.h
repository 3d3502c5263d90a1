#pragma once
#include <QtCore/QString>

#include <array>
#include <optional>

namespace orvane {

// The categories of the settings, in their order.
enum class SettingsCategory { account, remote, workspace, diagnostics, build, storage, agents, connections, about };

inline constexpr std::array<SettingsCategory, 9> allSettingsCategories{
    SettingsCategory::account, SettingsCategory::remote,  SettingsCategory::workspace,   SettingsCategory::diagnostics, SettingsCategory::build,
    SettingsCategory::storage, SettingsCategory::agents, SettingsCategory::connections, SettingsCategory::about};

// The case name, which is also the stored raw value.
QString toString(SettingsCategory category);
std::optional<SettingsCategory> settingsCategory(const QString &rawValue);
// What the sidebar and the detail's title block show.
QString settingsTitle(SettingsCategory category);
QString settingsSummary(SettingsCategory category);
// The system-symbol name the category stands for, and the design system's drawing shown for it.
QString settingsSymbol(SettingsCategory category);
QString settingsShownSymbol(SettingsCategory category);
// Whether a window that controls another machine reads and writes these settings on the host.
bool settingsLiveOnHost(SettingsCategory category);

// The notice above a category whose settings a controlling window changes on the host.
inline constexpr auto remoteSettingsNoticeText = "These settings are on the host computer.";
inline constexpr auto remoteSettingsNoticeIdentifier = "remote-settings-notice";

} // namespace orvane
