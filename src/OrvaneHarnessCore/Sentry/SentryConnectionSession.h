#pragma once
// The live form of one connected Sentry account: hands out its access token, renews it when less than a
// day remains or when Sentry refused it, saves each renewed credential and removes the stored one when
// Sentry ends the connection. One renewal runs at a time, and every caller that needs one waits for it.
// Confined to the thread that opened it; held by shared pointer, since requests in flight keep it.
#include "OrvaneHarnessCore/Sentry/SentryCredential.h"
#include "OrvaneHarnessCore/Sentry/SentryCredentialStore.h"
#include "OrvaneHarnessCore/Sentry/SentryNetwork.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <chrono>
#include <memory>
#include <optional>

namespace orvane {

class SentryConnectionSession : public std::enable_shared_from_this<SentryConnectionSession> {
    struct Opening {};

public:
    // A token with less than this left is renewed before it is handed out.
    static constexpr std::chrono::seconds renewalMargin{86'400};

    static std::shared_ptr<SentryConnectionSession> open(SentryCredential credential, SentryCredentialStore store,
                                                         SentryOAuthConfiguration configuration, SentryTransport transport);
    SentryConnectionSession(Opening, SentryCredential credential, SentryCredentialStore store, SentryOAuthConfiguration configuration,
                            SentryTransport transport);
    ~SentryConnectionSession();

    SentryConnectionSession(const SentryConnectionSession &) = delete;
    SentryConnectionSession &operator=(const SentryConnectionSession &) = delete;

    // The connection id of the credential it was opened with; never changes.
    const QString &id() const { return m_id; }
    const SentryCredential &currentCredential() const { return m_credential; }
    bool isRenewing() const { return m_refreshing.has_value(); }
    bool isClosed() const { return m_closing.isCancelled(); }

    // The token to send now, renewed first when it has less than the margin left and can be renewed.
    QCoro::Task<QString> accessToken(QDateTime now, platform::Cancellation cancellation = {});
    // The token to retry with after Sentry refused `rejected`: the current one when another caller renewed
    // meanwhile, else a renewed one; without a refresh token the stored credential is removed and this
    // fails with signedOut.
    QCoro::Task<QString> accessTokenReplacing(QString rejected, platform::Cancellation cancellation = {});
    // Joins the renewal in flight or starts one. A caller's cancellation ends its own wait only.
    QCoro::Task<SentryCredential> refresh(platform::Cancellation cancellation = {});
    // Removes the stored credential of this connection; a failure of the store is ignored.
    QCoro::Task<void> removeStored();

    // The connection is no longer wanted: the renewal in flight is cancelled and nothing it renews is
    // saved. Further renewals fail with a cancellation.
    void close();
    // Closes, waits for the cancelled renewal to end, then removes the stored credential.
    QCoro::Task<void> forget();

private:
    static QCoro::Task<void> renew(std::weak_ptr<SentryConnectionSession> session, SentryCredential old, SentryCredentialStore store,
                                   SentryOAuthConfiguration configuration, SentryTransport transport, platform::Cancellation closing,
                                   std::shared_ptr<QPromise<SentryCredential>> promise);

    QString m_id;
    SentryCredential m_credential;
    SentryCredentialStore m_store;
    SentryOAuthConfiguration m_configuration;
    SentryTransport m_transport;
    std::optional<QFuture<SentryCredential>> m_refreshing;
    platform::Cancellation m_closing;
};

} // namespace orvane
