#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace tavrin {

// Unpadded URL-safe base64: "+" as "-", "/" as "_", no "=".
QString base64URLEncoded(const QByteArray &data);
// The reverse. Also takes standard base64 with or without its padding; anything outside the alphabet,
// blanks and line breaks included, gives no bytes.
std::optional<QByteArray> dataFromBase64URL(const QString &text);

} // namespace tavrin
