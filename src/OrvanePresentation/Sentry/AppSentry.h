#pragma once
#include "Platform/AsyncModel.h"

#include <QtCore/QUrl>

#include <memory>

namespace orvane {

// The Sentry model of the window. This build keeps no Sentry connection yet.
class AppSentry final : public platform::AsyncModel {
    Q_OBJECT
public:
    explicit AppSentry(QUrl storageRoot, QObject *parent = nullptr);
    ~AppSentry() override;

    // The application's model, its credentials kept under the data root.
    static std::unique_ptr<AppSentry> production(const QUrl &storageRoot);

    const QUrl &storageRoot() const { return m_storageRoot; }

    // Opens a connection for every saved credential; there are none in this build.
    platform::ModelTask<> restoreConnections();
private:
    const QUrl m_storageRoot;
};

} // namespace orvane
