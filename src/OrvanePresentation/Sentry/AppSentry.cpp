#include "OrvanePresentation/Sentry/AppSentry.h"

namespace orvane {

AppSentry::AppSentry(QUrl storageRoot, QObject *parent) : platform::AsyncModel(parent), m_storageRoot(std::move(storageRoot)) {}

AppSentry::~AppSentry() = default;

std::unique_ptr<AppSentry> AppSentry::production(const QUrl &storageRoot) { return std::make_unique<AppSentry>(storageRoot); }

QCoro::Task<> AppSentry::restoreConnections() { co_return; }

QCoro::Task<> AppSentry::shutdown()
{
    if (!m_quitting) {
        m_quitting = true;
        Q_EMIT quittingChanged();
    }
    co_await platform::AsyncModel::shutdown();
}

} // namespace orvane
