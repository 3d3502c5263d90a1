/*
 * Folds text so that searches ignore case, and measures text in scalars and UTF-8 bytes. Folding
 * reads one scalar at a time: ASCII is handled directly, scalars with a longer folding come from a
 * sorted table, and Qt folds the rest. Text for the search table is folded this way too, so a
 * query matches it only if it went through the same folding. Decoding goes through one helper that
 * always advances, so damaged bytes cannot stall a loop.
 */
#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"
#include "Platform/Utf8.h"

#include <QtCore/QChar>

#include <algorithm>
#include <array>

namespace orvane {

namespace {

// The foldings that map one scalar to several (status F); every other scalar folds as Qt's simple
// folding does.
struct FullFolding {
    char32_t scalar;
    // Zero can mark an unused place because no folding in the table contains U+0000.
    std::array<char32_t, 3> folded; // unused places are 0
};

// Entries must stay in ascending order of scalar, because consoleCaseFold() finds them by binary
// search; one out of place could be missed and would then get only its simple folding.
constexpr FullFolding fullFoldings[] = {
    {0x00DF, {0x0073, 0x0073}},
    {0x0130, {0x0069, 0x0307}},
    {0x0149, {0x02BC, 0x006E}},
    {0x01F0, {0x006A, 0x030C}},
    {0x0390, {0x03B9, 0x0308, 0x0301}},
    {0x03B0, {0x03C5, 0x0308, 0x0301}},
    {0x0587, {0x0565, 0x0582}},
    {0x1E96, {0x0068, 0x0331}},
    {0x1E97, {0x0074, 0x0308}},
    {0x1E98, {0x0077, 0x030A}},
    {0x1E99, {0x0079, 0x030A}},
    {0x1E9A, {0x0061, 0x02BE}},
    {0x1E9E, {0x0073, 0x0073}},
    {0x1F50, {0x03C5, 0x0313}},
    {0x1F52, {0x03C5, 0x0313, 0x0300}},
    {0x1F54, {0x03C5, 0x0313, 0x0301}},
    {0x1F56, {0x03C5, 0x0313, 0x0342}},
    {0x1F80, {0x1F00, 0x03B9}},
    {0x1F81, {0x1F01, 0x03B9}},
    {0x1F82, {0x1F02, 0x03B9}},
    {0x1F83, {0x1F03, 0x03B9}},
    {0x1F84, {0x1F04, 0x03B9}},
    {0x1F85, {0x1F05, 0x03B9}},
    {0x1F86, {0x1F06, 0x03B9}},
    {0x1F87, {0x1F07, 0x03B9}},
    {0x1F88, {0x1F00, 0x03B9}},
    {0x1F89, {0x1F01, 0x03B9}},
    {0x1F8A, {0x1F02, 0x03B9}},
    {0x1F8B, {0x1F03, 0x03B9}},
    {0x1F8C, {0x1F04, 0x03B9}},
    {0x1F8D, {0x1F05, 0x03B9}},
    {0x1F8E, {0x1F06, 0x03B9}},
    {0x1F8F, {0x1F07, 0x03B9}},
    {0x1F90, {0x1F20, 0x03B9}},
    {0x1F91, {0x1F21, 0x03B9}},
    {0x1F92, {0x1F22, 0x03B9}},
    {0x1F93, {0x1F23, 0x03B9}},
    {0x1F94, {0x1F24, 0x03B9}},
    {0x1F95, {0x1F25, 0x03B9}},
    {0x1F96, {0x1F26, 0x03B9}},
    {0x1F97, {0x1F27, 0x03B9}},
    {0x1F98, {0x1F20, 0x03B9}},
    {0x1F99, {0x1F21, 0x03B9}},
    {0x1F9A, {0x1F22, 0x03B9}},
    {0x1F9B, {0x1F23, 0x03B9}},
    {0x1F9C, {0x1F24, 0x03B9}},
    {0x1F9D, {0x1F25, 0x03B9}},
    {0x1F9E, {0x1F26, 0x03B9}},
    {0x1F9F, {0x1F27, 0x03B9}},
    {0x1FA0, {0x1F60, 0x03B9}},
    {0x1FA1, {0x1F61, 0x03B9}},
    {0x1FA2, {0x1F62, 0x03B9}},
    {0x1FA3, {0x1F63, 0x03B9}},
    {0x1FA4, {0x1F64, 0x03B9}},
    {0x1FA5, {0x1F65, 0x03B9}},
    {0x1FA6, {0x1F66, 0x03B9}},
    {0x1FA7, {0x1F67, 0x03B9}},
    {0x1FA8, {0x1F60, 0x03B9}},
    {0x1FA9, {0x1F61, 0x03B9}},
    {0x1FAA, {0x1F62, 0x03B9}},
    {0x1FAB, {0x1F63, 0x03B9}},
    {0x1FAC, {0x1F64, 0x03B9}},
    {0x1FAD, {0x1F65, 0x03B9}},
    {0x1FAE, {0x1F66, 0x03B9}},
    {0x1FAF, {0x1F67, 0x03B9}},
    {0x1FB2, {0x1F70, 0x03B9}},
    {0x1FB3, {0x03B1, 0x03B9}},
    {0x1FB4, {0x03AC, 0x03B9}},
    {0x1FB6, {0x03B1, 0x0342}},
    {0x1FB7, {0x03B1, 0x0342, 0x03B9}},
    {0x1FBC, {0x03B1, 0x03B9}},
    {0x1FC2, {0x1F74, 0x03B9}},
    {0x1FC3, {0x03B7, 0x03B9}},
    {0x1FC4, {0x03AE, 0x03B9}},
    {0x1FC6, {0x03B7, 0x0342}},
    {0x1FC7, {0x03B7, 0x0342, 0x03B9}},
    {0x1FCC, {0x03B7, 0x03B9}},
    {0x1FD2, {0x03B9, 0x0308, 0x0300}},
    {0x1FD3, {0x03B9, 0x0308, 0x0301}},
    {0x1FD6, {0x03B9, 0x0342}},
    {0x1FD7, {0x03B9, 0x0308, 0x0342}},
    {0x1FE2, {0x03C5, 0x0308, 0x0300}},
    {0x1FE3, {0x03C5, 0x0308, 0x0301}},
    {0x1FE4, {0x03C1, 0x0313}},
    {0x1FE6, {0x03C5, 0x0342}},
    {0x1FE7, {0x03C5, 0x0308, 0x0342}},
    {0x1FF2, {0x1F7C, 0x03B9}},
    {0x1FF3, {0x03C9, 0x03B9}},
    {0x1FF4, {0x03CE, 0x03B9}},
    {0x1FF6, {0x03C9, 0x0342}},
    {0x1FF7, {0x03C9, 0x0342, 0x03B9}},
    {0x1FFC, {0x03C9, 0x03B9}},
    {0xFB00, {0x0066, 0x0066}},
    {0xFB01, {0x0066, 0x0069}},
    {0xFB02, {0x0066, 0x006C}},
    {0xFB03, {0x0066, 0x0066, 0x0069}},
    {0xFB04, {0x0066, 0x0066, 0x006C}},
    {0xFB05, {0x0073, 0x0074}},
    {0xFB06, {0x0073, 0x0074}},
    {0xFB13, {0x0574, 0x0576}},
    {0xFB14, {0x0574, 0x0565}},
    {0xFB15, {0x0574, 0x056B}},
    {0xFB16, {0x057E, 0x0576}},
    {0xFB17, {0x0574, 0x056D}},
};

bool isContinuation(unsigned char byte)
{
    // Bytes after the lead byte of a UTF-8 sequence have 10 as their top two bits.
    return (byte & 0xC0) == 0x80;
}

// Decodes the scalar at `at` and advances; an invalid sequence gives U+FFFD and skips one byte.
char32_t decodeScalar(std::string_view utf8, size_t &at)
{
    // The caller makes sure that `at` is inside the text.
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data()) + at;
    const platform::Utf8Sequence sequence = platform::scanUtf8(p, reinterpret_cast<const unsigned char *>(utf8.data()) + utf8.size());
    if (!sequence.valid) {
        // Skipping a single byte keeps whatever follows readable: in the bytes C3 41, C3 gives
        // U+FFFD and 41 is still read as "A".
        ++at;
        return 0xFFFD;
    }
    // Indexed by sequence length, the mask strips the length bits from the lead byte. For C3 9F
    // the length is 2: C3 & 1F is 3, and (3 << 6) | 1F gives U+00DF.
    static constexpr unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t scalar = p[0] & leadMask[sequence.length];
    for (size_t i = 1; i < sequence.length; ++i) scalar = (scalar << 6) | (p[i] & 0x3F);
    at += sequence.length;
    return scalar;
}

} // namespace

std::string consoleCaseFold(std::string_view utf8)
{
    std::string out;
    // This is only a first guess, as folding can lengthen text: U+0390 takes two bytes and folds
    // to three scalars of two bytes each.
    out.reserve(utf8.size());
    size_t at = 0;
    while (at < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        // A byte below 0x80 is a whole scalar and never part of a longer sequence, so plain ASCII
        // needs neither decoding nor a table search.
        if (byte < 0x80) {
            out.push_back(byte >= 'A' && byte <= 'Z' ? char(byte + ('a' - 'A')) : char(byte));
            ++at;
            continue;
        }
        const char32_t scalar = decodeScalar(utf8, at);
        // The search gives the first entry not below the scalar, which need not be the scalar
        // itself: U+00E0 lands on the entry for U+0130, so equality is tested before the entry is
        // used. U+00DF does match and becomes "ss", which lets "Straße" and "STRASSE" both fold to
        // "strasse".
        const auto found = std::lower_bound(std::begin(fullFoldings), std::end(fullFoldings), scalar,
                                            [](const FullFolding &entry, char32_t value) { return entry.scalar < value; });
        if (found != std::end(fullFoldings) && found->scalar == scalar) {
            for (char32_t folded : found->folded)
                if (folded != 0) platform::appendUtf8(out, folded);
        } else {
            platform::appendUtf8(out, QChar::toCaseFolded(scalar));
        }
    }
    return out;
}

std::string consoleSearchText(std::string_view prefix, std::string_view text)
{
    // The two parts are joined with nothing between them, so any separator has to be part of the
    // prefix or the text.
    std::string searched = consoleCaseFold(prefix);
    searched += consoleCaseFold(text);
    // One byte replaces one byte, so the length stays the same. A zero byte in UTF-8 can only be
    // U+0000, so no other scalar is touched.
    std::replace(searched.begin(), searched.end(), '\0', ' ');
    return searched;
}

QString consoleCaseFold(const QString &text)
{
    // Converting to UTF-8 and back keeps one folding for both overloads, so a QString and its
    // UTF-8 form fold alike.
    const QByteArray utf8 = text.toUtf8();
    const std::string folded = consoleCaseFold(std::string_view(utf8.constData(), size_t(utf8.size())));
    return QString::fromUtf8(folded.data(), qsizetype(folded.size()));
}

std::int64_t scalarCount(std::string_view utf8)
{
    std::int64_t count = 0;
    size_t at = 0;
    while (at < utf8.size()) {
        if (static_cast<unsigned char>(utf8[at]) < 0x80) {
            ++at;
        } else {
            // Only the advance matters here; the decoded value is dropped. The bytes C3 A9 FF
            // count as 2, one for the pair and one for the invalid byte.
            decodeScalar(utf8, at);
        }
        ++count;
    }
    return count;
}

std::int64_t scalarCount(const QString &text)
{
    std::int64_t count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one scalar, so its second half is skipped. A lone surrogate counts
        // as one by itself, also at the end of the text.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

std::int64_t utf8Length(const QString &text)
{
    // The length is summed without encoding anything. U+0061, U+00E9, U+20AC and U+1F600 add 1, 2,
    // 3 and 4 bytes, 10 in all.
    std::int64_t length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            length += 4;
            // Without this the low half would be counted again as a lone surrogate, adding 3
            // bytes.
            ++i;
        } else {
            length += 3; // a lone surrogate is written as U+FFFD
        }
    }
    return length;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view lastScalars(std::string_view utf8, std::int64_t count)
{
    // For a count of zero or less the view is empty but still points at the end of the given text.
    if (count <= 0) return utf8.substr(utf8.size());
    // Walk back over whole scalars; the text is valid UTF-8, so a lead byte starts each one.
    size_t at = utf8.size();
    std::int64_t taken = 0;
    // With the bytes 61 C3 A9 62 and a count of 2, the first pass stops at 62, and the second
    // steps over A9 to C3, so C3 A9 62 is returned. Reaching the start first returns the whole
    // text.
    while (at > 0 && taken < count) {
        --at;
        while (at > 0 && isContinuation(static_cast<unsigned char>(utf8[at]))) --at;
        ++taken;
    }
    return utf8.substr(at);
}

} // namespace orvane
