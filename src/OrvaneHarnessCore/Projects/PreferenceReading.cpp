#include "OrvaneHarnessCore/Projects/PreferenceReading.h"

namespace orvane {

std::optional<QString> SystemPreferenceReader::string(const QString &, const QString &) const
{
    return std::nullopt;
}

} // namespace orvane
