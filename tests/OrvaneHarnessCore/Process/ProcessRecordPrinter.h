#pragma once
// Readable failure messages for process records.
#include "OrvaneHarnessCore/Process/ProcessRecord.h"

#include <ostream>

namespace orvane {
inline void PrintTo(const ProcessRecord &record, std::ostream *out)
{
    *out << record.role.toStdString() << ' ' << record.key().toStdString();
}
} // namespace orvane
