#include "OrvaneHarnessCore/Projects/XcodeDerivedData.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include <QtCore/QDir>

namespace orvane::XcodeDerivedData {

QUrl defaultLocation()
{
    return appendingDirectory(fileLocation(QDir::homePath(), true), QStringLiteral("Library/Developer/Xcode/DerivedData"));
}

QUrl location(const PreferenceReading &preferences)
{
    return resolve(preferences.string(QString::fromLatin1(preferenceDomain), QString::fromLatin1(preferenceKey)));
}

QUrl location()
{
    return location(SystemPreferenceReader());
}

QUrl resolve(const std::optional<QString> &preference)
{
    if (!preference) return defaultLocation();
    QString path = *preference;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path = QDir::homePath() + path.mid(1);
    if (!path.startsWith(QLatin1Char('/'))) return defaultLocation();
    return fileLocation(standardizedPath(path), true);
}

} // namespace orvane::XcodeDerivedData
