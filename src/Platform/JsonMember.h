#pragma once
// Reading members of JSON objects that come from tools and peers: a member counts only when it is
// there with the expected type; anything else reads as absent, never as an error.
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>

namespace platform {

// The member at the path of keys ("result", "devices"); nothing when a step is no object or lacks the key.
inline const nlohmann::json *findMember(const nlohmann::json &object, std::initializer_list<const char *> path)
{
    const nlohmann::json *current = &object;
    for (const char *key : path) {
        if (!current->is_object()) return nullptr;
        const auto found = current->find(key);
        if (found == current->end()) return nullptr;
        current = &*found;
    }
    return current;
}

inline const nlohmann::json *findMember(const nlohmann::json &object, const char *key) { return findMember(object, {key}); }

// The member when it is an object, or an array.
inline const nlohmann::json *objectMember(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *member = findMember(object, key);
    return member && member->is_object() ? member : nullptr;
}

inline const nlohmann::json *arrayMember(const nlohmann::json &object, const char *key)
{
    const nlohmann::json *member = findMember(object, key);
    return member && member->is_array() ? member : nullptr;
}

// The member's value when it has the type: QString or std::string (a string), std::int64_t (an
// integer), double (any number) or bool (a Boolean).
template <typename T>
std::optional<T> optionalMember(const nlohmann::json &object, std::initializer_list<const char *> path)
{
    const nlohmann::json *member = findMember(object, path);
    if (!member) return std::nullopt;
    if constexpr (std::is_same_v<T, QString>) {
        if (member->is_string()) return QString::fromStdString(member->get_ref<const std::string &>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (member->is_string()) return member->get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (member->is_boolean()) return member->get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (member->is_number()) return member->get<double>();
    } else {
        static_assert(std::is_same_v<T, std::int64_t>, "a member is read as QString, std::string, std::int64_t, double or bool");
        if (member->is_number_integer()) return member->get<std::int64_t>();
    }
    return std::nullopt;
}

template <typename T>
std::optional<T> optionalMember(const nlohmann::json &object, const char *key)
{
    return optionalMember<T>(object, {key});
}

} // namespace platform
