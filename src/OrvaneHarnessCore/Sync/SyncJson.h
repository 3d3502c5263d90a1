#pragma once
// Sync JSON: what every record of workspace sync is written as. Compact UTF-8 from the project's writer
// ("/" as "\/", whole doubles without ".0"), members in the order the fields are declared, absent optionals
// left out, UUIDs as 36 upper-case characters, dates as seconds since 2001, data as padded Base64, counts
// as exact unsigned 64-bit numbers, and maps whose keys are no text as flat arrays alternating key and
// value. Reading is strict per value: a missing or mistyped member fails the whole value with a
// SyncDecodingError; unknown members are ignored and null reads as absent.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "Platform/UserError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvane {

// A sync record that does not read: its kind and what exactly was wrong.
class SyncDecodingError : public platform::UserError {
public:
    enum class Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

    SyncDecodingError(Kind kind, QString detail);

    Kind kind() const { return m_kind; }
    // What was wrong, for tests and logs ("Invalid number of keys found, expected one.").
    const QString &detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// Texts of shared records compare by canonical equivalence: a composed "é" equals "e" with a combining accent.
bool sharedTextEqual(const QString &a, const QString &b);

namespace syncjson {

using Json = nlohmann::json;

// Text from outside nesting deeper than this is refused before it is parsed.
inline constexpr int nestingLimit = 64;

// Parses sync JSON; deeper than nestingLimit, malformed or not UTF-8 is dataCorrupted.
Json parse(const QByteArray &bytes);

[[noreturn]] void fail(SyncDecodingError::Kind kind, const QString &detail);

const Json &object(const Json &json);
const Json &array(const Json &json);
// The member; keyNotFound when missing, valueNotFound when null.
const Json &required(const Json &object, const char *key);
// The member when present and not null.
const Json *optional(const Json &object, const char *key);

QString text(const Json &json);
bool boolean(const Json &json);
double number(const Json &json);
qint64 integer(const Json &json);
quint64 count(const Json &json);
QUuid uuid(const Json &json);
QByteArray data(const Json &json);
ContentDate date(const Json &json);

// Writing: single values appended to a buffer.
void appendText(std::string &out, const QString &text);
void appendUuid(std::string &out, const QUuid &id);
void appendCount(std::string &out, quint64 value);
void appendNumber(std::string &out, double value);
void appendData(std::string &out, const QByteArray &data);

// Streams one object: members in the order they are written.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string &out) : m_out(out) { m_out.push_back('{'); }
    ~ObjectWriter() { m_out.push_back('}'); }
    ObjectWriter(const ObjectWriter &) = delete;
    ObjectWriter &operator=(const ObjectWriter &) = delete;

    // Writes the member's name; the caller appends its value.
    std::string &key(const char *name);
    void text(const char *name, const QString &value) { appendText(key(name), value); }
    void uuid(const char *name, const QUuid &value) { appendUuid(key(name), value); }
    void boolean(const char *name, bool value) { key(name).append(value ? "true" : "false"); }
    void integer(const char *name, qint64 value) { key(name).append(std::to_string(value)); }
    void count(const char *name, quint64 value) { appendCount(key(name), value); }
    void number(const char *name, double value) { appendNumber(key(name), value); }
    void data(const char *name, const QByteArray &value) { appendData(key(name), value); }
    void date(const char *name, const ContentDate &value) { appendNumber(key(name), value.seconds); }

private:
    std::string &m_out;
    bool m_first = true;
};

// A flat array alternating each entry's key and value.
template <typename Map, typename WriteKey, typename WriteValue>
void appendFlatMap(std::string &out, const Map &map, WriteKey writeKey, WriteValue writeValue)
{
    out.push_back('[');
    bool first = true;
    for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
        if (!first) out.push_back(',');
        first = false;
        writeKey(out, entry.key());
        out.push_back(',');
        writeValue(out, entry.value());
    }
    out.push_back(']');
}

// Reads a flat array of pairs; an odd length is dataCorrupted.
template <typename Map, typename ReadKey, typename ReadValue>
Map flatMap(const Json &json, ReadKey readKey, ReadValue readValue)
{
    const Json &items = array(json);
    if (items.size() % 2 != 0) fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("Expected an even number of elements."));
    Map map;
    map.reserve(qsizetype(items.size() / 2));
    for (size_t i = 0; i < items.size(); i += 2) map.insert(readKey(items[i]), readValue(items[i + 1]));
    return map;
}

} // namespace syncjson

// The whole text of a value written with its appendSyncJson.
template <typename Value>
QByteArray encodeSyncJson(const Value &value)
{
    std::string out;
    appendSyncJson(out, value);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// The byte length of a value's sync JSON.
template <typename Value>
qsizetype syncJsonLength(const Value &value)
{
    std::string out;
    appendSyncJson(out, value);
    return qsizetype(out.size());
}

} // namespace orvane
