#pragma once
#include "OrvaneHarnessCore/Projects/CatalogSelection.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"

#include <QtCore/QByteArray>
#include <QtCore/QUuid>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// One project of the catalog. `id` names the project for the whole application and never changes;
// `bookmark` finds the container again after it was moved or renamed.
struct CatalogEntry {
    QUuid id;
    ProjectContainer container;
    CatalogSelection selection;
    std::optional<QByteArray> bookmark;

    CatalogEntry() = default;
    // An entry without a bookmark.
    CatalogEntry(QUuid id, ProjectContainer container, CatalogSelection selection);

    bool operator==(const CatalogEntry &) const = default;
};

// The canonical 36-character text with upper-case hexadecimal digits.
QString catalogIdText(const QUuid &id);
// The identifier of a text in the plain 8-4-4-4-12 form (either case); nothing for any other text.
std::optional<QUuid> catalogIdFromText(const QString &text);

// "bookmark" (standard Base64 with padding, only when present), "container", "id", "selection".
void to_json(nlohmann::json &j, const CatalogEntry &entry);
// "id", "container" and "selection" are required; other keys are ignored. An id that is not a UUID
// text or a bookmark that is not valid Base64 fails the read.
void from_json(const nlohmann::json &j, CatalogEntry &entry);

} // namespace orvane
