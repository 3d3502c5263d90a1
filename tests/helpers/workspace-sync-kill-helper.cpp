// The application's workspace sync over the notes, application and terminals models, in a process of its own:
//   workspace-sync-kill-helper stop DATA    adds the note "Plan" ("local"), starts sync, then applies a received
//                                           "received" body and stops itself (SIGSTOP) after printing "stopped"
//                                           once the apply step has recorded its projection, before any save
//   workspace-sync-kill-helper typed DATA   adds the note "Plan" ("local"), starts sync, types "typed" into it
//                                           (not saved by the notes store yet), captures and dies by SIGKILL
//   workspace-sync-kill-helper start DATA   starts sync, prints "note TITLE|BODY" per note and "tip BODY" per
//                                           version of a note in the journal, shuts down
// DATA holds catalog.json with one project; content and journal keys are files in DATA/keys.
#include "../OrvaneHarnessCore/Sync/SyncFixtures.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <csignal>
#include <cstdio>

using namespace orvane;

namespace {

void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

platform::ModelTask<> applyOnChain(AppWorkspaceSync *sync) { co_await sync->applyReceivedChanges(); }

QCoro::Task<int> run(const QString &command, const QString &data)
{
    QDir().mkpath(data + QStringLiteral("/keys"));
    const ContentKeyStore keys = syncfixtures::folderKeyStore(data + QStringLiteral("/keys"));
    OrvaneAppModel model(fileLocation(data, true), QMap<QString, QString>{}, AppServices::live());
    // Named first: g++ 12 mishandles a braced temporary inside a co_await expression.
    const QStringList arguments{QStringLiteral("orvane")};
    co_await model.open(arguments);
    // The notes are written only when the helper asks: a stop leaves the file as it was before the apply step.
    AppProjectContentTiming contentTiming;
    contentTiming.saveDelay = std::chrono::hours(1);
    AppProjectContent content(fileLocation(data, true), keys, contentTiming);
    co_await content.load();
    if (model.projects().isEmpty() || !content.ready()) co_return 4;
    const CatalogEntry project = model.projects().first();
    content.ensureContent(project);
    AppTerminals terminals(fileLocation(data, true), false);

    bool armed = false;
    AppWorkspaceSync::Timing timing;
    // Nothing runs by the clock while the helper works.
    timing.captureDelay = std::chrono::hours(1);
    timing.pollingInterval = std::chrono::hours(1);
    timing.reached = [&armed](AppWorkspaceSync::Timing::Point point) {
        if (!armed || point != AppWorkspaceSync::Timing::Point::projectionRecorded) return;
        say(QStringLiteral("stopped"));
        ::raise(SIGSTOP);
    };
    AppWorkspaceSync sync(fileLocation(data, true), true, keys, timing);

    if (command == QLatin1String("stop")) {
        content.addNote(project.id, QStringLiteral("Plan"), QStringLiteral("local"), nullptr);
        if (!co_await content.save()) co_return 5;
        co_await sync.start(&model, &content, &terminals, nullptr);
        if (!sync.ready()) co_return 6;
        ProjectNote received = content.content(project.id)->notes.first();
        received.body = QStringLiteral("received");
        const WorkspaceSyncKey key{WorkspaceSyncKey::Kind::note, sync.bindings().value(project.id), received.id};
        const WorkspaceSyncValue value = WorkspaceSyncValue::note(syncNormalized(received));
        WorkspaceSyncStore::Mutation write = [key, value](WorkspaceSyncState &journal) { journal.write(value, key); };
        co_await sync.store().update(std::move(write));
        armed = true;
        AppWorkspaceSync *raw = &sync;
        AppWorkspaceSync::Operation apply = [raw] { return applyOnChain(raw); };
        co_await sync.enqueue(std::move(apply));
        co_return 3; // the apply step never reached its point
    }

    if (command == QLatin1String("typed")) {
        content.addNote(project.id, QStringLiteral("Plan"), QStringLiteral("local"), nullptr);
        if (!co_await content.save()) co_return 5;
        co_await sync.start(&model, &content, &terminals, nullptr);
        if (!sync.ready()) co_return 6;
        // Typed, not yet saved by the notes store (its save waits an hour); then a capture, then the kill.
        content.edit(project.id, std::nullopt, nullptr, [](ProjectContent &c) { c.notes.first().body = QStringLiteral("typed"); });
        co_await sync.capture();
        say(QStringLiteral("captured"));
        ::raise(SIGKILL);
        co_return 3;
    }

    co_await sync.start(&model, &content, &terminals, nullptr);
    say(QStringLiteral("issue ") + sync.issue().value_or(QStringLiteral("none")));
    // Every version of every note the journal holds.
    const WorkspaceSyncState journal = co_await sync.store().current();
    for (auto it = journal.registers.cbegin(); it != journal.registers.cend(); ++it)
        for (const WorkspaceSyncRevision &tip : it.value().tips)
            if (tip.value && std::holds_alternative<SharedWorkspaceNote>(tip.value->payload) && !std::get<SharedWorkspaceNote>(tip.value->payload).value.title.contains(QStringLiteral("Recovered")))
                say(QStringLiteral("tip ") + std::get<SharedWorkspaceNote>(tip.value->payload).value.body);
    for (const ProjectNote &note : content.content(project.id).value_or(ProjectContent{}).notes)
        if (!note.deleted) say(QStringLiteral("note ") + note.title + QLatin1Char('|') + note.body);
    co_await sync.shutdown();
    co_await content.shutdown();
    co_await model.finishOwnedTasks();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 2 || (arguments[0] != QLatin1String("stop") && arguments[0] != QLatin1String("start") && arguments[0] != QLatin1String("typed")))
        return 2;
    return QCoro::waitFor(run(arguments[0], arguments[1]));
}
