/*
 * Builds and parses the length-prefixed frames of a remote-control connection and derives the
 * computer names shown to peers. Outgoing data becomes a RemoteFrame, or is written straight into
 * wire bytes for terminal output. Incoming bytes reach the decoder either through `append` or
 * through a `receiveSpace` and `received` pair, and both ways end in `takeFrames`, which cuts
 * complete frames off the front of one buffer and leaves the partial rest for the next call. Size
 * limits are checked on both sides, and the first decoding error ends the decoder's use. The name
 * functions all pass their text through the same cleaning.
 */
#include "OrvanePresentation/Remote/RemoteControl.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTextBoundaryFinder>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace orvane {

namespace {

constexpr qsizetype terminalIdentifierBytes = 16;
constexpr qsizetype frameHeaderBytes = 5; // length and kind
// The wire size of a full terminal output frame: what a decoder reserves for a frame before it grows.
constexpr qsizetype framedOutputBytes = frameHeaderBytes + terminalIdentifierBytes + RemoteControl::maximumTerminalOutputChunk;
// The header declares 21 as a plain number; this ties it to the 5 header bytes and the 16
// identifier bytes used here.
static_assert(RemoteFrame::terminalOutputHeaderBytes == frameHeaderBytes + terminalIdentifierBytes);

using ProtocolCase = RemoteProtocolError::Case;

// The limit covers the data alone and is checked before anything is copied. The identifier goes
// first, as the 16 bytes `terminalPayload` later splits off.
RemoteFrame buildTerminalFrame(RemoteFrame::Kind kind, const QUuid &terminal, QByteArrayView data, qsizetype limit)
{
    if (data.size() > limit) throw RemoteProtocolError(ProtocolCase::oversized);
    QByteArray payload;
    payload.reserve(terminalIdentifierBytes + data.size());
    payload.append(terminal.toRfc4122());
    payload.append(data);
    return RemoteFrame(kind, std::move(payload));
}

// Reads four bytes, most significant first; the caller makes sure they are there. They are read as
// unsigned because a plain char of 0x80 or more could be negative and spoil the upper bits. The
// bytes 00 01 00 11 give 65,553: a full chunk of 65,536, the 16 identifier bytes and the kind
// byte.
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

// Asks the system bus for the pretty host name and blocks the calling thread for up to two
// seconds. No bus, an error reply and a name that was never set all come back as an empty string,
// which `current` takes as the sign to fall back.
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
    // The last byte is never offered to gethostname, so the text stays zero-terminated even if a
    // long name is cut.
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
    // `this->` matters: the parameter of the same name has been moved from by now and no longer
    // tells the size. The kind byte counts towards the limit, so the largest payload is 8,388,607
    // bytes.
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
    // Rounds up to whole chunks: 150,000 bytes give (150,000 + 65,535) / 65,536 = 3 frames, with
    // 65,536, 65,536 and 18,928 bytes of data.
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
    // The header array already has room for the payload, so the append does not allocate again.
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
    // Computed before `bytes` is touched, so an oversized chunk throws and leaves the caller's
    // array as it was. `data` must not point into `bytes`, whose storage is overwritten or
    // replaced below.
    const std::array<char, terminalOutputHeaderBytes> header = terminalOutputHeader(terminal, data.size());
    const qsizetype size = terminalOutputHeaderBytes + data.size();
    if (bytes.isDetached() && bytes.capacity() >= size)
        bytes.resize(size);
    else
        bytes = QByteArray(size, Qt::Uninitialized);
    std::memcpy(bytes.data(), header.data(), header.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!data.isEmpty()) std::memcpy(bytes.data() + terminalOutputHeaderBytes, data.data(), size_t(data.size()));
}

std::array<char, RemoteFrame::terminalOutputHeaderBytes> RemoteFrame::terminalOutputHeader(const QUuid &terminal, qsizetype dataSize)
{
    if (dataSize > RemoteControl::maximumTerminalOutputChunk) throw RemoteProtocolError(ProtocolCase::oversized);
    // The length counts everything after its own four bytes. For 100 bytes of data it is 16 + 100
    // + 1 = 117, and the whole frame takes 4 + 117 = 121 bytes, the 21 written here and the data.
    const auto length = std::uint32_t(terminalIdentifierBytes + dataSize + 1);
    // The identifier's bytes in the order its text form writes them.
    return {char(length >> 24),         char(length >> 16),         char(length >> 8),          char(length),
            char(Kind::terminalOutput), char(terminal.data1 >> 24), char(terminal.data1 >> 16), char(terminal.data1 >> 8),
            char(terminal.data1),       char(terminal.data2 >> 8),  char(terminal.data2),       char(terminal.data3 >> 8),
            char(terminal.data3),       char(terminal.data4[0]),    char(terminal.data4[1]),    char(terminal.data4[2]),
            char(terminal.data4[3]),    char(terminal.data4[4]),    char(terminal.data4[5]),    char(terminal.data4[6]),
            char(terminal.data4[7])};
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
    // The copy shares the payload until the identifier is removed from it, so this frame keeps its
    // own bytes unchanged.
    return RemoteFrame(*this).terminalPayload();
}

std::pair<QUuid, QByteArray> RemoteFrame::terminalPayload() &&
{
    // Exactly 16 bytes are valid and give empty data. The kind is not looked at, so the caller has
    // to pick out the terminal frames first.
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
    // A room still out has made m_frame longer than what was received; without this the new bytes
    // would land behind unreceived ones.
    takeBackRoom();
    m_frame.append(bytes);
    QList<RemoteFrame> frames;
    if (const std::optional<ProtocolCase> failure = takeFrames(frames)) fail(*failure);
    return frames;
}

RemoteFrameDecoder::ReceiveSpace RemoteFrameDecoder::receiveSpace(qsizetype maximum)
{
    if (m_failure) throw RemoteProtocolError(*m_failure);
    takeBackRoom();
    maximum = std::max<qsizetype>(maximum, 1);
    const qsizetype filled = m_frame.size();
    // Storage kept from a room whose second part went unused serves the next frame.
    if (filled == 0 && m_following.capacity() > m_frame.capacity()) m_frame.swap(m_following);
    qsizetype current = maximum;
    // A full terminal output frame fits without growing: it arrives in place.
    qsizetype reserved = std::max(filled + maximum, framedOutputBytes);
    if (filled >= 4) {
        // This length has already passed the range check, because `takeFrames` runs after each
        // intake and a failure stops the decoder. The frame is also known to be incomplete, so at
        // least one byte is missing. With 10 bytes of a 121-byte frame held and a maximum of
        // 4,096, `current` gets 111 bytes and `following` 3,985.
        const qsizetype frameBytes = qsizetype(frameLengthAt(m_frame.constData())) + 4;
        current = std::min(maximum, frameBytes - filled);
        // Larger frames grow by doubling as their bytes come, never beyond their length: a length field
        // alone claims no more than a full output frame.
        reserved = filled + current;
        // For a frame of 1,000,004 bytes with 65,557 held in an array of just that capacity, a
        // maximum of 4,096 needs 69,653, and doubling raises that to 131,114. Reserving only what
        // is needed would move the bytes again on nearly every receive.
        if (reserved > m_frame.capacity()) reserved = std::min(frameBytes, std::max({reserved, 2 * m_frame.capacity(), framedOutputBytes}));
    }
    m_frame.reserve(reserved);
    // From here until `received` or `takeBackRoom`, the size of m_frame includes bytes not yet
    // received; m_filled marks where the real ones end.
    m_frame.resize(filled + current);
    const qsizetype following = maximum - current;
    if (following > 0) {
        // Sized for a full output frame because `received` may turn this array into the frame
        // buffer.
        m_following.reserve(framedOutputBytes);
        m_following.resize(following);
    }
    m_filled = filled;
    m_current = current;
    return {std::span<char>(m_frame.data() + filled, size_t(current)),
            following > 0 ? std::span<char>(m_following.data(), size_t(following)) : std::span<char>()};
}

QList<RemoteFrame> RemoteFrameDecoder::received(qsizetype count)
{
    if (m_failure) throw RemoteProtocolError(*m_failure);
    // No room is out, either because none was asked for or because the last one was already used,
    // so there is nothing to take in.
    if (!m_filled) return {};
    // `current` is filled before `following`: of 200 bytes received into a room of 111 and 3,985,
    // 111 complete the frame under way and 89 start the next ones. Clamping keeps a negative or
    // too large count inside the room.
    const qsizetype intoCurrent = std::clamp<qsizetype>(count, 0, m_current);
    const qsizetype intoFollowing = std::clamp<qsizetype>(count - intoCurrent, 0, m_following.size());
    m_frame.truncate(*m_filled + intoCurrent);
    m_following.truncate(intoFollowing);
    m_filled.reset();
    QList<RemoteFrame> frames;
    std::optional<ProtocolCase> failure = takeFrames(frames);
    if (intoFollowing > 0) {
        if (failure) {
            // The failing call's bytes all stay.
            m_frame.append(m_following);
            m_following.truncate(0);
        } else {
            // The first part ended where the frame under way ended, so that frame is taken and the
            // array is empty: the second part's storage becomes the buffer.
            Q_ASSERT(m_frame.isEmpty());
            m_frame.swap(m_following);
            m_following.truncate(0);
            failure = takeFrames(frames);
        }
    }
    if (failure) fail(*failure);
    return frames;
}

QByteArrayView RemoteFrameDecoder::buffer() const
{
    // Bytes of a room still out are hidden, since nothing has been received into them yet.
    return m_filled ? QByteArrayView(m_frame).first(*m_filled) : QByteArrayView(m_frame);
}

void RemoteFrameDecoder::takeBackRoom()
{
    if (!m_filled) return;
    m_frame.truncate(*m_filled);
    m_following.truncate(0);
    m_filled.reset();
}

void RemoteFrameDecoder::fail(ProtocolCase failure)
{
    // Recorded before the throw, so that later calls find it and repeat the same error.
    m_failure = failure;
    throw RemoteProtocolError(failure);
}

// Returns a failure instead of throwing it, so `received` can first put the bytes of its second
// part back behind the offending ones. With 130 bytes held and a first frame of 121, that frame is
// copied out, the loop stops at the incomplete second one, and its 9 bytes move to the front.
std::optional<ProtocolCase> RemoteFrameDecoder::takeFrames(QList<RemoteFrame> &frames)
{
    qsizetype at = 0;
    std::optional<ProtocolCase> failure;
    while (m_frame.size() - at >= 4) {
        const std::uint32_t length = frameLengthAt(m_frame.constData() + at);
        // A length of zero has no room even for the kind byte. Checking the upper limit here
        // rejects an oversized frame as soon as its length is in, before any more of it is
        // collected.
        if (length == 0 || length > std::uint32_t(RemoteControl::maximumFrameLength)) {
            failure = length == 0 ? ProtocolCase::malformed : ProtocolCase::oversized;
            break;
        }
        const qsizetype frameBytes = qsizetype(length) + 4;
        // The kind is read only once the whole frame is there, so an unknown kind is reported
        // after its last byte has arrived.
        if (m_frame.size() - at < frameBytes) break;
        const std::optional<RemoteFrame::Kind> kind = RemoteFrame::kindFromRaw(std::uint8_t(m_frame.at(at + 4)));
        if (!kind) {
            failure = ProtocolCase::unknownType;
            break;
        }
        // A frame that fills most of its array becomes the payload: dropping the header from the front
        // moves no byte. Smaller frames are copied out, so that a few bytes do not hold a large array.
        if (at == 0 && frameBytes == m_frame.size() && m_frame.capacity() <= 2 * frameBytes) {
            // Leaves m_frame empty and without storage, so the tidying after the loop is not
            // needed on this path.
            QByteArray payload = std::exchange(m_frame, QByteArray());
            payload.remove(0, frameHeaderBytes);
            frames.append(RemoteFrame(*kind, std::move(payload)));
            return std::nullopt;
        }
        frames.append(RemoteFrame(*kind, QByteArray(m_frame.constData() + at + frameHeaderBytes, frameBytes - frameHeaderBytes)));
        at += frameBytes;
    }
    // The rest (a partial frame, or the offending one and what followed it) moves to the front: from the
    // front of an unshared array that moves no byte either.
    if (at == m_frame.size())
        m_frame.truncate(0);
    else if (at > 0)
        m_frame.remove(0, at);
    return failure;
}

namespace RemoteComputerName {

QString clean(const QString &name)
{
    QString kept;
    kept.reserve(std::min<qsizetype>(name.size(), 4 * maximumLength));
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t scalar = name.at(i).unicode();
        // A surrogate pair is joined first, because format characters beyond U+FFFF can only be
        // recognised from the whole scalar.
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
    return cut(kept, maximumLength);
}

QString cut(QString text, qsizetype limit)
{
    if (text.size() <= limit) return text;
    // Keeps the last character boundary that still fits. For "ab" followed by "e" and a combining
    // accent, the boundaries are 1, 2 and 4, so a limit of 3 gives "ab". If the first character
    // alone is longer than the limit, the result is empty.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype boundary = characters.toNextBoundary(); boundary != -1 && boundary <= limit; boundary = characters.toNextBoundary())
        end = boundary;
    text.truncate(end);
    return text;
}

QString ofCopy(const QString &computerName, const QString &dataFolder)
{
    QString path = QDir::cleanPath(dataFolder);
    // A root folder, or one whose name cleans away to nothing, leaves nothing useful to show in
    // the parentheses.
    if (clean(QFileInfo(path).fileName()).isEmpty()) return clean(computerName);
    const QString home = QDir::cleanPath(QDir::homePath());
    // The added slash keeps a home of /home/b from matching /home/bc, and the size check keeps a
    // home of "/" from shortening every path.
    if (home.size() > 1 && (path == home || path.startsWith(home + QLatin1Char('/')))) path = QLatin1Char('~') + path.mid(home.size());
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'))) parts.append(clean(part));
    // Two copies' folders may end in the same name ("…/a/data", "…/b/data"): as much of the path as fits
    // is shown, from its end.
    constexpr qsizetype room = maximumLength / 2;
    const QString ellipsis = QStringLiteral("\u2026/");
    QString folder = parts.join(QLatin1Char('/'));
    // /srv/builds/nightly/agents/orvane/data has 38 units and the room is 32. Going back from
    // "data", the tail takes in orvane, agents and nightly, for 28 units with the ellipsis; builds
    // would make it 35, so the loop stops there. A last folder too long to stand beside the
    // ellipsis is shown without it, cut to 32.
    if (folder.size() > room) {
        QString tail = parts.constLast();
        for (qsizetype i = parts.size() - 2; i >= 0 && ellipsis.size() + parts.at(i).size() + 1 + tail.size() <= room; --i)
            tail = parts.at(i) + QLatin1Char('/') + tail;
        folder = ellipsis.size() + tail.size() <= room ? ellipsis + tail : cut(parts.constLast(), room);
    }
    const QString suffix = QStringLiteral(" (") + folder + QLatin1Char(')');
    // The computer name gives way, not the folder that tells copies apart. The suffix has at most
    // 32 + 3 = 35 units, which leaves the name at least 29.
    return cut(clean(computerName), maximumLength - suffix.size()) + suffix;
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
