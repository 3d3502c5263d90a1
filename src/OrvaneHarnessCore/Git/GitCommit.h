#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// One history entry. Its identity in lists is `id`.
struct GitCommit {
    QString id;
    QString shortID;
    QString author;
    QString date; // strict ISO 8601, as Git prints it
    QString subject;
    QString body; // trimmed of surrounding white space

    // `date` read as an internet date-time ("2024-05-01T10:00:00+02:00" or "…Z"); absent otherwise.
    std::optional<QDateTime> parsedDate() const;

    bool operator==(const GitCommit &) const = default;
};

void to_json(nlohmann::json &j, const GitCommit &commit);
void from_json(const nlohmann::json &j, GitCommit &commit);

} // namespace orvane
