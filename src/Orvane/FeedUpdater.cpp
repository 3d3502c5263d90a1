/*
 * Checks a signed feed over HTTPS for a newer version and tells the user where to download it; it
 * installs nothing. start validates the feed address and key, then a timer or the user triggers
 * check, which fetches the feed and then its signature. evaluate verifies and compares them, and
 * finish logs, shows a message box if needed and allows the next check. Each accepted check ends
 * in finish, from a failed fetch or after the evaluation, because m_canCheck stays false until
 * then and blocks further checks.
 */
#include "Orvane/FeedUpdater.h"

#include "Orvane/AppUpdates.h"
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/VersionNumber.h"

#include <QtGui/QDesktopServices>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>

namespace orvane {

namespace {

const tavrin::TavrinLogger &updatesLog()
{
    static const tavrin::TavrinLogger log(QStringLiteral("updates"));
    return log;
}

// Strict decoding: a character outside the Base64 alphabet, even a line break, gives no result
// instead of being skipped.
std::optional<QByteArray> decodedBase64(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

bool verifies(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    // OpenSSL returns null for a key of the wrong length, which the check below turns into a
    // failed verification.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 hashes internally and takes the whole message
    // in one call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; a mismatch or an error gives 0 or another value, so the result cannot
    // be tested as a plain truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
        == 1;
}

std::optional<quint64> buildNumber(const QString &text)
{
    bool ok = false;
    const quint64 number = text.toULongLong(&ok);
    // toULongLong alone would also take surrounding spaces or a plus sign. With the digit check
    // "42" passes, while "+42", " 42", an empty text and a number beyond 64 bits give nothing.
    if (!ok || text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    return number;
}

FeedUpdater::Outcome failure(const QString &message)
{
    return FeedUpdater::Outcome{FeedUpdater::Outcome::Kind::failed, message, {}, {}};
}

} // namespace

FeedUpdater::FeedUpdater(platform::Bundle bundle, Options options, QObject *parent)
    : UpdateFramework(parent), m_bundle(std::move(bundle)), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The manager deletes each reply after it has finished, so the handlers in fetch do not delete
    // it.
    m_network->setAutoDeleteReplies(true);
    m_schedule.setSingleShot(false);
    connect(&m_schedule, &QTimer::timeout, this, [this] { check(false); });
}

FeedUpdater::~FeedUpdater() = default;

UpdateFrameworkFactory FeedUpdater::factory()
{
    return [](const platform::Bundle &bundle) -> std::unique_ptr<UpdateFramework> {
        return std::make_unique<FeedUpdater>(bundle, Options(platform::UserDefaults::standard()));
    };
}

// Throws on an unusable address or key before any member changes, so after a failure the updater
// remains unstarted and start can be called again.
void FeedUpdater::start()
{
    if (m_started) return;
    // Feed and key come from the build information only.
    const auto address = m_bundle.infoText(QString::fromLatin1(AppUpdates::feedAddressKey));
    const QUrl feed(address.value_or(QString()), QUrl::StrictMode);
    if (!feed.isValid() || feed.scheme() != QLatin1String("https") || feed.host().isEmpty())
        throw platform::HarnessError(QStringLiteral("The update feed address is not a secure address."));
    const auto key = decodedBase64(m_bundle.infoText(QString::fromLatin1(AppUpdates::publicKeyKey)).value_or(QString()).toUtf8());
    // An Ed25519 public key is 32 bytes, which is 44 Base64 characters with padding.
    if (!key || key->size() != 32) throw platform::HarnessError(QStringLiteral("The update signing key is not an Ed25519 public key."));
    // Loaded here only to make a bad key fail at the start; verifies loads it again from the
    // stored bytes for each check.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> loaded(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key->constData()), 32),
        &EVP_PKEY_free);
    if (!loaded) throw platform::HarnessError(QStringLiteral("The update signing key cannot be used."));

    m_feed = feed;
    m_publicKey = *key;
    m_started = true;
    setCanCheck(true);
    updateSchedule();
    // Runs from the event loop, after start has returned, so the caller can connect its signals
    // first. The timer's own first check comes a full interval later.
    if (automaticallyChecksForUpdates()) QTimer::singleShot(0, this, [this] { check(false); });
}

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    // Automatic checks are on until the user has stored a choice.
    return m_options.defaults.boolValue(QString::fromLatin1(automaticChecksKey)).value_or(true);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool automatic)
{
    if (automatic == automaticallyChecksForUpdates()) return;
    m_options.defaults.set(QString::fromLatin1(automaticChecksKey), automatic);
    // Must follow the stored setting, which updateSchedule reads back. Switching on starts a full
    // interval and does not check at once.
    updateSchedule();
    Q_EMIT automaticallyChecksForUpdatesChanged(automatic);
}

void FeedUpdater::checkForUpdates()
{
    check(true);
}

void FeedUpdater::updateSchedule()
{
    if (m_started && automaticallyChecksForUpdates()) {
        m_schedule.start(m_options.checkInterval);
    } else {
        m_schedule.stop();
    }
}

void FeedUpdater::check(bool userInitiated)
{
    // A check asked for while another is running is dropped, not queued, and the running one keeps
    // its own userInitiated value.
    if (!m_started || !m_canCheck) return;
    m_userInitiated = userInitiated;
    setCanCheck(false);
    QUrl signatureAddress = m_feed;
    // Only the path changes: /feed.json becomes /feed.json.sig, while host, port and query stay
    // the same.
    signatureAddress.setPath(m_feed.path() + QStringLiteral(".sig"));
    // The signature is requested only once the feed has arrived, and the feed's bytes are captured
    // unchanged because the signature covers exactly those bytes.
    fetch(m_feed, QStringLiteral("update feed"), [this, signatureAddress](const QByteArray &feed) {
        fetch(signatureAddress, QStringLiteral("update feed’s signature"),
              [this, feed](const QByteArray &signature) { finish(evaluate(feed, signature)); });
    });
}

// Loads one address and then either passes the body to `next` or ends the check with a failure.
// The handler is tied to this object, so nothing runs once the updater is destroyed.
void FeedUpdater::fetch(const QUrl &url, const QString &what, std::function<void(const QByteArray &body)> next)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_options.tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Always from the network: a cached feed could otherwise meet a newer signature and fail to
    // verify. Cookies are neither sent nor stored.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = m_network->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        // An announced size stops the download early; the received count covers replies without
        // one, where the total is -1. The flag is set before abort because abort makes the reply
        // emit finished, and that handler reads it.
        if (received > maximumBytes || total > maximumBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, what, tooLarge, next = std::move(next)] {
        const QByteArray body = *tooLarge ? QByteArray() : reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The order of these cases picks the message. Size comes first because an aborted reply
        // also carries an error, and a status of 0 means that no HTTP answer came. The body is
        // checked again, whatever progress was reported.
        if (*tooLarge || body.size() > maximumBytes) {
            finish(failure(QStringLiteral("The %1 is larger than 64 KiB.").arg(what)));
        } else if (status >= 300 && status < 400) {
            finish(failure(QStringLiteral("The %1 redirected to another address, which is not followed.").arg(what)));
        } else if (reply->error() != QNetworkReply::NoError && status == 0) {
            finish(failure(QStringLiteral("The %1 could not be loaded: %2.").arg(what, reply->errorString())));
        } else if (status != 200) {
            finish(failure(QStringLiteral("The %1 could not be loaded (HTTP %2).").arg(what, QString::number(status))));
        } else {
            next(body);
        }
    });
}

FeedUpdater::Outcome FeedUpdater::evaluate(const QByteArray &feed, const QByteArray &signature) const
{
    // Trimming removes the line break that often ends a signature file, which the strict decoder
    // would refuse. A decoded Ed25519 signature is 64 bytes.
    const auto decoded = decodedBase64(signature.trimmed());
    if (!decoded || decoded->size() != 64 || !verifies(m_publicKey, feed, *decoded))
        return failure(QStringLiteral("The update feed’s signature does not match; the feed is not trusted."));

    // Parsed only after the signature matched. With exceptions off, malformed JSON gives a
    // discarded value that is not an object, so each lookup below finds nothing and the feed is
    // refused.
    const nlohmann::json document = nlohmann::json::parse(feed.constBegin(), feed.constEnd(), nullptr, false);
    const auto text = [&document](const char *name) -> std::optional<QString> {
        if (!document.is_object() || !document.contains(name)) return std::nullopt;
        const nlohmann::json &value = document.at(name);
        if (value.is_string()) return QString::fromStdString(value.get<std::string>());
        // A build may be written as 42 or "42"; both become the text "42". Negative and fractional
        // numbers count as absent.
        if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
        return std::nullopt;
    };
    const auto version = text("version");
    const auto build = text("build");
    const auto pageText = text("page");
    if (!version || !build || !pageText) return failure(QStringLiteral("The update feed is not in the expected form."));
    const QUrl page(*pageText, QUrl::StrictMode);
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return failure(QStringLiteral("The update feed’s download page is not a secure address."));

    const QString currentVersion = m_bundle.infoText(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    const QString currentBuild = m_bundle.infoText(QStringLiteral("CFBundleVersion")).value_or(QString());
    const auto newer = isNewer(*version, *build, currentVersion, currentBuild);
    // No answer means that one of the two versions could not be read, which is a failure and not
    // "up to date".
    if (!newer) return failure(QStringLiteral("The update feed names a version that cannot be compared."));
    if (!*newer) return Outcome{Outcome::Kind::current, QStringLiteral("Orvane %1 is the newest version.").arg(currentVersion), *version, page};
    return Outcome{Outcome::Kind::newer, QStringLiteral("Orvane %1 is available.").arg(*version), *version, page};
}

std::optional<bool> FeedUpdater::isNewer(const QString &feedVersion, const QString &feedBuild, const QString &version,
                                         const QString &build)
{
    const auto offered = tavrin::VersionNumber::components(feedVersion);
    const auto running = tavrin::VersionNumber::components(version);
    if (!offered || !running) return std::nullopt;
    // Builds matter only between equal versions: then 41 offered against 40 is newer and 40
    // against 40 is not. If either build is not a plain number, the offer counts as not newer.
    if (*offered != *running) return *offered > *running;
    const auto offeredBuild = buildNumber(feedBuild);
    const auto runningBuild = buildNumber(build);
    return offeredBuild && runningBuild && *offeredBuild > *runningBuild;
}

void FeedUpdater::finish(const Outcome &outcome)
{
    switch (outcome.kind) {
    case Outcome::Kind::newer: updatesLog().notice(QStringLiteral("Update available: ") + outcome.version + QLatin1Char('.')); break;
    case Outcome::Kind::current: updatesLog().info(QStringLiteral("No newer version in the update feed.")); break;
    case Outcome::Kind::failed: updatesLog().warning(QStringLiteral("Update check failed: ") + outcome.message); break;
    }
    // Scheduled checks stay silent when there is nothing new or the check failed; a newer version
    // is shown either way.
    if (outcome.kind == Outcome::Kind::newer || m_userInitiated) present(outcome);
    // Comes before checkFinished, so a receiver of that signal can start another check.
    setCanCheck(true);
    Q_EMIT checkFinished(outcome);
}

void FeedUpdater::present(const Outcome &outcome)
{
    auto *box = new QMessageBox();
    // The box has no parent and open returns at once, so it deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("software-update"));
    box->setWindowTitle(QStringLiteral("Software Update"));
    // The message can contain the feed's version text; plain format keeps it from being read as
    // markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(outcome.kind == Outcome::Kind::failed ? QStringLiteral("The update check did not succeed.") : outcome.message);
    switch (outcome.kind) {
    case Outcome::Kind::newer: {
        const QString running = m_bundle.infoText(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"));
        box->setInformativeText(
            QStringLiteral("You have Orvane %1. Updates are installed with your package manager; the download page tells how.")
                .arg(running));
        QPushButton *open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        open->setObjectName(QStringLiteral("software-update-open-page"));
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        // The page and callback are copied into the handler, which does not use the updater and so
        // still works if the box outlives it.
        const QUrl page = outcome.page;
        const auto openPage = m_options.openPage;
        connect(open, &QPushButton::clicked, box, [page, openPage] {
            if (openPage) {
                openPage(page);
            } else {
                QDesktopServices::openUrl(page);
            }
        });
        break;
    }
    case Outcome::Kind::current: box->addButton(QMessageBox::Ok); break;
    case Outcome::Kind::failed:
        box->setInformativeText(outcome.message);
        box->addButton(QMessageBox::Ok);
        break;
    }
    box->open();
}

void FeedUpdater::setCanCheck(bool canCheck)
{
    // Signals only real changes, so listeners see one false and one true for each check.
    if (m_canCheck == canCheck) return;
    m_canCheck = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

} // namespace orvane
