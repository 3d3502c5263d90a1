#include "OrvaneHarnessCore/Git/GitRepositoryLocks.h"

namespace orvane {

GitRepositoryLocks &GitRepositoryLocks::shared()
{
    static auto *locks = new GitRepositoryLocks; // never destroyed: a request may still hold one at exit
    return *locks;
}

std::mutex &GitRepositoryLocks::lock(const QString &commonGitFolder)
{
    std::lock_guard guard(m_mutex);
    auto &entry = m_repositories[commonGitFolder];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

} // namespace orvane
