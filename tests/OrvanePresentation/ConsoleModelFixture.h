/*
 * Sets up console tests on a temporary data folder. A test first writes its runs to the sessions
 * folder, then builds a model, which gets an open index, two projects and effects that record into
 * the fixture instead of touching the desktop. The model works in tasks, so a test starts
 * something and waits until none are left before it checks the outcome. The probe opens private
 * state for setup and checks that the model's public methods do not offer.
 */
#pragma once
// Saved runs written by the real session store, the real console index, and a model whose private
// console and history state the tests reach through the probe.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvane {
// Reads and sets private members, so its name and namespace must match what the model grants
// access to. It holds just a reference: const methods can still change the model, and a probe must
// not outlive it.
struct ConsoleModelProbe {
    OrvaneAppModel &model;

    void openIndex() const
    {
        model.m_index = std::make_shared<ConsoleIndex>(model.storageRoot());
        model.m_ready = true;
    }
    const std::shared_ptr<ConsoleIndex> &index() const { return model.m_index; }
    void setProjects(const QList<CatalogEntry> &projects, const std::optional<QUuid> &selected) const
    {
        model.m_projects = projects;
        model.m_selectedProjectID = selected;
    }
    void switchProject(const std::optional<QUuid> &to) const
    {
        // What selecting a project does to the history.
        model.rememberInspectedSession();
        // The inspected session is remembered while the old project is still selected. The history
        // is then reset before it is reloaded, so the reload starts from the new project's state.
        model.m_selectedProjectID = to;
        model.resetHistoryForProject();
        model.reloadHistory();
    }
    void setSelectedSessionID(const QString &id) const { model.m_selectedSessionID = id; }
    void discoverHistory() const { model.discoverHistory(); }
    void startConsoleRefresh() const { model.startConsoleRefresh(); }
    platform::ModelTask<> refreshConsoleState() const { return model.refreshConsoleState(); }
    qsizetype priorHistoryCursors() const { return model.m_priorHistoryCursors.size(); }
    // An empty cursor stands for the newest page. The position must lie within the list.
    bool priorHistoryCursorIsNewest(qsizetype at) const { return !model.m_priorHistoryCursors.at(at).has_value(); }
    bool historyCursorsCleared() const { return !model.m_currentHistoryCursor && model.m_priorHistoryCursors.isEmpty(); }
    // Plants a current cursor and two earlier ones, the first of them empty, without paging
    // through history. The values only need to be present, so that a later reset can be seen.
    void setHistoryCursors() const
    {
        const ConsoleHistoryCursor cursor{QStringLiteral("g"), QString(), QStringLiteral("r"), QStringLiteral("q")};
        model.m_currentHistoryCursor = cursor;
        model.m_priorHistoryCursors = {std::nullopt, cursor};
    }
    qsizetype priorPageCursors() const { return model.m_priorPageCursors.size(); }
    void setArtifactLoader(OrvaneAppModel::ArtifactLoader loader) const { model.m_artifactLoader = std::move(loader); }
    void setExportStaged(std::function<void(const QUrl &)> hook) const { model.m_exportStaged = std::move(hook); }
    std::int64_t artifactGate() const { return model.m_artifactGate.revision; }
};
} // namespace orvane

namespace console_fixture {

using namespace orvane;
using namespace std::chrono_literals;

using testing_support::spinUntil;

// Numbers the lines from 0: lines(3, "w") gives "w0\nw1\nw2\n", and a count of 0 gives no bytes.
inline QByteArray lines(int count, const char *prefix = "line")
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) bytes += prefix + QByteArray::number(i) + '\n';
    return bytes;
}

class ConsoleModelTest : public ::testing::Test {
protected:
    QString root() const { return m_temp.path() + QStringLiteral("/data"); }
    QUrl sessionsFolder() const { return fileLocation(root() + QStringLiteral("/sessions"), true); }

    static OrvaneAppModel::Timing shortTiming()
    {
        // Fields not set below keep the model's own defaults.
        OrvaneAppModel::Timing timing;
        timing.consoleRefreshInterval = 20ms;
        timing.historyRefreshInterval = 2000ms;
        timing.consoleSearchDebounce = 50ms;
        timing.artifactFeedbackLifetime = 40ms;
        timing.quitRunDeadline = 2s;
        // A page load reads the run's whole newest output (up to one ingest call), so a page's records
        // do not depend on how fast this machine ingests.
        timing.consolePageIngestWait = 1h;
        return timing;
    }

    // A model with its index open and two projects, A selected; nothing started.
    std::unique_ptr<OrvaneAppModel> makeModel(OrvaneAppModel::Timing timing = shortTiming())
    {
        QDir().mkpath(root());
        auto model = std::make_unique<OrvaneAppModel>(fileLocation(root(), true), QMap<QString, QString>{}, AppServices::live(), timing);
        // Both effects capture the fixture, so a model must not outlive its test object. The
        // reveal answers within the call.
        model->setArtifactEffects(ArtifactEffects{[this](const QString &text) { copied.push_back(text); },
                                                  [this](const QUrl &url, std::function<void(bool)> answered) {
                                                      revealed.push_back(url);
                                                      answered(revealAnswer);
                                                  }});
        ConsoleModelProbe probe{*model};
        probe.openIndex();
        probe.setProjects({projectA, projectB}, projectA.id);
        return model;
    }

    // Each call makes a new id, so two projects differ even under one name. Only a path is built
    // here; no project is created on disk.
    static CatalogEntry project(const char *name)
    {
        return CatalogEntry(QUuid::createUuid(), ProjectContainer(fileLocation(QStringLiteral("/tmp/orvane-tests/%1.xcodeproj").arg(QLatin1String(name)))),
                            CatalogSelection());
    }

    // A saved run of the project created at `createdAt` seconds after a fixed instant, with output.
    QString writeRun(const CatalogEntry &of, int createdAt, const QByteArray &output = {}, const QString &stream = QStringLiteral("stdout"))
    {
        // Runs are ordered through this offset: 1 gives 05:00:01 UTC and 2 a second later,
        // whatever the real clock says. The store gets it as a clock that stands still.
        const QDateTime at = QDateTime(QDate(2025, 3, 4), QTime(5, 0), Qt::UTC).addSecs(createdAt);
        SessionStore store(sessionsFolder(), nlohmann::json{{"container", of.container.id().toStdString()}}, false, fileTranscriptOutput,
                           [at] { return at; });
        // Without output nothing is appended, which leaves a saved run with no stream text.
        if (!output.isEmpty()) store.appendStream(stream, output);
        return store.id();
    }

    // Repeats by hand the layout below sessionsFolder(); the two must stay in step.
    QString eventsPath(const QString &run) const { return root() + QStringLiteral("/sessions/") + run + QStringLiteral("/events.jsonl"); }

    // A failed ASSERT here returns from this helper alone, so the calling test records the failure
    // and still runs on.
    static void waitIdle(OrvaneAppModel &model)
    {
        ASSERT_TRUE(spinUntil([&] { return model.ownedTasks().count() == 0; }, 120'000)) << "tasks never ended";
    }

    // Declared before the other members, so the folder is removed after they are gone.
    QTemporaryDir m_temp;
    CatalogEntry projectA = project("A");
    CatalogEntry projectB = project("B");
    QStringList copied;
    QList<QUrl> revealed;
    // What the stand-in file manager answers to a reveal.
    bool revealAnswer = true;
};

} // namespace console_fixture
