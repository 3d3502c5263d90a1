/*
 * Walks a nlohmann value depth first and appends its JSON text to one std::string. The public
 * functions are thin entries to two things: a Writer, which handles nesting, layout and key order,
 * and the helpers for strings and numbers, which can also be reached on their own. What JSON
 * cannot hold raises a UserError from wherever the walk has got to, so text already appended stays
 * in the string. Only the writeJson functions hide this, since they build in a string of their
 * own.
 */
#include "Platform/JsonWriter.h"
#include "Platform/Utf8.h"

#include "Platform/UserError.h"

#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform {

namespace {

[[noreturn]] void throwUnwritable(const QString &reason)
{
    throw UserError(QStringLiteral("The value cannot be written as JSON: it contains %1.").arg(reason));
}

// Bytes that end a run of text copied unchanged: escapes, control characters and non-ASCII
// (checked as UTF-8).
constexpr std::array<bool, 256> kSpecialByte = [] {
    // The slash is marked whatever the caller's setting, since the table is shared; appendString
    // decides about it. 0x7F is not marked and is copied as it is.
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (int c = 0x80; c < 0x100; ++c) table[c] = true;
    table['"'] = table['\\'] = table['/'] = true;
    return table;
}();

// Between run and p lies text that needs no change and has not been copied yet. It is appended in
// one go when an escape interrupts it or the text ends. For a"b the run a is copied, then the
// escaped quote, and a new run starts at b.
void appendString(std::string &out, std::string_view text, bool escapeSlash)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    const auto *run = p;
    out.push_back('"');
    while (p < end) {
        const unsigned char c = *p;
        if (!kSpecialByte[c]) {
            ++p;
            continue;
        }
        // An unescaped slash stays part of the run.
        if (c == '/' && !escapeSlash) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            // Non-ASCII text is checked but not escaped: a valid sequence is stepped over whole
            // and goes out with its run, byte for byte. The call may read up to end, so a sequence
            // cut off there can be recognised.
            const Utf8Sequence sequence = scanUtf8(p, end);
            if (!sequence.valid) throwUnwritable(QStringLiteral("text that is not valid UTF-8"));
            p += sequence.length;
            continue;
        }
        out.append(reinterpret_cast<const char *>(run), size_t(p - run));
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
        // The new run starts after the escaped byte, which has been written in its escaped form.
        run = ++p;
    }
    out.append(reinterpret_cast<const char *>(run), size_t(p - run));
    out.push_back('"');
}

template <typename Integer>
void appendInteger(std::string &out, Integer value)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // always fits.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The platform writes a double as its shortest round-trip digits, in plain decimal notation from
// 1e-4 up to 2^53 (where every whole number is still exact) and in exponential notation outside,
// and drops the ".0" of a whole number: 5 -> "5", 1e21 -> "1e+21", 0.00001 -> "1e-05".
void appendDouble(std::string &out, double value)
{
    // JSON has no notation for infinities or NaN, and to_chars would write them as bare words.
    if (!std::isfinite(value)) {
        throwUnwritable(std::isnan(value) ? QStringLiteral("a number that is not finite (nan)")
                                          : QStringLiteral("a number that is not finite (%1inf)")
                                                .arg(value < 0 ? QStringLiteral("-") : QString()));
    }
    constexpr double kLargestPlain = 9007199254740992.0; // 2^53
    constexpr double kSmallestPlain = 1e-4;
    const double magnitude = std::fabs(value);
    // Zero lies below the smallest plain magnitude and is let in by name; otherwise it would come
    // out as 0e+00. Negative zero keeps its sign and is written as -0.
    const bool plain = magnitude == 0 || (magnitude >= kSmallestPlain && magnitude <= kLargestPlain);
    // The plain range keeps fixed notation short: a sign, "0.", three zeros and 17 digits make 23
    // characters. Fixed notation for 1e300 would need 301.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    out.append(buffer, result.ptr);
}

// One writer serves both nlohmann::json and ordered_json, which differ in how they store an
// object's members. It keeps a reference to the output string, which must outlive it, and recurses
// once per nesting level, so stack use grows with the depth of the value.
template <typename Json>
class Writer {
public:
    Writer(std::string &out, JsonLayout layout, JsonKeys keys, JsonSlashes slashes)
        : m_out(out), m_pretty(layout == JsonLayout::pretty), m_sorted(keys == JsonKeys::sorted),
          m_escapeSlash(slashes == JsonSlashes::escaped)
    {
    }

    // The depth is the level of the value itself and affects indentation alone. Each get_ref
    // matches the type just switched on; a mismatched one would throw.
    void write(const Json &value, int depth)
    {
        using Type = nlohmann::json::value_t;
        switch (value.type()) {
        case Type::null: m_out.append("null"); break;
        case Type::boolean: m_out.append(value.template get_ref<const typename Json::boolean_t &>() ? "true" : "false"); break;
        case Type::number_integer: appendInteger(m_out, value.template get_ref<const typename Json::number_integer_t &>()); break;
        case Type::number_unsigned: appendInteger(m_out, value.template get_ref<const typename Json::number_unsigned_t &>()); break;
        case Type::number_float: appendDouble(m_out, value.template get_ref<const typename Json::number_float_t &>()); break;
        case Type::string: appendString(m_out, value.template get_ref<const typename Json::string_t &>(), m_escapeSlash); break;
        case Type::array: writeArray(value, depth); break;
        case Type::object: writeObject(value, depth); break;
        // No break is needed here or below, as throwUnwritable does not return.
        case Type::binary: throwUnwritable(QStringLiteral("binary data"));
        case Type::discarded: throwUnwritable(QStringLiteral("a discarded value"));
        }
    }

private:
    // Two spaces per level: depth 2 gives a line break and four spaces.
    void newline(int depth)
    {
        m_out.push_back('\n');
        m_out.append(size_t(depth) * 2, ' ');
    }

    void writeArray(const Json &array, int depth)
    {
        // An empty array stays on one line in the pretty layout too, without the line break that
        // otherwise precedes the closing bracket.
        if (array.empty()) {
            m_out.append("[]");
            return;
        }
        m_out.push_back('[');
        bool first = true;
        for (const auto &element : array) {
            if (!first) m_out.push_back(',');
            first = false;
            if (m_pretty) newline(depth + 1);
            write(element, depth + 1);
        }
        if (m_pretty) newline(depth);
        m_out.push_back(']');
    }

    // Takes the depth of the enclosing object, so the key and its value belong to depth + 1. Keys
    // go through the same escaping and UTF-8 check as string values.
    void writeMember(const std::string &key, const Json &value, int depth, bool first)
    {
        if (!first) m_out.push_back(',');
        if (m_pretty) newline(depth + 1);
        appendString(m_out, key, m_escapeSlash);
        // The pretty layout puts a space on both sides of the colon.
        m_out.append(m_pretty ? " : " : ":");
        write(value, depth + 1);
    }

    void writeObject(const Json &object, int depth)
    {
        const auto &members = object.template get_ref<const typename Json::object_t &>();
        if (members.empty()) {
            m_out.append("{}");
            return;
        }
        m_out.push_back('{');
        // A std::map already iterates in byte order (char_traits<char> compares as unsigned char).
        if (m_sorted && !isByteOrdered) {
            // Pointers are sorted instead of members, so no value is copied and the document keeps
            // its order. Comparison is by byte, not by language: "Z" comes before "a".
            std::vector<const typename Json::object_t::value_type *> sorted;
            sorted.reserve(members.size());
            for (const auto &member : members) sorted.push_back(&member);
            std::sort(sorted.begin(), sorted.end(), [](const auto *a, const auto *b) { return a->first < b->first; });
            bool first = true;
            for (const auto *member : sorted) {
                writeMember(member->first, member->second, depth, first);
                first = false;
            }
        } else {
            // Members go out in the container's own order: insertion order for ordered_json, byte
            // order for nlohmann::json, where the sorted setting therefore changes nothing.
            bool first = true;
            for (const auto &member : members) {
                writeMember(member.first, member.second, depth, first);
                first = false;
            }
        }
        if (m_pretty) newline(depth);
        m_out.push_back('}');
    }

    static constexpr bool isByteOrdered = std::is_same_v<Json, nlohmann::json>;

    std::string &m_out;
    const bool m_pretty;
    const bool m_sorted;
    const bool m_escapeSlash;
};

// The text is built in a std::string, which the writer needs, and copied once into the result.
template <typename Json>
QByteArray writeJsonValue(const Json &value, JsonLayout layout, JsonKeys keys, JsonSlashes slashes)
{
    std::string out;
    Writer<Json>(out, layout, keys, slashes).write(value, 0);
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace

QByteArray writeJson(const nlohmann::json &value, JsonLayout layout, JsonKeys keys, JsonSlashes slashes)
{
    return writeJsonValue(value, layout, keys, slashes);
}

QByteArray writeJson(const nlohmann::ordered_json &value, JsonLayout layout, JsonKeys keys, JsonSlashes slashes)
{
    return writeJsonValue(value, layout, keys, slashes);
}

// Adds to what the string already holds. Indentation starts at depth 0, whatever precedes it. If
// the value cannot be written, the part before the failure remains in the string.
void appendJson(std::string &out, const nlohmann::json &value, JsonLayout layout, JsonKeys keys, JsonSlashes slashes)
{
    Writer<nlohmann::json>(out, layout, keys, slashes).write(value, 0);
}

void appendJson(std::string &out, const nlohmann::ordered_json &value, JsonLayout layout, JsonKeys keys,
                JsonSlashes slashes)
{
    Writer<nlohmann::ordered_json>(out, layout, keys, slashes).write(value, 0);
}

// Writes the surrounding quotes as well, and throws when the bytes are not valid UTF-8.
void appendJsonString(std::string &out, std::string_view utf8, JsonSlashes slashes)
{
    appendString(out, utf8, slashes == JsonSlashes::escaped);
}

void appendJsonDouble(std::string &out, double value) { appendDouble(out, value); }

void appendJsonText(std::string &out, QStringView text, JsonSlashes slashes)
{
    // ASCII text is its own UTF-8: narrowed on the stack instead of converted into a new array.
    QVarLengthArray<char, 256> ascii(text.size());
    // The first unit outside ASCII ends the narrowing and the whole text is converted instead.
    // Nothing has been appended by then, so there is nothing to undo. Texts longer than 256 units
    // make the array allocate on the heap.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            appendString(out, std::string_view(utf8.constData(), size_t(utf8.size())), slashes == JsonSlashes::escaped);
            return;
        }
        ascii[i] = char(unit);
    }
    appendString(out, std::string_view(ascii.constData(), size_t(ascii.size())), slashes == JsonSlashes::escaped);
}

} // namespace platform
