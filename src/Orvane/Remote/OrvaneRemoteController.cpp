// The controller road of OrvaneRemote: the list of the account's machines, connecting to one of them,
// the session's message loop and what the mirror sends back.
#include "Orvane/Remote/OrvaneRemote.h"

#include "Orvane/Remote/RemoteControlChannel.h"
#include "Orvane/Remote/RemoteErrorKinds.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "Platform/Cancellation.h"
#include "Platform/UserError.h"
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/Service/RemoteService.h"
#include "TavrinRemote/TailnetEngine.h"

namespace orvane {

namespace {

// Also marks a notice as one about loading the list: applyPeers and refreshMacs clear a notice
// only when it starts with these words, so a notice about a connection or session outlasts a
// refresh. A load notice worded differently would stay up after a later load succeeds.
const QString couldNotLoad = QStringLiteral("Could not load Macs");

QString redacted(const std::exception_ptr &error) { return tavrin::RemoteRedaction::redact(platform::errorDescription(error)); }

// What a failed connection adds to the sentence the user reads: the tailnet engine's own words
// ("dial: dial 127.77.0.6:47221: connection refused") are for the log only.
QString noticeDetail(const std::exception_ptr &error)
{
    try {
        // Rethrowing is how the type inside an exception_ptr is tested. Anything but an engine
        // error is swallowed by the catch-all and falls through to the redacted text below.
        std::rethrow_exception(error);
    } catch (const tavrin::TailnetEngineError &) {
        return {};
    } catch (...) {
    }
    return redacted(error);
}

// What the window says of a session the host ended: the notice, naming the host where it names none.
QString lostText(const QString &notice, const QString &hostTitle)
{
    // With the host "Studio", closedText becomes "The connection to Studio closed."; any other
    // notice passes through unchanged.
    return notice == OrvaneRemote::closedText ? QStringLiteral("The connection to ") + hostTitle + QStringLiteral(" closed.") : notice;
}

// The first peer that is the listed machine running remote control on a Mac.
const tavrin::RemotePeer *macPeer(const QList<tavrin::RemotePeer> &peers, const QString &deviceID, bool skipSelf)
{
    // The result points into the caller's list, so it is good only while that list lives
    // unchanged. connect skips this computer's own entry; dialFailed does not, as its host has
    // already passed that test.
    for (const tavrin::RemotePeer &peer : peers)
        if (peer.deviceID == deviceID && peer.appID == QLatin1String(RemoteControl::macAppID) && !(skipSelf && peer.isSelf)) return &peer;
    return nullptr;
}

} // namespace

// MARK: the Mac list

RemoteMacRow OrvaneRemote::rowFor(const tavrin::RemotePeer &peer) const
{
    // The names come from earlier welcomes, which store what each host calls itself. A device
    // without one yields nullopt, and titleFor then has only the peer's own details to work from.
    const auto saved = m_record.names.constFind(peer.deviceID);
    const std::optional<QString> name = saved == m_record.names.cend() ? std::nullopt : std::optional(*saved);
    return RemoteMacRow{peer.deviceID,
                        peer.nodeID,
                        RemoteMacRow::titleFor(name, peer.appRef, peer.model, peer.isSelf, m_computerName),
                        peer.model,
                        peer.osVersion,
                        peer.appVersion,
                        peer.online,
                        peer.isSelf,
                        peer.appID};
}

void OrvaneRemote::applyPeers(const QList<tavrin::RemotePeer> &peers)
{
    // Rows are rebuilt from nothing on each load, so a machine missing from the new list drops
    // out. The filter admits apps that cannot be controlled from here too; connect turns those
    // away through canConnect.
    QList<RemoteMacRow> rows;
    for (const tavrin::RemotePeer &peer : peers)
        if (RemoteControl::isControlApp(peer.appID)) rows.push_back(rowFor(peer));
    assignIfChanged(m_rows, rows, &OrvaneRemote::rowsChanged);
    if (m_notice && m_notice->startsWith(couldNotLoad)) setNotice(std::nullopt);
}

platform::ModelTask<> OrvaneRemote::refreshMacs()
{
    // Counts calls, not requests: it also goes up when the peer list is not asked for below.
    ++m_macListLoads;
    if (m_mode == Mode::live && m_service && m_listState.isOnNetwork()) {
        // A real request forgets the last logged skip, so the next skip is logged again even if
        // the list state is the same as before.
        m_loggedPeerSkip.reset();
        QList<tavrin::RemotePeer> peers;
        std::exception_ptr failure;
        try {
            auto finding = m_service->accountNode();
            const std::shared_ptr<tavrin::RemoteNode> node = co_await finding;
            // A missing node is thrown as an error so that it takes the same way out as a failed
            // lookup and is sorted out by the quiet test below.
            if (!node) throw tavrin::RemoteError(tavrin::RemoteError::Case::nodeNotRunning);
            auto listing = node->peers();
            peers = co_await listing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            applyPeers(peers);
            co_return;
        }
        // A cancelled load changes nothing: the rows and the notice stay as they were.
        if (platform::isCancellationError(failure)) co_return;
        // A node that is not running yet has nothing to report: the list says why.
        const bool quiet = remote_errors::isNodeNotRunning(failure);
        const std::optional<QString> text = RemotePeerListNotice::text(m_listState, quiet, quiet ? QString() : redacted(failure));
        // The old rows are kept on failure; only the notice changes, and an empty text clears it.
        setNotice(text);
        if (text && log) log(*text);
        co_return;
    }
    if (m_notice && m_notice->startsWith(couldNotLoad)) setNotice(std::nullopt);
    // Logs a skip once per list state. Three refreshes in a row with an unchanged state write one
    // line, not three.
    if (m_loggedPeerSkip == m_listState) co_return;
    m_loggedPeerSkip = m_listState;
    if (log) log(QStringLiteral("Peer list not requested. ") + serviceLogText(m_serviceState) + QStringLiteral(" Node=") + nodeLogText(m_nodeState) + QLatin1Char('.'));
}

// MARK: connecting

platform::ModelTask<> OrvaneRemote::connect(RemoteMacRow row)
{
    if (row.isSelf) co_return;
    if (m_controlledDeviceID == row.deviceID) co_return;
    // While a connecting device is set, a further request is dropped without a notice, even for a
    // different machine.
    if (m_connectingDeviceID) co_return;
    if (!row.canConnect()) {
        setNotice(row.title + QStringLiteral(" controls this computer. Connect from that iPad."));
        co_return;
    }
    // Outside live mode nothing is dialled: an online row becomes the controlled machine at once,
    // and an offline one only changes the notice.
    if (m_mode != Mode::live) {
        if (row.online) {
            setControlledDeviceID(row.deviceID);
            setNotice(QStringLiteral("Projects, builds, terminals, and Git are running on ") + row.title + QLatin1Char('.'));
        } else {
            setNotice(row.title + QStringLiteral(" is offline."));
        }
        co_return;
    }
    if (!m_service) co_return;

    // A session with another machine ends first, with its last detach.
    auto ending = endControl(RemoteDetachReason::disconnect);
    co_await ending;
    // Marks this attempt. If the counter stood at 4, the attempt carries 5 and hands it to
    // isCurrentController after later waits; once that says no, it leaves the notice and device
    // ids alone, since they may describe a newer attempt.
    const qint64 generation = ++m_controllerGeneration;
    setConnectingDeviceID(row.deviceID);
    setNotice(QStringLiteral("Connecting to ") + row.title + QStringLiteral("\u2026"));
    if (log) log(QStringLiteral("Connecting to ") + row.title + QLatin1Char('.'));

    std::shared_ptr<tavrin::RemoteNode> node;
    QList<tavrin::RemotePeer> peers;
    // Failures are carried out of the try blocks because C++ does not allow co_await inside a
    // catch handler, and the dial failure below has to wait for a second peer list.
    std::exception_ptr failure;
    try {
        auto finding = m_service->accountNode();
        node = co_await finding;
        if (!node) throw tavrin::RemoteError(tavrin::RemoteError::Case::nodeNotRunning);
        auto listing = node->peers();
        peers = co_await listing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentController(generation)) co_return;
    if (failure) {
        setConnectingDeviceID(std::nullopt);
        const QString detail = redacted(failure);
        // The notice and the log get different texts: noticeDetail is empty for an engine error,
        // while the log line keeps the redacted detail.
        setNotice(RemoteSessionNotice::connectionFailed(row.title, false, noticeDetail(failure)));
        if (!detail.isEmpty() && log) log(detail);
        co_return;
    }
    applyPeers(peers);
    // Looks the machine up again in the list just fetched, since the row passed in may be older
    // than the machine's present state.
    const tavrin::RemotePeer *found = macPeer(peers, row.deviceID, true);
    if (!found) {
        setConnectingDeviceID(std::nullopt);
        setNotice(notListedText);
        co_return;
    }
    // Copied out of the list so that the host no longer depends on the pointer into peers during
    // the waits that follow.
    const tavrin::RemotePeer host = *found;
    const QString hostTitle = rowFor(host).title;
    if (!host.online) {
        setConnectingDeviceID(std::nullopt);
        setNotice(hostTitle + QStringLiteral(" is offline."));
        co_return;
    }

    std::shared_ptr<tavrin::RemoteConnection> connection;
    try {
        auto dialling = node->connect(host, RemoteControl::port, false, m_timing.dial);
        connection = co_await dialling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto telling = dialFailed(node, host, generation, failure);
        co_await telling;
        co_return;
    }
    if (!isCurrentController(generation)) {
        // The dial succeeded after the attempt was overtaken. The connection is not yet in
        // m_controllerConnection, so it has to be closed here.
        connection->close();
        co_return;
    }

    std::optional<tavrin::RemoteIdentity::Claims> claims;
    try {
        auto verifying = m_service->authenticate(connection, node, m_timing.handshake, tavrin::RemoteHandshake::Side::dialer, host.deviceID);
        claims = co_await verifying;
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before claims is read: after a failed handshake claims is empty, and this call is
    // what leaves the method in that case.
    if (endsAfterStep(connection, generation, host.deviceID, hostTitle, failure)) co_return;
    // Only a Mac of this account's owner, with the device the list names, is controlled.
    const RemoteControlCheck check{claims->app, claims->role, claims->account, claims->device};
    // With no signed-in account there is nothing to compare against, so the host is rejected just
    // as on a mismatch. This happens before the hello, so a rejected host never receives this
    // computer's name.
    if (!m_signedInAccountID || !check.matches(*m_signedInAccountID, host.deviceID)) {
        logRejected(claims->device, host.model, hostTitle);
        connection->close();
        setConnectingDeviceID(std::nullopt);
        setNotice(unverifiedText);
        co_return;
    }

    RemoteMessage hello(RemoteMessage::Kind::hello);
    hello.computerName = m_computerName.isEmpty() ? QStringLiteral("Mac") : m_computerName;
    try {
        const QByteArray bytes = RemoteFrame::message(hello).encoded();
        auto sending = connection->send(bytes);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (endsAfterStep(connection, generation, host.deviceID, hostTitle, failure)) co_return;
    // Stored only after the hello has gone out. sendToHost and sendTerminalInput drop everything
    // until then, so the hello stays the first message on the connection.
    m_controllerConnection = connection;
    m_controllerReady = true;
    // The connecting device is still set here; the loop clears it on a welcome, a denial, a detach
    // or a failure. connect itself finishes only when the session does.
    auto running = runControllerLoop(connection, host.deviceID, hostTitle, generation);
    co_await running;
}

platform::ModelTask<> OrvaneRemote::dialFailed(std::shared_ptr<tavrin::RemoteNode> node, tavrin::RemotePeer host, qint64 generation,
                                               std::exception_ptr error)
{
    if (const QString detail = redacted(error); !detail.isEmpty() && log) log(detail);
    const QString detail = noticeDetail(error);
    // A second look tells a machine that cannot be reached from one that does not accept.
    QList<tavrin::RemotePeer> peers;
    // Stays false if the second lookup fails too. The notice then reports the dial error, and the
    // lookup's own error is dropped.
    bool listed = false;
    try {
        auto listing = node->peers();
        peers = co_await listing;
        listed = true;
    } catch (...) {
    }
    if (!isCurrentController(generation)) co_return;
    if (!listed) {
        setNotice(RemoteSessionNotice::connectionFailed(rowFor(host).title, false, detail));
    } else {
        applyPeers(peers);
        const tavrin::RemotePeer *found = macPeer(peers, host.deviceID, false);
        // Three outcomes: gone from the list, listed and online but not accepting, or listed and
        // offline. The true passed for the online case is what sets it apart from the other
        // connectionFailed calls.
        if (!found) setNotice(notListedText);
        else if (found->online) setNotice(RemoteSessionNotice::connectionFailed(rowFor(*found).title, true, detail));
        else setNotice(rowFor(*found).title + QStringLiteral(" is offline."));
    }
    setConnectingDeviceID(std::nullopt);
}

// MARK: the session

platform::ModelTask<> OrvaneRemote::runControllerLoop(std::shared_ptr<tavrin::RemoteConnection> connection, QString hostDevice, QString hostTitle,
                                                      qint64 generation)
{
    RemoteMessageReader reader;
    RemoteConnectionSource source(connection);
    // Set by approveWait and never cleared. After a welcome it no longer matters, because
    // failControllerSession also requires that no machine is controlled before it calls the
    // request unanswered.
    bool approvalPending = false;
    while (isCurrentController(generation)) {
        std::optional<RemoteInbound> item;
        std::exception_ptr failure;
        try {
            auto reading = reader.next(source);
            item = co_await reading;
        } catch (...) {
            failure = std::current_exception();
        }
        // The session may have been replaced during the read. Whatever arrived, a message or an
        // error, is then discarded, and the loop falls out to the plain close at the end.
        if (!isCurrentController(generation)) break;
        if (failure) {
            failControllerSession(connection, generation, hostDevice, hostTitle, approvalPending, failure);
            co_return;
        }
        if (std::holds_alternative<RemoteInbound::TerminalInput>(item->item)) continue; // a host has no input to give
        if (auto *output = std::get_if<RemoteInbound::TerminalOutput>(&item->item)) {
            if (onTerminalOutput) onTerminalOutput(output->terminal, output->data);
            continue;
        }
        const RemoteMessage message = std::get<RemoteMessage>(std::move(item->item));
        switch (message.kind) {
        case RemoteMessage::Kind::approveWait:
            setNotice(RemoteSessionNotice::waiting);
            approvalPending = true;
            break;
        case RemoteMessage::Kind::denied:
            setConnectingDeviceID(std::nullopt);
            // For a version mismatch the host's own wording wins, with updateShownText when it
            // sent none. Other reasons are turned into text here.
            if (message.reason == QLatin1String("unsupportedVersion")) setNotice(message.message.value_or(updateShownText));
            else setNotice(RemoteSessionNotice::denied(message.reason, hostTitle));
            m_controllerConnection.reset();
            m_controllerReady = false;
            connection->close();
            co_return;
        case RemoteMessage::Kind::welcome: {
            // Applied before the attach is sent, so the machine already counts as controlled. If
            // the attach then fails, it is treated as an open session that was lost, not as a
            // connection that never came about.
            welcomed(message, hostDevice, hostTitle);
            try {
                const QByteArray bytes = RemoteFrame::message(RemoteMessage(RemoteMessage::Kind::attach)).encoded();
                auto sending = connection->send(bytes);
                co_await sending;
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                failControllerSession(connection, generation, hostDevice, hostTitle, approvalPending, failure);
                co_return;
            }
            break;
        }
        case RemoteMessage::Kind::snapshot:
        case RemoteMessage::Kind::patch:
        case RemoteMessage::Kind::result:
        case RemoteMessage::Kind::error:
            if (onControllerMessage) onControllerMessage(message);
            break;
        case RemoteMessage::Kind::detach: {
            // Read before the controlled device is cleared below. It separates a session that had
            // been welcomed from one the host ended earlier; only the first reports
            // onControllerLost.
            const bool wasOpen = m_controlledDeviceID == hostDevice;
            setConnectingDeviceID(std::nullopt);
            setControlledDeviceID(std::nullopt);
            m_controllerConnection.reset();
            m_controllerReady = false;
            const QString text = hostEndedText(message.reason, hostTitle);
            setNotice(text);
            if (onControllerEnded) onControllerEnded(message.reason);
            if (wasOpen && onControllerLost) onControllerLost(lostText(text, hostTitle));
            connection->close();
            co_return;
        }
        default:
            // Nothing a host says besides these is for the controller; no keep-alive is kept either.
            break;
        }
    }
    // Reached only when the attempt is no longer current; the other ways out return from inside
    // the loop. No notice or callback is given here.
    connection->close();
}

void OrvaneRemote::welcomed(const RemoteMessage &welcome, const QString &hostDevice, const QString &hostTitle)
{
    setConnectingDeviceID(std::nullopt);
    setControlledDeviceID(hostDevice);
    const bool named = welcome.computerName && !welcome.computerName->isEmpty();
    // The reader hands over received names cleaned.
    const QString hostName = named ? *welcome.computerName : hostTitle;
    setNotice(QStringLiteral("Connected to ") + hostName + QLatin1Char('.'));
    if (named) {
        // The name is saved so that rowFor can find it under this device id when the list is next
        // rebuilt.
        RemoteAccessRecord changed = m_record;
        changed.names.insert(hostDevice, hostName);
        setRecord(changed);
        saveRecord();
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].deviceID != hostDevice) continue;
            // The change is made on a copy, because assignIfChanged needs the old and new lists
            // side by side. This shows the new name without waiting for another peer list.
            QList<RemoteMacRow> rows = m_rows;
            rows[i].title = hostName;
            assignIfChanged(m_rows, rows, &OrvaneRemote::rowsChanged);
            break;
        }
    }
    if (onControllerWelcome) onControllerWelcome(hostName);
}

bool OrvaneRemote::endsAfterStep(const std::shared_ptr<tavrin::RemoteConnection> &connection, qint64 generation, const QString &hostDevice,
                                 const QString &hostTitle, const std::exception_ptr &failure)
{
    // True means the caller must stop, with the connection already closed. A failure goes through
    // the full failure handling, while an overtaken attempt is closed silently.
    if (failure) {
        failControllerSession(connection, generation, hostDevice, hostTitle, false, failure);
        return true;
    }
    if (isCurrentController(generation)) return false;
    connection->close();
    return true;
}

void OrvaneRemote::failControllerSession(const std::shared_ptr<tavrin::RemoteConnection> &connection, qint64 generation, const QString &hostDevice,
                                         const QString &hostTitle, bool approvalPending, const std::exception_ptr &error)
{
    connection->close();
    // Only this session's own connection is forgotten. If a newer session has stored another one,
    // that stays in place and ready.
    if (m_controllerConnection == connection) {
        m_controllerConnection.reset();
        m_controllerReady = false;
    }
    // The connection is closed even for an outdated session, but from here on the notice, ids and
    // callbacks belong to the current one.
    if (!isCurrentController(generation)) return;
    setConnectingDeviceID(std::nullopt);
    // Taken before the branches below clear the controlled device, as onControllerLost at the end
    // depends on it.
    const bool wasOpen = m_controlledDeviceID == hostDevice;
    if (const std::optional<RemoteProtocolError::Case> protocol = remote_errors::protocolCase(error)) {
        if (m_controlledDeviceID == hostDevice) setControlledDeviceID(std::nullopt);
        const QString text = *protocol == RemoteProtocolError::Case::unsupportedVersion ? updateShownText : sessionClosedText;
        setNotice(text);
        if (log) log(text);
    } else if (approvalPending && !m_controlledDeviceID) {
        // The host asked for a wait and the connection broke before any welcome, so the user reads
        // that the request went unanswered, not that a connection failed.
        setNotice(unansweredText);
    } else if (m_controlledDeviceID == hostDevice) {
        setControlledDeviceID(std::nullopt);
        setNotice(closedText);
    } else {
        // No welcome and no pending approval: the failure came while connecting, for example in
        // the handshake or while sending the hello.
        const QString detail = redacted(error);
        setNotice(RemoteSessionNotice::connectionFailed(hostTitle, false, noticeDetail(error)));
        if (!detail.isEmpty() && log) log(detail);
    }
    // Sent for each kind of failure above, including attempts that never opened; onControllerLost
    // follows only for a session that was open.
    if (onControllerEnded) onControllerEnded(toString(RemoteDetachReason::dropped));
    if (wasOpen && onControllerLost && m_notice) onControllerLost(lostText(*m_notice, hostTitle));
}

// MARK: sending to the controlled machine

void OrvaneRemote::sendToHost(const RemoteMessage &message)
{
    // Without a ready session the message is dropped, neither queued nor reported to the caller.
    if (!m_controllerConnection || !m_controllerReady) return;
    QByteArray bytes;
    try {
        // Encoding can throw, so it is done here: a message that cannot be encoded is logged and
        // the session goes on.
        bytes = RemoteFrame::message(message).encoded();
    } catch (...) {
        logError(std::current_exception());
        return;
    }
    sendToController(m_controllerConnection, std::move(bytes));
}

void OrvaneRemote::sendTerminalInput(const QByteArray &bytes, const QUuid &tabID)
{
    if (!m_controllerConnection || !m_controllerReady) return;
    QByteArray frame;
    try {
        frame = RemoteFrame::terminalInput(tabID, bytes).encoded();
    } catch (...) {
        logError(std::current_exception());
        return;
    }
    sendToController(m_controllerConnection, std::move(frame));
}

// Returns without waiting for the send, so callers never learn the outcome. The task holds its own
// reference, which keeps the connection object alive even if the session resets
// m_controllerConnection meanwhile.
void OrvaneRemote::sendToController(std::shared_ptr<tavrin::RemoteConnection> connection, QByteArray bytes)
{
    // Not cancelled at quit: a send on a closed connection fails at once.
    launchOwnedTask(false, [this, connection, bytes](platform::Cancellation cancellation) { return sendQuietly(connection, bytes, cancellation); });
}

// Taken by value because the task runs on after its starter has returned; references could dangle
// across the wait.
platform::ModelTask<> OrvaneRemote::sendQuietly(std::shared_ptr<tavrin::RemoteConnection> connection, QByteArray bytes, platform::Cancellation)
{
    std::exception_ptr failure;
    try {
        auto sending = connection->send(bytes);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    // A closed connection ends the session through the loop's next read.
    if (failure) logError(failure);
}

} // namespace orvane
