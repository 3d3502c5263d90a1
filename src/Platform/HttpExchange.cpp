#include "Platform/HttpExchange.h"

#include "Platform/HarnessError.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QThreadStorage>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

#include <memory>

namespace platform {

namespace {

// Keeps no cookie and offers none, whatever a request's attributes say.
class RefusingCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// A status line arrived: a status Qt reports as an error is still the server's answer.
bool exchangeAnswered(const QNetworkReply &reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return false;
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError) return true;
    const int code = int(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

// A connection dropped inside the body can still end as a finished reply: fewer bytes than the head
// promised is a failed exchange, not an answer. (A compressed body's length is not the decoded one.)
bool cutShort(const QNetworkReply &reply, const QByteArray &body)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply.operation() == QNetworkAccessManager::HeadOperation || status == 204 || status == 304) return false;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || reply.hasRawHeader("Content-Encoding")) return false;
    return body.size() < length.toLongLong();
}

void configureManager(QNetworkAccessManager &manager)
{
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setCookieJar(new RefusingCookieJar(&manager));
    manager.setAutoDeleteReplies(false);
}

} // namespace

QNetworkAccessManager *HttpExchange::threadManager(const QList<QSslCertificate> &extraAuthorities)
{
    // A manager reuses its connections whatever a later request trusts, so each set of authorities gets
    // its own. Deleted when the thread ends (for the main thread, with the application object).
    struct Managers {
        QHash<QByteArray, QNetworkAccessManager *> byAuthorities;
        ~Managers() { qDeleteAll(byAuthorities); }
    };
    static QThreadStorage<Managers *> managers;
    if (!managers.hasLocalData()) managers.setLocalData(new Managers());
    QByteArray key;
    for (const QSslCertificate &authority : extraAuthorities) key += authority.digest(QCryptographicHash::Sha256);
    QNetworkAccessManager *&manager = managers.localData()->byAuthorities[key];
    if (!manager) {
        manager = new QNetworkAccessManager();
        configureManager(*manager);
    }
    return manager;
}

QCoro::Task<HttpResponse> HttpExchange::send(HttpRequest request, Cancellation cancellation) const
{
    cancellation.check();
    const HttpOptions options = m_options;

    QNetworkRequest outgoing(request.url);
    for (const auto &[name, value] : request.headers) outgoing.setRawHeader(name, value);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Restarts with every byte that moves.
    outgoing.setTransferTimeout(int(options.idleLimit.count()));
    if (!options.extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(options.extraAuthorities);
        outgoing.setSslConfiguration(tls);
    }

    std::unique_ptr<QFile> upload;
    if (!request.uploadFile.isEmpty()) {
        upload = std::make_unique<QFile>(request.uploadFile);
        if (!upload->open(QIODevice::ReadOnly))
            throw HttpError(HttpError::Kind::failed, QStringLiteral("Cannot read %1: %2").arg(request.uploadFile, upload->errorString()));
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, upload->size());
    }

    // Declared before the reply, so the reply goes first.
    std::unique_ptr<QNetworkAccessManager> own;
    if (options.ownManager) {
        own = std::make_unique<QNetworkAccessManager>();
        configureManager(*own);
    }
    QNetworkAccessManager *manager = own ? own.get() : threadManager(options.extraAuthorities);
    std::unique_ptr<QNetworkReply> reply;
    if (upload) reply.reset(manager->sendCustomRequest(outgoing, request.method, upload.get()));
    else if (request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE"))
        reply.reset(manager->sendCustomRequest(outgoing, request.method));
    else reply.reset(manager->sendCustomRequest(outgoing, request.method, request.body));

    enum class Ending { none, cancelled, timedOut, tooLarge };
    auto ending = std::make_shared<Ending>(Ending::none);
    QByteArray body;
    QNetworkReply *raw = reply.get();
    const auto endWith = [raw, ending](Ending why) {
        if (*ending != Ending::none || raw->isFinished()) return;
        *ending = why;
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, endWith, limit = options.bodyLimit] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) endWith(Ending::tooLarge);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, endWith, &body, limit = options.bodyLimit] {
        body += raw->read(limit + 1 - body.size());
        if (body.size() > limit) endWith(Ending::tooLarge);
    });
    QTimer whole;
    if (options.wholeLimit) {
        whole.setSingleShot(true);
        QObject::connect(&whole, &QTimer::timeout, raw, [endWith] { endWith(Ending::timedOut); });
        whole.start(*options.wholeLimit);
    }
    // Runs on the cancelling thread; removed below before the reply goes, so the reply outlives every post.
    struct HandlerScope {
        Cancellation flag;
        Cancellation::HandlerId id;
        ~HandlerScope() { flag.removeHandler(id); }
    };
    const HandlerScope handler{cancellation, cancellation.onCancel([raw, endWith] {
                                   QMetaObject::invokeMethod(raw, [endWith] { endWith(Ending::cancelled); }, Qt::QueuedConnection);
                               })};

    if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
    whole.stop();

    if (*ending == Ending::none && raw->isOpen()) body += raw->read(options.bodyLimit + 1 - body.size());
    if (*ending == Ending::none && body.size() > options.bodyLimit) *ending = Ending::tooLarge;
    switch (*ending) {
    case Ending::cancelled:
        throw HarnessError(QStringLiteral("Operation cancelled"));
    case Ending::tooLarge:
        throw HttpError(HttpError::Kind::tooLarge, QStringLiteral("The answer is larger than %1 bytes.").arg(options.bodyLimit));
    case Ending::timedOut:
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("The request timed out."));
    case Ending::none:
        break;
    }
    cancellation.check();
    if (!exchangeAnswered(*raw) || cutShort(*raw, body)) {
        const QNetworkReply::NetworkError error = raw->error();
        if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
            throw HttpError(HttpError::Kind::timedOut, QStringLiteral("The request timed out."));
        throw HttpError(HttpError::Kind::failed, error == QNetworkReply::NoError ? QStringLiteral("The connection closed before the answer was complete.") : raw->errorString());
    }

    HttpResponse response;
    response.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &[name, value] : raw->rawHeaderPairs()) {
        const QByteArray key = name.toLower();
        // Repeated fields join as HTTP allows (Qt already joins most of them).
        if (response.headers.contains(key)) response.headers[key] += ", " + value;
        else response.headers.insert(key, value);
    }
    response.body = std::move(body);
    co_return response;
}

} // namespace platform
