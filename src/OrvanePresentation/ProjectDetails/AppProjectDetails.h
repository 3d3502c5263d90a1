#pragma once
#include "OrvaneHarnessCore/ProjectDetails/DependencyOffer.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDependency.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsSnapshot.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "OrvanePresentation/ProjectDetails/ProjectDetailsClient.h"
#include "OrvanePresentation/ProjectDetails/ProjectDetailsState.h"
#include "OrvanePresentation/Terminals/LoginEnvironment.h"
#include "Platform/AsyncModel.h"
#include "TavrinCore/TavrinLogger.h"

#include <QCoro/QCoroTask>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <memory>
#include <optional>
#include <source_location>
#include <utility>

namespace orvane {

// "a", "a and b", "a, b, and c"; empty for none.
QString englishList(const QStringList &items);

// The project details model of the window: one state per project, its reads with their update checks,
// dependency updates and build-setting changes. Each of them is an owned task; a newer read of a
// project supersedes an older one, whose late results its replaced token drops, and an update or a
// setting change ends a running read. One update or setting change per project at a time.
class AppProjectDetails final : public platform::AsyncModel {
    Q_OBJECT
public:
    using Environment = QMap<QString, QString>;
    // Release look-ups of one project run in batches of at most this many.
    static constexpr qsizetype lookupBatch = 4;

    // The production model: the live client and the login-shell environment.
    explicit AppProjectDetails(QObject *parent = nullptr);
    // `environment` is what release look-ups and dependency updates run with, asked for each.
    AppProjectDetails(ProjectDetailsClient client, EnvironmentProvider environment = loginEnvironment, QObject *parent = nullptr);
    ~AppProjectDetails() override;

    // A model for a window that mirrors another machine: it reads no project here.
    static std::unique_ptr<AppProjectDetails> remoteWindowModel();

    const EnvironmentProvider &environment() const { return m_environment; }

    // Published: every project's state; a project without one reads as the default state.
    const QMap<QUuid, ProjectDetailsState> &states() const { return m_states; }
    ProjectDetailsState state(const QUuid &project) const;

    // Only "all", "updates" and "direct", exactly.
    void setFilter(const QString &filter, const QUuid &project);
    void dismissIssue(const QUuid &project);
    void dismissNotice(const QUuid &project);

    // Reads the project, the toolchain's deployment versions and then its dependencies' offers.
    void refresh(const CatalogEntry &project, const Toolchain &toolchain);
    // Updates the chosen dependencies (`majors`: those to move to their new major; `floatGraph`: release
    // every pin) and reads the project again.
    void update(const CatalogEntry &project, const Toolchain &toolchain, const QSet<QString> &ids, const QSet<QString> &majors, bool floatGraph);
    // Writes the settings (key → value) for the chosen targets and checks that they now resolve them.
    void setBuildSettings(const CatalogEntry &project, const Toolchain &toolchain, const QMap<QString, QString> &values,
                          const QSet<QString> &targets, bool shared);

    // Refuses new work, cancels every read, update and setting change with their core work, and awaits them.
    platform::ModelTask<> shutdown() override;

    // The container's file name without its extension, as log lines name a project.
    static QString containerName(const CatalogEntry &project);

    // Texts.
    static QString readSummary(const ProjectDetailsSnapshot &snapshot, double seconds);
    static QString checkSummary(const ProjectDetailsSnapshot &snapshot, const QMap<QString, DependencyOffer> &offers, double seconds);
    static QString countedList(const QString &label, const QStringList &items);
    // A look-up failure for the log: its first non-empty line, at most 300 characters, no URL
    // credentials, in parentheses.
    static QString failureSummary(const QString &failure);
    static QString updateRequestLine(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer, bool major);
    static QString settingsSentence(const QMap<QString, QString> &settings, const QStringList &targets);
    static QString settingPhrase(const QString &key, const QString &value, const QMap<QString, QString> &platforms);
    // The keys in the order the sentences name them: version, build, Swift, then the rest by name.
    static QStringList settingOrder(QStringList keys);
    // The notice of an applied update and whether it warns.
    static std::pair<QString, bool> updateNotice(const ProjectDetailsSnapshot &from, const PackageUpdateResult &result,
                                                 const QList<PackageUpdatePlan::Request> &requests);
    // The names of the chosen targets that resolve another value for a requested key, in snapshot order.
    static QStringList verifyBuildSettings(const ProjectDetailsSnapshot &snapshot, const QMap<QString, QString> &values, const QSet<QString> &targets);
    // The offers of a check of `checked` that still hold for `now`: those of the dependencies whose rows
    // are unchanged.
    static QMap<QString, DependencyOffer> offersStillValid(const ProjectDetailsSnapshot &checked, const ProjectDetailsSnapshot &now,
                                                           const QMap<QString, DependencyOffer> &offers);
    // One release look-up; a failure becomes the offer's only text. Never throws.
    static QCoro::Task<std::pair<QString, DependencyOffer>> lookUpOffer(ProjectDependency dependency, ProjectDetailsClient::Environment environment,
                                                                        decltype(ProjectDetailsClient::releases) releases,
                                                                        platform::Cancellation cancellation);

Q_SIGNALS:
    void statesChanged();

private:
    template <typename Edit>
    void updateState(const QUuid &project, Edit &&edit)
    {
        ProjectDetailsState edited = state(project);
        std::forward<Edit>(edit)(edited);
        if (edited == state(project)) return;
        m_states.insert(project, std::move(edited));
        Q_EMIT statesChanged();
    }
    // Log lines name the operation the pane started, wherever in its task they are written.
    static tavrin::LogSite operationSite(const char *operation, const std::source_location &location = std::source_location::current());
    bool isCurrentRead(const QUuid &project, const QUuid &token) const;
    // Ends the project's read under way, if any, and makes the token and the core's cancellation of the next.
    std::pair<QUuid, platform::Cancellation> replaceRead(const QUuid &project);
    void finishRead(const QUuid &token, const QUuid &project);
    // Ends the project's read and marks the operation as running; the operation's core cancellation.
    platform::Cancellation startOperation(const QUuid &project);
    void finishOperation(const QUuid &project);

    platform::ModelTask<> readBody(QUuid token, CatalogEntry project, Toolchain toolchain, platform::Cancellation core, platform::Cancellation task);
    platform::ModelTask<> checkUpdates(ProjectDetailsSnapshot snapshot, QUuid project, QUuid token, Environment environment,
                                       platform::Cancellation cancellation);
    // Checks the chosen dependencies of the snapshot shown, as a read of the project's that a new read
    // supersedes, without reading the project files again.
    void checkAgain(const CatalogEntry &project, const ProjectDetailsSnapshot &snapshot, const QSet<QString> &ids);
    platform::ModelTask<> checkAgainBody(QUuid token, CatalogEntry project, ProjectDetailsSnapshot snapshot, platform::Cancellation core,
                                         platform::Cancellation task);
    platform::ModelTask<> updateBody(CatalogEntry project, Toolchain toolchain, PackageUpdatePlan plan, ProjectDetailsSnapshot before,
                                     platform::Cancellation core, platform::Cancellation task);
    platform::ModelTask<> settingsBody(CatalogEntry project, Toolchain toolchain, BuildSettingPlan plan, QMap<QString, QString> values,
                                       QSet<QString> targets, QStringList names, bool readWasRunning, platform::Cancellation core,
                                       platform::Cancellation task);

    const ProjectDetailsClient m_client;
    const EnvironmentProvider m_environment;
    tavrin::TavrinLogger m_log;
    QMap<QUuid, ProjectDetailsState> m_states;
    QMap<QUuid, platform::OwnedTasks::Handle> m_reads;
    QMap<QUuid, platform::OwnedTasks::Handle> m_operations;
    QMap<QUuid, QUuid> m_readTokens;
    QMap<QUuid, platform::Cancellation> m_readCancellation;
    QMap<QUuid, platform::Cancellation> m_updateCancellation;
};

} // namespace orvane
