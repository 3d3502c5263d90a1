#include "OrvanePresentation/Git/AppGit.h"

namespace orvane {

AppGit::AppGit(QObject *parent) : platform::AsyncModel(parent) {}

AppGit::~AppGit() = default;

void AppGit::applyRemoteResult(const RemoteGitResult &) {}

QCoro::Task<> AppGit::shutdown()
{
    if (!m_quitting) {
        m_quitting = true;
        Q_EMIT quittingChanged();
    }
    co_await platform::AsyncModel::shutdown();
}

} // namespace orvane
