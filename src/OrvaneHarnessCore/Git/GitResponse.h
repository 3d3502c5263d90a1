#pragma once
#include "OrvaneHarnessCore/Git/GitSnapshot.h"

#include <QtCore/QString>

#include <optional>

namespace orvane {

// The answer to one request.
struct GitResponse {
    std::optional<GitSnapshot> snapshot; // the repository after the request
    QString text; // a diff, or what the command printed
    std::optional<QString> error; // a failure delivered beside the state read afterwards
    bool truncated = false; // the output was cut at the service's limit
    std::optional<QString> diffIdentity; // sent back as GitRequest::expectedDiff
};

} // namespace orvane
