#pragma once
#include "OrvaneHarnessCore/Console/ConsoleQuery.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class ConsoleIndex;

namespace ConsoleExporter {

inline constexpr const char *stagedFileName = "Orvane-console.txt";

// Writes the text of every record matching `query` with an id up to `through` (none: the newest match
// when the export starts) to `destination`, in ascending id order with nothing added. The file is
// staged in a private folder beside the destination and renamed over it at the end, so a failure
// leaves the destination as it was; the folder is always removed. `staged` hears of the staged file.
QCoro::Task<> exportRecords(std::shared_ptr<ConsoleIndex> index, ConsoleQuery query, QUrl destination,
                            std::optional<std::int64_t> through, std::function<void(const QUrl &)> staged,
                            platform::Cancellation cancellation = platform::Cancellation());

// The blocking body of exportRecords().
void exportBlocking(ConsoleIndex &index, const ConsoleQuery &query, const QUrl &destination, std::optional<std::int64_t> through,
                    const std::function<void(const QUrl &)> &staged, const platform::Cancellation &cancellation);

} // namespace ConsoleExporter

} // namespace orvane
