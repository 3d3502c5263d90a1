#pragma once
// The only way to a tailnet node: an engine starts nodes, a node handle drives one, a listener handle
// accepts on one of its ports. Everything above is built and tested against these interfaces.
#include "Platform/AsyncStream.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace tavrin {

struct TailnetNodeConfiguration {
    QString hostName;
    QString directory; // the node's state folder
    std::optional<QString> authKey;
    QString controlURL;
    bool ephemeral = false;
    bool operator==(const TailnetNodeConfiguration &) const = default;
};

struct TailnetStatus {
    struct Peer {
        QString hostName;
        QStringList addresses;
        bool online = false;
        std::optional<QString> currentAddress;
        std::optional<QString> relay;
        std::optional<QString> peerRelay;
        bool operator==(const Peer &) const = default;
    };
    QString backendState;
    QString authURL;
    QStringList health; // redacted
    QStringList addresses;
    QList<Peer> peers; // by host name
    bool operator==(const TailnetStatus &) const = default;
};

struct TailnetEngineEvent {
    enum class Kind { state, errorMessage, panic, browseToURL };
    Kind kind = Kind::state;
    QString text; // empty for browseToURL: the address is never carried
    static TailnetEngineEvent state(QString name) { return {Kind::state, std::move(name)}; }
    static TailnetEngineEvent errorMessage(QString message) { return {Kind::errorMessage, std::move(message)}; }
    static TailnetEngineEvent panic(QString line) { return {Kind::panic, std::move(line)}; }
    static TailnetEngineEvent browseToURL() { return {Kind::browseToURL, {}}; }
    bool operator==(const TailnetEngineEvent &) const = default;
};

struct TailnetLoopback {
    QString host;
    quint16 port = 0;
    QString proxyCredential;
    bool operator==(const TailnetLoopback &) const = default;
};

// The engine's own failure; the message is redacted when the error is made.
class TailnetEngineError : public platform::UserError {
public:
    TailnetEngineError(QString operation, const QString &message);
    const QString &operation() const { return m_operation; }
    const QString &message() const { return m_message; }
    bool operator==(const TailnetEngineError &other) const { return m_operation == other.m_operation && m_message == other.m_message; }

private:
    QString m_operation;
    QString m_message;
};

class TailnetListenerHandle {
public:
    virtual ~TailnetListenerHandle() = default;
    // `RemoteError::connectionClosed` once closed; `RemoteError::tailnet` ("accept", code) otherwise.
    virtual QCoro::Task<std::shared_ptr<RemoteConnection>> accept() = 0;
    // Every later accept fails with `RemoteError::connectionClosed`.
    virtual void close() = 0;
};

class TailnetNodeHandle {
public:
    // The newest events kept for a consumer that falls behind.
    static constexpr std::size_t eventBuffer = 128;
    using Addresses = std::pair<std::optional<QString>, std::optional<QString>>; // IPv4, IPv6

    virtual ~TailnetNodeHandle() = default;
    virtual QCoro::Task<> up() = 0;
    // Ends the event stream, also when it throws.
    virtual QCoro::Task<> close() = 0;
    virtual QCoro::Task<Addresses> addresses() = 0;
    virtual QCoro::Task<TailnetStatus> status() = 0;
    // The same stream on every call.
    virtual platform::AsyncStream<TailnetEngineEvent> events() = 0;
    // The connection records `peerAddress`, normalised, not the dialled address.
    virtual QCoro::Task<std::shared_ptr<RemoteConnection>> dial(QString network, QString address, QString peerAddress) = 0;
    virtual QCoro::Task<std::shared_ptr<TailnetListenerHandle>> listen(QString network, quint16 port) = 0;
    virtual QCoro::Task<TailnetLoopback> loopback() = 0;
};

class TailnetEngine {
public:
    virtual ~TailnetEngine() = default;
    virtual QCoro::Task<std::shared_ptr<TailnetNodeHandle>> start(TailnetNodeConfiguration configuration) = 0;
};

} // namespace tavrin
