#include "Orvane/Remote/RemoteHostWorkspace.h"


#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "OrvanePresentation/Remote/TerminalOutputRelay.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/UserError.h"
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteError.h"

#include <QtCore/QMetaMethod>

#include <exception>

namespace orvane {

RemoteHostWorkspace::RemoteHostWorkspace(std::function<void(const QString &)> log, Timing timing, QObject *parent)
    : AsyncModel(parent), log(std::move(log)), m_timing(timing), m_performer(*this, timing, this->log)
{
}

RemoteHostWorkspace::~RemoteHostWorkspace() { removeWatchers(); }

bool RemoteHostWorkspace::current(const QUuid &generation) const { return generation == m_generation && m_isCurrent(); }

void RemoteHostWorkspace::writeLog(const QString &text) const
{
    if (!text.isEmpty() && log) log(text);
}

QUuid RemoteHostWorkspace::attach(std::shared_ptr<tavrin::RemoteConnection> connection, const QString &computerName,
                                  std::function<bool()> isCurrent)
{
    detach(m_generation);
    m_generation = QUuid::createUuid();
    m_connection = std::move(connection);
    m_computerName = computerName;
    m_isCurrent = isCurrent ? std::move(isCurrent) : std::function<bool()>([] { return false; });
    m_revision = 0;
    m_published.reset();
    m_attached = false;
    m_suppress = 0;
    m_pauseLogged = false;
    std::optional<QUuid> consumer;
    if (terminals) consumer = terminals->outputRelay().beginConsumer();
    m_outputTask = launchOwnedTask(&RemoteHostWorkspace::pumpOutput, m_generation, consumer);
    return m_generation;
}

void RemoteHostWorkspace::detach(const QUuid &generation)
{
    if (generation != m_generation) return;
    m_attached = false;
    if (m_outputTask) m_outputTask->cancellation.cancel();
    m_outputTask.reset();
    if (terminals) {
        terminals->outputRelay().stop();
        terminals->setControllerViewedTab(std::nullopt);
    }
    removeWatchers();
    m_connection.reset();
    m_published.reset();
    m_queuedActions.clear();
    wakeRoomWaiters();
    // Whatever of the ended session is still under way (a Git wait, a queued patch, a send) sees
    // that it is no longer current and ends without a word.
    m_generation = QUuid::createUuid();
}

platform::ModelTask<> RemoteHostWorkspace::shutdown()
{
    detach(m_generation);
    co_await platform::AsyncModel::shutdown();
}

platform::ModelTask<> RemoteHostWorkspace::handle(RemoteMessage message, QUuid generation)
{
    if (!current(generation)) co_return;
    switch (message.kind) {
    case RemoteMessage::Kind::attach:
    case RemoteMessage::Kind::resync:
        co_await sendSnapshot(generation);
        break;
    case RemoteMessage::Kind::action:
        if (!message.id) co_return;
        if (!m_attached) {
            RemoteMessage refusal(RemoteMessage::Kind::error);
            refusal.id = message.id;
            refusal.message = QStringLiteral("The workspace is not attached.");
            co_await send(refusal);
            co_return;
        }
        if (actionsInFlight() >= actionLimit) {
            if (!std::exchange(m_pauseLogged, true))
                writeLog(QStringLiteral("Remote control paused reading: %1 actions of the controlling computer are waiting for their answers.")
                             .arg(actionLimit));
            co_await roomForActions(generation);
            if (!current(generation)) co_return;
        }
        startAction(message);
        break;
    case RemoteMessage::Kind::subscribeTerminal:
        if (m_attached && message.tab && terminals) terminals->outputRelay().subscribe(*message.tab);
        break;
    case RemoteMessage::Kind::unsubscribeTerminal:
        if (message.tab && terminals) terminals->outputRelay().unsubscribe(*message.tab);
        break;
    default:
        break;
    }
}

void RemoteHostWorkspace::terminalInput(const QByteArray &bytes, const QUuid &tab, const QUuid &generation)
{
    if (!current(generation) || !m_attached) return;
    if (bytes.isEmpty() || bytes.size() > RemoteControl::maximumTerminalInput || !terminals) return;
    terminals->input(bytes, tab);
}

// Snapshots and patches.

std::optional<RemoteWorkspaceSnapshot> RemoteHostWorkspace::makeSnapshot(std::uint64_t revision) const
{
    if (!model || !terminals || !notes || !navigation) return std::nullopt;
    const QString name = m_computerName.isEmpty() ? QStringLiteral("Mac") : m_computerName;
    return RemoteWorkspaceSnapshot::capturing(revision, name, *model, *terminals, *notes, navigation->diagnosticsOpen(), navigation->section(),
                                              sentry.data(), sync ? std::optional(sync->remoteStatus()) : std::nullopt);
}

platform::ModelTask<> RemoteHostWorkspace::sendSnapshot(QUuid generation)
{
    if (!current(generation)) co_return;
    std::optional<RemoteWorkspaceSnapshot> snapshot = makeSnapshot(m_revision + 1);
    if (!snapshot) co_return;
    ++m_suppress;
    m_revision = snapshot->revision;
    m_published = snapshot;
    m_attached = true;
    if (m_watchers.isEmpty()) installWatchers();
    RemoteMessage message(RemoteMessage::Kind::snapshot);
    message.snapshot = std::move(snapshot);
    std::exception_ptr failure;
    try {
        co_await send(message);
    } catch (...) {
        failure = std::current_exception();
    }
    if (generation == m_generation) --m_suppress;
    if (failure) std::rethrow_exception(failure);
    co_await publishPatch(generation);
}

void RemoteHostWorkspace::installWatchers()
{
    removeWatchers();
    const int slot = metaObject()->indexOfSlot("watchedModelChanged()");
    const QMetaMethod receiver = metaObject()->method(slot);
    const QList<QObject *> watched = {model.data(), terminals.data(), notes.data(), git.data(), sentry.data(), sync.data(), navigation.data()};
    for (QObject *object : watched) {
        if (!object) continue;
        // Every published property announces its change with a signal of the model's own class.
        const QMetaObject *meta = object->metaObject();
        for (int index = QObject::staticMetaObject.methodCount(); index < meta->methodCount(); ++index) {
            const QMetaMethod method = meta->method(index);
            if (method.methodType() != QMetaMethod::Signal) continue;
            m_watchers.append(QObject::connect(object, method, this, receiver));
        }
    }
}

void RemoteHostWorkspace::removeWatchers()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_watchers)) QObject::disconnect(connection);
    m_watchers.clear();
}

void RemoteHostWorkspace::watchedModelChanged() { schedulePatch(); }

void RemoteHostWorkspace::schedulePatch()
{
    if (!m_attached || m_suppress > 0 || m_patchQueued || !m_isCurrent()) return;
    m_patchQueued = true;
    // The body runs on a later turn of the event loop: every change of this turn goes into one patch.
    const QUuid generation = m_generation;
    const auto launched = launchOwnedTask([this, generation](platform::Cancellation) { return queuedPatch(generation); });
    if (!launched) m_patchQueued = false;
}

platform::ModelTask<> RemoteHostWorkspace::queuedPatch(QUuid generation)
{
    m_patchQueued = false;
    if (m_suppress > 0) co_return;
    co_await publishPatch(generation);
}

platform::ModelTask<> RemoteHostWorkspace::publishPatch(QUuid generation)
{
    if (!m_attached || m_suppress > 0 || !current(generation) || !m_published) co_return;
    std::optional<RemoteWorkspaceSnapshot> captured = makeSnapshot(m_published->revision);
    if (!captured) co_return;
    const QStringList domains = captured->changedDomains(*m_published);
    if (domains.isEmpty() || !current(generation)) co_return;
    ++m_revision;
    captured->revision = m_revision;
    m_published = captured;
    RemoteMessage patch(RemoteMessage::Kind::patch);
    patch.revision = m_revision;
    patch.domains = domains;
    patch.snapshot = std::move(captured);
    try {
        co_await send(patch);
    } catch (const std::exception &error) {
        // The next patch skips a revision; the controller answers the gap with `resync`.
        writeLog(tavrin::RemoteRedaction::redact(platform::errorDescription(error)));
    }
}

platform::ModelTask<> RemoteHostWorkspace::send(RemoteMessage message)
{
    const std::shared_ptr<tavrin::RemoteConnection> connection = m_connection;
    if (!connection || !m_isCurrent()) co_return;
    const QByteArray bytes = RemoteFrame::message(message).encoded();
    co_await connection->send(bytes);
}

// Actions.

void RemoteHostWorkspace::startAction(const RemoteMessage &message)
{
    const QUuid generation = m_generation;
    if (RemoteHostPerformer::runsAlone(message)) {
        ++m_actionsWaiting;
        const auto launched = launchOwnedTask([this, message, generation](platform::Cancellation cancellation) {
            return handleAction(message, generation, true, cancellation);
        });
        if (!launched) --m_actionsWaiting;
        return;
    }
    m_queuedActions.push_back(message);
    if (m_queueRunner == generation) return;
    m_queueRunner = generation;
    if (!launchOwnedTask(&RemoteHostWorkspace::runQueuedActions, generation)) m_queueRunner.reset();
}

platform::ModelTask<> RemoteHostWorkspace::roomForActions(QUuid generation)
{
    while (generation == m_generation && actionsInFlight() >= actionLimit) {
        const RoomWait wait{this};
        co_await wait;
    }
}

void RemoteHostWorkspace::wakeRoomWaiters()
{
    for (const platform::Resumption &waiter : std::exchange(m_roomWaiters, {})) waiter.post();
}

platform::ModelTask<> RemoteHostWorkspace::runQueuedActions(QUuid generation, platform::Cancellation cancellation)
{
    while (generation == m_generation && !m_queuedActions.empty() && !cancellation.isCancelled()) {
        RemoteMessage message = m_queuedActions.front();
        m_queuedActions.pop_front();
        ++m_actionsWaiting;
        co_await handleAction(message, generation, false, cancellation);
    }
    if (m_queueRunner == generation) m_queueRunner.reset();
}

platform::ModelTask<> RemoteHostWorkspace::handleAction(RemoteMessage message, QUuid generation, bool alone, platform::Cancellation cancellation)
{
    // A Git action waits up to minutes for its operation; the window's state goes on reaching the
    // controller meanwhile, so only the others hold patches back until their reply has gone.
    if (!alone) ++m_suppress;
    RemoteActionOutcome outcome;
    std::optional<QString> failure;
    const std::function<bool()> live = [this, generation] { return current(generation); };
    try {
        if (beforeAction) beforeAction(message);
        outcome = co_await m_performer.perform(message, live, cancellation);
    } catch (...) {
        failure = tavrin::RemoteRedaction::redact(platform::errorDescription(std::current_exception()));
    }
    if (!alone && generation == m_generation) --m_suppress;
    --m_actionsWaiting;
    wakeRoomWaiters();
    if (!current(generation)) co_return;
    RemoteMessage reply(failure ? RemoteMessage::Kind::error : RemoteMessage::Kind::result);
    reply.id = message.id;
    if (failure) {
        reply.message = failure->isEmpty() ? QStringLiteral("The action failed.") : *failure;
    } else {
        reply.tab = outcome.tab;
        reply.gitResult = outcome.git;
        reply.listing = outcome.listing;
        reply.installations = outcome.installations;
        reply.artifact = outcome.artifact;
    }
    bool sent = true;
    try {
        co_await send(reply);
    } catch (const std::exception &error) {
        writeLog(tavrin::RemoteRedaction::redact(platform::errorDescription(error)));
        sent = false;
    }
    if (!sent) {
        if (onSendFailure && generation == m_generation) onSendFailure(generation);
        co_return;
    }
    co_await publishPatch(generation);
}

// Terminal output.

platform::ModelTask<> RemoteHostWorkspace::pumpOutput(QUuid generation, std::optional<QUuid> consumer, platform::Cancellation cancellation)
{
    if (!terminals || !consumer) co_return;
    // The relay lives as long as the terminals model, which outlives this workspace's sessions.
    TerminalOutputRelay *relay = &terminals->outputRelay();
    const auto live = [&] { return !cancellation.isCancelled() && current(generation) && terminals; };
    while (live()) {
        TerminalOutputRelay::Batch batch = co_await relay->next(*consumer);
        if (!live()) co_return;
        for (const TerminalOutputRelay::Chunk &chunk : batch) {
            if (!live() || !relay->isSubscribed(chunk.tab)) continue;
            // Frame by frame, each sent as its header and then its share of the chunk where it lies: no
            // list of frames and no copy of the output. An empty chunk still goes as one frame.
            const QByteArrayView data(chunk.bytes);
            qsizetype at = 0;
            do {
                if (!live() || !relay->isSubscribed(chunk.tab)) break;
                const QByteArrayView share = data.sliced(at, std::min(RemoteControl::maximumTerminalOutputChunk, data.size() - at));
                at += share.size();
                const std::shared_ptr<tavrin::RemoteConnection> connection = m_connection;
                if (!connection) continue;
                bool failed = false;
                try {
                    const std::array<char, RemoteFrame::terminalOutputHeaderBytes> header = RemoteFrame::terminalOutputHeader(chunk.tab, share.size());
                    // The batch holding the chunk outlives the send.
                    auto sending = connection->send(QByteArrayView(header.data(), header.size()), share);
                    co_await sending;
                } catch (const std::exception &error) {
                    writeLog(tavrin::RemoteRedaction::redact(platform::errorDescription(error)));
                    failed = true;
                }
                if (failed) {
                    if (terminals) relay->unsubscribe(chunk.tab);
                    if (!live()) co_return;
                    break;
                }
            } while (at < data.size());
        }
    }
}

} // namespace orvane
