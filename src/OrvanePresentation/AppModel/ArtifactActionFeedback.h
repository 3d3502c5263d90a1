#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// The confirmation shown after an action on a run's evidence; a later one has a larger `id`.
struct ArtifactActionFeedback {
    qint64 id = 0;
    QString sessionID;
    QString message;
    std::optional<QString> path;
    QStringList issues;

    bool operator==(const ArtifactActionFeedback &) const = default;
};

} // namespace orvane
