#pragma once
#include <QtCore/QString>

#include <map>
#include <memory>
#include <mutex>

namespace orvane {

// The process-wide mutexes of the repositories, one per common Git folder, so worktrees of one
// repository share theirs. Entries live until the process ends.
class GitRepositoryLocks {
public:
    static GitRepositoryLocks &shared();
    std::mutex &lock(const QString &commonGitFolder);

private:
    std::mutex m_mutex;
    std::map<QString, std::unique_ptr<std::mutex>> m_repositories;
};

} // namespace orvane
