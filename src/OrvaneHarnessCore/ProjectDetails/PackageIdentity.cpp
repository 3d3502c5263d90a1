/*
 * Derives the identity from the last component of an address or path that is not empty.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"

#include <QtCore/QStringList>

namespace orvane {

QString packageIdentity(const QString &location)
{
    QString text = location.trimmed();
    if (text.endsWith(QLatin1String(".git"))) text.chop(4);
    // Only "user@host:path" is cut at its colon; "://" marks an address whose colons mean
    // something else.
    if (text.contains(QLatin1Char('@')) && !text.contains(QLatin1String("://"))) {
        if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) text = text.mid(colon + 1);
    }
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return (pieces.isEmpty() ? text : pieces.constLast()).toLower();
}

} // namespace orvane
