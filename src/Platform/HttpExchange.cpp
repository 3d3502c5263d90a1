#include "Platform/HttpExchange.h"

#include "Platform/HarnessError.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

#include <algorithm>
#include <memory>
#include <utility>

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
bool cutShort(const QNetworkReply &reply, qint64 bodySize)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply.operation() == QNetworkAccessManager::HeadOperation || status == 204 || status == 304) return false;
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || reply.hasRawHeader("Content-Encoding")) return false;
    return bodySize < length.toLongLong();
}

void configureManager(QNetworkAccessManager &manager)
{
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setCookieJar(new RefusingCookieJar(&manager));
    manager.setAutoDeleteReplies(false);
}

// How far Qt's network thread reads ahead of the body taken so far.
constexpr qint64 readAhead = 16 * 1024;

// The body as it arrives, taken to one byte past the cap and no further. Under an announced length it
// fills one buffer of that size; otherwise it keeps the pieces as they came and joins them once the
// answer is complete, so an answer stopped at the cap never held more than the cap.
class ArrivingBody {
public:
    explicit ArrivingBody(qint64 cap) : m_cap(cap) {}

    void expect(qint64 length)
    {
        if (!m_pieces.isEmpty() || length <= 0 || length > m_cap) return;
        m_pieces.append(QByteArray());
        m_pieces.last().reserve(length);
    }

    void take(QNetworkReply &reply)
    {
        const qint64 wanted = std::min(reply.bytesAvailable(), m_cap + 1 - m_size);
        if (wanted <= 0) return;
        if (m_pieces.isEmpty() || m_pieces.last().capacity() - m_pieces.last().size() < wanted) {
            m_pieces.append(QByteArray());
            m_pieces.last().reserve(std::min(std::max(wanted, pieceSize), m_cap + 1 - m_size));
        }
        QByteArray &piece = m_pieces.last();
        const qint64 start = piece.size();
        piece.resize(start + wanted);
        const qint64 got = std::max<qint64>(reply.read(piece.data() + start, wanted), 0);
        piece.resize(start + got);
        m_size += got;
    }

    qint64 size() const { return m_size; }
    bool overCap() const { return m_size > m_cap; }

    QByteArray joined()
    {
        if (m_pieces.size() == 1) return std::exchange(m_pieces.first(), QByteArray());
        QByteArray whole;
        whole.reserve(m_size);
        for (QByteArray &piece : m_pieces) whole += std::exchange(piece, QByteArray());
        return whole;
    }

private:
    // Pages of a piece are used only as it fills.
    static constexpr qint64 pieceSize = 1024 * 1024;
    const qint64 m_cap;
    qint64 m_size = 0;
    QList<QByteArray> m_pieces;
};

} // namespace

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
    // The cap counts decoded bytes and ends a compressed answer that grows past it. Qt's own check of the
    // ratio would end it sooner, but as an error that leaves the reply open until the idle time-out.
    outgoing.setDecompressedSafetyCheckThreshold(-1);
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

    // A manager of the exchange's own, declared before the reply so the reply goes first. Its network
    // thread starts with this request, so the read-ahead limit set below is in place before any byte
    // is read; on a manager that served earlier requests the first bytes can outrun it.
    QNetworkAccessManager manager;
    configureManager(manager);
    std::unique_ptr<QNetworkReply> reply;
    const bool bodyless = !upload && request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE");
    if (upload) reply.reset(manager.sendCustomRequest(outgoing, request.method, upload.get()));
    else if (bodyless) reply.reset(manager.sendCustomRequest(outgoing, request.method));
    else reply.reset(manager.sendCustomRequest(outgoing, request.method, request.body));

    QNetworkReply *raw = reply.get();
    // Qt's network thread reads no further ahead than this, so a cap stops the download itself. The
    // limit reaches that thread once the reply has handed it the request: at once for a request
    // without a body, a turn of the event loop later for one with a body to send. Set before that, the
    // limit is lost; set twice, the network thread stops heeding it.
    if (bodyless) raw->setReadBufferSize(readAhead);
    else QMetaObject::invokeMethod(raw, [raw] { raw->setReadBufferSize(readAhead); }, Qt::QueuedConnection);
    enum class Ending { none, cancelled, timedOut, tooLarge, undecodable };
    auto ending = std::make_shared<Ending>(Ending::none);
    ArrivingBody body(options.bodyLimit);
    const auto endWith = [raw, ending](Ending why) {
        if (*ending != Ending::none || raw->isFinished()) return;
        *ending = why;
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, endWith, &body, limit = options.bodyLimit] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid()) return;
        if (length.toLongLong() > limit) endWith(Ending::tooLarge);
        else if (!raw->hasRawHeader("Content-Encoding")) body.expect(length.toLongLong());
    });
    // A body that cannot be decoded is reported as an error, but the reply stays open: it ends here. (A 4xx
    // status Qt knows no name for is reported with the same error, and is an answer.)
    QObject::connect(raw, &QNetworkReply::errorOccurred, raw, [raw, endWith](QNetworkReply::NetworkError error) {
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (error == QNetworkReply::UnknownContentError && status < 400 && raw->hasRawHeader("Content-Encoding")) endWith(Ending::undecodable);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, endWith, &body] {
        body.take(*raw);
        if (body.overCap()) endWith(Ending::tooLarge);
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

    if (*ending == Ending::none && raw->isOpen()) body.take(*raw);
    if (*ending == Ending::none && body.overCap()) *ending = Ending::tooLarge;
    switch (*ending) {
    case Ending::cancelled:
        throw HarnessError(QStringLiteral("Operation cancelled"));
    case Ending::tooLarge:
        throw HttpError(HttpError::Kind::tooLarge, QStringLiteral("The answer is larger than %1 bytes.").arg(options.bodyLimit));
    case Ending::timedOut:
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("The request timed out."));
    case Ending::undecodable:
        throw HttpError(HttpError::Kind::failed, QStringLiteral("The answer's compressed body could not be decoded."));
    case Ending::none:
        break;
    }
    cancellation.check();
    if (!exchangeAnswered(*raw) || cutShort(*raw, body.size())) {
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
    response.body = body.joined();
    co_return response;
}

} // namespace platform
