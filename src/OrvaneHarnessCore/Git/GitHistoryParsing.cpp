#include "OrvaneHarnessCore/Git/GitHistoryParsing.h"

namespace orvane {

QList<GitCommit> parseCommits(const QString &output)
{
    const QStringList pieces = output.split(QChar(0), Qt::KeepEmptyParts);
    QList<GitCommit> commits;
    if (pieces.size() < 2) return commits;
    for (qsizetype start = 0; start < pieces.size() - 1 && start + 5 < pieces.size(); start += 6) {
        // The body arrives padded to its column width and with its final newline.
        commits.push_back(GitCommit{
            .id = pieces.at(start),
            .shortID = pieces.at(start + 1),
            .author = pieces.at(start + 2),
            .date = pieces.at(start + 3),
            .subject = pieces.at(start + 4),
            .body = pieces.at(start + 5).trimmed(),
        });
    }
    return commits;
}

} // namespace orvane
