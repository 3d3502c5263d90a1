#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <optional>
#include <utility>

namespace tavrin {

// One exchange's answer, whatever its status: header names are kept in lower case.
struct TransportResponse {
    int status = 0;
    QMap<QString, QString> headers;
    QByteArray body;

    TransportResponse() = default;
    // Lower-cases every name; of two names that differ only in case, the first given keeps its value.
    TransportResponse(int status, const QList<std::pair<QString, QString>> &headers, QByteArray body);

    // The value under the lower-cased name.
    std::optional<QString> header(const QString &name) const;

    bool operator==(const TransportResponse &) const = default;
};

} // namespace tavrin
