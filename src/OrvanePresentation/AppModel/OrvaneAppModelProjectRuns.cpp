// The run rows of the selected project, for the run selector of the run summary.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

namespace orvane {

QList<AppRunStatus> OrvaneAppModel::projectRunStatuses() const
{
    const std::optional<CatalogEntry> project = selectedProject();
    if (!project) return {};
    const QString path = filePath(project->container.url);
    QList<AppRunStatus> rows;
    for (const QString &runID : m_runOrder) {
        const auto status = m_runStatuses.constFind(runID);
        if (status != m_runStatuses.cend() && status->containerID == path) rows.push_back(*status);
    }
    return rows;
}

} // namespace orvane
