#pragma once
// The framing of a remote-control connection: its constants, the frames that cut the byte stream into
// messages, terminal output and terminal input, the incremental decoder, the protocol error and the name
// under which this machine introduces itself.
#include "Platform/UserError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace orvane {

struct RemoteMessage;

namespace RemoteControl {
inline constexpr std::uint16_t port = 47221;
// Peers rely on this identifier, so it stays the one the other platform registers under.
inline constexpr const char *macAppID = "orvane-mac";
inline constexpr const char *iPadAppID = "orvane-ipad";
inline constexpr int protocolVersion = 1;
// The largest length field: the kind byte and the payload.
inline constexpr qsizetype maximumFrameLength = 8'388'608;
inline constexpr qsizetype maximumTerminalOutputChunk = 65'536;
inline constexpr qsizetype maximumTerminalInput = 1'048'576;
inline constexpr std::chrono::seconds connectTimeout{15};
} // namespace RemoteControl

class RemoteProtocolError : public platform::UserError {
public:
    enum class Case { oversized, malformed, unknownType, unsupportedVersion };

    explicit RemoteProtocolError(Case value);
    Case value() const { return m_case; }
    static QString textFor(Case value);

    bool operator==(const RemoteProtocolError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

struct RemoteFrame {
    enum class Kind : std::uint8_t { json = 1, terminalOutput = 2, terminalInput = 3 };
    static std::optional<Kind> kindFromRaw(std::uint8_t raw);

    // Throws oversized when the payload with its kind byte exceeds the frame limit.
    RemoteFrame(Kind kind, QByteArray payload);
    // The json frame of a message; oversized when its text exceeds the frame limit.
    static RemoteFrame message(const RemoteMessage &message);
    // Output of at most one chunk; oversized beyond it.
    static RemoteFrame terminalOutput(const QUuid &terminal, QByteArrayView data);
    // Any run of output, cut into chunks; empty data still gives one frame.
    static QList<RemoteFrame> terminalOutputFrames(const QUuid &terminal, QByteArrayView data);
    static RemoteFrame terminalInput(const QUuid &terminal, QByteArrayView data);

    // The wire bytes: big-endian length (kind byte plus payload), kind byte, payload.
    QByteArray encoded() const;
    // The wire bytes of terminalOutput(terminal, data), written in one pass.
    static QByteArray encodedTerminalOutput(const QUuid &terminal, QByteArrayView data);
    // The same bytes written over `bytes`, whose storage is reused when no one else holds it: a writer
    // that encodes frame after frame into one array allocates once.
    static void encodeTerminalOutput(QByteArray &bytes, const QUuid &terminal, QByteArrayView data);
    // What comes before the data in the output frame of `dataSize` bytes: length, kind and identifier. A
    // writer that sends it and then the data where they lie copies no output. Oversized beyond one chunk.
    static constexpr qsizetype terminalOutputHeaderBytes = 21;
    static std::array<char, terminalOutputHeaderBytes> terminalOutputHeader(const QUuid &terminal, qsizetype dataSize);
    // The terminal identifier and the data of a terminal frame; malformed under 16 payload bytes. A frame
    // given up hands its payload over as the data.
    std::pair<QUuid, QByteArray> terminalPayload() const &;
    std::pair<QUuid, QByteArray> terminalPayload() &&;

    Kind kind;
    QByteArray payload;

    bool operator==(const RemoteFrame &) const = default;

private:
    // The length and kind bytes of a frame with this payload length, in an array with room for the payload.
    static QByteArray headerBytes(Kind kind, qsizetype payloadLength);
};

// Turns received chunks back into frames. An error is sticky: every later call throws it again, and
// frames completed earlier in the failing call are lost with it.
//
// A reader may also receive straight into the decoder: `receiveSpace` gives the room for the next
// receive, `received` takes the count written there. The room ends where the frame under way ends and
// goes on in fresh storage for the frames after it, so a frame's bytes arrive in the array that becomes
// its payload and are never copied again.
class RemoteFrameDecoder {
public:
    QList<RemoteFrame> append(QByteArrayView bytes);

    struct ReceiveSpace {
        std::span<char> current;   // the rest of the frame under way (all of it while its length is unknown)
        std::span<char> following; // the frames after it
    };
    // Room for at most `maximum` (at least 1) received bytes, `current` filled first. Valid until the
    // next call on the decoder; a room given up unused is taken back by the next call.
    ReceiveSpace receiveSpace(qsizetype maximum);
    // The first `count` bytes of the last room were received: the frames they complete, as `append` gives them.
    QList<RemoteFrame> received(qsizetype count);

    // The received bytes no returned frame has consumed.
    QByteArrayView buffer() const;

private:
    // Takes the frames complete at the front of m_frame; the failure of the first frame that fails.
    std::optional<RemoteProtocolError::Case> takeFrames(QList<RemoteFrame> &frames);
    // A room given out and not received into is given up.
    void takeBackRoom();
    [[noreturn]] void fail(RemoteProtocolError::Case failure);

    // The incomplete frame, header first, and after an error the offending frame and the rest of the
    // failing call. A frame that ends where this array ends becomes its payload without a copy.
    QByteArray m_frame;
    // Storage for the bytes after the frame under way, kept between receives that did not reach it.
    QByteArray m_following;
    // While a room is out: the bytes of m_frame before it and the size of its current part.
    std::optional<qsizetype> m_filled;
    qsizetype m_current = 0;
    std::optional<RemoteProtocolError::Case> m_failure;
};

namespace RemoteComputerName {
// This machine's display name: the pretty host name, else the network host name, cleaned.
QString current();
// Drops control characters (C0, DEL, C1) and format characters (bidi controls, zero-width
// characters), then cuts whole characters until at most 64 UTF-16 units remain.
QString clean(const QString &name);
// A name received from a peer as it is shown: cleaned, "Mac" when nothing is left.
QString received(const QString &name);
// Whole characters of `text` up to `limit` UTF-16 units.
QString cut(QString text, qsizetype limit);
// A copy's name where every peer is a copy on this computer (the loopback test network): the computer's
// name followed by its data folder's path in parentheses ("buildbox (/tmp/orvane-a)", "buildbox (~/b/data)"),
// cleaned, at most 64 units; the folder's part is kept whole up to 32 units, its path cut from the front
// at a folder ("…/b/data") when longer.
QString ofCopy(const QString &computerName, const QString &dataFolder);
inline constexpr qsizetype maximumLength = 64;
} // namespace RemoteComputerName

} // namespace orvane
