#include "Orvane/Remote/RemoteControlChannel.h"

#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteError.h"

namespace orvane {

namespace {

// Terminal data leaves as the frame's own bytes, not copied.
RemoteInbound convertFrame(RemoteFrame frame)
{
    switch (frame.kind) {
    case RemoteFrame::Kind::json: return RemoteInbound{RemoteMessage::decode(frame.payload)};
    case RemoteFrame::Kind::terminalOutput: {
        auto [terminal, data] = std::move(frame).terminalPayload();
        if (data.size() > RemoteControl::maximumTerminalOutputChunk) throw RemoteProtocolError(RemoteProtocolError::Case::oversized);
        return RemoteInbound{RemoteInbound::TerminalOutput{{terminal, std::move(data)}}};
    }
    case RemoteFrame::Kind::terminalInput: {
        auto [terminal, data] = std::move(frame).terminalPayload();
        if (data.size() > RemoteControl::maximumTerminalInput) throw RemoteProtocolError(RemoteProtocolError::Case::oversized);
        return RemoteInbound{RemoteInbound::TerminalInput{{terminal, std::move(data)}}};
    }
    }
    throw RemoteProtocolError(RemoteProtocolError::Case::unknownType);
}

} // namespace

RemoteConnectionSource::RemoteConnectionSource(std::shared_ptr<tavrin::RemoteConnection> connection) : m_connection(std::move(connection)) {}

QCoro::Task<qsizetype> RemoteConnectionSource::receive(std::span<char> first, std::span<char> second)
{
    // The connection is kept for the whole read, whoever else lets go of it meanwhile.
    const std::shared_ptr<tavrin::RemoteConnection> connection = m_connection;
    auto receiving = connection->receiveInto(first, second);
    co_return co_await receiving;
}

QCoro::Task<RemoteInbound> RemoteMessageReader::next(RemoteByteSource &source)
{
    while (m_pending.isEmpty()) {
        const RemoteFrameDecoder::ReceiveSpace room = m_decoder.receiveSpace(receiveLength);
        auto receiving = source.receive(room.current, room.following);
        const qsizetype count = co_await receiving;
        if (count == 0) throw tavrin::RemoteError(tavrin::RemoteError::Case::connectionClosed);
        m_pending = m_decoder.received(count);
    }
    // The frame leaves the queue before it is converted: a failing frame is consumed, later ones stay.
    RemoteFrame frame = m_pending.takeFirst();
    co_return convertFrame(std::move(frame));
}

} // namespace orvane
