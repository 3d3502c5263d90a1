/*
 * Makes random tokens, hashes text and bytes, and checks the form of a token. Texts are hashed and
 * checked as UTF-8 bytes, and a token from random() meets the rule of isWellFormed.
 */
#include "TavrinCore/TavrinToken.h"

#include "TavrinCore/Base64URL.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QtGlobal>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace tavrin::TavrinToken {

namespace {
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool isTokenCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
} // namespace

QString random()
{
    return base64URLEncoded(randomData(32));
}

QByteArray randomData(qsizetype count)
{
    if (count < 0) qFatal("TavrinToken::randomData: negative count");
    // The bytes start out uninitialized, which holds only because the loop fills all of them
    // before returning. A count of 0 skips the loop and gives an empty array.
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < count) {
        // RAND_bytes takes an int length, so larger requests are split into chunks.
        const int chunk = static_cast<int>(std::min<qsizetype>(count - filled, INT_MAX));
        // Callers rely on fresh random bytes; without a working source there is no safe way on.
        if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data() + filled), chunk) != 1)
            qFatal("TavrinToken: the secure random source failed");
        filled += chunk;
    }
    return bytes;
}

QString sha256Base64URL(const QString &text)
{
    return base64URLEncoded(sha256(text.toUtf8()));
}

QString sha256Hex(const QString &text)
{
    return sha256Hex(text.toUtf8());
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(sha256(data).toHex());
}

bool isWellFormed(const QString &token)
{
    const QByteArray bytes = token.toUtf8();
    if (bytes.size() < 32 || bytes.size() > 128) return false;
    // Each byte of a non-ASCII character is 0x80 or above in UTF-8, so it fails this test.
    return std::all_of(bytes.begin(), bytes.end(), isTokenCharacter);
}

} // namespace tavrin::TavrinToken
