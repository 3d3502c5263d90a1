#pragma once
// Process records in tests: readable failure messages, and the record of a live process.
#include "OrvaneHarnessCore/Process/ProcessRecord.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvane {
inline void PrintTo(const ProcessRecord &record, std::ostream *out)
{
    *out << record.role.toStdString() << ' ' << record.key().toStdString();
}
} // namespace orvane

inline orvane::ProcessRecord recordOf(pid_t pid, const QString &role)
{
    orvane_process_identity identity{};
    EXPECT_EQ(orvane_process_identify(pid, &identity), 0);
    return orvane::ProcessRecord(identity, role);
}
