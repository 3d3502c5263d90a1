#pragma once
// The one strict codec of the remote-access bodies. Each body lists its keys once, in table order, in a
// static `visit`; the writer and the reader walk that list. Writing: compact, in list order, absent
// optionals left out. Reading: required keys must be there with their own JSON type (int64 only from a
// JSON integer, bool only from true/false), missing and null are alike for optionals, unknown keys are
// ignored at any depth, and one bad element fails the whole body.
#include "TavrinRemote/RemoteProtocol.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <concepts>
#include <limits>
#include <optional>
#include <stdexcept>

namespace tavrin {

// A value that is either left out, written as null, or a number: the one three-state key.
struct WireLifetime {
    enum class State { absent, null, milliseconds };
    State state = State::absent;
    qint64 milliseconds = 0;
    bool operator==(const WireLifetime &) const = default;
};

// A body that does not read as its type. The text names the key and never quotes a value.
class RemoteDecodeFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace RemoteJson {

inline std::string utf8(const QString &text) { return text.toStdString(); }

// Writing.
inline nlohmann::ordered_json toJson(const QString &value) { return utf8(value); }
inline nlohmann::ordered_json toJson(bool value) { return value; }
inline nlohmann::ordered_json toJson(qint64 value) { return value; }
inline nlohmann::ordered_json toJson(const RemoteRealmID &value) { return utf8(value.rawValue); }
inline nlohmann::ordered_json toJson(RemoteMemberRole value) { return utf8(RemoteVocabulary::rawValue(value)); }
inline nlohmann::ordered_json toJson(RemoteRealmKind value) { return utf8(RemoteVocabulary::rawValue(value)); }
inline nlohmann::ordered_json toJson(RemoteKeyProtection value) { return utf8(RemoteVocabulary::rawValue(value)); }
template <typename T>
nlohmann::ordered_json toJson(const QList<T> &values);
template <typename T>
    requires requires { typename T::IsRemoteBody; }
nlohmann::ordered_json toJson(const T &body);

struct Writer {
    nlohmann::ordered_json &object;
    template <typename T>
    void operator()(const char *key, const T &value) { object[key] = toJson(value); }
    template <typename T>
    void operator()(const char *key, const std::optional<T> &value)
    {
        if (value) object[key] = toJson(*value);
    }
    void operator()(const char *key, const WireLifetime &value)
    {
        if (value.state == WireLifetime::State::null) object[key] = nullptr;
        else if (value.state == WireLifetime::State::milliseconds) object[key] = value.milliseconds;
    }
};

template <typename T>
nlohmann::ordered_json toJson(const QList<T> &values)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const T &value : values) array.push_back(toJson(value));
    return array;
}

template <typename T>
    requires requires { typename T::IsRemoteBody; }
nlohmann::ordered_json toJson(const T &body)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    Writer writer{object};
    T::visit(body, writer);
    return object;
}

// Reading.
[[noreturn]] void fail(const char *key, const char *expected);
void read(const nlohmann::json &json, const char *key, QString &value);
void read(const nlohmann::json &json, const char *key, bool &value);
void read(const nlohmann::json &json, const char *key, qint64 &value);
void read(const nlohmann::json &json, const char *key, RemoteRealmID &value);
void read(const nlohmann::json &json, const char *key, RemoteMemberRole &value);
void read(const nlohmann::json &json, const char *key, RemoteRealmKind &value);
void read(const nlohmann::json &json, const char *key, RemoteKeyProtection &value);
template <typename T>
void read(const nlohmann::json &json, const char *key, QList<T> &values);
template <typename T>
    requires requires { typename T::IsRemoteBody; }
void read(const nlohmann::json &json, const char *key, T &body);

struct Reader {
    const nlohmann::json &object;
    template <typename T>
    void operator()(const char *key, T &value)
    {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null()) fail(key, "a value");
        read(*found, key, value);
    }
    template <typename T>
    void operator()(const char *key, std::optional<T> &value)
    {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null()) {
            value.reset();
            return;
        }
        T read_value{};
        read(*found, key, read_value);
        value = std::move(read_value);
    }
};

template <typename T>
void read(const nlohmann::json &json, const char *key, QList<T> &values)
{
    if (!json.is_array()) fail(key, "an array");
    values.clear();
    values.reserve(static_cast<qsizetype>(json.size()));
    for (const nlohmann::json &element : json) {
        T value{};
        read(element, key, value);
        values.append(std::move(value));
    }
}

template <typename T>
    requires requires { typename T::IsRemoteBody; }
void read(const nlohmann::json &json, const char *key, T &body)
{
    if (!json.is_object()) fail(key, "an object");
    Reader reader{json};
    T::visit(body, reader);
}

// The parsed document (behind the depth guard), or a failure.
nlohmann::json parse(const QByteArray &bytes);

} // namespace RemoteJson

// The compact bytes of a body: encoded once, sent and signed as they are.
template <typename T>
QByteArray encodeBody(const T &body)
{
    return QByteArray::fromStdString(RemoteJson::toJson(body).dump());
}

// The body the bytes hold; throws RemoteDecodeFailure.
template <typename T>
T decodeBody(const QByteArray &bytes)
{
    const nlohmann::json document = RemoteJson::parse(bytes);
    T body{};
    RemoteJson::read(document, "(body)", body);
    return body;
}

} // namespace tavrin
