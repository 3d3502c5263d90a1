#pragma once
// Reading one remote-control connection: its bytes become messages, terminal output and terminal input,
// one item per call.
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUuid>

#include <memory>
#include <span>
#include <variant>

namespace tavrin {
class RemoteConnection;
}

namespace orvane {

// Where a reader gets its bytes: the connection it serves.
class RemoteByteSource {
public:
    virtual ~RemoteByteSource() = default;
    // The next received bytes, written straight into `first` and then `second` (room for at least one
    // byte together); their count, 0 at the end of the stream. A failed or locally closed connection throws.
    virtual QCoro::Task<qsizetype> receive(std::span<char> first, std::span<char> second) = 0;
};

// A remote-control connection as a reader's source: each receive is one read of the connection.
class RemoteConnectionSource : public RemoteByteSource {
public:
    explicit RemoteConnectionSource(std::shared_ptr<tavrin::RemoteConnection> connection);

    QCoro::Task<qsizetype> receive(std::span<char> first, std::span<char> second) override;
    const std::shared_ptr<tavrin::RemoteConnection> &connection() const { return m_connection; }

private:
    std::shared_ptr<tavrin::RemoteConnection> m_connection;
};

struct RemoteTerminalBytes {
    QUuid terminal;
    QByteArray data;
    bool operator==(const RemoteTerminalBytes &) const = default;
};

// One inbound item.
struct RemoteInbound {
    struct TerminalOutput : RemoteTerminalBytes {};
    struct TerminalInput : RemoteTerminalBytes {};
    std::variant<RemoteMessage, TerminalOutput, TerminalInput> item;
};

// Lives with one connection's read loop; one call at a time. Any error ends the reading: the reader is
// not called again after it throws.
class RemoteMessageReader {
public:
    static constexpr qsizetype receiveLength = 65'536;

    // The next item in wire order. End of stream throws the connection-closed error, whatever is buffered;
    // receive errors, decoder errors and message errors are rethrown as they are. Bytes are received
    // straight into the decoder, so terminal data reaches the item without being copied.
    QCoro::Task<RemoteInbound> next(RemoteByteSource &source);

    qsizetype pendingFrames() const { return m_pending.size(); }

private:
    RemoteFrameDecoder m_decoder;
    QList<RemoteFrame> m_pending;
};

} // namespace orvane
