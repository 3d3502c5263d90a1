// The host road of OrvaneRemote: the control listener, the admission of each connection and the host
// session of the admitted controller.
#include "Orvane/Remote/OrvaneRemote.h"

#include "Orvane/Remote/RemoteControlChannel.h"
#include "Orvane/Remote/RemoteErrorKinds.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "Platform/Cancellation.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/Service/RemoteService.h"

#include <QtCore/QTimer>

namespace orvane {

using remote_errors::isClosed;
using remote_errors::isNodeNotRunning;
using remote_errors::isUnsupportedVersion;

namespace {

QByteArray frameOf(const RemoteMessage &message) { return RemoteFrame::message(message).encoded(); }

RemoteMessage deniedMessage(const QString &reason)
{
    RemoteMessage denied(RemoteMessage::Kind::denied);
    denied.reason = reason;
    return denied;
}

// Empty text becomes a missing value, so peerDetails can hand a blank model or version to the
// approval prompt as absent rather than as an empty string.
std::optional<QString> nonEmpty(const QString &text) { return text.isEmpty() ? std::nullopt : std::optional(text); }

QString listenerPortText() { return QString::number(RemoteControl::port); }

// A peer that proved who it is and is still refused: not a controller of this account, or a device the
// service no longer lists (revoked, removed, or of another realm).
struct PeerRefused : std::exception {
    // The device is carried in the exception because a failed exchange hands no claims back to
    // handleIncoming, which still has to log who was refused.
    explicit PeerRefused(QString device) : deviceID(std::move(device)) {}
    const char *what() const noexcept override { return "The peer is not admitted."; }
    QString deviceID;
};

// Rethrows the stored exception to sort it by type. Only PeerRefused yields a device; anything
// else is swallowed here and gives nullopt, and the caller goes on classifying the same pointer.
// The pointer must not be null, since rethrowing a null one is undefined.
std::optional<QString> refusedDevice(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PeerRefused &refused) {
        return refused.deviceID;
    } catch (...) {
    }
    return std::nullopt;
}

// Runs on the remote thread once the peer has proven its token, before this host shows its own.
QCoro::Task<> admitProvenPeer(std::shared_ptr<tavrin::RemoteNode> node, std::optional<QString> account, tavrin::RemoteIdentity::Claims claims)
{
    const RemoteControlCheck check{claims.app, claims.role, claims.account, claims.device};
    // With no signed-in account nobody is admitted, and the short circuit keeps the empty optional
    // from being dereferenced. This comes before the listing, so a wrong account costs no query to
    // the node.
    if (!account || !check.allowsController(*account)) throw PeerRefused(claims.device);
    auto listing = node->peers();
    const QList<tavrin::RemotePeer> peers = co_await listing;
    // The listing must name the device as another peer. An entry marked isSelf does not count, so
    // a token carrying this computer's own device is refused even though the node lists it.
    const bool listed = std::any_of(peers.begin(), peers.end(), [&](const tavrin::RemotePeer &peer) { return peer.deviceID == claims.device && !peer.isSelf; });
    if (!listed) throw PeerRefused(claims.device);
}

} // namespace

int OrvaneRemote::UnprovenConnections::from(const QString &source) const
{
    // Reads the shared proven flag at the moment of counting. A peer that proves itself drops out
    // of this count and of strangers() without its entry being touched.
    return int(std::count_if(entries.begin(), entries.end(), [&](const auto &entry) { return entry.second.source == source && !*entry.second.proven; }));
}

int OrvaneRemote::UnprovenConnections::strangers() const
{
    return int(std::count_if(entries.begin(), entries.end(), [](const auto &entry) { return !*entry.second.proven; }));
}

void OrvaneRemote::UnprovenConnections::evict(const std::function<bool(const Entry &)> &matches)
{
    // A silent one goes before any that spoke, so a device about to prove itself is not pushed out by
    // strangers that only hold a place; and one silent though greeted before one not greeted yet, which
    // has had nothing to answer (on a busy host a device's own connection may wait for its greeting).
    // One greeted only a moment ago has not yet had time to answer either: strangers reconnecting as
    // fast as they are closed would otherwise push out a device whose answer is on its way, so among
    // those the last greeted goes first.
    const auto now = std::chrono::steady_clock::now();
    auto chosen = entries.end();
    // One above the highest rank given below, so the first entry that matches is taken whatever
    // its rank. If nothing matches, chosen stays at the end and nothing is evicted.
    int chosenRank = 5;
    std::chrono::steady_clock::time_point chosenGreeted;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (*entry->second.proven || !matches(entry->second)) continue;
        const std::shared_ptr<tavrin::RemoteConnection> connection = entry->second.connection.lock();
        const std::optional<std::chrono::steady_clock::time_point> greeted = connection ? connection->firstSentAt() : std::nullopt;
        // The lowest rank is evicted first: 0 the connection object is gone, 1 greeted at least
        // answerGrace ago and still silent, 2 not greeted yet, 3 greeted within answerGrace, 4 has
        // spoken.
        int rank = 0;
        if (!connection) rank = 0;
        else if (connection->hasSpoken()) rank = 4;
        else if (!greeted) rank = 2;
        else if (now - *greeted >= answerGrace) rank = 1;
        else rank = 3;
        // A tie keeps the entry found first, except in rank 3, where the later greeting wins. Two
        // entries greeted 40 ms and 10 ms ago, both within the grace, give the 10 ms one; a rank 2
        // entry met afterwards still replaces it. Rank 3 implies that greeted has a value, so the
        // dereference holds.
        if (rank < chosenRank || (rank == 3 && chosenRank == 3 && *greeted > chosenGreeted)) {
            chosen = entry;
            chosenRank = rank;
            if (greeted) chosenGreeted = *greeted;
            if (rank <= 1) break;
        }
    }
    if (chosen == entries.end()) return;
    // Entries hold their connection weakly, so it may be gone already and then there is nothing to
    // close. The entry is erased either way, which lowers the counts at once instead of when the
    // connection's own task has wound down.
    if (const std::shared_ptr<tavrin::RemoteConnection> evicted = chosen->second.connection.lock()) evicted->close();
    entries.erase(chosen);
}

// Gives back one exchange place and wakes acceptLoop if it waits for one. The promise is taken out
// of room before it is finished, so a second exchange ending right after cannot finish it twice. A
// cancellation may have finished it earlier, hence the isFinished test.
void OrvaneRemote::UnprovenConnections::exchangeEnded()
{
    --exchanges;
    if (room && !room->future().isFinished()) std::exchange(room, nullptr)->finish();
}

// MARK: the control listener

platform::ModelTask<> OrvaneRemote::listen(std::shared_ptr<tavrin::RemoteService> service, QUuid generation, QUuid listenToken,
                                           platform::Cancellation cancellation)
{
    // Asked again after the awaits below, because hosting, the node or the listening task may have
    // changed meanwhile. The token is compared as well as the generation, since a later run can
    // carry the same generation.
    const auto current = [&] {
        return !cancellation.isCancelled() && m_nodeGeneration == generation && m_hostingEnabled && m_listenGeneration == generation &&
               m_listenToken == listenToken;
    };
    if (m_nodeGeneration == generation && m_hostingEnabled && !cancellation.isCancelled()) {
        std::shared_ptr<tavrin::RemoteNode> node;
        std::shared_ptr<tavrin::RemoteListener> listener;
        std::exception_ptr failure;
        try {
            auto finding = service->accountNode();
            node = co_await finding;
            if (log) log(QStringLiteral("Opening the control listener on port ") + listenerPortText() + QLatin1Char('.'));
            auto listening = node->listen(RemoteControl::port);
            listener = co_await listening;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A node without a session is an expected state, so it gets a plain log line and not
            // an error. Nothing is retried here; the task simply ends.
            if (isNodeNotRunning(failure)) {
                if (log) log(QStringLiteral("Control listener not opened. The node has no session handle yet. The next node state tries once."));
            } else if (!platform::isCancellationError(failure) && !cancellation.isCancelled()) {
                logError(failure);
            }
        } else if (!current()) {
            // The listener opened after this run had gone stale. It was never stored in
            // m_listener, so this is the place that has to close it.
            listener->close();
        } else {
            setListener(listener);
            if (log)
                log(QStringLiteral("Control listener is open on port ") + listenerPortText() +
                    QStringLiteral(". It accepts connections on the node's tailnet addresses only."));
            auto accepting = acceptLoop(node, listener, generation, cancellation);
            co_await accepting;
            listener->close();
            // A newer run may have stored its own listener while this one was accepting. Clearing
            // without the comparison would drop that one.
            if (m_listener == listener) setListener(nullptr);
        }
    }
    // Reached after a failed open, a stale open and an ended accept loop alike, and also when the
    // first check did not hold. It changes nothing unless this run still owns the listening slot.
    finishListening(generation, listenToken);
}

platform::ModelTask<> OrvaneRemote::acceptLoop(std::shared_ptr<tavrin::RemoteNode> node, std::shared_ptr<tavrin::RemoteListener> listener,
                                               QUuid generation, platform::Cancellation cancellation)
{
    const auto current = [&] { return !cancellation.isCancelled() && m_nodeGeneration == generation && m_hostingEnabled; };
    while (current()) {
        // However fast strangers reconnect, the work waiting for the remote thread stays bounded: the
        // next connection waits in the listener's queue until an exchange has ended.
        const std::shared_ptr<UnprovenConnections> book = m_unproven;
        // A loop and not a single wait, because the wake-up may come from a cancellation as well
        // as from a freed place. With a limit of 4 and 4 exchanges running the loop sleeps; one
        // ending makes it 3 and accepting goes on. The local book keeps the counters alive across
        // the wait.
        while (book->exchanges >= m_timing.exchangeLimit && current()) {
            auto room = std::make_shared<QPromise<void>>();
            room->start();
            book->room = room;
            // Without this handler a cancelled loop would sleep on until some exchange happened to
            // end. The handler is removed after each wait, so they do not pile up over the rounds.
            const auto waking = cancellation.onCancel([room] {
                if (!room->future().isFinished()) room->finish();
            });
            co_await platform::awaitFuture(room->future());
            cancellation.removeHandler(waking);
        }
        if (!current()) co_return;
        std::shared_ptr<tavrin::RemoteConnection> connection;
        std::exception_ptr failure;
        try {
            auto accepting = listener->accept();
            connection = co_await accepting;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A closed listener and a cancellation are ordinary ends and are not logged. Any
            // failure ends the loop, after which listen closes the listener.
            if (!isClosed(failure) && !platform::isCancellationError(failure) && !cancellation.isCancelled()) logError(failure);
            co_return;
        }
        // The state may have changed while accept was waiting. No task owns this connection yet,
        // so it has to be closed here.
        if (m_nodeGeneration != generation || !m_hostingEnabled) {
            connection->close();
            co_return;
        }
        // Each connection waiting to prove itself holds a task and a handshake: a few per address, and
        // a bounded number in all. The oldest silent one makes room for the newest, so connections that
        // never prove themselves cannot keep out one that does, from any address; one whose peer proved
        // its token is a device's and is counted among neither.
        const QString source = tavrin::normalizedAddress(connection->peerAddress());
        // Both limits are tested before the slot for the new connection is made, so the newcomer
        // is neither counted nor a candidate for eviction.
        if (m_unproven->from(source) >= m_timing.admissionLimit) {
            if (!m_admissionsFullLogged && log)
                log(QStringLiteral("Control listener closed the oldest connection from an address: %1 connections from it were already being admitted.")
                        .arg(m_timing.admissionLimit));
            // Keeps a flood from filling the log: the line is written once, and again only after
            // some connection has arrived from an address below its limit.
            m_admissionsFullLogged = true;
            m_unproven->evict([&](const UnprovenConnections::Entry &entry) { return entry.source == source; });
        } else {
            m_admissionsFullLogged = false;
        }
        // Counted afresh after the eviction above. With a limit of 10 and 10 strangers, an
        // eviction for the address leaves 9 and no second one follows; without it the count is
        // still 10 and one from any address goes.
        if (m_unproven->strangers() >= m_timing.unprovenLimit) m_unproven->evict([](const UnprovenConnections::Entry &) { return true; });
        const QUuid key = QUuid::createUuid();
        // The task and the slot are tied to this one connection. The key names the task in
        // m_acceptTasks, and serveConnection erases it by the same key when it is done.
        auto slot = std::make_shared<AdmissionSlot>(m_unproven, source, connection);
        if (const std::optional<Handle> task = launchOwnedTask(&OrvaneRemote::serveConnection, connection, node, generation, key, slot))
            m_acceptTasks.emplace(key, *task);
        else connection->close();
    }
}

void OrvaneRemote::finishListening(const QUuid &generation, const QUuid &listenToken)
{
    // A stopped task and a newer one may share a generation; only the task's own token frees the slot.
    if (m_listenGeneration != generation || m_listenToken != listenToken) return;
    m_listenTask.reset();
    setListener(nullptr);
}

platform::ModelTask<> OrvaneRemote::serveConnection(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<tavrin::RemoteNode> node,
                                                    QUuid generation, QUuid key, std::shared_ptr<AdmissionSlot> slot,
                                                    platform::Cancellation cancellation)
{
    const auto lastMessages = m_lastMessages;
    // handleIncoming is not given the cancellation, so closing the connection is how a
    // cancellation reaches it. A connection listed in m_lastMessages at that moment is left open
    // by this handler. The handler captures shared pointers and not this.
    const auto closing = cancellation.onCancel([connection, lastMessages] {
        if (!lastMessages->count(connection.get())) connection->close();
    });
    auto handling = handleIncoming(connection, node, generation, slot);
    co_await handling;
    cancellation.removeHandler(closing);
    // The slot may have been released earlier, after the exchange and again in admitController;
    // this call covers the paths that returned before that. release must therefore tolerate being
    // repeated.
    slot->release();
    m_acceptTasks.erase(key);
}

// MARK: admission

platform::ModelTask<> OrvaneRemote::handleIncoming(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<tavrin::RemoteNode> node,
                                                   QUuid generation, std::shared_ptr<AdmissionSlot> slot)
{
    // Between accepting and the start of this task the connection may have been evicted and
    // closed, or hosting switched off, so the state is tested before any work begins.
    if (!m_service || m_nodeGeneration != generation || !m_hostingEnabled || connection->socket()->isClosed()) {
        connection->close();
        co_return;
    }
    auto reader = std::make_shared<RemoteMessageReader>();
    auto source = std::make_shared<RemoteConnectionSource>(connection);
    std::exception_ptr failure;
    bool exchanged = false;
    try {
        // However slowly a stranger drips its bytes, it has a few seconds to prove itself. One that has
        // proved itself is not cut off while a busy host finishes its own side of the exchange, which the
        // handshake's limit bounds.
        QTimer deadline;
        // The timer is a local of the try block. Leaving the block by return or exception destroys
        // it, so the callback cannot fire for an exchange that is already over.
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [connection, proven = slot->proven()] {
            if (!proven->load()) connection->close();
        });
        deadline.start(m_timing.admissionDeadline);
        // Captures copies and not this, because it runs on the remote thread. The account is
        // therefore the one signed in when the exchange began, which is why it is compared again
        // once the exchange is done.
        tavrin::RemoteService::Admit admit = [node, account = m_signedInAccountID, proven = slot->proven()](tavrin::RemoteIdentity::Claims claims) {
            // From now on it is a device, admitted as one, not a stranger of its address.
            proven->store(true);
            return admitProvenPeer(node, account, std::move(claims));
        };
        auto exchanging = m_service->authenticate(connection, node, m_timing.handshake, tavrin::RemoteHandshake::Side::acceptor, std::nullopt,
                                                  std::move(admit));
        const tavrin::RemoteIdentity::Claims claims = co_await exchanging;
        exchanged = true;
        deadline.stop();
        slot->release();
        // The exchange place is given back here and not at the end of the method. A host session
        // can last for hours, and holding on to the place would let a few sessions stop acceptLoop
        // from accepting.
        slot->endExchange();
        if (m_nodeGeneration != generation || !m_hostingEnabled) {
            connection->close();
            co_return;
        }
        const QString deviceID = claims.device;
        const RemoteControlCheck check{claims.app, claims.role, claims.account, deviceID};
        // The account may have changed or been signed out during the exchange, so the claims are
        // checked against the present one, this time on the side that owns the state.
        if (!m_signedInAccountID || !check.allowsController(*m_signedInAccountID)) {
            refuseDevice(connection, deviceID);
            co_return;
        }
        // A device that proved who it is and then stays silent is not kept.
        QTimer helloLimit;
        helloLimit.setSingleShot(true);
        QObject::connect(&helloLimit, &QTimer::timeout, [connection] { connection->close(); });
        helloLimit.start(m_timing.helloLimit);
        auto reading = reader->next(*source);
        const RemoteInbound first = co_await reading;
        helloLimit.stop();
        // The first item must be a hello that carries a computer name. Terminal data in first
        // place makes the pointer null, and the connection is closed without an answer, as it is
        // for any other kind of message.
        const RemoteMessage *hello = std::get_if<RemoteMessage>(&first.item);
        if (!hello || hello->kind != RemoteMessage::Kind::hello || !hello->computerName) {
            connection->close();
            co_return;
        }
        auto admitting = admitController(connection, deviceID, *hello->computerName, node, reader, source, generation, slot);
        co_await admitting;
    } catch (...) {
        // The language does not allow co_await inside a catch handler, so the exception is kept
        // and dealt with below, where failIncoming can be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        // Needed when the exchange itself failed, since the call above was then skipped. If a
        // later step failed, this is the second call for the same slot, so endExchange has to
        // tolerate that.
        slot->endExchange();
        if (const std::optional<QString> refused = refusedDevice(failure)) {
            refuseDevice(connection, *refused);
            co_return;
        }
        // The flag separates two cases of the same error. After a completed exchange an
        // unsupported version goes to failIncoming, which answers the peer and may show a notice;
        // before it the connection is just closed and the error logged.
        if (!exchanged && isUnsupportedVersion(failure)) {
            // One that proved nothing (an earlier version's first frame is easily sent) is told nothing
            // and changes nothing this computer shows.
            connection->close();
            logError(failure);
            co_return;
        }
        auto failing = failIncoming(connection, failure);
        co_await failing;
    }
}

// Used before any hello has been read, so the model and name in the log come from the stored row,
// if there is one. The peer is sent no denied message.
void OrvaneRemote::refuseDevice(const std::shared_ptr<tavrin::RemoteConnection> &connection, const QString &deviceID)
{
    const RemoteMacRow *known = row(deviceID);
    logRejected(deviceID, known ? std::optional(known->model) : std::nullopt, known ? std::optional(known->title) : std::nullopt);
    connection->close();
}

platform::ModelTask<> OrvaneRemote::failIncoming(std::shared_ptr<tavrin::RemoteConnection> connection, std::exception_ptr error)
{
    // The connection must stay open until the refusal has been sent, so in this branch the link is
    // cleared only afterwards. In the other branch nothing is left to say and the link goes first.
    if (isUnsupportedVersion(error)) {
        auto refusing = refuseUnsupportedVersion(connection);
        co_await refusing;
        clearLinkOf(connection);
        co_return;
    }
    clearLinkOf(connection);
    connection->close();
    if (!platform::isCancellationError(error) && !isClosed(error)) logError(error);
}

void OrvaneRemote::clearLinkOf(const std::shared_ptr<tavrin::RemoteConnection> &connection)
{
    // A connection that failed after another took its place must not clear the state of its
    // successor.
    if (!m_hostLink || m_hostLink->connection != connection) return;
    setOpenDeviceID(std::nullopt);
    setPendingDeviceID(std::nullopt);
    m_hostLink.reset();
    // A fresh token makes isCurrentHostLink false for every coroutine that still holds the old
    // one.
    m_admissionToken = QUuid::createUuid();
}

platform::ModelTask<> OrvaneRemote::admitController(std::shared_ptr<tavrin::RemoteConnection> connection, QString deviceID, QString controllerName,
                                                    std::shared_ptr<tavrin::RemoteNode> node, std::shared_ptr<RemoteMessageReader> reader,
                                                    std::shared_ptr<RemoteConnectionSource> source, QUuid generation,
                                                    std::shared_ptr<AdmissionSlot> slot)
{
    slot->release();
    auto deciding = decideAdmission(deviceID, connection);
    const Admission admission = co_await deciding;
    const QUuid token = admission.token;
    // Repeated after the waits that follow. False means that another admission, a mode change or a
    // new node has taken over, and this coroutine then closes its own connection and leaves the
    // shared state alone.
    const auto current = [&] { return isCurrentHostLink(token, connection, generation); };

    switch (admission.outcome.kind) {
    // decideAdmission changes nothing on a denial, so a session already running goes on
    // undisturbed. The outcome must carry a reason here, as it is dereferenced without a test.
    case RemoteAdmission::Kind::deny: {
        const RemoteMacRow *known = row(deviceID);
        logRejected(deviceID, known ? std::optional(known->model) : std::nullopt, controllerName);
        const QByteArray denied = frameOf(deniedMessage(toString(*admission.outcome.reason)));
        auto sending = connection->send(denied);
        co_await sending;
        connection->close();
        co_return;
    }
    case RemoteAdmission::Kind::waitForApproval: {
        if (!current()) {
            connection->close();
            co_return;
        }
        // Sent before the peer query and the prompt, so the controller learns that it has to wait
        // before either of them takes time.
        const QByteArray waiting = frameOf(RemoteMessage(RemoteMessage::Kind::approveWait));
        auto sending = connection->send(waiting);
        co_await sending;
        auto asking = peerDetails(node, deviceID);
        const PeerFacts facts = co_await asking;
        if (!current()) {
            connection->close();
            co_return;
        }
        if (m_approvalPrompt.pending()) {
            auto dismissing = m_approvalPrompt.dismiss();
            co_await dismissing;
        }
        auto question = m_approvalPrompt.ask(controllerName, facts.model, facts.osVersion, deviceID);
        const RemoteApprovalPrompt::Result answer = co_await question;
        // Tested before the answer is looked at. An approval given for a link that has been
        // replaced in the meantime neither enters the record nor opens a session.
        if (!current()) {
            connection->close();
            co_return;
        }
        switch (answer) {
        case RemoteApprovalPrompt::Result::approve: {
            // The approval is set and saved before the welcome goes out, so it is kept even if the
            // connection breaks right after.
            RemoteAccessRecord changed = m_record;
            changed.approve(deviceID, controllerName);
            setRecord(changed);
            saveRecord();
            for (qsizetype i = 0; i < m_rows.size(); ++i) {
                if (m_rows[i].deviceID != deviceID) continue;
                RemoteMacRow renamed = m_rows[i];
                renamed.title = RemoteComputerName::received(controllerName);
                // The change is made on a copy of the list, which leaves m_rows as the old value
                // for assignIfChanged to compare with. A device without a row is skipped; the loop
                // does not add one.
                QList<RemoteMacRow> rows = m_rows;
                rows[i] = renamed;
                assignIfChanged(m_rows, rows, &OrvaneRemote::rowsChanged);
                break;
            }
            // Moves the device from pending to open. decideAdmission had cleared the open device
            // while the question stood, and the link and token stay the same, so current() still
            // holds.
            setPendingDeviceID(std::nullopt);
            setOpenDeviceID(deviceID);
            break;
        }
        case RemoteApprovalPrompt::Result::deny: {
            // The link is given up before the refusal is sent, so a slow send does not keep the
            // host occupied by a controller that was turned down.
            endHostLink(token, connection);
            const QByteArray refused = frameOf(deniedMessage(toString(RemoteDenyReason::approvalRefused)));
            auto refusing = connection->send(refused);
            co_await refusing;
            connection->close();
            co_return;
        }
        case RemoteApprovalPrompt::Result::timedOut:
            // A question that ran out of time closes the connection without a denied message,
            // unlike an explicit refusal.
            endHostLink(token, connection);
            connection->close();
            co_return;
        case RemoteApprovalPrompt::Result::cancelled:
            if (!m_hostLink || m_hostLink->connection != connection) connection->close();
            co_return;
        }
        break;
    }
    case RemoteAdmission::Kind::accept:
    case RemoteAdmission::Kind::replace:
        // For a replacement the previous controller has already been told and closed in
        // decideAdmission. That involved waiting, so the link is tested again before the welcome.
        if (!current()) {
            connection->close();
            co_return;
        }
        break;
    }
    auto welcoming = sendWelcome(connection);
    co_await welcoming;
    if (!current()) {
        connection->close();
        co_return;
    }
    auto serving = runHostSession(connection, reader, source, token, deviceID, generation, controllerName);
    co_await serving;
}

platform::ModelTask<OrvaneRemote::Admission> OrvaneRemote::decideAdmission(QString deviceID, std::shared_ptr<tavrin::RemoteConnection> connection)
{
    // From here to the new link being stored there is no co_await, so no other admission on this
    // thread can come between the decision and the state it rests on.
    const QSet<QString> approved(m_record.approvedDeviceIDs.cbegin(), m_record.approvedDeviceIDs.cend());
    const RemoteAdmission outcome = RemoteAdmissionDecision::decide(deviceID, approved, m_hostingEnabled, m_openDeviceID, m_pendingDeviceID);
    // Returns before any member is written: the open device, the link and its token stay as they
    // were.
    if (outcome.kind == RemoteAdmission::Kind::deny) co_return Admission{outcome, m_admissionToken};
    const std::shared_ptr<HostLink> previous = m_hostLink;
    const QUuid token = QUuid::createUuid();
    // From this line on the previous session fails isCurrentHostLink, even before its detach
    // message has been sent.
    m_admissionToken = token;
    if (outcome.kind == RemoteAdmission::Kind::waitForApproval) {
        setPendingDeviceID(deviceID);
        setOpenDeviceID(std::nullopt);
    } else {
        setOpenDeviceID(deviceID);
        setPendingDeviceID(std::nullopt);
    }
    m_hostLink = std::make_shared<HostLink>(HostLink{connection, deviceID, true});
    // The old connection is told and closed in two cases: the same device came back on a new
    // connection, whatever the outcome, or the decision was to replace. If device A reconnects
    // while its first connection is still linked, the first gets a detach with the reason
    // replaced.
    if (previous && previous->connection != connection && (previous->deviceID == deviceID || outcome.kind == RemoteAdmission::Kind::replace)) {
        RemoteMessage detach(RemoteMessage::Kind::detach);
        detach.reason = toString(RemoteDetachReason::replaced);
        auto sending = sendLast(previous->connection, detach);
        co_await sending;
        previous->connection->close();
        if (m_approvalPrompt.pending()) {
            auto dismissing = m_approvalPrompt.dismiss();
            co_await dismissing;
        }
    }
    // Returns the token made above and not m_admissionToken, which a later admission may have
    // changed during the waits. The caller's current() then fails, as it should.
    co_return Admission{outcome, token};
}

// The token and the link are both needed. endHostLink drops the link but leaves the token, while a
// new admission changes the token and the link.
bool OrvaneRemote::isCurrentHostLink(const QUuid &token, const std::shared_ptr<tavrin::RemoteConnection> &connection, const QUuid &generation) const
{
    return m_admissionToken == token && m_hostLink && m_hostLink->connection == connection && m_hostingEnabled && m_mode == Mode::live &&
           m_nodeGeneration == generation;
}

platform::ModelTask<OrvaneRemote::PeerFacts> OrvaneRemote::peerDetails(std::shared_ptr<tavrin::RemoteNode> node, QString deviceID)
{
    std::exception_ptr failure;
    try {
        auto listing = node->peers();
        const QList<tavrin::RemotePeer> peers = co_await listing;
        // An entry for the same device under an app that is not a control app is passed over. A
        // listing without a match gives empty facts; the stored row is consulted only when the
        // listing itself failed.
        for (const tavrin::RemotePeer &peer : peers)
            if (peer.deviceID == deviceID && RemoteControl::isControlApp(peer.appID)) co_return PeerFacts{nonEmpty(peer.model), nonEmpty(peer.osVersion)};
        co_return PeerFacts{};
    } catch (...) {
        failure = std::current_exception();
    }
    logError(failure);
    if (const RemoteMacRow *known = row(deviceID)) co_return PeerFacts{nonEmpty(known->model), nonEmpty(known->osVersion)};
    co_return PeerFacts{};
}

platform::ModelTask<> OrvaneRemote::refuseUnsupportedVersion(std::shared_ptr<tavrin::RemoteConnection> connection)
{
    RemoteMessage denied = deniedMessage(QStringLiteral("unsupportedVersion"));
    denied.message = updateSentText;
    // The peer may already be gone, so a failed send is ignored; closing, the notice and the log
    // line follow regardless.
    try {
        const QByteArray bytes = frameOf(denied);
        auto sending = connection->send(bytes);
        co_await sending;
    } catch (const std::exception &) {
    }
    connection->close();
    // While m_controlledDeviceID is set the notice is held back and only the log tells of the
    // refusal.
    if (!m_controlledDeviceID) setNotice(updateShownText);
    if (log) log(updateShownText);
}

void OrvaneRemote::logRejected(const QString &deviceID, const std::optional<QString> &model, const std::optional<QString> &name)
{
    if (log) log(rejectedText(deviceID, model, name));
}

QString OrvaneRemote::rejectedText(const QString &deviceID, const std::optional<QString> &model, const std::optional<QString> &name)
{
    // Names and models come from the peer: shown cleaned, like every received name.
    return QStringLiteral("Rejected remote control for device ") + RemoteComputerName::clean(deviceID) + QStringLiteral(", model ") +
           RemoteComputerName::clean(model.value_or(QString())) + QStringLiteral(", name ") + RemoteComputerName::clean(name.value_or(QString())) +
           QLatin1Char('.');
}

// The pointer leads into m_rows and holds only until that list changes. Callers look it up and use
// it without a co_await in between.
const RemoteMacRow *OrvaneRemote::row(const QString &deviceID) const
{
    for (const RemoteMacRow &candidate : m_rows)
        if (candidate.deviceID == deviceID) return &candidate;
    return nullptr;
}

// MARK: the host session

platform::ModelTask<> OrvaneRemote::sendWelcome(std::shared_ptr<tavrin::RemoteConnection> connection)
{
    // Each field falls back to a general text, so the controller is not sent an empty name, model
    // or version.
    RemoteMessage welcome(RemoteMessage::Kind::welcome);
    welcome.computerName = m_computerName.isEmpty() ? QStringLiteral("Mac") : m_computerName;
    welcome.model = m_hostModel.isEmpty() ? QStringLiteral("Mac") : m_hostModel;
    welcome.osVersion = m_hostOSVersion.isEmpty() ? QStringLiteral("macOS") : m_hostOSVersion;
    const QByteArray bytes = frameOf(welcome);
    auto sending = connection->send(bytes);
    co_await sending;
}

platform::ModelTask<> OrvaneRemote::runHostSession(std::shared_ptr<tavrin::RemoteConnection> connection, std::shared_ptr<RemoteMessageReader> reader,
                                                   std::shared_ptr<RemoteConnectionSource> source, QUuid token, QString deviceID, QUuid generation,
                                                   QString controllerName)
{
    // A token of the session's own, apart from the admission token, so that at the end the session
    // can tell whether a newer one has already set the controller name.
    const QUuid session = QUuid::createUuid();
    m_hostControlToken = session;
    setHostControllerName(RemoteComputerName::received(controllerName));
    std::optional<QUuid> attachment;
    // The local pointer keeps the workspace alive for the whole session. Each later use also
    // compares it with m_hostWorkspace, so nothing is passed to a workspace that has been
    // exchanged.
    const std::shared_ptr<RemoteHostWorkspace> workspace = m_hostWorkspace;
    if (workspace) {
        // The workspace keeps this callback and may call it after this object is gone; the
        // QPointer is then null and the answer is false.
        const QPointer<OrvaneRemote> self(this);
        attachment = workspace->attach(connection, m_computerName.isEmpty() ? QStringLiteral("Mac") : m_computerName,
                                       [self, token, connection, generation] { return self && self->isCurrentHostLink(token, connection, generation); });
        // A reply the workspace could not send ends this session the way a failed read does.
        workspace->onSendFailure = [attached = *attachment, connection](const QUuid &failed) {
            // Compares the attachment so that a failure reported for some other one does not close
            // this connection.
            if (failed == attached) connection->close();
        };
    }
    std::exception_ptr failure;
    try {
        while (isCurrentHostLink(token, connection, generation)) {
            auto reading = reader->next(*source);
            RemoteInbound item = co_await reading;
            if (std::holds_alternative<RemoteInbound::TerminalOutput>(item.item)) continue; // a controller has no output to give
            // The link may have been lost while the read was waiting. What arrived by then is
            // dropped, so a replaced controller cannot type or give a command any more.
            if (!isCurrentHostLink(token, connection, generation)) break;
            if (const auto *input = std::get_if<RemoteInbound::TerminalInput>(&item.item)) {
                if (attachment && m_hostWorkspace == workspace) workspace->terminalInput(input->data, input->terminal, *attachment);
                continue;
            }
            const RemoteMessage message = std::get<RemoteMessage>(std::move(item.item));
            if (message.kind == RemoteMessage::Kind::detach) {
                // A detach with the reason revoke also withdraws the stored approval, and saves
                // that before the link ends. Any other detach ends the session and leaves the
                // approval in place.
                if (message.reason == toString(RemoteDetachReason::revoke)) {
                    RemoteAccessRecord changed = m_record;
                    changed.revoke(deviceID);
                    setRecord(changed);
                    saveRecord();
                }
                endHostLink(token, connection);
                connection->close();
                break;
            }
            if (attachment && m_hostWorkspace == workspace) {
                auto handling = workspace->handle(message, *attachment);
                co_await handling;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The clean-up runs for a normal end and for a failure alike, which is why the exception was
    // kept. It is rethrown last, and handleIncoming passes it to failIncoming, which clears the
    // link.
    if (attachment && m_hostWorkspace == workspace) workspace->detach(*attachment);
    if (m_hostControlToken == session) setHostControllerName(std::nullopt);
    if (failure) std::rethrow_exception(failure);
}

// Does nothing unless the token and the connection both still match, so a late call from an older
// session cannot end a newer link. The device fields are compared too, and only those naming this
// link's device are cleared.
void OrvaneRemote::endHostLink(const QUuid &token, const std::shared_ptr<tavrin::RemoteConnection> &connection)
{
    if (m_admissionToken != token) return;
    if (!m_hostLink || m_hostLink->connection != connection) return;
    if (m_openDeviceID == m_hostLink->deviceID) setOpenDeviceID(std::nullopt);
    if (m_pendingDeviceID == m_hostLink->deviceID) setPendingDeviceID(std::nullopt);
    m_hostLink.reset();
}

} // namespace orvane
