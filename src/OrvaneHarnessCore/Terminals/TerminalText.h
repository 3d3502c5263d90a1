#pragma once
// Text rules shared by the terminal values: characters as the user sees them (grapheme clusters),
// control characters, sizes in UTF-8 and the UUID text form.
#include <QtCore/QString>

namespace orvane::terminaltext {

// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(const QString &text);
// The first `count` user-perceived characters.
QString leadingCharacters(const QString &text, qsizetype count);
// A code point of the general category Cc or Cf.
bool hasControlCharacter(const QString &text);
bool hasNul(const QString &text);
qsizetype utf8Size(const QString &text);
// The 36-character form with hyphens at 8, 13, 18 and 23, hexadecimal digits of either case.
bool isUuidText(const QString &text);
// An absolute folder path the system passes on: begins with "/", at most 4,096 bytes of UTF-8 and
// no control character.
bool isUsableFolderPath(const QString &path);

} // namespace orvane::terminaltext
