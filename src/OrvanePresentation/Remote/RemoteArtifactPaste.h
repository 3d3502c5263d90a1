#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orvane {

// What a controller copies and shows for a run-artifact action the host answered.
namespace RemoteArtifactPaste {
inline const QString copyPath = QStringLiteral("copyPath");
inline const QString copyContext = QStringLiteral("copyContext");
inline const QString reveal = QStringLiteral("reveal");

struct Decision {
    std::optional<QString> text;
    QStringList issues;
    QString message;

    bool operator==(const Decision &) const = default;
};

Decision decide(const QString &action, const std::optional<QString> &path, const QString &text, const QStringList &issues);
} // namespace RemoteArtifactPaste

} // namespace orvane
