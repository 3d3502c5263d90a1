#pragma once
// Every catalog project's links to Sentry projects, kept in one JSON file. Loads and saves are
// synchronous (callers run them through coreWork); one mutex makes the revision check, the write and
// the update of the revision one step, so a save that arrives after a newer one was written is dropped.
#include "OrvaneHarnessCore/Sentry/SentryIssueModel.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <mutex>

namespace orvane {

using SentryLinkMap = QMap<QUuid, QList<SentryProjectLink>>;

class SentryLinkStore {
public:
    static constexpr qint64 sizeLimit = 2'097'152;
    static constexpr int currentVersion = 2;

    // The file name in the storage root.
    static QString fileName() { return QStringLiteral("sentry-links.json"); }

    explicit SentryLinkStore(QString path) : m_path(std::move(path)) {}
    SentryLinkStore(const SentryLinkStore &) = delete;
    SentryLinkStore &operator=(const SentryLinkStore &) = delete;

    const QString &path() const { return m_path; }

    // The saved links; empty when there is no file (nothing is created). Read failures are thrown as
    // FileError, a file that does not decode as the platform's data-format error, a file over the size
    // limit or of an unknown version as HarnessError. Keys that are not UUIDs are dropped, each list
    // keeps the first link of each id.
    SentryLinkMap load() const;

    // Writes the whole map atomically unless a newer revision was written already (an equal one is
    // written). A failed write throws and leaves the revision as it was.
    void save(const SentryLinkMap &links, qint64 revision);

    qint64 lastRevision() const;

    // The saved form: pretty, sorted keys, "/" written as "\/", keys as upper-case UUIDs.
    static QByteArray encode(const SentryLinkMap &links);
    static SentryLinkMap decode(const QByteArray &data);

private:
    const QString m_path;
    mutable std::mutex m_mutex;
    qint64 m_lastRevision = -1;
};

} // namespace orvane
