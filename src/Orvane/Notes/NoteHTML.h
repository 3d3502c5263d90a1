#pragma once
#include "Orvane/Notes/NoteText.h"

#include <optional>

namespace orvane::NoteHTML {

inline constexpr qsizetype maximumInput = 4 * 1024 * 1024;
inline constexpr int maximumFrames = 256;
inline constexpr int maximumLists = 32;

// A pasted HTML fragment as note text: a small tolerant reader of the tags and inline styles that matter
// for notes; nothing in it is ever run or loaded. Nothing when the fragment is over maximumInput.
std::optional<NoteText> attributedString(const QString &html);

// The text with character references replaced; unknown or invalid references stay as written.
QString decodeEntities(const QString &text);

} // namespace orvane::NoteHTML
