#include "Orvane/Settings/SettingsCategory.h"

namespace orvane {

QString toString(SettingsCategory category)
{
    switch (category) {
    case SettingsCategory::account: return QStringLiteral("account");
    case SettingsCategory::remote: return QStringLiteral("remote");
    case SettingsCategory::workspace: return QStringLiteral("workspace");
    case SettingsCategory::diagnostics: return QStringLiteral("diagnostics");
    case SettingsCategory::build: return QStringLiteral("build");
    case SettingsCategory::storage: return QStringLiteral("storage");
    case SettingsCategory::agents: return QStringLiteral("agents");
    case SettingsCategory::connections: return QStringLiteral("connections");
    case SettingsCategory::about: return QStringLiteral("about");
    }
    return QString();
}

} // namespace orvane
