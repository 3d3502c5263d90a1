/*
 * Both conversions go through std::string as UTF-8, and the list conversions treat each element as
 * a string.
 */
#pragma once
// nlohmann-json conversions for Qt text and bytes-as-text, so value types can use QString fields directly.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json.hpp>

// The specialisations must stand in the library's own namespace, which these macros open and
// close, for nlohmann to find them.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <>
struct adl_serializer<QString> {
    template <typename BasicJson>
    static void to_json(BasicJson &j, const QString &s) { j = s.toStdString(); }

    template <typename BasicJson>
    static void from_json(const BasicJson &j, QString &s)
    {
        // Throws type_error when the value is not a string.
        s = QString::fromStdString(j.template get_ref<const typename BasicJson::string_t &>());
    }
};

template <>
struct adl_serializer<QStringList> {
    template <typename BasicJson>
    static void to_json(BasicJson &j, const QStringList &list)
    {
        j = BasicJson::array();
        for (const QString &s : list) j.push_back(s.toStdString());
    }

    template <typename BasicJson>
    static void from_json(const BasicJson &j, QStringList &list)
    {
        if (!j.is_array()) throw detail::type_error::create(302, std::string("type must be array, but is ") + j.type_name(), &j);
        list.clear();
        // A non-string element throws midway: ["a", 1] leaves the list holding "a".
        for (const auto &e : j) list.push_back(e.template get<QString>());
    }
};
NLOHMANN_JSON_NAMESPACE_END
