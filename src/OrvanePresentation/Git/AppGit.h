#pragma once
#include "OrvaneHarnessCore/Git/GitRequest.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/Git/GitProjectState.h"
#include "OrvanePresentation/Git/GitServices.h"
#include "OrvanePresentation/Remote/RemoteGitResult.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "Platform/AsyncModel.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// The intervals of the Git model and its pane; tests shorten them.
struct AppGitTiming {
    // How often the pane reads the repository while its window is active.
    std::chrono::milliseconds paneRefreshInterval{5000};
    // The pause after the last keystroke in the history search before Git is asked.
    std::chrono::milliseconds historySearchDelay{280};
    // Runs the action once the pause has passed, unless the context is gone by then; none: a timer.
    std::function<void(std::chrono::milliseconds, QObject *context, std::function<void()> action)> startPause;
};

// The Git model of a window: one state per project, status reads, diff loads, picked rows and
// operations. Reads, diff loads and operations run in owned tasks; a read or diff result is applied
// only while its token is still the project's newest, so the pane never shows an earlier answer. In a
// window that controls another machine, requests go to the host through the link instead.
class AppGit final : public platform::AsyncModel {
    Q_OBJECT
public:
    using Timing = AppGitTiming;
    using Edit = std::function<void(GitProjectState &)>;

    // The production model.
    explicit AppGit(QObject *parent = nullptr);
    AppGit(GitServices services, Timing timing = {}, QObject *parent = nullptr);
    ~AppGit() override;

    // A model for a window that mirrors another machine: it never runs Git itself.
    static std::unique_ptr<AppGit> remoteWindowModel();

    std::shared_ptr<RemoteWorkspaceLink> remoteLink;

    const Timing &timing() const { return m_timing; }

    // Published state.
    const QMap<QUuid, GitProjectState> &states() const { return m_states; }

    // The stored state, or a new one; stores nothing.
    GitProjectState state(const QUuid &project) const;
    // Applies the edit to the project's state; stores it and notifies only when it changed something
    // (a project without a stored state always gets one).
    void updateState(const QUuid &project, const Edit &edit);
    // An operation runs for the project, or for another project of the same repository root.
    bool isBusy(const QUuid &project) const;

    void refresh(const CatalogEntry &project, bool force);
    void select(const GitSelection &selection, const CatalogEntry &project);

    void applyPickClick(const QString &path, bool staged, const QList<GitFilePick> &order, const QUuid &project, bool extend,
                        bool toggle);
    void togglePick(const QString &path, bool staged, const QUuid &project);
    void setPicks(const QList<GitFilePick> &rows, bool picked, const QUuid &project);
    void clearPicks(const QUuid &project);

    void perform(const GitRequest &request, const CatalogEntry &project);
    void cancel(const QUuid &project);
    void applyRemoteResult(const RemoteGitResult &result);

    // The folder that holds the project's container.
    static QUrl folder(const CatalogEntry &project);
    // The container's name without its extension, for log lines.
    static QString displayName(const CatalogEntry &project);

Q_SIGNALS:
    void statesChanged();

private:

    bool mirrors() const;
    bool handOver(const QUuid &project, const GitRequest &request);
    platform::ModelTask<> readBody(QUuid token, CatalogEntry project, GitRequest request, bool force, platform::Cancellation cancellation);
    platform::ModelTask<> diffBody(QUuid token, CatalogEntry project, GitRequest request, platform::Cancellation cancellation);
    platform::ModelTask<> operationBody(QUuid token, CatalogEntry project, GitRequest request, platform::Cancellation cancellation);

    GitServices m_services;
    const Timing m_timing;
    tavrin::TavrinLogger m_log;
    QMap<QUuid, GitProjectState> m_states;
    QMap<QUuid, platform::OwnedTasks::Handle> m_reads;
    QMap<QUuid, platform::OwnedTasks::Handle> m_diffs;
    QMap<QUuid, platform::OwnedTasks::Handle> m_operations;
    QMap<QUuid, QUuid> m_readTokens;
    QMap<QUuid, QUuid> m_diffTokens;
};

} // namespace orvane
