#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

namespace orvane {

AppProjectDetails::AppProjectDetails(EnvironmentProvider environment, QObject *parent)
    : platform::AsyncModel(parent), m_environment(std::move(environment))
{
}

AppProjectDetails::~AppProjectDetails() = default;

QCoro::Task<> AppProjectDetails::shutdown()
{
    if (!m_quitting) {
        m_quitting = true;
        Q_EMIT quittingChanged();
    }
    co_await platform::AsyncModel::shutdown();
}

} // namespace orvane
