#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

namespace orvane {

AppProjectDetails::AppProjectDetails(QObject *parent) : platform::AsyncModel(parent) {}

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
