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
    bool quitting() const { return m_quitting; }

    // Opens a connection for every saved credential; there are none in this build.
    QCoro::Task<> restoreConnections();
    // Marks the model quitting, cancels its tasks and awaits them.
    QCoro::Task<> shutdown();

Q_SIGNALS:
    void quittingChanged();

private:
    const QUrl m_storageRoot;
    bool m_quitting = false;
};

} // namespace orvane
