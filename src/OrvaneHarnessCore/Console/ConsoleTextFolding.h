#pragma once
// Text measures and the case folding the console index stores and searches with. The index keeps
// its text as UTF-8, so these work on UTF-8 bytes without a round trip through QString.
#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Full Unicode case folding (CaseFolding.txt statuses C and F, no Turkic mappings), nothing else.
std::string consoleCaseFold(std::string_view utf8);
QString consoleCaseFold(const QString &text);

// What the full-text table holds for a record: its prefix and text case-folded, every NUL as a blank
// (the trigram tokenizer stops reading a text at its first NUL, so nothing after it could be found).
std::string consoleSearchText(std::string_view prefix, std::string_view text);

// Number of Unicode scalars; an invalid byte counts as one.
std::int64_t scalarCount(std::string_view utf8);
std::int64_t scalarCount(const QString &text);

// Bytes of `text` once encoded as UTF-8.
std::int64_t utf8Length(const QString &text);

// The last `count` scalars of `utf8` (all of it when shorter).
std::string_view lastScalars(std::string_view utf8, std::int64_t count);

} // namespace orvane
