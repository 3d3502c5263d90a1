#pragma once
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "Platform/AsyncModel.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <memory>
#include <optional>

namespace orvane {

// A Git result a controlled host sends back for one of the window's projects.
struct RemoteGitResult {
    QUuid projectID;
    std::optional<QString> error;
    QString text;

    bool operator==(const RemoteGitResult &) const = default;
};

// The Git model of the window. This build runs no Git operation from the window yet.
class AppGit final : public platform::AsyncModel {
    Q_OBJECT
public:
    explicit AppGit(QObject *parent = nullptr);
    ~AppGit() override;

    std::shared_ptr<RemoteWorkspaceLink> remoteLink;

    bool quitting() const { return m_quitting; }

    void applyRemoteResult(const RemoteGitResult &result);
    // Marks the model quitting, cancels its tasks and awaits them.
    QCoro::Task<> shutdown();

Q_SIGNALS:
    void quittingChanged();

private:
    bool m_quitting = false;
};

} // namespace orvane
