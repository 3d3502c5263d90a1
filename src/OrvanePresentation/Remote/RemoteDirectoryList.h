#pragma once
#include "OrvanePresentation/Remote/RemoteDirectoryListing.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// One folder of this machine listed for a controlling window.
namespace RemoteDirectoryList {
inline constexpr qsizetype limit = 2000;
// The longest path a controlling window may send.
inline constexpr qsizetype maximumPathBytes = 4096;

// Lists the folder `path` names ("~" forms against `home`, else absolute) with its links resolved:
// folders first, then by name as people sort them, at most `limit` entries (at least one). Never throws;
// a failure is the listing's issue.
RemoteDirectoryListing list(const std::optional<QString> &path, qsizetype limit, const QUrl &home);
} // namespace RemoteDirectoryList

} // namespace orvane
