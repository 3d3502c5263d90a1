#pragma once
#include "Orvane/Notes/NoteText.h"

#include <QtCore/QByteArray>

#include <functional>
#include <optional>

namespace orvane::NoteRtf {

// The reader's bounds: larger or deeper input reads as nothing.
inline constexpr qsizetype maximumInput = 8 * 1024 * 1024;
// A stored note's own RTF: each of the 2 MiB of characters a note may hold may take a few words of RTF.
inline constexpr qsizetype maximumNoteInput = 64 * 1024 * 1024;
inline constexpr int maximumDepth = 256;
inline constexpr int maximumWordLength = 32;

// Writes the dialect the Cocoa attributed-string reader reads: a font table, \fs26, \b, \i, \ul,
// \strike, \li and \fi in twips, alignment, \sa, list tables with the items' marker text, \uN and
// HYPERLINK fields.
std::optional<QByteArray> write(const NoteText &text);
// Reads that dialect tolerantly: unknown words and destinations are skipped, pictures and objects too.
// Links keep only http, https and mailto. Nothing when the input is past the bounds or is no RTF.
// Families `installed` says no to read as the system font, traits kept; their runs then merge.
std::optional<NoteText> read(const QByteArray &data, const std::function<bool(const QString &family)> &installed = {},
                             qsizetype maximum = maximumInput);

// Characters that the list's marker occupies at the start of an item: an optional tab, a marker (a
// bullet or dash; digits, a letter or a roman number before "." or ")"), a tab; 0 when it has none.
qsizetype markerPrefixLength(QStringView paragraph);

// Whether a link target may stay a link in a note (http, https or mailto).
bool acceptedLink(const QString &target);

} // namespace orvane::NoteRtf
