/*
 * Reads a finished git process's output bytes as lenient text or as a strictly checked path.
 */
#include "OrvaneHarnessCore/Git/GitCommandResult.h"

#include "Platform/HarnessError.h"

#include <QtCore/QStringDecoder>

namespace orvane {

QString GitCommandResult::text() const
{
    return QString::fromUtf8(bytes);
}

QString GitCommandResult::absolutePath() const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = decoder.decode(bytes);
    // Empty or cut output lacks the final newline and is refused here, so chop(1) can only remove
    // the terminator.
    if (decoder.hasError() || !path.endsWith(QLatin1Char('\n')))
        throw platform::HarnessError(QStringLiteral("Git returned an unsupported repository path."));
    path.chop(1);
    if (!path.startsWith(QLatin1Char('/'))) throw platform::HarnessError(QStringLiteral("Git returned a relative repository path."));
    return path;
}

} // namespace orvane
