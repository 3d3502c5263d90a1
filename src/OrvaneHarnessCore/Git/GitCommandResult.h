#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace orvane {

// The outcome of one git process.
struct GitCommandResult {
    int status = 0;
    QByteArray bytes; // standard output, at most the command's limit
    QString error; // the kept standard error, invalid UTF-8 replaced
    bool truncated = false; // standard output was longer than the limit
    QString identity; // lowercase hexadecimal SHA-256 of the whole standard output

    // The kept standard output, invalid UTF-8 replaced.
    QString text() const;
    // The absolute path printed by "rev-parse" on one line; throws HarnessError otherwise.
    QString absolutePath() const;
};

} // namespace orvane
