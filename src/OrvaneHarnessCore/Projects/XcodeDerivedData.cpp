/*
 * Works out the derived data folder from an optional preference text. Both location overloads end
 * in resolve, which falls back to defaultLocation for whatever does not become an absolute path.
 */
#include "OrvaneHarnessCore/Projects/XcodeDerivedData.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include <QtCore/QDir>

namespace orvane::XcodeDerivedData {

QUrl defaultLocation()
{
    // Build products are a cache: here they belong in the user's cache folder, not a Mac-style Library.
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME counts as unset, since it would depend on the working directory.
    if (cacheHome.isEmpty() || !QDir::isAbsolutePath(cacheHome)) cacheHome = QDir::homePath() + QStringLiteral("/.cache");
    return fileLocation(standardizedPath(cacheHome + QStringLiteral("/Orvane/DerivedData")), true);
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
    // With home /home/u, "~/DD" becomes /home/u/DD; "~bob/DD" is not expanded and so ends in the
    // default.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path = QDir::homePath() + path.mid(1);
    if (!path.startsWith(QLatin1Char('/'))) return defaultLocation();
    return fileLocation(standardizedPath(path), true);
}

} // namespace orvane::XcodeDerivedData
