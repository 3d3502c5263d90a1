/*
 * Joins an engine operation and its redacted message into one user-facing error.
 */
#include "TavrinRemote/TailnetEngine.h"

namespace tavrin {

namespace {
QString engineErrorText(const QString &operation, const QString &message)
{
    return operation + QStringLiteral(": ") + message;
}
} // namespace

// The base is initialised first, so `operation` is read before it is moved.
TailnetEngineError::TailnetEngineError(QString operation, const QString &message)
    : platform::UserError(engineErrorText(operation, RemoteRedaction::redact(message))), m_operation(std::move(operation)),
      m_message(RemoteRedaction::redact(message))
{
}

} // namespace tavrin
