/*
 * Builds a header map under lower-cased names and looks names up the same way.
 */
#include "TavrinTransport/TransportResponse.h"

namespace tavrin {

TransportResponse::TransportResponse(int status, const QList<std::pair<QString, QString>> &given, QByteArray body)
    : status(status), body(std::move(body))
{
    for (const auto &[name, value] : given) {
        const QString key = name.toLower();
        // QMap::insert would overwrite, so the check keeps the first: "ETag: a" then "etag: b"
        // leaves a.
        if (!headers.contains(key)) headers.insert(key, value);
    }
}

std::optional<QString> TransportResponse::header(const QString &name) const
{
    const auto found = headers.constFind(name.toLower());
    if (found == headers.cend()) return std::nullopt;
    return *found;
}

} // namespace tavrin
