#include "StandInHttp.h"

#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <future>
#include <stdexcept>
#include <string>

namespace standin {

namespace {

constexpr qsizetype headLimit = 65'536;

bool hasHeader(const HttpAnswer &answer, const QByteArray &lowerName)
{
    for (const auto &[name, value] : answer.headers)
        if (name.toLower() == lowerName) return true;
    return false;
}

} // namespace

class HttpServer::Thread : public QThread {
public:
    explicit Thread(Respond respond) : m_respond(std::move(respond)) {}
    std::promise<quint16> started;

protected:
    void run() override
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            started.set_value(0);
            return;
        }
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) serve(socket);
        });
        started.set_value(server.serverPort());
        exec();
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            if (*answered) return;
            const std::optional<HttpRequest> request = readHttpRequest(*buffer);
            if (!request) {
                if (buffer->size() > headLimit && buffer->indexOf("\r\n\r\n") < 0) socket->abort();
                return;
            }
            *answered = true;
            const HttpAnswer answer = m_respond(*request);
            if (answer.silent) return;
            if (answer.close) {
                // A head that promises more than comes: the client cannot take it for a retryable drop.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{");
                socket->flush();
                socket->abort();
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status < 400 ? " OK" : " Error") + "\r\n";
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n";
            if (!answer.body.isEmpty() && !hasHeader(answer, "content-type")) head += "Content-Type: application/json\r\n";
            for (const auto &[name, value] : answer.headers) head += name + ": " + value + "\r\n";
            socket->write(head + "\r\n" + answer.body);
            socket->disconnectFromHost();
        });
    }

    Respond m_respond;
};

HttpServer::HttpServer(const char *service, Respond respond) : m_thread(std::make_unique<Thread>(std::move(respond)))
{
    std::future<quint16> started = m_thread->started.get_future();
    m_thread->start();
    m_port = started.get();
    if (m_port == 0) {
        m_thread->wait();
        throw std::runtime_error(std::string("the ") + service + " stand-in could not listen on 127.0.0.1");
    }
}

HttpServer::~HttpServer()
{
    m_thread->quit();
    m_thread->wait();
}

quint16 HttpServer::port() const { return m_port; }

} // namespace standin
