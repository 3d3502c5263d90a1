#include "OrvanePresentation/Remote/RemoteControl.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <unistd.h>

#include <climits>
#include <cstring>

namespace orvane {

namespace {

constexpr qsizetype terminalIdentifierBytes = 16;
constexpr qsizetype frameHeaderBytes = 5; // length and kind
// The wire size of a full terminal output frame: what a decoder reserves for a frame before it grows.
constexpr qsizetype framedOutputBytes = frameHeaderBytes + terminalIdentifierBytes + RemoteControl::maximumTerminalOutputChunk;

using ProtocolCase = RemoteProtocolError::Case;

RemoteFrame buildTerminalFrame(RemoteFrame::Kind kind, const QUuid &terminal, QByteArrayView data, qsizetype limit)
{
    if (data.size() > limit) throw RemoteProtocolError(ProtocolCase::oversized);
    QByteArray payload;
    payload.reserve(terminalIdentifierBytes + data.size());
    payload.append(terminal.toRfc4122());
    payload.append(data);
    return RemoteFrame(kind, std::move(payload));
}

std::uint32_t frameLengthAt(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

bool keptInComputerName(char32_t scalar)
{
    if (scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F)) return false;
    // Bidi embeddings, overrides and isolates and the zero-width characters are all format characters:
    // a peer's name must not reorder or hide the text around it.
    return QChar::category(scalar) != QChar::Other_Format;
}

QString hostnamedPrettyName()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

QString gethostnameText()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return QString::fromLocal8Bit(name);
}

} // namespace

RemoteProtocolError::RemoteProtocolError(Case value) : platform::UserError(textFor(value)), m_case(value) {}

QString RemoteProtocolError::textFor(Case value)
{
    if (value == Case::unsupportedVersion) return QStringLiteral("Update Orvane on both computers to continue this session.");
    return QStringLiteral("The remote session closed.");
}

std::optional<RemoteFrame::Kind> RemoteFrame::kindFromRaw(std::uint8_t raw)
{
    if (raw >= 1 && raw <= 3) return Kind(raw);
    return std::nullopt;
}

RemoteFrame::RemoteFrame(Kind kind, QByteArray payload) : kind(kind), payload(std::move(payload))
{
    if (this->payload.size() + 1 > RemoteControl::maximumFrameLength) throw RemoteProtocolError(ProtocolCase::oversized);
}

RemoteFrame RemoteFrame::terminalOutput(const QUuid &terminal, QByteArrayView data)
{
    return buildTerminalFrame(Kind::terminalOutput, terminal, data, RemoteControl::maximumTerminalOutputChunk);
}

QList<RemoteFrame> RemoteFrame::terminalOutputFrames(const QUuid &terminal, QByteArrayView data)
{
    QList<RemoteFrame> frames;
    if (data.isEmpty()) {
        frames.append(terminalOutput(terminal, data));
        return frames;
    }
    const qsizetype chunk = RemoteControl::maximumTerminalOutputChunk;
    frames.reserve((data.size() + chunk - 1) / chunk);
    for (qsizetype at = 0; at < data.size(); at += chunk) frames.append(terminalOutput(terminal, data.sliced(at, std::min(chunk, data.size() - at))));
    return frames;
}

RemoteFrame RemoteFrame::terminalInput(const QUuid &terminal, QByteArrayView data)
{
    return buildTerminalFrame(Kind::terminalInput, terminal, data, RemoteControl::maximumTerminalInput);
}

QByteArray RemoteFrame::encoded() const
{
    QByteArray bytes = headerBytes(kind, payload.size());
    bytes.append(payload);
    return bytes;
}

QByteArray RemoteFrame::encodedTerminalOutput(const QUuid &terminal, QByteArrayView data)
{
    QByteArray bytes;
    encodeTerminalOutput(bytes, terminal, data);
    return bytes;
}

void RemoteFrame::encodeTerminalOutput(QByteArray &bytes, const QUuid &terminal, QByteArrayView data)
{
    if (data.size() > RemoteControl::maximumTerminalOutputChunk) throw RemoteProtocolError(ProtocolCase::oversized);
    const qsizetype size = frameHeaderBytes + terminalIdentifierBytes + data.size();
    if (bytes.isDetached() && bytes.capacity() >= size)
        bytes.resize(size);
    else
        bytes = QByteArray(size, Qt::Uninitialized);
    const auto length = std::uint32_t(terminalIdentifierBytes + data.size() + 1);
    char *out = bytes.data();
    const char header[frameHeaderBytes] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length),
                                           char(Kind::terminalOutput)};
    std::memcpy(out, header, frameHeaderBytes);
    // The identifier's bytes in the order its text form writes them.
    const char identifier[terminalIdentifierBytes] = {
        char(terminal.data1 >> 24), char(terminal.data1 >> 16), char(terminal.data1 >> 8), char(terminal.data1),
        char(terminal.data2 >> 8),  char(terminal.data2),       char(terminal.data3 >> 8), char(terminal.data3),
        char(terminal.data4[0]),    char(terminal.data4[1]),    char(terminal.data4[2]),   char(terminal.data4[3]),
        char(terminal.data4[4]),    char(terminal.data4[5]),    char(terminal.data4[6]),   char(terminal.data4[7])};
    std::memcpy(out + frameHeaderBytes, identifier, terminalIdentifierBytes);
    if (!data.isEmpty()) std::memcpy(out + frameHeaderBytes + terminalIdentifierBytes, data.data(), size_t(data.size()));
}

QByteArray RemoteFrame::headerBytes(Kind kind, qsizetype payloadLength)
{
    const qsizetype length = payloadLength + 1;
    if (length > RemoteControl::maximumFrameLength) throw RemoteProtocolError(ProtocolCase::oversized);
    QByteArray bytes;
    bytes.reserve(length + 4);
    const auto l = std::uint32_t(length);
    const char header[frameHeaderBytes] = {char(l >> 24), char(l >> 16), char(l >> 8), char(l), char(kind)};
    bytes.append(header, frameHeaderBytes);
    return bytes;
}

std::pair<QUuid, QByteArray> RemoteFrame::terminalPayload() const &
{
    return RemoteFrame(*this).terminalPayload();
}

std::pair<QUuid, QByteArray> RemoteFrame::terminalPayload() &&
{
    if (payload.size() < terminalIdentifierBytes) throw RemoteProtocolError(ProtocolCase::malformed);
    const QUuid terminal = QUuid::fromRfc4122(QByteArrayView(payload).first(terminalIdentifierBytes));
    // Dropping the identifier from the front of an unshared array moves no byte.
    QByteArray data = std::move(payload);
    data.remove(0, terminalIdentifierBytes);
    return {terminal, std::move(data)};
}

QList<RemoteFrame> RemoteFrameDecoder::append(QByteArrayView bytes)
{
    if (m_failure) throw RemoteProtocolError(*m_failure);
    QList<RemoteFrame> frames;
    qsizetype at = 0;
    const auto fail = [&](ProtocolCase failure) {
        // The offending header and what followed it stay; what this call completed is gone with the error.
        m_frame.append(bytes.sliced(at));
        m_failure = failure;
        throw RemoteProtocolError(failure);
    };
    for (;;) {
        if (m_frame.size() < frameHeaderBytes) {
            const qsizetype take = std::min(frameHeaderBytes - m_frame.size(), bytes.size() - at);
            m_frame.append(bytes.data() + at, take);
            at += take;
            if (m_frame.size() < 4) break;
            const std::uint32_t length = frameLengthAt(m_frame.constData());
            if (length == 0) fail(ProtocolCase::malformed);
            if (length > std::uint32_t(RemoteControl::maximumFrameLength)) fail(ProtocolCase::oversized);
            if (m_frame.size() < frameHeaderBytes) break;
            // Terminal output frames arrive whole into one allocation; larger ones grow as their bytes come.
            m_frame.reserve(std::min(qsizetype(length) + 4, framedOutputBytes));
        }
        const qsizetype wanted = qsizetype(frameLengthAt(m_frame.constData())) + 4 - m_frame.size();
        const qsizetype take = std::min(wanted, bytes.size() - at);
        m_frame.append(bytes.data() + at, take);
        at += take;
        if (take < wanted) break;
        const std::optional<RemoteFrame::Kind> kind = RemoteFrame::kindFromRaw(std::uint8_t(m_frame.at(4)));
        if (!kind) fail(ProtocolCase::unknownType);
        // The frame's own bytes become its payload: dropping the header from the front moves no byte.
        QByteArray payload = std::exchange(m_frame, QByteArray());
        payload.remove(0, frameHeaderBytes);
        frames.append(RemoteFrame(*kind, std::move(payload)));
    }
    return frames;
}

namespace RemoteComputerName {

QString clean(const QString &name)
{
    QString kept;
    kept.reserve(std::min<qsizetype>(name.size(), 4 * maximumLength));
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t scalar = name.at(i).unicode();
        if (QChar::isHighSurrogate(scalar) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (!keptInComputerName(scalar)) continue;
        if (QChar::requiresSurrogates(scalar)) {
            kept.append(QChar::highSurrogate(scalar));
            kept.append(QChar::lowSurrogate(scalar));
        } else {
            kept.append(QChar(scalar));
        }
        // Whole characters are cut below; a few scalars past the limit are enough to find the last one.
        if (kept.size() > 4 * maximumLength) break;
    }
    if (kept.size() <= maximumLength) return kept;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, kept);
    qsizetype end = 0;
    for (qsizetype boundary = characters.toNextBoundary(); boundary != -1 && boundary <= maximumLength;
         boundary = characters.toNextBoundary())
        end = boundary;
    kept.truncate(end);
    return kept;
}

QString received(const QString &name)
{
    const QString cleaned = clean(name);
    return cleaned.isEmpty() ? QStringLiteral("Mac") : cleaned;
}

QString current()
{
    QString name = hostnamedPrettyName();
    if (name.isEmpty()) name = gethostnameText();
    return clean(name);
}

} // namespace RemoteComputerName

} // namespace orvane
