#pragma once
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace orvane {

// A notice of the window: a sentence, whether it reports a failure or a success, and a folder the user
// can reveal from it.
struct AppNotice {
    QString text;
    bool fault = false;
    bool success = false;
    std::optional<QUrl> folder;

    bool operator==(const AppNotice &) const = default;
};

} // namespace orvane
