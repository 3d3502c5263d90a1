#include "OrvanePresentation/Sentry/AppSentry.h"

namespace orvane {

AppSentry::AppSentry(QUrl storageRoot, QObject *parent) : platform::AsyncModel(parent), m_storageRoot(std::move(storageRoot)) {}

AppSentry::~AppSentry() = default;

std::unique_ptr<AppSentry> AppSentry::production(const QUrl &storageRoot) { return std::make_unique<AppSentry>(storageRoot); }

platform::ModelTask<> AppSentry::restoreConnections() { co_return; }

} // namespace orvane
