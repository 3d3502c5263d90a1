#pragma once
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// The run selection of one project as shared between the user's machines, by names.
struct SharedRunSelection {
    QString target;
    QString scheme;
    QString configuration;

    // Texts compare by canonical equivalence: a composed "é" equals "e" with a combining accent.
    bool operator==(const SharedRunSelection &other) const;
};

// {"target":…,"scheme":…,"configuration":…}.
void to_json(nlohmann::json &j, const SharedRunSelection &selection);
// All three keys are required texts; other keys are ignored.
void from_json(const nlohmann::json &j, SharedRunSelection &selection);

} // namespace orvane
