/*
 * Runs FeedUpdater against a real HTTPS server on the loopback address, with a certificate and a
 * signing key made afresh for the test. The fixture ties these together: makeUpdater puts the
 * server's address and the public key into a bundle, serveFeed publishes a feed with its
 * signature, and nextOutcome runs the event loop until the check ends. Tests then look at the
 * outcome, the dialog and the list of requested paths. Server and updater share one thread, so
 * neither makes progress unless that loop runs. Version comparison is tested last, without a
 * network.
 */
#include "Orvane/AppUpdates.h"
#include "Orvane/FeedUpdater.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>

using orvane::FeedUpdater;

namespace {

// Ties an OpenSSL object to the function that frees it. The integral_constant converts to that
// function pointer when called, so the deleter needs no storage. Free must return void, which is
// why BIO_free_all is used below.
template <typename T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// Collects in memory what an OpenSSL writer produces. The object passes through as void *, so the
// caller's lambda must cast it back to the type it was given.
QByteArray pem(int (*write)(BIO *, void *), void *object)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    write(bio.get(), object);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // data points into memory that belongs to the BIO, so the bytes are copied before it is freed
    // on return.
    return QByteArray(data, size);
}

// A self-signed certificate for 127.0.0.1, trusted by the updater under test as its own authority.
struct Certificate {
    QSslCertificate certificate;
    QSslKey key;

    // Builds the certificate with OpenSSL and carries it over to Qt's types as PEM text. The order
    // matters at the end: the signature covers the fields and extensions, so signing comes last.
    static Certificate make()
    {
        Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        Owned<X509, X509_free> x509(X509_new());
        // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
        X509_set_version(x509.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
        // Valid from an hour ago until an hour from now, so a small clock step during the run does
        // no harm.
        X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
        X509_set_pubkey(x509.get(), key.get());
        X509_NAME *name = X509_get_subject_name(x509.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, and the key signs itself, which makes the
        // certificate self-signed.
        X509_set_issuer_name(x509.get(), name);
        X509V3_CTX context;
        X509V3_set_ctx(&context, x509.get(), x509.get(), nullptr, nullptr, 0);
        // The client connects by address, so the address must appear as an IP entry among the
        // alternative names. CA:TRUE lets the certificate act as the authority that vouches for
        // it.
        for (const auto &[nid, value] : {std::pair(NID_subject_alt_name, "IP:127.0.0.1"), std::pair(NID_basic_constraints, "critical,CA:TRUE")}) {
            Owned<X509_EXTENSION, X509_EXTENSION_free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
            // OpenSSL adds a copy, so the extension is still freed here.
            X509_add_ext(x509.get(), extension.get(), -1);
        }
        X509_sign(x509.get(), key.get(), EVP_sha256());
        const QByteArray certificatePem = pem([](BIO *b, void *x) { return PEM_write_bio_X509(b, static_cast<X509 *>(x)); }, x509.get());
        const QByteArray keyPem = pem(
            [](BIO *b, void *k) { return PEM_write_bio_PrivateKey(b, static_cast<EVP_PKEY *>(k), nullptr, nullptr, 0, nullptr, nullptr); },
            key.get());
        return Certificate{QSslCertificate(certificatePem), QSslKey(keyPem, QSsl::Ec)};
    }
};

// The signing key of a feed.
class FeedSigner {
public:
    FeedSigner() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

    QString publicKeyBase64() const
    {
        // A raw Ed25519 public key has 32 bytes, which become 44 characters of Base64.
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key.get(), raw, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(length)).toBase64());
    }
    QByteArray signatureBase64(const QByteArray &message) const
    {
        Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
        // No digest is named because Ed25519 does its own hashing. For the same reason the message
        // is signed in one call and not fed in pieces.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()));
        // The 64 bytes become 88 characters and a line break, so the updater has to accept a
        // signature that ends in a newline.
        return QByteArray(reinterpret_cast<const char *>(signature), int(length)).toBase64() + '\n';
    }

private:
    Owned<EVP_PKEY, EVP_PKEY_free> m_key;
};

// A one-request-per-connection HTTPS server on the loopback address that records every path asked for.
class FeedServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray headers; // extra header lines, each ending in CRLF
    };

    explicit FeedServer(const Certificate &certificate)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate.certificate);
        tls.setPrivateKey(certificate.key);
        // Concerns the client's side: the server does not ask the updater for a certificate. The
        // updater's own check of the server is unaffected.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) serve(socket);
        });
        // Without a port argument the system picks a free one, so address() is useful only after
        // this call, and another server will normally have another address.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }

    QString address(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(QString::number(m_server.serverPort()), path);
    }
    void route(const QByteArray &path, Response response) { m_routes[path] = std::move(response); }
    const QList<QByteArray> &requested() const { return m_requested; }

private:
    // Answers the first complete request on the connection and then closes it. The socket deletes
    // itself once it is disconnected.
    void serve(QTcpSocket *socket)
    {
        // Headers may arrive in several reads. The buffer is shared with the lambda, so it keeps
        // the earlier pieces between them.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // Without the blank line that ends the headers the request is incomplete, so wait for
            // the next read.
            if (end < 0) return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            // "GET /feed.json HTTP/1.1" splits into three parts and the second is the path.
            // value() yields an empty path when the line is too short.
            const QByteArray path = requestLine.value(1);
            // Noted before the lookup, so paths answered with 404 are listed too.
            m_requested.push_back(path);
            const auto found = m_routes.find(path);
            const Response response = found != m_routes.end() ? found->second : Response{404, "not here", {}};
            socket->write("HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\nContent-Length: "
                          + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n" + response.headers + "\r\n"
                          + response.body);
            // Qt sends what is still waiting to be written before it closes, so the answer is not
            // cut off.
            socket->disconnectFromHost();
        });
    }

    QSslServer m_server;
    std::map<QByteArray, Response> m_routes;
    QList<QByteArray> m_requested;
};

class FeedUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        // Automatic checks are off by default here, so start() sends no request of its own and the
        // lists of requested paths stay exact.
        defaults().set(QString::fromLatin1(FeedUpdater::automaticChecksKey), false);
    }
    // A dialog left open would be found by dialog() in the next test.
    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) delete widget;
    }

    // Returns a new object over the same file, so tests and updater share settings through that
    // file.
    platform::UserDefaults defaults() const { return platform::UserDefaults(m_temporary.path() + QStringLiteral("/defaults.json")); }

    // Reads the server's address and the public key at the time of the call, so a test that
    // replaces m_server has to do that first. The installed version is 1.4.0, build 12, which is
    // what the feeds are measured against.
    std::unique_ptr<FeedUpdater> makeUpdater()
    {
        QVariantMap info;
        info.insert(QString::fromLatin1(orvane::AppUpdates::feedAddressKey), m_server->address(QStringLiteral("/feed.json")));
        info.insert(QString::fromLatin1(orvane::AppUpdates::publicKeyKey), m_signer.publicKeyBase64());
        info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0"));
        info.insert(QStringLiteral("CFBundleVersion"), QStringLiteral("12"));
        FeedUpdater::Options options(defaults());
        // The list replaces the system's authorities, so the test certificate is the one accepted
        // here while verification itself stays on.
        options.tls.setCaCertificates({m_certificate.certificate});
        // Records the page instead of opening a browser. The lambda holds this, so the updater
        // must not outlive the fixture.
        options.openPage = [this](const QUrl &page) { m_opened.push_back(page); };
        return std::make_unique<FeedUpdater>(platform::Bundle(QStringLiteral("com.zembra.Orvane"), info), options);
    }

    // Without a signature argument the feed is signed as served. Passing one made for other bytes
    // gives a feed whose signature does not match.
    void serveFeed(const QByteArray &feed, std::optional<QByteArray> signature = std::nullopt)
    {
        m_server->route("/feed.json", {200, feed, {}});
        m_server->route("/feed.json.sig", {200, signature.value_or(m_signer.signatureBase64(feed)), {}});
    }

    // Runs the event loop until the updater reports its check (bounded, so a fault fails instead of hanging).
    FeedUpdater::Outcome nextOutcome(FeedUpdater &updater)
    {
        // Call this after the check has begun but before any other event loop runs: a result
        // reported before the connection below exists would be missed.
        QEventLoop loop;
        std::optional<FeedUpdater::Outcome> outcome;
        // With loop as the context object the connection ends when this function returns, so a
        // later signal cannot write to the outcome variable that is gone by then.
        QObject::connect(&updater, &FeedUpdater::checkFinished, &loop, [&](const FeedUpdater::Outcome &o) {
            outcome = o;
            loop.quit();
        });
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(outcome.has_value()) << "no check finished";
        return outcome.value_or(FeedUpdater::Outcome{});
    }

    static QMessageBox *dialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // Visibility counts because closed dialogs can still exist for a while. Null means
            // that no update dialog is on screen.
            if (widget->objectName() == QLatin1String("software-update") && widget->isVisible()) return qobject_cast<QMessageBox *>(widget);
        }
        return nullptr;
    }

    QTemporaryDir m_temporary;
    // Declared before the server, whose initializer uses it; members are initialized in this
    // order.
    Certificate m_certificate = Certificate::make();
    std::unique_ptr<FeedServer> m_server = std::make_unique<FeedServer>(m_certificate);
    FeedSigner m_signer;
    QList<QUrl> m_opened;
};

const QByteArray newerFeed = R"({"version":"2.0.0","build":"31","page":"https://orvane.example.org/download"})";

} // namespace

TEST_F(FeedUpdaterTest, ASignedNewerFeedIsOffered)
{
    auto updater = makeUpdater();
    serveFeed(newerFeed);
    updater->start();
    ASSERT_TRUE(updater->canCheckForUpdates());
    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates()) << "one check at a time";
    const auto outcome = nextOutcome(*updater);
    EXPECT_EQ(outcome.kind, FeedUpdater::Outcome::Kind::newer) << outcome.message.toStdString();
    EXPECT_EQ(outcome.version, QStringLiteral("2.0.0"));
    EXPECT_TRUE(updater->canCheckForUpdates());
    // The signature is asked for after the feed, and each of them once.
    EXPECT_EQ(m_server->requested(), (QList<QByteArray>{"/feed.json", "/feed.json.sig"}));

    QMessageBox *box = dialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Orvane 2.0.0 is available."));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("1.4.0")));
    auto *open = box->findChild<QPushButton *>(QStringLiteral("software-update-open-page"));
    ASSERT_NE(open, nullptr);
    // The click must lead to the page named in the feed, passed to the recording openPage.
    open->click();
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://orvane.example.org/download"))});
}

TEST_F(FeedUpdaterTest, UntrustedOrUnreadableFeedsOfferNothingAndSayWhy)
{
    // requested shows how far a check got: the redirect and the oversized feed end it before the
    // signature is fetched, while the plain page is refused after that.
    struct Case {
        const char *name;
        std::function<void()> serve;
        QString message;
        QList<QByteArray> requested;
    };
    QByteArray altered = newerFeed;
    // Keeps the length and the JSON valid and changes one digit, so the signature is the one thing
    // that can give it away.
    altered.replace("2.0.0", "2.0.1");
    // The limit of 64 KiB is 65,536 bytes, and 70,000 spaces alone exceed it. Spaces before JSON
    // are allowed and the signature fits, so size is the sole reason to refuse that case.
    const Case cases[] = {
        {"altered byte", [this, altered] { serveFeed(altered, m_signer.signatureBase64(newerFeed)); },
         QStringLiteral("The update feed’s signature does not match; the feed is not trusted."), {"/feed.json", "/feed.json.sig"}},
        {"missing signature", [this] { m_server->route("/feed.json", {200, newerFeed, {}}); },
         QStringLiteral("The update feed’s signature could not be loaded (HTTP 404)."), {"/feed.json", "/feed.json.sig"}},
        {"redirect",
         [this] {
             m_server->route("/feed.json", {302, {}, "Location: /elsewhere.json\r\n"});
             // A good feed waits at the new address, so following the redirect would show up both
             // in the outcome and in the requested paths.
             m_server->route("/elsewhere.json", {200, newerFeed, {}});
         },
         QStringLiteral("The update feed redirected to another address, which is not followed."), {"/feed.json"}},
        {"too large", [this] { serveFeed(QByteArray(70'000, ' ') + newerFeed); },
         QStringLiteral("The update feed is larger than 64 KiB."), {"/feed.json"}},
        {"plain page",
         [this] { serveFeed(R"({"version":"2.0.0","build":"31","page":"http://orvane.example.org/download"})"); },
         QStringLiteral("The update feed’s download page is not a secure address."), {"/feed.json", "/feed.json.sig"}},
    };
    for (const Case &c : cases) {
        // A new server starts with no routes and no recorded paths. It must come before serve(),
        // which adds routes to it, and before makeUpdater(), which reads its address.
        m_server = std::make_unique<FeedServer>(m_certificate);
        c.serve();
        auto updater = makeUpdater();
        updater->start();
        updater->checkForUpdates();
        const auto outcome = nextOutcome(*updater);
        EXPECT_EQ(outcome.kind, FeedUpdater::Outcome::Kind::failed) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(m_server->requested(), c.requested) << c.name;
        QMessageBox *box = dialog();
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(box->informativeText(), c.message) << c.name;
        EXPECT_EQ(box->findChild<QPushButton *>(QStringLiteral("software-update-open-page")), nullptr) << c.name;
        // Removed before the next case, where dialog() could otherwise return this old box.
        delete box;
    }
    EXPECT_TRUE(m_opened.isEmpty());
}

TEST_F(FeedUpdaterTest, AutomaticChecksRunAtStartAndOfferOnlyNewerVersions)
{
    // Has to be set before start(), which begins the check by itself in this test;
    // checkForUpdates() is not called.
    defaults().set(QString::fromLatin1(FeedUpdater::automaticChecksKey), true);
    // Same version and build as installed, so nothing is newer. The build is a JSON number here
    // and a string in the other feeds, and neither form may fail the check.
    serveFeed(R"({"version":"1.4.0","build":12,"page":"https://orvane.example.org/download"})");
    auto updater = makeUpdater();
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    updater->start();
    const auto current = nextOutcome(*updater);
    EXPECT_EQ(current.kind, FeedUpdater::Outcome::Kind::current) << current.message.toStdString();
    EXPECT_EQ(dialog(), nullptr) << "an automatic check that finds nothing stays quiet";

    updater->setAutomaticallyChecksForUpdates(false);
    // Read through a fresh UserDefaults, so the setter must have stored the choice in the shared
    // file.
    EXPECT_EQ(defaults().boolValue(QString::fromLatin1(FeedUpdater::automaticChecksKey)), false);
}

TEST(FeedUpdater, VersionsAndBuildsCompare)
{
    struct Case {
        const char *feedVersion, *feedBuild, *version, *build;
        std::optional<bool> newer;
    };
    // The version decides first: 2.0.0 beats 1.9.9 although its build is lower. A missing part
    // counts as zero, so 1.4 equals 1.4.0 and the equal builds make it not newer. Builds matter on
    // a tie, where 13 beats 12 and the unreadable "beta" does not. An unreadable version gives no
    // answer at all.
    const Case cases[] = {
        {"2.0.0", "1", "1.9.9", "100", true},
        {"1.4", "12", "1.4.0", "12", false},
        {"1.4.0", "13", "1.4.0", "12", true},
        {"1.4.0", "beta", "1.4.0", "12", false},
        {"1.3.9", "99", "1.4.0", "12", false},
        {"next", "1", "1.4.0", "12", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FeedUpdater::isNewer(QString::fromLatin1(c.feedVersion), QString::fromLatin1(c.feedBuild),
                                       QString::fromLatin1(c.version), QString::fromLatin1(c.build)),
                  c.newer)
            << c.feedVersion << " " << c.feedBuild;
    }
}
