/*
 * Reads and writes the single values that sync records are built from. Reading starts with a parse
 * that refuses deep or malformed text; the typed readers then check a value's JSON type before
 * they take it and report a mismatch by throwing through one function. The member lookups return
 * references and pointers into the parsed document, so that document must outlive them. Writing
 * appends to a buffer of the caller, where the object writer places the commas and names and the
 * value functions add what follows.
 */
#include "OrvaneHarnessCore/Sync/SyncJson.h"

#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "Platform/JsonNesting.h"
#include "Platform/JsonWriter.h"

#include <cstdint>
#include <limits>

namespace orvane {

// Each kind carries the same general message for the user; the exact cause is kept in the detail
// alone.
SyncDecodingError::SyncDecodingError(Kind kind, QString detail)
    : platform::UserError(QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")), m_kind(kind),
      m_detail(std::move(detail))
{
}

bool sharedTextEqual(const QString &a, const QString &b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

namespace syncjson {

void fail(SyncDecodingError::Kind kind, const QString &detail) { throw SyncDecodingError(kind, detail); }

Json parse(const QByteArray &bytes)
{
    // nlohmann's parser recurses once per level: hostile text must not reach it.
    if (platform::jsonNestingDepth(bytes, nestingLimit) > nestingLimit)
        fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("The JSON nests deeper than %1 levels.").arg(nestingLimit));
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line turns into the error type of sync.
    Json json = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (json.is_discarded()) fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("The given data was not valid JSON."));
    return json;
}

const Json &object(const Json &json)
{
    if (!json.is_object()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected an object."));
    return json;
}

const Json &array(const Json &json)
{
    if (!json.is_array()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected an array."));
    return json;
}

const Json &required(const Json &json, const char *key)
{
    // Checked first so that a lookup in an array or a number fails as a type mismatch instead of
    // looking like a missing key.
    const Json &in = object(json);
    const auto found = in.find(key);
    if (found == in.end()) fail(SyncDecodingError::Kind::keyNotFound, QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key)));
    if (found->is_null()) fail(SyncDecodingError::Kind::valueNotFound, QStringLiteral("Expected a value for \"%1\" but found null.").arg(QLatin1String(key)));
    return *found;
}

const Json *optional(const Json &json, const char *key)
{
    const Json &in = object(json);
    const auto found = in.find(key);
    // Missing and null both give nullptr, but a value that is no object still throws.
    if (found == in.end() || found->is_null()) return nullptr;
    return &*found;
}

QString text(const Json &json)
{
    if (!json.is_string()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected a string."));
    const std::string &utf8 = json.get_ref<const std::string &>();
    // The length is passed along so that a text with an embedded U+0000 is not cut there.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

bool boolean(const Json &json)
{
    if (!json.is_boolean()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected a Boolean."));
    return json.get<bool>();
}

double number(const Json &json)
{
    // Integers pass too, since whole doubles are written without a fraction: 5 reads as 5.0.
    if (!json.is_number()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected a number."));
    return json.get<double>();
}

qint64 integer(const Json &json)
{
    if (json.is_number_unsigned()) {
        // Compared before the cast: 9223372036854775807 passes, while 9223372036854775808 would
        // turn negative and is refused.
        if (json.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("The number does not fit a signed 64-bit integer."));
        return qint64(json.get<std::uint64_t>());
    }
    if (!json.is_number_integer()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected an integer."));
    return json.get<std::int64_t>();
}

quint64 count(const Json &json)
{
    if (json.is_number_unsigned()) return json.get<std::uint64_t>();
    // This test also holds for unsigned values, which have already returned above, so what arrives
    // here is stored as signed: -1 is refused, a signed 3 is returned as 3.
    if (json.is_number_integer()) {
        if (json.get<std::int64_t>() < 0) fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("A count is negative."));
        return quint64(json.get<std::int64_t>());
    }
    // 2^64 and beyond parse as floating point: never read them through a double.
    fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("A count is no unsigned 64-bit integer."));
}

QUuid uuid(const Json &json)
{
    if (!json.is_string()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected a UUID string."));
    const std::string &utf8 = json.get_ref<const std::string &>();
    std::optional<QUuid> id;
    // The length is tested first because exactly 36 bytes are read from the buffer; a form with
    // braces has 38 and is refused.
    if (utf8.size() == 36) id = contentIdFromText(QString::fromLatin1(utf8.data(), 36));
    if (!id) fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return *id;
}

QByteArray data(const Json &json)
{
    if (!json.is_string()) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Expected Base64 data."));
    std::optional<QByteArray> bytes = strictBase64(json.get_ref<const std::string &>());
    if (!bytes) fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("Encountered Data is not valid Base64."));
    return std::move(*bytes);
}

ContentDate date(const Json &json) { return ContentDate{number(json)}; }

void appendText(std::string &out, const QString &text) { platform::appendJsonText(out, text); }

// The upper-case 8-4-4-4-12 text, written without the intermediate texts of QUuid::toString.
void appendUuid(std::string &out, const QUuid &id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto digits = [&out](std::uint64_t value, int count) {
        // Writes the highest hex digit first and keeps leading zeros: 0x1F with a count of 4 is
        // shifted by 12, 8, 4 and 0 and gives 001F.
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
    };
    out.push_back('"');
    digits(id.data1, 8);
    out.push_back('-');
    digits(id.data2, 4);
    out.push_back('-');
    digits(id.data3, 4);
    out.push_back('-');
    // The fourth group is the first two bytes of data4: 0x80 and 0x0A give 800A.
    digits(std::uint64_t(id.data4[0]) << 8 | id.data4[1], 4);
    out.push_back('-');
    // The other six bytes are gathered into one 48-bit number, the first byte highest, for the
    // last twelve digits.
    std::uint64_t node = 0;
    for (int i = 2; i < 8; ++i) node = node << 8 | id.data4[i];
    digits(node, 12);
    out.push_back('"');
}

void appendCount(std::string &out, quint64 value) { out.append(std::to_string(value)); }

void appendNumber(std::string &out, double value) { platform::appendJsonDouble(out, value); }

void appendData(std::string &out, const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    out.push_back('"');
    out.append(encoded.constData(), size_t(encoded.size()));
    out.push_back('"');
}

std::string &ObjectWriter::key(const char *name)
{
    // The comma goes before each member except the first, so the value of one member must be
    // complete before the next key is written. The name is copied without escaping and must need
    // none. Writing "a" with 1 and then "b" leaves {"a":1,"b": in the buffer.
    if (!m_first) m_out.push_back(',');
    m_first = false;
    m_out.push_back('"');
    m_out.append(name);
    m_out.append("\":");
    return m_out;
}

} // namespace syncjson

} // namespace orvane
