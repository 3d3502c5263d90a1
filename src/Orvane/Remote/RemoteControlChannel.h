#pragma once
// Reading one remote-control connection: its bytes become messages, terminal output and terminal input,
// one item per call.
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUuid>

#include <variant>

namespace orvane {

// Where a reader gets its bytes: the connection it serves.
class RemoteByteSource {
public:
    virtual ~RemoteByteSource() = default;
    // The next received chunk of at most `maximumLength` bytes; empty at the end of the stream. A failed
    // or locally closed connection throws.
    virtual QCoro::Task<QByteArray> receive(qsizetype maximumLength) = 0;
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
    // receive errors, decoder errors and message errors are rethrown as they are.
    QCoro::Task<RemoteInbound> next(RemoteByteSource &source);

    qsizetype pendingFrames() const { return m_pending.size(); }

private:
    RemoteFrameDecoder m_decoder;
    QList<RemoteFrame> m_pending;
};

} // namespace orvane
