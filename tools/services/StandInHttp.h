#pragma once
// The HTTP side every service stand-in shares: one thread of its own listening on 127.0.0.1, one request
// a connection, each answered by the stand-in's own function on that thread.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace standin {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                    // as sent, percent-encoded
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    quint64 connection = 0; // set by HttpServer: names the connection for answerLater
    QByteArray path() const { return target.indexOf('?') < 0 ? target : target.left(target.indexOf('?')); }
    QByteArray query() const { return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1); }
};

// The request at the start of `buffer` once its head and its whole body (as long as its Content-Length)
// are there; nothing while they are still coming. Header-only, so the tests' own servers read requests
// the same way.
inline std::optional<HttpRequest> readHttpRequest(const QByteArray &buffer)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    HttpRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0) request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (length < 0 || buffer.size() < end + 4 + length) return std::nullopt;
    request.body = buffer.mid(end + 4, length);
    return request;
}

struct HttpAnswer {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; // a body without a Content-Type is sent as JSON
    bool silent = false; // read the request, never answer (past any client time-out)
    bool close = false;  // read the request, then drop the connection part way through an answer
    std::chrono::milliseconds delay{0}; // answered this long after the request came
};

class HttpServer {
public:
    using Respond = std::function<HttpAnswer(const HttpRequest &)>;
    using Closed = std::function<void(quint64 connection)>;

    // Listens before it returns; throws std::runtime_error naming `service` when it cannot. `closed`
    // runs on the server's thread when a connection goes, so a held request can be forgotten.
    HttpServer(const char *service, Respond respond, Closed closed = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    quint16 port() const;
    // Answers a request held by a silent answer, from any thread; nothing when its connection has gone.
    void answerLater(quint64 connection, const HttpAnswer &answer);

private:
    class Thread;
    std::unique_ptr<Thread> m_thread;
    quint16 m_port = 0;
};

} // namespace standin
