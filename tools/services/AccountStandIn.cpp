/*
 * Plays the account service over local HTTP. The server passes each request to respond, which
 * forwards it to another handler, gives a scripted answer, holds a browser approval open, or lets
 * serviceAnswer work out the reply from maps kept in memory. A browser sign-in runs through start,
 * approval and complete, tied together by its state string, while a direct sign-in brings a signed
 * identity token; both finish in bindDevice and then openSession. Server callbacks and public
 * methods share the maps, so m_lock guards them. Device bindings can also be kept in a file, which
 * keepDevicesIn names and bindDevice rewrites.
 */
#include "AccountStandIn.h"

#include "Platform/FileOperations.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrlQuery>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::services {

namespace {

using Json = nlohmann::json;

// Who the identity tokens say issued them.
constexpr const char *identityIssuer = "https://identity.standin.test";

QByteArray base64url(const QByteArray &bytes) { return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); }

// Nothing for text that is not base64url. Without the abort flag Qt skips characters it does not
// know, and altered text could decode to the same bytes. Empty text decodes to empty bytes, so the
// callers' length checks are what turn away a missing header or signature.
std::optional<QByteArray> fromBase64url(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

QString sha256Hex(const QString &text) { return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()); }

QByteArray jsonBytes(const Json &value) { return QByteArray::fromStdString(value.dump()); }

AccountStandIn::Answer jsonAnswer(int status, const Json &value)
{
    AccountStandIn::Answer answer;
    answer.status = status;
    answer.body = jsonBytes(value);
    answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return answer;
}

std::optional<Json> objectBody(const QByteArray &body)
{
    // The last argument turns parse exceptions off: broken or empty text comes back discarded.
    // Arrays and bare values are refused too, so callers can look up keys at once.
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// Callers run this before `at(key).get<std::string>()`, which would throw on a missing key or
// another type. An empty string passes.
bool hasTexts(const Json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (!object.contains(key) || !object.at(key).is_string()) return false;
    return true;
}

QString bearer(const AccountStandIn::Request &request)
{
    // "Bearer abc" gives "abc". A missing header or another scheme gives an empty string, which
    // check-in reads as no session.
    const QByteArray authorization = request.headers.value("authorization");
    if (!authorization.startsWith("Bearer ")) return {};
    return QString::fromUtf8(authorization.mid(7));
}

Json accountSummary(const QString &name)
{
    return {{"accountID", AccountStandIn::accountID}, {"email", "person@example.com"}, {"name", name.isEmpty() ? "Test Person" : name.toStdString()}};
}

// 32 random bytes, filled as eight 32-bit numbers, become 43 characters that need no escaping, so
// approval can put the ticket into a callback address as it is.
QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Why `folder` is not one only this user may enter, or nothing.
QString folderProblem(const QString &folder)
{
    // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a
    // private folder.
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) return QStringLiteral("%1 cannot be read").arg(folder);
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != ::geteuid()) return QStringLiteral("%1 belongs to uid %2").arg(folder).arg(info.st_uid);
    // Any permission bit for group or others counts: 0750 & 077 leaves 050 and is refused with
    // "mode 0750", while 0700 passes.
    if ((info.st_mode & 077) != 0) return QStringLiteral("%1 is open to others (mode %2)").arg(folder).arg(info.st_mode & 0777, 4, 8, QLatin1Char('0'));
    return {};
}

} // namespace

AccountStandIn::AccountStandIn(QString projectID, QString basePath)
    : m_projectID(std::move(projectID)), m_basePath(std::move(basePath)), m_identityKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")),
      m_server(std::make_unique<standin::HttpServer>(
          "account", [this](const Request &request) { return respond(request); },
          [this](quint64 connection) {
              // A browser step given up is no longer held.
              std::lock_guard guard(m_lock);
              // Only this connection's entry goes; others waiting for the same state stay held.
              // Once the last is gone, pendingApprovals stops listing the state and approve
              // returns false for it.
              m_heldApprovals.removeIf([connection](const auto &held) { return held.value().connection == connection; });
          }))
{
    // A throw from a constructor skips the destructor, so the server is dropped here, before the
    // members its callbacks use are destroyed.
    if (!m_identityKey) {
        m_server.reset();
        throw std::runtime_error("the account stand-in could not make its identity key");
    }
}

// The server goes first: its thread answers from the members below.
AccountStandIn::~AccountStandIn()
{
    m_server.reset();
    // The key is owned through a plain pointer. identityTokenHolds uses it while answering, so it
    // can be freed only after the server has gone.
    EVP_PKEY_free(m_identityKey);
}

quint16 AccountStandIn::port() const { return m_server->port(); }

// The base path follows the port directly, so it must be empty or begin with a slash. With base
// path "/api" and project "p", respond expects its own routes under "/api/p/v1/".
QUrl AccountStandIn::baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(m_basePath)); }

// Answers queue under method and route, such as "POST account/sign-in", behind those still
// waiting. Each matching request uses up one, and the usual handling returns when the queue is
// empty. The route is the decoded part after "/v1/"; for archives and clicks it is the pattern
// with "{id}", not a real ID. A scripted answer replaces the handling entirely, so it opens no
// session and creates no ticket.
void AccountStandIn::script(const QByteArray &method, const QString &route, QList<Answer> answers)
{
    std::lock_guard guard(m_lock);
    m_scripts[method + ' ' + route.toUtf8()] += std::move(answers);
}

// Serves one diagnostics report and is then cleared; later reports are numbered again.
void AccountStandIn::setNextTicketID(const QString &id)
{
    std::lock_guard guard(m_lock);
    m_nextTicketID = id;
}

// A copy taken under the lock. Requests passed on to the handler from shareAddress are not in it.
QList<AccountStandIn::Request> AccountStandIn::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

// Several connections may wait for one state; it is listed once.
QStringList AccountStandIn::pendingApprovals() const
{
    std::lock_guard guard(m_lock);
    return m_heldApprovals.uniqueKeys();
}

// False when no one is waiting for the state. Nothing is decided then, so a call made before the
// browser asks has no effect on the later answer.
bool AccountStandIn::approve(const QString &state) { return answerHeld(state, true); }

bool AccountStandIn::refuse(const QString &state) { return answerHeld(state, false); }

// Applies to approval requests that come afterwards. Those already held still wait for approve or
// refuse.
void AccountStandIn::setApprovesAtOnce(bool atOnce)
{
    std::lock_guard guard(m_lock);
    m_approvesAtOnce = atOnce;
}

bool AccountStandIn::answerHeld(const QString &state, bool approved)
{
    std::lock_guard guard(m_lock);
    // Copied out before the entries are removed. The first pass through approval decides the
    // outcome, so every waiting connection gets the same ticket, each under the scheme it asked
    // with.
    const QList<HeldApproval> waiting = m_heldApprovals.values(state);
    if (waiting.isEmpty()) return false;
    m_heldApprovals.remove(state);
    for (const HeldApproval &held : waiting) m_server->answerLater(held.connection, approval(state, held.scheme, approved));
    return true;
}

// Called with the lock held. An approval is decided once: whoever asks for the state later (anyone who
// read it from a command line) gets that same answer, so no one can replace the ticket the starter's
// callback carries.
AccountStandIn::Answer AccountStandIn::approval(const QString &state, const QString &scheme, bool approved)
{
    // `approved` counts only the first time a state comes here. After a refusal the map holds an
    // empty optional, so a later call with true still answers "cancelled".
    auto decided = m_approvals.constFind(state);
    if (decided == m_approvals.cend()) decided = m_approvals.insert(state, approved ? std::optional(randomToken()) : std::nullopt);
    QString callback = scheme + QStringLiteral("://callback?state=") + QString::fromLatin1(QUrl::toPercentEncoding(state));
    if (*decided) callback += QStringLiteral("&ticket=") + **decided;
    else callback += QStringLiteral("&error=cancelled");
    return jsonAnswer(200, {{"callback", callback.toStdString()}});
}

AccountStandIn::Answer AccountStandIn::status(int code, QByteArray body)
{
    Answer answer;
    answer.status = code;
    answer.body = std::move(body);
    return answer;
}

// Marks a request as unanswered for now. respond returns it for a held approval, and answerHeld
// replies later through the connection number.
AccountStandIn::Answer AccountStandIn::silence()
{
    Answer answer;
    answer.silent = true;
    return answer;
}

// While this is off, deviceRefusal refuses no one and bindDevice records nothing. A browser
// sign-in whose start carried a valid proof still has to show the same key at complete.
void AccountStandIn::setDevicesProven(bool proven)
{
    std::lock_guard guard(m_lock);
    m_devicesProven = proven;
}

std::optional<QString> AccountStandIn::deviceKey(const QString &deviceID) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_deviceKeys.constFind(deviceID);
    return found == m_deviceKeys.cend() ? std::nullopt : std::optional(*found);
}

QStringList AccountStandIn::boundDevices() const
{
    std::lock_guard guard(m_lock);
    return m_deviceKeys.keys();
}

// Loads earlier bindings and names the file for later ones. The members change only at the end, so
// a throw leaves the path and the bindings as they were. A missing file means no earlier bindings,
// but one that cannot be understood is an error, since the next bindDevice would overwrite it.
void AccountStandIn::keepDevicesIn(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    platform::createDirectories(folder, 0700);
    // Whoever else could write here could bind any device to a key of their own.
    if (const QString problem = folderProblem(folder); !problem.isEmpty())
        throw std::runtime_error("the account stand-in keeps no devices where others reach: " + problem.toStdString());
    QHash<QString, QString> kept;
    if (platform::entryExists(path)) {
        const QByteArray bytes = platform::readFile(path);
        const Json read = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (!read.is_object() || !read.contains("devices") || !read.at("devices").is_object())
            throw std::runtime_error("the account stand-in cannot read its devices in " + path.toStdString());
        // Entries whose key is not text are skipped, and so are missing from the file after the
        // next write.
        for (const auto &[device, key] : read.at("devices").items())
            if (key.is_string()) kept.insert(QString::fromStdString(device), QString::fromStdString(key.get<std::string>()));
    }
    // Taken only now, so that reading the file does not hold up requests. Where a device is
    // already bound in memory, the key from the file replaces it.
    std::lock_guard guard(m_lock);
    m_deviceKeysPath = path;
    m_deviceKeys.insert(kept);
}

// Called with the lock held.
bool AccountStandIn::bindDevice(const QString &deviceID, const std::optional<QString> &key)
{
    // Nothing to record also counts as success. A different key is replaced without question, so
    // callers must ask deviceRefusal first, under the same lock.
    if (!m_devicesProven || !key || m_deviceKeys.value(deviceID) == *key) return true;
    // The file is written before memory changes. If the write fails, the old binding stands and
    // the caller answers 503, instead of accepting a binding that would be lost on restart. The
    // whole set is written each time, with the new key laid over any old one.
    if (!m_deviceKeysPath.isEmpty()) {
        Json devices = Json::object();
        for (auto bound = m_deviceKeys.cbegin(); bound != m_deviceKeys.cend(); ++bound) devices[bound.key().toStdString()] = bound.value().toStdString();
        devices[deviceID.toStdString()] = key->toStdString();
        try {
            platform::atomicReplace(m_deviceKeysPath, jsonBytes(Json{{"devices", devices}}), 0600);
        } catch (const std::exception &) {
            return false;
        }
    }
    m_deviceKeys.insert(deviceID, *key);
    return true;
}

// The device's public key, if the request is signed with its private half; otherwise nothing. This
// shows possession of a key only. Whether the key belongs to the device named in the body is for
// deviceRefusal to decide.
std::optional<QString> AccountStandIn::provenKey(const Request &request)
{
    const QByteArray key = request.headers.value("x-device-key");
    const std::optional<QByteArray> raw = fromBase64url(key);
    const std::optional<QByteArray> proof = fromBase64url(request.headers.value("x-device-proof"));
    // Ed25519 public keys are 32 bytes and signatures 64. The OpenSSL calls below are given these
    // fixed lengths, so other sizes must stop here.
    if (!raw || raw->size() != 32 || !proof || proof->size() != 64) return std::nullopt;
    // Four lines are signed: the label, the method, the target as sent, and the body's SHA-256 in
    // hex. The client must build exactly the same bytes; a changed query or body makes the proof
    // fail.
    const QByteArray statement =
        QByteArrayList{deviceProofLabel, request.method, request.target, QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex()}.join('\n');
    EVP_PKEY *publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw->constData()), 32);
    if (!publicKey) return std::nullopt;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // The digest argument is null because Ed25519 does its own hashing and works only in one call
    // over the whole message. OpenSSL may return negative values for errors, hence the comparison
    // with 1.
    const bool valid = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1 &&
                       EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(proof->constData()), 64,
                                        reinterpret_cast<const unsigned char *>(statement.constData()), static_cast<size_t>(statement.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(publicKey);
    if (!valid) return std::nullopt;
    // Returns the header's text, not the decoded bytes. Bindings and sign-ins compare this text,
    // so a client must spell its key the same way each time.
    return QString::fromLatin1(key);
}

// Called with the lock held.
std::optional<AccountStandIn::Answer> AccountStandIn::deviceRefusal(const QString &deviceID, const std::optional<QString> &key) const
{
    // With checks on, no valid proof gives 401 and a key other than the bound one gives 403. An
    // unbound device passes with any proven key; the binding itself is made later, once the
    // sign-in has succeeded.
    if (!m_devicesProven) return std::nullopt;
    if (!key) return jsonAnswer(401, {{"error", "the device is not proven"}});
    const auto bound = m_deviceKeys.constFind(deviceID);
    if (bound != m_deviceKeys.cend() && *bound != *key) return jsonAnswer(403, {{"error", "the device belongs to another copy"}});
    return std::nullopt;
}

// Sessions are stored by token, so finding a device's sessions takes a full pass. One device may
// have several.
QStringList AccountStandIn::sessionsOf(const QString &deviceID) const
{
    std::lock_guard guard(m_lock);
    QStringList tokens;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        if (it.value() == deviceID) tokens.append(it.key());
    return tokens;
}

// Opens a session without a sign-in: no proof is asked for and no key is bound, but the watcher is
// told as usual.
void AccountStandIn::addSession(const QString &token, const QString &deviceID)
{
    std::lock_guard guard(m_lock);
    openSession(token, deviceID);
}

// The watcher gets the token, the device and true for opened or false for ended. It runs with the
// lock held, so it must not wait for another thread that needs this object. Sessions opened
// earlier are not reported.
void AccountStandIn::watchSessions(std::function<void(const QString &, const QString &, bool)> watch)
{
    std::lock_guard guard(m_lock);
    m_watchSessions = std::move(watch);
}

// The handler receives requests outside this project's prefix and those under its "remote/"
// routes. Without one, the former get 404 and the latter are handled here like any other route.
void AccountStandIn::shareAddress(std::function<Answer(const Request &)> other)
{
    std::lock_guard guard(m_lock);
    m_other = std::move(other);
}

// Builds header.claims.signature, each part in base64url. Callers pass the plain nonce, because
// the token carries its hash and identityTokenHolds hashes the plain one again to compare. An
// expiry in the past is signed too, which yields a token that sign-in refuses.
QString AccountStandIn::issueIdentityToken(const QString &subject, const QString &nonce, const QDateTime &expiresAt) const
{
    const Json header = {{"alg", "EdDSA"}, {"typ", "JWT"}};
    const Json claims = {{"iss", identityIssuer}, {"aud", m_projectID.toStdString()}, {"sub", subject.toStdString()},
                         {"nonce", sha256Hex(nonce).toStdString()}, {"iat", QDateTime::currentSecsSinceEpoch()},
                         {"exp", expiresAt.toSecsSinceEpoch()}};
    const QByteArray signingInput = base64url(jsonBytes(header)) + '.' + base64url(jsonBytes(claims));
    QByteArray signature(64, '\0');
    // In and out: the room in the buffer before the call, the signature's length after it.
    size_t length = 64;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool signed_ = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_identityKey) == 1 &&
                         EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                                        reinterpret_cast<const unsigned char *>(signingInput.constData()), static_cast<size_t>(signingInput.size())) == 1;
    EVP_MD_CTX_free(context);
    if (!signed_) throw std::runtime_error("the account stand-in could not sign an identity token");
    return QString::fromLatin1(signingInput + '.' + base64url(signature));
}

// As the service checks a sign-in's token: its own signature, this project, a subject, not past its expiry,
// and the nonce the app kept, hashed as the app had the provider write it.
bool AccountStandIn::identityTokenHolds(const QString &token, const QString &nonce) const
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (parts.size() != 3) return false;
    const std::optional<QByteArray> headerBytes = fromBase64url(parts[0]);
    const std::optional<QByteArray> claimBytes = fromBase64url(parts[1]);
    const std::optional<QByteArray> signature = fromBase64url(parts[2]);
    if (!headerBytes || !claimBytes || !signature || signature->size() != 64) return false;
    const std::optional<Json> header = objectBody(*headerBytes);
    // A header without "alg" gives null here, which is unequal to the text and so refused.
    if (!header || header->value("alg", Json()) != "EdDSA") return false;
    // The signature covers the encoded text as received. Writing the parsed JSON out again could
    // give other bytes and fail a good token.
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool verified = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, m_identityKey) == 1 &&
                          EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature->constData()), 64,
                                           reinterpret_cast<const unsigned char *>(signingInput.constData()), static_cast<size_t>(signingInput.size())) == 1;
    EVP_MD_CTX_free(context);
    if (!verified) return false;
    const std::optional<Json> claims = objectBody(*claimBytes);
    // Types are checked first because `get` throws on a mismatch. The expiry must lie strictly
    // ahead: a token with exp 1000 no longer holds at second 1000.
    if (!claims || !hasTexts(*claims, {"iss", "aud", "sub", "nonce"}) || !claims->contains("exp") || !claims->at("exp").is_number_integer())
        return false;
    return claims->at("iss") == identityIssuer && claims->at("aud") == m_projectID.toStdString() && !claims->at("sub").get<std::string>().empty() &&
           claims->at("exp").get<qint64>() > QDateTime::currentSecsSinceEpoch() && claims->at("nonce") == sha256Hex(nonce).toStdString();
}

// Called with the lock held.
void AccountStandIn::openSession(const QString &token, const QString &deviceID)
{
    // A token already in use moves to the new device.
    m_sessions.insert(token, deviceID);
    if (m_watchSessions) m_watchSessions(token, deviceID, true);
}

// Called with the lock held.
bool AccountStandIn::endSession(const QString &token)
{
    const auto found = m_sessions.constFind(token);
    if (found == m_sessions.cend()) return false;
    // Copied because erasing invalidates the iterator, and the watcher still needs the device.
    const QString deviceID = *found;
    m_sessions.erase(found);
    if (m_watchSessions) m_watchSessions(token, deviceID, false);
    return true;
}

AccountStandIn::Answer AccountStandIn::respond(const Request &request)
{
    // A unique_lock, since the lock must be released early when another handler answers. Otherwise
    // it is held to the end, as approval and serviceAnswer need.
    std::unique_lock guard(m_lock);
    const QString prefix = m_basePath + QLatin1Char('/') + m_projectID + QStringLiteral("/v1/");
    const QString path = QString::fromUtf8(request.path());
    if (m_other && (!path.startsWith(prefix) || path.mid(prefix.size()).startsWith(QLatin1String("remote/")))) {
        // The other stand-in takes its own locks; this one is not held meanwhile.
        const std::function<Answer(const Request &)> other = m_other;
        guard.unlock();
        return other(request);
    }
    // Recorded before routing, so scripted answers and 404s show up in requests as well.
    m_requests.append(request);
    if (!path.startsWith(prefix)) return status(404);
    // Segments are compared decoded, so an encoded "/" stays inside its segment.
    QStringList segments;
    for (const QString &segment : path.mid(prefix.size()).split(QLatin1Char('/')))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    // Used for matching only. Real IDs give way to "{id}" so that one script or handler serves
    // them all; the handler reads the ID from the segments.
    QString route = segments.join(QLatin1Char('/'));
    if (segments.size() == 3 && segments.at(0) == QLatin1String("diagnostics") && segments.at(2) == QLatin1String("archive"))
        route = QStringLiteral("diagnostics/{id}/archive");
    if (segments.size() == 3 && segments.at(0) == QLatin1String("apps") && segments.at(2) == QLatin1String("clicks"))
        route = QStringLiteral("apps/{id}/clicks");
    const auto scripted = m_scripts.find(request.method + ' ' + route.toUtf8());
    if (scripted != m_scripts.end() && !scripted->isEmpty()) return scripted->takeFirst();
    if (route == QLatin1String("auth/apple/approval") && request.method == "GET") {
        const QUrlQuery query(QString::fromUtf8(request.query()));
        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        const QString scheme = query.queryItemValue(QStringLiteral("scheme"), QUrl::FullyDecoded);
        if (!m_startedStates.contains(state) || scheme.isEmpty()) return status(404);
        // For a state already decided, the true passed here has no effect: approval repeats the
        // stored answer, even a refusal.
        if (m_approvesAtOnce || m_approvals.contains(state)) return approval(state, scheme, true);
        // Every asker waits for the one answer.
        m_heldApprovals.insert(state, HeldApproval{request.connection, scheme});
        return silence();
    }
    return serviceAnswer(request, route, segments);
}

AccountStandIn::Answer AccountStandIn::serviceAnswer(const Request &request, const QString &route, const QStringList &segments)
{
    const QByteArray &method = request.method;
    // Nothing when the body is missing, broken or not an object, so routes that read it test it
    // first.
    const std::optional<Json> body = objectBody(request.body);
    const Json serviceStatus = {{"service", "tavrin"}, {"project", m_projectID.toStdString()}, {"productionVersion", "1.0"},
                                {"minimumVersion", "1.0"}, {"isPrerelease", false}, {"isAppReview", false}, {"accountConfigured", true}, {"diagnosticsEnabled", true}};
    if (route == QLatin1String("health") && method == "GET") return jsonAnswer(200, serviceStatus);
    if (route == QLatin1String("devices/check-in") && method == "POST") {
        if (!body || !hasTexts(*body, {"deviceID", "model", "osVersion", "locale"})) return status(400);
        Json answer = serviceStatus;
        const QString token = bearer(request);
        // Any token without an open session counts as expired, including one that was signed out
        // or never existed. Check-in asks for no device proof.
        if (token.isEmpty()) {
            answer["session"] = "none";
        } else if (m_sessions.contains(token)) {
            answer["session"] = "valid";
            answer["account"] = accountSummary({});
        } else {
            answer["session"] = "expired";
        }
        return jsonAnswer(200, answer);
    }
    if (route == QLatin1String("account/sign-in") && method == "POST") {
        if (!body || !hasTexts(*body, {"identityToken", "nonce", "sessionToken", "deviceID", "name"})) return status(400);
        const QString deviceID = QString::fromStdString(body->at("deviceID").get<std::string>());
        const std::optional<QString> key = provenKey(request);
        if (std::optional<Answer> refused = deviceRefusal(deviceID, key)) return *refused;
        if (!identityTokenHolds(QString::fromStdString(body->at("identityToken").get<std::string>()),
                                QString::fromStdString(body->at("nonce").get<std::string>())))
            return status(401);
        // Binding waits until the token has held, so a failed sign-in leaves the device unbound.
        // It comes before the session, so a 503 leaves none open.
        if (!bindDevice(deviceID, key)) return status(503);
        // The client chooses the session token itself, and the answer does not repeat it.
        openSession(QString::fromStdString(body->at("sessionToken").get<std::string>()), deviceID);
        return jsonAnswer(200, accountSummary(QString::fromStdString(body->at("name").get<std::string>())));
    }
    if (route == QLatin1String("auth/apple/start") && method == "POST") {
        if (!body || !hasTexts(*body, {"state", "nonceHash", "verifierHash", "deviceID"})) return status(400);
        const QString state = QString::fromStdString(body->at("state").get<std::string>());
        const QString nonceHash = QString::fromStdString(body->at("nonceHash").get<std::string>());
        const QString verifierHash = QString::fromStdString(body->at("verifierHash").get<std::string>());
        const QString deviceID = QString::fromStdString(body->at("deviceID").get<std::string>());
        const std::optional<QString> key = provenKey(request);
        if (std::optional<Answer> refused = deviceRefusal(deviceID, key)) return *refused;
        // A state starts one sign-in: whoever read it from a callback cannot start it again with a verifier
        // and a key of their own.
        if (m_startedStates.contains(state)) return jsonAnswer(409, {{"error", "the sign-in's state is already in use"}});
        // The key is kept with the start, for complete to compare, but not bound yet: an abandoned
        // sign-in leaves no binding.
        m_startedStates.insert(state, {nonceHash, verifierHash, deviceID, key});
        const QString address = QStringLiteral("https://appleid.apple.com/auth/authorize?client_id=orvane&state=") +
                                QString::fromLatin1(QUrl::toPercentEncoding(state)) + QStringLiteral("&nonce=") +
                                QString::fromLatin1(QUrl::toPercentEncoding(nonceHash));
        return jsonAnswer(200, {{"authorizationURL", address.toStdString()}});
    }
    if (route == QLatin1String("auth/apple/complete") && method == "POST") {
        if (!body || !hasTexts(*body, {"state", "ticket", "verifier", "sessionToken"})) return status(400);
        const QString state = QString::fromStdString(body->at("state").get<std::string>());
        const auto found = m_startedStates.constFind(state);
        // A state that was never started and one already completed look the same here.
        if (found == m_startedStates.cend()) return status(400);
        // A ticket the approval gave must come back as it was; a refused approval gave none.
        const auto decided = m_approvals.constFind(state);
        if (decided != m_approvals.cend() && *decided != QString::fromStdString(body->at("ticket").get<std::string>())) return status(400);
        // Whoever read the callback has the state and the ticket; only the copy that started the sign-in
        // knows the verifier whose hash it gave and holds the key it proved the start with. A refusal
        // leaves the sign-in to that copy.
        const QByteArray verifier = QByteArray::fromStdString(body->at("verifier").get<std::string>());
        // The start must have sent the verifier's SHA-256 as unpadded base64url, 43 characters; a
        // hex digest would not match.
        if (QString::fromLatin1(base64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256))) != found->verifierHash)
            return jsonAnswer(400, {{"error", "the verifier does not match the sign-in's start"}});
        if (found->key) {
            const std::optional<QString> key = provenKey(request);
            if (!key) return jsonAnswer(401, {{"error", "the sign-in's device is not proven"}});
            if (*key != *found->key) return jsonAnswer(403, {{"error", "the sign-in was started by another copy"}});
        }
        // Good once: the session is the device's that started the sign-in.
        const Started started = m_startedStates.take(state);
        // From here the state is spent. If one of the checks below answers 403 or 503, the client
        // has to begin again with a new start.
        m_approvals.remove(state);
        // Another copy may have bound the device since this sign-in started.
        if (std::optional<Answer> refused = deviceRefusal(started.deviceID, started.key)) return *refused;
        if (!bindDevice(started.deviceID, started.key)) return status(503);
        openSession(QString::fromStdString(body->at("sessionToken").get<std::string>()), started.deviceID);
        return jsonAnswer(200, {{"account", accountSummary({})}, {"appleUserID", "apple-user-1"}});
    }
    if (route == QLatin1String("account") && method == "GET")
        return m_sessions.contains(bearer(request)) ? jsonAnswer(200, accountSummary({})) : status(401);
    if (route == QLatin1String("account/session") && method == "DELETE") {
        // The result is ignored, so signing out twice succeeds both times. Deleting the account,
        // below, answers 401 for an unknown token instead.
        endSession(bearer(request));
        return jsonAnswer(200, Json::object());
    }
    if (route == QLatin1String("account") && method == "DELETE") {
        if (!endSession(bearer(request))) return status(401);
        return jsonAnswer(200, Json::object());
    }
    if (route == QLatin1String("diagnostics") && method == "POST") {
        if (!body || !hasTexts(*body, {"deviceID", "model", "osVersion", "description", "email"}) || !body->contains("bytes") ||
            !body->at("bytes").is_number_integer())
            return status(400);
        ++m_ticketCount;
        // The count rises even when a preset ID is used. With "x" set before the first report, the
        // IDs are "x" and then "report-2", with references R-1 and R-2.
        const QString id = m_nextTicketID.isEmpty() ? QStringLiteral("report-%1").arg(m_ticketCount) : std::exchange(m_nextTicketID, QString());
        Ticket ticket{QStringLiteral("R-%1").arg(m_ticketCount), randomToken(), body->at("bytes").get<qint64>()};
        m_tickets.insert(id, ticket);
        return jsonAnswer(200, {{"id", id.toStdString()}, {"reference", ticket.reference.toStdString()}, {"uploadToken", ticket.uploadToken.toStdString()}});
    }
    if (route == QLatin1String("diagnostics/{id}/archive") && method == "PUT") {
        const auto ticket = m_tickets.constFind(segments.at(1));
        if (ticket == m_tickets.cend()) return status(404);
        if (bearer(request) != ticket->uploadToken) return status(401);
        // The upload must have exactly the size announced with the report: after 1000 bytes were
        // announced, 999 are refused. The ticket stays in place, so the client can upload again.
        if (request.body.size() != ticket->bytes || request.headers.value("content-type") != "application/zip") return status(400);
        return jsonAnswer(200, {{"id", segments.at(1).toStdString()}, {"reference", ticket->reference.toStdString()}, {"receivedAt", "2026-01-01T00:00:00Z"}});
    }
    if (route == QLatin1String("apps") && method == "GET") {
        // A client that sends back the ETag it was given gets 304 without a body.
        if (request.headers.value("if-none-match") == appsTag) return status(304, {});
        const Json apps = {{"apps",
                            {{{"id", "app-1"},
                              {"project", "other"},
                              {"name", "Other App"},
                              {"shortDescription", "Another app."},
                              {"platforms", {"macos", "ios"}},
                              {"testflightURL", "https://testflight.apple.com/join/abc"}}}}};
        Answer answer = jsonAnswer(200, apps);
        answer.headers.append(std::pair<QByteArray, QByteArray>("ETag", appsTag));
        return answer;
    }
    if (route == QLatin1String("apps/{id}/clicks") && method == "POST") {
        if (!body || !hasTexts(*body, {"destination"})) return status(400);
        return status(204, {});
    }
    // Also reached by a known route asked for with another method.
    return status(404);
}

} // namespace orvane::services
