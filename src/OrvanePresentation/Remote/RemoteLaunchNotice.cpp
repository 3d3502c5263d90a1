/*
 * Picks the single notice to show for a remote session from up to two computer names. Both names
 * pass through presentName first, so the role, the texts and the button title rest on a name that
 * has visible characters.
 */
#include "OrvanePresentation/Remote/RemoteLaunchNotice.h"

namespace orvane {

namespace {

// Trims before testing, so " Studio " gives "Studio" and a name of spaces alone gives none.
std::optional<QString> presentName(const std::optional<QString> &name)
{
    if (!name) return std::nullopt;
    QString trimmed = name->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<RemoteLaunchNotice> RemoteLaunchNotice::current(const std::optional<QString> &controlledHost,
                                                              const std::optional<QString> &controller)
{
    // Tested first: with both names present, the notice is about the controlled machine.
    if (const auto host = presentName(controlledHost)) {
        return RemoteLaunchNotice{Role::controller, *host, QStringLiteral("remote-session-notice"),
                                  QStringLiteral("Projects, builds, terminals, and Git are running on %1.").arg(*host),
                                  QStringLiteral("Disconnect")};
    }
    if (const auto name = presentName(controller)) {
        return RemoteLaunchNotice{Role::host, *name, QStringLiteral("remote-host-notice"),
                                  QStringLiteral("%1 is controlling this computer's project, target, device, and run.").arg(*name),
                                  QStringLiteral("End control and remove approval")};
    }
    return std::nullopt;
}

} // namespace orvane
