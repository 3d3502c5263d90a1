#pragma once
// User-perceived characters (grapheme clusters) of a text, for limits and fields counted in characters.
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace platform {

// The first `count` characters of the text, or all of it.
QString leadingCharacters(const QString &text, qsizetype count);
// The text's characters, in order.
QStringList characters(const QString &text);

} // namespace platform
