#pragma once
// The line format of a run's event journal ("events.jsonl") shared by its writer (the session store)
// and its readers (the console index and the transcript reconstruction). Writers and readers use
// these constants and rules only, so the limits cannot drift apart.
#include "OrvaneHarnessCore/CoreConstants.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <cstring>
#include <optional>

namespace orvane::JournalFormat {

// The most output bytes (before UTF-8 decoding) one record carries. A longer line is split into
// records marked "continued".
inline constexpr qsizetype recordPayloadLimit = 1'048'576;

// The most bytes one journal line may take, its line feed included, for a reader to accept it. A
// record of recordPayloadLimit bytes stays below it even when every byte needs a six-byte JSON escape.
inline constexpr std::int64_t lineLimit = core::consoleIndexMaximumRecordBytes;
static_assert(lineLimit > 6 * recordPayloadLimit + 4096 * 6 + 256);

// Readers: a complete line of `lengthWithLineFeed` bytes is accepted.
constexpr bool lineFits(std::int64_t lengthWithLineFeed) { return lengthWithLineFeed <= lineLimit; }

// Readers: bytes still without a line feed that can no longer end in an accepted record.
constexpr bool pendingExceedsLimit(std::int64_t pendingBytes) { return pendingBytes > lineLimit; }

// The length of the longest prefix of the n bytes that does not end inside an incomplete UTF-8
// sequence, looking back at most 3 bytes. A record is never cut inside a character.
inline qsizetype utf8CutLength(const char *bytes, qsizetype n)
{
    if (n <= 0) return 0;
    qsizetype position = n - 1;
    int steps = 0;
    while ((static_cast<unsigned char>(bytes[position]) & 0xC0) == 0x80 && position > 0 && steps < 3) {
        --position;
        ++steps;
    }
    const auto lead = static_cast<unsigned char>(bytes[position]);
    qsizetype announced = 1;
    if ((lead & 0xE0) == 0xC0) announced = 2;
    else if ((lead & 0xF0) == 0xE0) announced = 3;
    else if ((lead & 0xF8) == 0xF0) announced = 4;
    return n - position < announced ? position : n;
}

// The next record a stream's pending bytes yield: a whole line (up to and including its line feed,
// "continued" false) when fewer than recordPayloadLimit bytes precede the line feed; otherwise, once
// more than recordPayloadLimit bytes are pending, the first recordPayloadLimit bytes shortened by the
// UTF-8 cut ("continued" true). Nothing while the pending bytes may still become a line.
struct Cut {
    qsizetype length = 0;
    bool continued = false;
};

inline std::optional<Cut> nextRecord(const char *bytes, qsizetype size)
{
    const qsizetype searched = size < recordPayloadLimit ? size : recordPayloadLimit;
    if (const void *lineFeed = std::memchr(bytes, '\n', size_t(searched)))
        return Cut{static_cast<const char *>(lineFeed) - bytes + 1, false};
    if (size > recordPayloadLimit) return Cut{utf8CutLength(bytes, recordPayloadLimit), true};
    return std::nullopt;
}

inline std::optional<Cut> nextRecord(const QByteArray &pending) { return nextRecord(pending.constData(), pending.size()); }

} // namespace orvane::JournalFormat
