#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

namespace orvane {

AppProjectDetails::AppProjectDetails(EnvironmentProvider environment, QObject *parent)
    : platform::AsyncModel(parent), m_environment(std::move(environment))
{
}

AppProjectDetails::~AppProjectDetails() = default;

} // namespace orvane
