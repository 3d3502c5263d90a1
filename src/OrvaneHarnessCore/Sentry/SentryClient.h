#pragma once
// The web API client of one connection: organisations, projects, issue pages, one issue, its
// recommended event and status changes. Every request passes the trust check before a token is asked
// for, carries the session's token, and is retried once with a renewed token after a 401.
#include "OrvaneHarnessCore/Sentry/SentryConnectionSession.h"
#include "OrvaneHarnessCore/Sentry/SentryEventDetail.h"
#include "OrvaneHarnessCore/Sentry/SentryFilters.h"
#include "OrvaneHarnessCore/Sentry/SentryIssueModel.h"
#include "OrvaneHarnessCore/Sentry/SentryNetwork.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace orvane {

class SentryClient {
public:
    // Pages of projects asked for, and how many pages at most.
    static constexpr int projectPageSize = 100;
    static constexpr int projectPageLimit = 10;

    SentryClient(std::shared_ptr<SentryConnectionSession> session, SentryTransport transport);

    const std::shared_ptr<SentryConnectionSession> &session() const { return m_session; }
    const SentryTransport &transport() const { return m_transport; }

    // The service's own address: the organisation listing is asked there.
    static QUrl serviceURL();

    QCoro::Task<QList<SentryOrganization>> organizations(platform::Cancellation cancellation = {}) const;
    // Every page (at most projectPageLimit), sorted by name as a file browser does.
    QCoro::Task<QList<SentryProject>> projects(SentryOrganization organization, platform::Cancellation cancellation = {}) const;
    // One page of the issues of links that share one account, organisation and region; anything else
    // is refused with a HarnessError before anything is sent.
    QCoro::Task<SentryIssuePage> issues(QList<SentryProjectLink> links, SentryIssueFilter filter, std::optional<QString> cursor, int limit,
                                        platform::Cancellation cancellation = {}) const;
    QCoro::Task<SentryIssue> issue(QString issueID, SentryProjectLink link, platform::Cancellation cancellation = {}) const;
    QCoro::Task<SentryEventDetail> recommendedEvent(QString issueID, SentryProjectLink link, platform::Cancellation cancellation = {}) const;
    // Applies the change, then reads the issue again.
    QCoro::Task<SentryIssue> updateStatus(SentryStatusChange change, QString issueID, SentryProjectLink link,
                                          platform::Cancellation cancellation = {}) const;

    // The pipeline: trust check, token, request, one renewal and retry after a 401, errors of other
    // unsuccessful statuses. Answers only a status from 200 to 299.
    QCoro::Task<platform::HttpResponse> send(QByteArray method, QUrl url, std::optional<QByteArray> body = std::nullopt,
                                             platform::Cancellation cancellation = {}) const;

    static QUrl issueURL(const QString &issueID, const SentryProjectLink &link);
    // The text escaped as one path segment ("/" becomes %2F).
    static QString pathSegment(const QString &text);
    // The scheme and host of `base` only, with the escaped path and the form-encoded query.
    static QUrl endpoint(const QUrl &base, const QString &escapedPath, const SentryFormPairs &query = {});

private:
    std::shared_ptr<SentryConnectionSession> m_session;
    SentryTransport m_transport;
};

} // namespace orvane
