/*
 * Looks a key up in one domain of the standard user defaults; a missing value gives nullopt,
 * others go through asString.
 */
#include "OrvaneHarnessCore/Projects/PreferenceReading.h"

#include "Platform/UserDefaults.h"

namespace orvane {

std::optional<QString> SystemPreferenceReader::string(const QString &domain, const QString &key) const
{
    const auto value = platform::UserDefaults::standard().domainValue(domain, key);
    if (!value) return std::nullopt;
    return value->asString();
}

} // namespace orvane
