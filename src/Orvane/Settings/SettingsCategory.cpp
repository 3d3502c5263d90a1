/*
 * Keeps the fixed texts of the settings categories in one table and answers questions about a
 * category from it. The small accessors each convert one column to a QString, and the lookup from
 * a stored value runs the same conversion over the categories until one matches. Which categories
 * live on the host is decided by a separate switch.
 */
#include "Orvane/Settings/SettingsCategory.h"

namespace orvane {

namespace {

struct CategoryText {
    const char *raw;
    const char *title;
    const char *symbol;
    const char *shownSymbol; // the nearest drawing the design system has
    const char *summary;
};

// The enum's number is the row index, so rows must stand in the enum's order: build is 4 and picks
// the fifth row. A category added to the enum needs its row at the same position.
const CategoryText &text(SettingsCategory category)
{
    static const CategoryText texts[] = {
        {"account", "Zembra Account", "person.crop.circle", "person.crop.circle", "Your account for Orvane and Zembra services."},
        {"remote", "Remote Macs", "desktopcomputer", "laptopcomputer", "See Macs signed in to your account and control one of them."},
        {"workspace", "Shared Workspace", "icloud", "icloud", "Keep your project context and portable settings available on your computers."},
        {"diagnostics", "Diagnostics & Support", "heart.text.clipboard", "ladybug", "Capture diagnostic logs and get help with Orvane."},
        {"build", "Build Tools", "hammer", "gearshape.2", "Choose the Xcode that Orvane builds, runs, and debugs with."},
        {"storage", "Storage", "externaldrive", "archivebox", "Choose where Orvane builds, and find the data it keeps."},
        {"agents", "Coding Agents", "terminal", "terminal", "Configure agents for the selected project."},
        {"connections", "Sentry Connections", "link", "arrow.up.right", "Read and manage crashes from your own Sentry projects."},
        {"about", "About Orvane", "info.circle", "info.circle", "A native Linux workspace from Zembra."},
    };
    return texts[static_cast<int>(category)];
}

} // namespace

QString toString(SettingsCategory category) { return QString::fromLatin1(text(category).raw); }

// The match is exact and case-sensitive: "build" is found, while "Build" or an empty string gives
// nullopt.
std::optional<SettingsCategory> settingsCategory(const QString &rawValue)
{
    for (SettingsCategory category : allSettingsCategories)
        if (toString(category) == rawValue) return category;
    return std::nullopt;
}

QString settingsTitle(SettingsCategory category) { return QString::fromUtf8(text(category).title); }
QString settingsSummary(SettingsCategory category) { return QString::fromUtf8(text(category).summary); }
QString settingsSymbol(SettingsCategory category) { return QString::fromLatin1(text(category).symbol); }
QString settingsShownSymbol(SettingsCategory category) { return QString::fromLatin1(text(category).shownSymbol); }

// Account, remote, diagnostics and about fall to the default, as would a new category until it is
// listed here.
bool settingsLiveOnHost(SettingsCategory category)
{
    switch (category) {
    case SettingsCategory::workspace:
    case SettingsCategory::build:
    case SettingsCategory::storage:
    case SettingsCategory::agents:
    case SettingsCategory::connections: return true;
    default: return false;
    }
}

} // namespace orvane
