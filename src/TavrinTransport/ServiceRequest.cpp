/*
 * Looks headers up in a list by name without regard to case; the first match wins.
 */
#include "TavrinTransport/TavrinTransport.h"

namespace tavrin {

std::optional<QByteArray> ServiceRequest::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &[key, value] : headers)
        if (key.toLower() == wanted) return value;
    return std::nullopt;
}

void ServiceRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    const QByteArray wanted = name.toLower();
    for (auto &[key, existing] : headers) {
        if (key.toLower() != wanted) continue;
        // Only the value changes: setting `accept` over `Accept` keeps the old spelling and place.
        existing = value;
        return;
    }
    headers.append({name, value});
}

} // namespace tavrin
