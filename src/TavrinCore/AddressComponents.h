#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace tavrin {

// One query field: a decoded name and, when the field has "=", its decoded value.
struct QueryField {
    QString name;
    std::optional<QString> value;
    bool operator==(const QueryField &) const = default;
};

// An address split by RFC 3986 without normalising anything: the scheme and host keep their letter case
// and the host its percent-encoding, which QUrl would not preserve.
struct AddressComponents {
    std::optional<QString> scheme;
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> host;
    std::optional<QString> port;
    QString percentEncodedPath;
    std::optional<QString> percentEncodedQuery;
    std::optional<QString> fragment;

    // Nothing when the text is not a well-formed URI reference (a character outside the allowed sets,
    // a bad percent-escape, a port that is not digits, ...).
    static std::optional<AddressComponents> split(const QString &text);

    // The path with its percent-escapes decoded; nothing when they do not decode to UTF-8.
    std::optional<QString> path() const;
    // The query split at "&" and at the first "=" of each item, names and values percent-decoded
    // ("+" stays "+"); an empty query gives no fields. Nothing when there is no query or an escape
    // does not decode to UTF-8.
    std::optional<QList<QueryField>> queryFields() const;

    bool operator==(const AddressComponents &) const = default;
};

} // namespace tavrin
