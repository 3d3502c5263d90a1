/*
 * Passes the base server a TLS configuration, which makes its thread listen with QSslServer
 * instead of QTcpServer. The configuration comes from three openssl runs in a temporary directory:
 * a self-signed authority, a server key with its signing request, and the certificate the
 * authority signs from that request. The results are loaded into Qt objects kept in one static, so
 * a client given the authority can verify every instance in the same process.
 */
#pragma once
// An HTTPS server on 127.0.0.1 for tests: the LoopbackHttpServer behind TLS, with a certificate authority
// and a server certificate for 127.0.0.1 and "localhost" made with OpenSSL once per test program, so no
// key or certificate is kept in the sources. Clients trust it only when given `authority()`.
#include "LoopbackHttpServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>

#include <stdexcept>

namespace testing_support {

class LoopbackTlsServer : public LoopbackHttpServer {
public:
    LoopbackTlsServer() : LoopbackHttpServer(material().server) {}

    static QSslCertificate authority() { return material().authority; }

private:
    struct Material {
        QSslCertificate authority;
        QSslConfiguration server;
    };

    static Material make()
    {
        // Deleted with its keys when make() returns, so whatever is needed later must be in memory
        // by then.
        QTemporaryDir scratch;
        const QDir dir(scratch.path());
        const auto run = [&](const QStringList &arguments) {
            QProcess openssl;
            openssl.setWorkingDirectory(scratch.path());
            openssl.start(QStringLiteral("openssl"), arguments);
            // A program that cannot be started also ends here, since waitForFinished then returns
            // false.
            if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0)
                throw std::runtime_error("openssl " + arguments.join(QLatin1Char(' ')).toStdString() + ": " +
                                         openssl.readAllStandardError().toStdString());
        };
        // Signing takes the extensions from this file, not from the request. Clients match the
        // host against subjectAltName, where an address needs an IP entry.
        QFile extensions(dir.filePath(QStringLiteral("server.ext")));
        extensions.open(QIODevice::WriteOnly);
        extensions.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n"
                         "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        // Flushes the text to disk before openssl, a separate process, reads it.
        extensions.close();
        const QString ec = QStringLiteral("ec");
        const QString curve = QStringLiteral("ec_paramgen_curve:prime256v1");
        // With -nodes the key is written unencrypted, so neither openssl nor QSslKey needs a
        // passphrase.
        run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"), curve,
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Orvane Test Authority"),
             QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
             QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
        run({QStringLiteral("req"), QStringLiteral("-newkey"), ec, QStringLiteral("-pkeyopt"), curve, QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        // Must come last: it reads ca.pem, ca.key and server.csr from the two runs before.
        run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"), QStringLiteral("-CA"),
             QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
             QStringLiteral("server.pem")});
        const auto bytes = [&](const char *name) {
            QFile file(dir.filePath(QLatin1String(name)));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        Material made;
        made.authority = QSslCertificate(bytes("ca.pem"), QSsl::Pem);
        made.server = QSslConfiguration::defaultConfiguration();
        made.server.setLocalCertificate(QSslCertificate(bytes("server.pem"), QSsl::Pem));
        made.server.setPrivateKey(QSslKey(bytes("server.key"), QSsl::Ec, QSsl::Pem));
        // The server asks clients for no certificate; their check of the server is unaffected.
        made.server.setPeerVerifyMode(QSslSocket::VerifyNone);
        // Qt reports unreadable PEM data as a null object, not an exception.
        if (made.authority.isNull() || made.server.localCertificate().isNull() || made.server.privateKey().isNull())
            throw std::runtime_error("the test certificates could not be read");
        return made;
    }

    static const Material &material()
    {
        // Initialised once even with several threads; if make() throws, the next call tries again.
        static const Material made = make();
        return made;
    }
};

} // namespace testing_support
