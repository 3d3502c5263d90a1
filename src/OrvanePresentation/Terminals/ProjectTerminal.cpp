#include "OrvanePresentation/Terminals/ProjectTerminal.h"

namespace orvane {

QString TerminalTabState::label() const
{
    switch (kind()) {
    case Kind::exited: {
        const auto &code = std::get<Exited>(m_payload).code;
        return code ? QStringLiteral("Exited (%1)").arg(*code) : QStringLiteral("Exited");
    }
    case Kind::failed: return QStringLiteral("Unavailable");
    case Kind::stopped: return QStringLiteral("Stopped");
    case Kind::starting: return QStringLiteral("Starting…");
    case Kind::running: return QStringLiteral("Running");
    case Kind::stopping: return QStringLiteral("Stopping…");
    }
    return QString();
}

} // namespace orvane
