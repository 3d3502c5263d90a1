#pragma once
#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>

namespace orvane {

// What inspecting a container found. It has no identity and no equality.
struct ProjectInspection {
    ProjectContainer container;
    QList<AppTarget> targets; // in the inspector's order
    QList<AppScheme> schemes; // in the inspector's order
    QStringList issues;       // user-facing sentences

    // The schemes whose runnable targets include `target`'s identity, in order, each at most once.
    QList<AppScheme> schemesFor(const AppTarget &target) const;
};

void to_json(nlohmann::json &j, const ProjectInspection &inspection);
void from_json(const nlohmann::json &j, ProjectInspection &inspection);

} // namespace orvane
