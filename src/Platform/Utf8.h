#pragma once
// The one strict UTF-8 reading of the code base: well-formed sequences only (no overlong forms,
// surrogates or code points above U+10FFFF), and the maximal invalid subpart where one is broken.
#include <cstddef>
#include <string>

namespace platform {

struct Utf8Sequence {
    std::size_t length; // bytes of the sequence, or of the maximal invalid subpart (at least 1)
    bool valid;
};

// The sequence starting at p (p < end).
inline Utf8Sequence scanUtf8(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = p[0];
    if (lead < 0x80) return {1, true};
    std::size_t expected = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    if (p + 1 < end && p[1] >= low && p[1] <= high) {
        length = 2;
        while (length < expected && p + length < end && (p[length] & 0xC0) == 0x80) ++length;
    }
    return {length, length == expected};
}

// Appends the UTF-8 form of a scalar value.
inline void appendUtf8(std::string &out, char32_t scalar)
{
    if (scalar < 0x80) {
        out.push_back(char(scalar));
    } else if (scalar < 0x800) {
        out.push_back(char(0xC0 | (scalar >> 6)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(char(0xE0 | (scalar >> 12)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (scalar >> 18)));
        out.push_back(char(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(char(0x80 | (scalar & 0x3F)));
    }
}

// Whether the bytes are well-formed UTF-8 throughout.
inline bool isValidUtf8(const unsigned char *p, const unsigned char *end)
{
    while (p < end) {
        const Utf8Sequence sequence = scanUtf8(p, end);
        if (!sequence.valid) return false;
        p += sequence.length;
    }
    return true;
}

// The bytes as well-formed UTF-8: each maximal invalid subpart becomes one U+FFFD.
inline std::string repairUtf8(const char *data, std::size_t size)
{
    std::string repaired;
    repaired.reserve(size);
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + size;
    while (p < end) {
        const Utf8Sequence sequence = scanUtf8(p, end);
        if (sequence.valid)
            repaired.append(reinterpret_cast<const char *>(p), sequence.length);
        else
            appendUtf8(repaired, 0xFFFD);
        p += sequence.length;
    }
    return repaired;
}

} // namespace platform
