/*
 * Converts bytes to unpadded URL-safe base64 and back. Encoding is left to Qt, while decoding
 * first turns the text into padded standard base64 and then runs a strict decoder, so one bad
 * character refuses the whole text instead of being skipped.
 */
#include "TavrinCore/Base64URL.h"

#include <array>

namespace tavrin {

namespace {
constexpr int invalid = -1;

constexpr std::array<int, 256> decodingTable()
{
    std::array<int, 256> table{};
    // Zero is the value of "A", so unused entries need a marker of their own. With 256 entries any
    // byte can serve as an index.
    for (int &entry : table) entry = invalid;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}
constexpr std::array<int, 256> sextets = decodingTable();

// Standard base64 with mandatory padding: whole quads, "=" only as the last one or two characters.
std::optional<QByteArray> decodeStrict(const QByteArray &text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (qsizetype at = 0; at < text.size(); at += 4) {
        // Padding is counted in the last quad only; an "=" elsewhere is looked up like any
        // character and refused.
        const bool lastQuad = at + 4 == text.size();
        int padding = 0;
        if (lastQuad) {
            if (text[at + 3] == '=') ++padding;
            if (padding == 1 && text[at + 2] == '=') ++padding;
        }
        quint32 group = 0;
        for (int i = 0; i < 4; ++i) {
            int value = 0;
            if (i < 4 - padding) {
                value = sextets[static_cast<unsigned char>(text[at + i])];
                if (value == invalid) return std::nullopt;
            }
            // "TWE=" gives 19, 22, 4 and a zero for the padding, which make 0x4D6100; with one
            // padding character the first two bytes are kept, "Ma".
            group = (group << 6) | static_cast<quint32>(value);
        }
        bytes.append(static_cast<char>((group >> 16) & 0xFF));
        if (padding < 2) bytes.append(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1) bytes.append(static_cast<char>(group & 0xFF));
    }
    return bytes;
}
} // namespace

QString base64URLEncoded(const QByteArray &data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> dataFromBase64URL(const QString &text)
{
    QByteArray standard = text.toUtf8();
    // Text already in the standard alphabet passes through unchanged. The padding added next can
    // reach three "=" for a length such as 5, and the decoder then refuses the third one.
    standard.replace('-', '+').replace('_', '/');
    while (standard.size() % 4 != 0) standard.append('=');
    return decodeStrict(standard);
}

} // namespace tavrin
