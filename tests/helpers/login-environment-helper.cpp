// The production Git and project details models with nothing injected, for the tests of the login
// environment. `login-environment-helper REPOSITORY` refreshes the repository in the Git model, then
// three times writes a file, stages and commits it, then refreshes with the history search "fourth
// request"; it prints one line per request, "<request>: ok" or "<request>: <issue>". Last it prints
// "project details: " and the environment the project details model hands its tools, as JSON.
// Like the application it answers the helper modes first: the terminal host's login shell starts this
// program to report the shell's environment.
#include "OrvaneHarnessCore/Console/OrvaneHelperCommand.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "Platform/JsonWriter.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace orvane;

// Runs the event loop until the project's request has ended; the bound only stops a broken run.
bool settled(const AppGit &git, const QUuid &project)
{
    for (int round = 0; round < 60000; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const GitProjectState state = git.state(project);
        if (!state.operation && !state.refreshing) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void report(const AppGit &git, const QUuid &project, const QString &request)
{
    const bool ended = settled(git, project);
    const GitProjectState state = git.state(project);
    QString outcome = !ended ? QStringLiteral("never ended") : state.issue.value_or(QStringLiteral("ok"));
    outcome.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    std::printf("%s: %s\n", request.toUtf8().constData(), outcome.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    if (OrvaneHelperCommand::run(arguments)) return 0;
    QCoreApplication application(argc, argv);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: login-environment-helper REPOSITORY\n");
        return 2;
    }
    const QString repository = arguments.front();
    const CatalogEntry project(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(repository + QStringLiteral("/App.xcodeproj"))), {});

    AppGit git;
    git.refresh(project, true);
    report(git, project.id, QStringLiteral("refresh"));
    for (int n = 1; n <= 3; ++n) {
        const QString file = QStringLiteral("file-%1.txt").arg(n);
        QFile written(repository + QLatin1Char('/') + file);
        if (!written.open(QIODevice::WriteOnly) || written.write("change\n") != 7) return 3;
        written.close();
        GitRequest stage(AppGit::folder(project), GitOperation::stage, git.state(project.id).snapshot);
        stage.paths = {file};
        git.perform(stage, project);
        report(git, project.id, QStringLiteral("stage %1").arg(n));
        GitRequest commit(AppGit::folder(project), GitOperation::commit, git.state(project.id).snapshot);
        commit.message = QStringLiteral("Commit %1").arg(n);
        git.perform(commit, project);
        report(git, project.id, QStringLiteral("commit %1").arg(n));
    }
    git.updateState(project.id, [](GitProjectState &state) { state.historyQuery = QStringLiteral("fourth request"); });
    git.refresh(project, true);
    report(git, project.id, QStringLiteral("fourth request"));
    QCoro::waitFor(git.shutdown());

    AppProjectDetails details;
    const QMap<QString, QString> environment = QCoro::waitFor(details.environment()());
    nlohmann::json printed = nlohmann::json::object();
    for (auto entry = environment.constBegin(); entry != environment.constEnd(); ++entry)
        printed[entry.key().toStdString()] = entry.value().toStdString();
    std::printf("project details: %s\n", platform::writeJson(printed, platform::JsonLayout::compact).constData());
    QCoro::waitFor(details.shutdown());
    return 0;
}
