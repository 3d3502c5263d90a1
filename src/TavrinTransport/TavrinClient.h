#pragma once
// The one client of the maker's account service. Every request leaves through answer(): the online
// check, the log lines and the mapping of failures to TavrinError are the same for all of them.
#include "Platform/Cancellation.h"
#include "TavrinCore/ClientIdentity.h"
#include "TavrinCore/Models.h"
#include "TavrinCore/PromotedApp.h"
#include "TavrinCore/ServiceStatus.h"
#include "TavrinCore/TavrinConfiguration.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinTransport/ServiceJson.h"
#include "TavrinTransport/TavrinTransport.h"
#include "TavrinTransport/WireBodies.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavrin {

class TavrinLogger;

class TavrinClient {
public:
    using Query = QList<std::pair<QString, QString>>;
    using Headers = QMap<QByteArray, QByteArray>;
    using Timeout = std::optional<std::chrono::milliseconds>;

    static constexpr qint64 maximumArchiveBytes = 52'428'800;
    static constexpr int archiveUploadAttempts = 2;
    static constexpr qint64 minimumArchiveBytes = 22;
    static constexpr qsizetype maximumDescriptionLength = 4'000; // UTF-16 code units

    // The apps and the answer's entity tag, when it had one.
    struct AppList {
        QList<PromotedApp> apps;
        std::optional<QString> etag;
        bool operator==(const AppList &) const = default;
    };

    TavrinClient(TavrinConfiguration configuration, ClientIdentity identity, std::shared_ptr<const TavrinTransport> transport,
                 std::function<bool()> isOnline);

    const TavrinConfiguration &configuration() const { return m_configuration; }
    const ClientIdentity &identity() const { return m_identity; }
    const std::shared_ptr<const TavrinTransport> &transport() const { return m_transport; }
    const std::function<bool()> &isOnline() const { return m_isOnline; }

    // Names a caller's extra header can never set (lower case).
    static const QSet<QByteArray> &reservedHeaderNames();
    // The process-wide "transport" logger.
    static const TavrinLogger &log();

    // The base address, the project, "v1" and `path`, whose slashes separate segments.
    QUrl url(const QString &path, const Query &query = {}) const;
    ServiceRequest makeRequest(const QString &path, const Query &query, const QByteArray &method, const std::optional<QString> &token,
                               const Headers &headers = {}, Timeout timeout = std::nullopt) const;

    // One exchange, whatever its status.
    QCoro::Task<TransportResponse> answer(ServiceRequest request, std::optional<QString> uploading = std::nullopt,
                                          platform::Cancellation cancellation = {}) const;
    // One exchange whose 2xx answer is read as T; any other status fails as TavrinError::status.
    template <typename T>
    QCoro::Task<T> perform(ServiceRequest request, std::optional<QString> uploading = std::nullopt, platform::Cancellation cancellation = {}) const;
    template <typename T>
    T decode(const TransportResponse &response, const ServiceRequest &request) const;

    // For callers outside the service's own endpoints.
    template <typename T>
    QCoro::Task<T> fetch(QString path, Query query, QByteArray method, std::optional<QString> token, Headers headers = {}, Timeout timeout = std::nullopt,
                         platform::Cancellation cancellation = {}) const;
    template <typename T>
    QCoro::Task<T> fetch(QString path, Query query, QByteArray method, std::optional<QString> token, nlohmann::ordered_json body,
                         Headers headers = {}, Timeout timeout = std::nullopt, platform::Cancellation cancellation = {}) const;
    QCoro::Task<TransportResponse> exchange(QString path, Query query, QByteArray method, std::optional<QString> token, Headers headers = {},
                                            Timeout timeout = std::nullopt, platform::Cancellation cancellation = {}) const;
    QCoro::Task<TransportResponse> exchange(QString path, Query query, QByteArray method, std::optional<QString> token, nlohmann::ordered_json body,
                                            Headers headers = {}, Timeout timeout = std::nullopt, platform::Cancellation cancellation = {}) const;

    // The endpoints.
    QCoro::Task<ServiceStatus> health(platform::Cancellation cancellation = {}) const;
    QCoro::Task<CheckInResponse> checkIn(DeviceDescription device, std::optional<QString> token, platform::Cancellation cancellation = {}) const;
    QCoro::Task<AccountSummary> signIn(QString identityToken, QString nonce, QString sessionToken, QString deviceID, QString name,
                                       std::optional<QString> authorizationCode, platform::Cancellation cancellation = {}) const;
    // The checked authorization address.
    QCoro::Task<QUrl> startAppleSignIn(QString state, QString nonceHash, QString verifierHash, QString deviceID,
                                       platform::Cancellation cancellation = {}) const;
    QCoro::Task<AppleWebSignInResult> completeAppleSignIn(QString state, QString ticket, QString verifier, QString sessionToken,
                                                          platform::Cancellation cancellation = {}) const;
    QCoro::Task<AccountSummary> account(QString token, platform::Cancellation cancellation = {}) const;
    QCoro::Task<> endSession(std::optional<QString> token, platform::Cancellation cancellation = {}) const;
    QCoro::Task<> deleteAccount(std::optional<QString> token, platform::Cancellation cancellation = {}) const;
    // Nothing when the list is unchanged since `etag`.
    QCoro::Task<std::optional<AppList>> apps(std::optional<QString> etag, platform::Cancellation cancellation = {}) const;
    QCoro::Task<> recordTap(QString appID, OurAppDestination destination, platform::Cancellation cancellation = {}) const;
    // Announces the report, then uploads the archive file to the ticket's address (once more after a
    // failure that may pass).
    QCoro::Task<DiagnosticReceipt> submitDiagnostics(QString archive, QString description, QString email, DeviceDescription device,
                                                     std::optional<QString> token, std::optional<QString> category,
                                                     platform::Cancellation cancellation = {}) const;

    // A service identifier as one path segment: "/" and a lone "." or ".." cannot change the path.
    static QString pathSegment(const QString &identifier);

private:
    // `encodedPath` is already percent-encoded; `path` is what the default timeout is chosen by.
    QUrl urlForEncodedPath(const QString &encodedPath, const Query &query) const;
    ServiceRequest makeRequestForEncodedPath(const QString &path, const QString &encodedPath, const Query &query, const QByteArray &method,
                                             const std::optional<QString> &token) const;
    static void setJsonBody(ServiceRequest &request, const nlohmann::ordered_json &body);
    static void applyExtraHeaders(ServiceRequest &request, const Headers &headers);
    static QString requestName(const ServiceRequest &request);
    // Throws TavrinError::status, after the "refused" line, for a status outside 2xx.
    static void requireSuccess(const TransportResponse &response, const ServiceRequest &request);
    [[noreturn]] static void failUndecodable(const TransportResponse &response, const ServiceRequest &request);
    QCoro::Task<> sendWithoutBody(QString path, QByteArray method, std::optional<QString> token, platform::Cancellation cancellation) const;

    TavrinConfiguration m_configuration;
    ClientIdentity m_identity;
    std::shared_ptr<const TavrinTransport> m_transport;
    std::function<bool()> m_isOnline;
};

template <typename T>
T TavrinClient::decode(const TransportResponse &response, const ServiceRequest &request) const
{
    try {
        if (const std::optional<nlohmann::json> document = ServiceJson::parse(response.body)) return document->template get<T>();
    } catch (const std::exception &) {
        // Not this answer's form: reported below without the decoder's words, which may quote the body.
    }
    failUndecodable(response, request);
}

template <typename T>
QCoro::Task<T> TavrinClient::perform(ServiceRequest request, std::optional<QString> uploading, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this; // the caller's copy may go while the exchange runs
    const TransportResponse response = co_await self.answer(request, std::move(uploading), cancellation);
    requireSuccess(response, request);
    co_return self.decode<T>(response, request);
}

template <typename T>
QCoro::Task<T> TavrinClient::fetch(QString path, Query query, QByteArray method, std::optional<QString> token, Headers headers, Timeout timeout,
                                   platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(path, query, method, token, headers, timeout);
    co_return co_await self.perform<T>(std::move(request), std::nullopt, cancellation);
}

template <typename T>
QCoro::Task<T> TavrinClient::fetch(QString path, Query query, QByteArray method, std::optional<QString> token, nlohmann::ordered_json body,
                                   Headers headers, Timeout timeout, platform::Cancellation cancellation) const
{
    const TavrinClient self = *this;
    ServiceRequest request = self.makeRequest(path, query, method, token, headers, timeout);
    setJsonBody(request, body);
    co_return co_await self.perform<T>(std::move(request), std::nullopt, cancellation);
}

} // namespace tavrin
