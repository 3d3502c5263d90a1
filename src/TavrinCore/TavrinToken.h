#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace tavrin::TavrinToken {

// 32 secure random bytes in base64url: 43 characters.
QString random();
// `count` secure random bytes; a negative count is a programming error.
QByteArray randomData(qsizetype count);

// SHA-256 of the text's UTF-8 bytes.
QString sha256Base64URL(const QString &text);
QString sha256Hex(const QString &text);
QString sha256Hex(const QByteArray &data);

// 32 to 128 bytes, each an ASCII letter, digit, "-" or "_".
bool isWellFormed(const QString &token);

} // namespace tavrin::TavrinToken
