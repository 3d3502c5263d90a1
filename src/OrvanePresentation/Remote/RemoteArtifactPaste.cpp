/*
 * Chooses the text and message by exact comparison of the action and passes the issues through
 * unchanged.
 */
#include "OrvanePresentation/Remote/RemoteArtifactPaste.h"

namespace orvane::RemoteArtifactPaste {

Decision decide(const QString &action, const std::optional<QString> &path, const QString &text, const QStringList &issues)
{
    // Without a path, the text is copied instead.
    if (action == copyPath) return Decision{path.value_or(text), issues, QStringLiteral("Log path copied")};
    if (action == copyContext) return Decision{text, issues, QStringLiteral("Run context copied")};
    // Any other action ends here, with nothing to copy.
    return Decision{std::nullopt, issues, QStringLiteral("Log revealed in File Manager")};
}

} // namespace orvane::RemoteArtifactPaste
