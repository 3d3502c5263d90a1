#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

// How the console index finds text: through its trigram table, or by scanning the stored text.
enum class ConsoleSearchMode { indexedSubstring, literalScan };

// "indexedSubstring", "literalScan"
QString toString(ConsoleSearchMode mode);
// The two raw values exactly; anything else gives nothing.
std::optional<ConsoleSearchMode> consoleSearchModeFromString(const QString &text);

void to_json(nlohmann::json &j, ConsoleSearchMode mode);
void from_json(const nlohmann::json &j, ConsoleSearchMode &mode);

// What the console index can do, fixed when it is opened.
struct ConsoleIndexCapabilities {
    QString sqliteVersion;
    ConsoleSearchMode searchMode = ConsoleSearchMode::literalScan;
    std::int64_t maximumPageRows = 500;
    std::int64_t maximumPageTextBytes = 4'194'304;

    bool operator==(const ConsoleIndexCapabilities &) const = default;
};

} // namespace orvane
