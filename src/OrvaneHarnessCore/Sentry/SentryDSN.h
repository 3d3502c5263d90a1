#pragma once
// The DSNs an app carries in its sources and settings, and the bounded search of a project folder for them.
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace orvane {

struct SentryDSN {
    QString publicKey; // lower case
    QString host;      // lower case
    std::optional<QString> organizationID;
    QString projectID;

    // Lower-cases the key and the host; a first host label "o<digits>" names the organisation.
    SentryDSN(const QString &publicKey, const QString &host, const QString &projectID);

    // Every distinct DSN in the text, in order of first appearance.
    static QList<SentryDSN> all(const QString &text);
    // The first DSN in the text.
    static std::optional<SentryDSN> first(const QString &text);

    bool operator==(const SentryDSN &) const = default;
};

struct SentryDSNMatch {
    SentryDSN dsn;
    QString file; // relative to the scanned folder

    bool operator==(const SentryDSNMatch &) const = default;
};

namespace SentryDSNScanner {

inline constexpr int candidateLimit = 4000;
inline constexpr qint64 fileSizeLimit = 524'288;

// The distinct DSNs under the folder, each with the first file that holds it. Never fails: what cannot
// be read is skipped. Symbolic links are neither followed nor read, skipped folders and packages are not
// entered, at most candidateLimit files are considered and none over fileSizeLimit is read.
// Synchronous and possibly slow.
QList<SentryDSNMatch> scan(const QString &folder);

} // namespace SentryDSNScanner

} // namespace orvane
