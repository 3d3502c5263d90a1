#include "RemoteStandIn.h"

#include "LoopnetAddresses.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QUrlQuery>
#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <variant>
#include <vector>

namespace orvane::services {

namespace loopnet_addresses = orvane::tailnet::loopnet_addresses;

namespace {

// The Mac application's id on the remote-access service.
constexpr const char *macAppID = "orvane-mac";

using Json = nlohmann::json;

QByteArray base64url(const QByteArray &bytes) { return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); }

std::optional<QByteArray> fromBase64url(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

RemoteStandIn::Answer jsonAnswer(int status, const Json &value) { return RemoteStandIn::status(status, QByteArray::fromStdString(value.dump())); }

std::optional<Json> objectBody(const QByteArray &body)
{
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

QString text(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// ECDSA P-256 over SHA-256, the signature as raw r‖s, the key as X9.63 octets.
bool verifyP256(const QByteArray &publicKey, const QByteArray &data, const QByteArray &raw)
{
    if (publicKey.size() != 65 || raw.size() != 64) return false;
    OSSL_PARAM_BLD *builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, publicKey.constData(), 65);
    OSSL_PARAM *params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *key = nullptr;
    const bool made = context && EVP_PKEY_fromdata_init(context) == 1 && EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    if (!made) return false;
    ECDSA_SIG *signature = ECDSA_SIG_new();
    ECDSA_SIG_set0(signature, BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char *>(raw.constData()) + 32, 32, nullptr));
    unsigned char *der = nullptr;
    const int length = i2d_ECDSA_SIG(signature, &der);
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    const bool valid = length > 0 && EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                       EVP_DigestVerify(digest, der, static_cast<size_t>(length), reinterpret_cast<const unsigned char *>(data.constData()),
                                        static_cast<size_t>(data.size())) == 1;
    EVP_MD_CTX_free(digest);
    OPENSSL_free(der);
    ECDSA_SIG_free(signature);
    EVP_PKEY_free(key);
    return valid;
}

} // namespace


struct RemoteStandIn::State {
    std::mutex lock;
    QHash<QByteArray, QList<Answer>> scripts;
    QList<Request> requests;
    QHash<QString, QString> accounts; // token -> account
    // With devicesPerSession: the device each session token was added for.
    bool devicesPerSession = false;
    QHash<QString, QString> tokenDevices;
    QSet<QString> ownedDevices; // every device a session was added for, signed out since or not, and those reserved
    QHash<QString, QString> deviceNames; // the name each device joined with
    QHash<QString, QString> devices;  // credential id -> public key
    int pendingAnswers = 0;
    qint64 retryAfterMs = 50;
    struct Join {
        int left = 0; // pending answers
        std::string realm;
    };
    QHash<QString, Join> joins; // by join id
    int joinCount = 0;
    std::string joinControlURL = "https://control.standin.test";
    QHash<QString, QString> invites; // code -> invite id
    int inviteCount = 0;
    // The realms beyond its own that each account (by a session's redemption) or device credential (by its
    // redemption or sponsorship) was admitted to, with its role there.
    QHash<QString, QHash<QString, QString>> accountRealms;
    QHash<QString, QHash<QString, QString>> credentialRealms;
    EVP_PKEY *identityKey = nullptr;
    QStringList identityAddresses{QStringLiteral("100.64.0.1")};
    QList<QByteArray> identityScripts;
    // The control plane.
    struct AuthKey {
        std::string realm;
        QString deviceID;
        QString nodeName;
        bool used = false;
        bool expired = false;
    };
    struct ControlNode {
        QString nodeKey;
        std::string realm;
        QString deviceID;
        QString name;
        QString address;
        bool approved = true;
        bool revoked = false;
        bool expired = false;
    };
    QHash<QString, AuthKey> authKeys;
    QList<ControlNode> nodes;
    std::vector<std::string> controlRealms; // in order of first registration
    bool approvalRequired = false;
    std::map<std::string, int> nodesInRealm;
    // The next node's address in `realm`, from the /16 of its realm (realms numbered in order of first use),
    // or the reason there is none.
    std::variant<QString, std::string> nextAddress(const std::string &realm)
    {
        auto known = std::find(controlRealms.begin(), controlRealms.end(), realm);
        if (known == controlRealms.end()) {
            if (int(controlRealms.size()) >= loopnet_addresses::realmCapacity)
                return "no address range is left for realm " + realm + ": all " + std::to_string(loopnet_addresses::realmCapacity) + " are taken";
            known = controlRealms.insert(known, realm);
        }
        const int index = int(known - controlRealms.begin());
        const int node = nodesInRealm[realm] + 1;
        const std::optional<QString> address = loopnet_addresses::nodeAddress(index, node);
        if (!address)
            return "realm " + realm + " is full: its address range " + loopnet_addresses::realmRange(index).toStdString() + " holds " +
                   std::to_string(loopnet_addresses::nodeCapacity) + " nodes";
        nodesInRealm[realm] = node;
        return *address;
    }
    ControlNode *nodeAt(const QString &address)
    {
        for (ControlNode &node : nodes)
            if (node.address == address) return &node;
        return nullptr;
    }
    ~State() { EVP_PKEY_free(identityKey); }
};

RemoteStandIn::RemoteStandIn(QString projectID, QString basePath)
    : m_projectID(std::move(projectID)), m_basePath(std::move(basePath)), m_state(std::make_unique<State>())
{
    m_state->identityKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!m_state->identityKey) throw std::runtime_error("the remote stand-in could not make its identity key");
    m_server = std::make_unique<standin::HttpServer>("remote", [this](const Request &request) { return respond(request); });
}

// The server goes first: its thread answers from the state.
RemoteStandIn::~RemoteStandIn() { m_server.reset(); }

QUrl RemoteStandIn::baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(m_basePath)); }

void RemoteStandIn::setJoinControlURL(const QString &url)
{
    std::lock_guard guard(m_state->lock);
    m_state->joinControlURL = url.toStdString();
}

QUrl RemoteStandIn::controlURL() const { return QUrl(baseURL().toString() + QStringLiteral("/control")); }

void RemoteStandIn::setApprovalRequired(bool required)
{
    std::lock_guard guard(m_state->lock);
    m_state->approvalRequired = required;
}

void RemoteStandIn::approve(const QString &address)
{
    std::lock_guard guard(m_state->lock);
    if (State::ControlNode *node = m_state->nodeAt(address)) node->approved = true;
}

void RemoteStandIn::revoke(const QString &address)
{
    std::lock_guard guard(m_state->lock);
    if (State::ControlNode *node = m_state->nodeAt(address)) node->revoked = true;
}

void RemoteStandIn::expire(const QString &address)
{
    std::lock_guard guard(m_state->lock);
    if (State::ControlNode *node = m_state->nodeAt(address)) node->expired = true;
}

void RemoteStandIn::expireAuthKeys()
{
    std::lock_guard guard(m_state->lock);
    for (State::AuthKey &key : m_state->authKeys) key.expired = true;
}

void RemoteStandIn::addAccount(const QString &token, const QString &accountID, const QString &deviceID)
{
    std::lock_guard guard(m_state->lock);
    m_state->accounts.insert(token, accountID);
    if (deviceID.isEmpty()) {
        m_state->tokenDevices.remove(token);
    } else {
        m_state->tokenDevices.insert(token, deviceID);
        m_state->ownedDevices.insert(deviceID);
    }
}

void RemoteStandIn::removeAccount(const QString &token)
{
    std::lock_guard guard(m_state->lock);
    m_state->accounts.remove(token);
    m_state->tokenDevices.remove(token);
}

QString RemoteStandIn::addPeer(const QString &accountID, const QString &deviceID, const QString &name, bool online)
{
    std::lock_guard guard(m_state->lock);
    const std::string realm = ("realm-" + accountID).toStdString();
    auto address = m_state->nextAddress(realm);
    if (const std::string *full = std::get_if<std::string>(&address)) throw std::runtime_error(*full);
    State::ControlNode node{QStringLiteral("peer-node-key-") + deviceID, realm, deviceID, name, std::get<QString>(address), true};
    node.expired = !online;
    m_state->nodes.append(node);
    m_state->deviceNames.insert(deviceID, name);
    return node.address;
}

void RemoteStandIn::addDevice(const QString &credentialID, const QString &publicKey)
{
    std::lock_guard guard(m_state->lock);
    m_state->devices.insert(credentialID, publicKey);
}

void RemoteStandIn::setJoinQueue(int pendingAnswers, qint64 retryAfterMs)
{
    std::lock_guard guard(m_state->lock);
    m_state->pendingAnswers = pendingAnswers;
    m_state->retryAfterMs = retryAfterMs;
}

void RemoteStandIn::script(const QByteArray &method, const QString &route, QList<Answer> answers)
{
    std::lock_guard guard(m_state->lock);
    m_state->scripts[method + ' ' + route.toUtf8()] += std::move(answers);
}

QList<RemoteStandIn::Request> RemoteStandIn::requests() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->requests;
}

RemoteStandIn::Answer RemoteStandIn::status(int code, QByteArray body)
{
    Answer answer;
    answer.status = code;
    answer.body = std::move(body);
    return answer;
}

RemoteStandIn::Answer RemoteStandIn::refusal(int code, const char *reason) { return jsonAnswer(code, {{"error", "refused"}, {"reason", reason}}); }

RemoteStandIn::Answer RemoteStandIn::silence()
{
    Answer answer;
    answer.silent = true;
    return answer;
}

RemoteStandIn::Answer RemoteStandIn::closed()
{
    Answer answer;
    answer.close = true;
    return answer;
}

RemoteStandIn::Answer RemoteStandIn::respond(const Request &request)
{
    std::lock_guard guard(m_state->lock);
    m_state->requests.append(request);
    const QString prefix = m_basePath + QLatin1Char('/') + m_projectID + QStringLiteral("/v1/remote/");
    const QString path = QString::fromUtf8(request.path());
    if (path == m_basePath + QStringLiteral("/control/register")) return controlAnswer(request);
    if (!path.startsWith(prefix)) return status(404);
    QStringList segments;
    for (const QString &segment : path.mid(prefix.size()).split(QLatin1Char('/')))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    QString route = QStringLiteral("remote/") + segments.join(QLatin1Char('/'));
    if (segments.size() == 2 && (segments[0] == QLatin1String("join") || segments[0] == QLatin1String("members") ||
                                 (segments[0] == QLatin1String("invites") && request.method == "DELETE")))
        route = QStringLiteral("remote/") + segments[0] + QStringLiteral("/{id}");
    const auto scripted = m_state->scripts.find(request.method + ' ' + route.toUtf8());
    if (scripted != m_state->scripts.end() && !scripted->isEmpty()) return scripted->takeFirst();
    return serviceAnswer(request, route, segments);
}

std::optional<RemoteStandIn::Answer> RemoteStandIn::authenticate(const Request &request, QString *account)
{
    const QByteArray authorization = request.headers.value("authorization");
    if (authorization.startsWith("Bearer ")) {
        const auto found = m_state->accounts.constFind(QString::fromUtf8(authorization.mid(7)));
        if (found == m_state->accounts.cend()) return status(401, {});
        *account = *found;
        return std::nullopt;
    }
    const QString credential = QString::fromUtf8(request.headers.value("x-remote-credential"));
    if (credential.isEmpty()) return status(401, {});
    const auto key = m_state->devices.constFind(credential);
    if (key == m_state->devices.cend()) return refusal(401, "REMOTE_CREDENTIAL_REVOKED");
    const QByteArray canonical = QByteArrayList{deviceRequestLabel, m_projectID.toUtf8(), request.method, request.target,
                                                request.headers.value("x-remote-timestamp"), request.headers.value("x-remote-nonce"),
                                                QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex()}
                                     .join('\n');
    const std::optional<QByteArray> publicKey = fromBase64url(key->toLatin1());
    const std::optional<QByteArray> signature = fromBase64url(request.headers.value("x-remote-signature"));
    if (!publicKey || !signature || !verifyP256(*publicKey, canonical, *signature)) return refusal(401, "REMOTE_SIGNATURE_INVALID");
    account->clear();
    return std::nullopt;
}

void RemoteStandIn::setDevicesPerSession(bool perSession)
{
    std::lock_guard guard(m_state->lock);
    m_state->devicesPerSession = perSession;
}

void RemoteStandIn::reserveDevice(const QString &deviceID)
{
    std::lock_guard guard(m_state->lock);
    m_state->ownedDevices.insert(deviceID);
}

void RemoteStandIn::setIdentityAddresses(QStringList addresses)
{
    std::lock_guard guard(m_state->lock);
    m_state->identityAddresses = std::move(addresses);
}

void RemoteStandIn::scriptIdentity(const QByteArray &claims)
{
    std::lock_guard guard(m_state->lock);
    m_state->identityScripts.append(claims);
}

QByteArray RemoteStandIn::signedIdentity(const QByteArray &claims) const
{
    const QByteArray payload = base64url(claims);
    QByteArray signature(64, '\0');
    size_t length = 64;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_state->identityKey);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length, reinterpret_cast<const unsigned char *>(payload.constData()),
                   static_cast<size_t>(payload.size()));
    EVP_MD_CTX_free(context);
    return QByteArray::fromStdString(
        Json{{"kid", identityKeyID().toStdString()}, {"payload", payload.toStdString()}, {"signature", base64url(signature).toStdString()}}.dump());
}

// Registration by a one-time auth key, or resumption by a known node key (any auth key then unused).
// 200: the node's address and state; 401: it must log in again; 403: refused for good.
RemoteStandIn::Answer RemoteStandIn::controlAnswer(const Request &request)
{
    const std::optional<Json> body = objectBody(request.body);
    if (request.method != "POST" || !body || text(*body, "nodeKey").isEmpty()) return status(400);
    const QString nodeKey = text(*body, "nodeKey");
    const auto registered = [](const State::ControlNode &node) {
        return jsonAnswer(200, {{"address", node.address.toStdString()}, {"state", node.approved ? "running" : "approval-required"}, {"realm", node.realm}});
    };
    for (const State::ControlNode &node : m_state->nodes) {
        if (node.nodeKey != nodeKey) continue;
        if (node.revoked) return jsonAnswer(403, {{"error", "node key revoked"}});
        if (node.expired) return jsonAnswer(401, {{"error", "node key expired"}});
        return registered(node);
    }
    const QString authKey = text(*body, "authKey");
    if (authKey.isEmpty()) return jsonAnswer(401, {{"error", "node key unknown"}});
    const auto key = m_state->authKeys.find(authKey);
    if (key == m_state->authKeys.end()) return jsonAnswer(403, {{"error", "auth key invalid"}});
    if (key->used) return jsonAnswer(403, {{"error", "auth key already used"}});
    if (key->expired) return jsonAnswer(403, {{"error", "auth key expired"}});
    auto address = m_state->nextAddress(key->realm);
    if (const std::string *full = std::get_if<std::string>(&address)) return jsonAnswer(403, {{"error", *full}});
    key->used = true;
    const QString hostname = text(*body, "hostname");
    // A device of its own session has one node in a realm: a new registration (a fresh data folder, say)
    // supersedes the one before, whose key is refused from now on.
    if (m_state->devicesPerSession && !key->deviceID.isEmpty())
        for (State::ControlNode &earlier : m_state->nodes)
            if (earlier.deviceID == key->deviceID && earlier.realm == key->realm) earlier.revoked = true;
    State::ControlNode node{nodeKey, key->realm, key->deviceID, hostname.isEmpty() ? key->nodeName : hostname, std::get<QString>(address),
                            !m_state->approvalRequired};
    m_state->nodes.append(node);
    return registered(node);
}

RemoteStandIn::Answer RemoteStandIn::serviceAnswer(const Request &request, const QString &route, const QStringList &segments)
{
    const QByteArray &method = request.method;
    const std::optional<Json> body = objectBody(request.body);
    if (route == QLatin1String("remote/keys") && method == "GET") {
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(m_state->identityKey, reinterpret_cast<unsigned char *>(raw.data()), &length);
        return jsonAnswer(200, {{"keys", Json::array({{{"kid", identityKeyID().toStdString()}, {"publicKey", base64url(raw).toStdString()}}})}});
    }
    QString account;
    const bool redeemWithProof = route == QLatin1String("remote/invites/redeem") && !request.headers.contains("authorization") && body &&
                                 body->contains("request");
    if (!redeemWithProof)
        if (std::optional<Answer> refused = authenticate(request, &account)) return *refused;
    const std::string realm = account.isEmpty() ? "realm-device" : ("realm-" + account).toStdString();
    const std::string control = m_state->joinControlURL;
    const QByteArray authorization = request.headers.value("authorization");
    const QString token = authorization.startsWith("Bearer ") ? QString::fromUtf8(authorization.mid(7)) : QString();
    // The device this session was opened for; none unless sessions are per device.
    const QString caller = m_state->devicesPerSession ? m_state->tokenDevices.value(token) : QString();
    // The device key a request is signed with; none for a session.
    const QString credential = account.isEmpty() && !redeemWithProof ? QString::fromUtf8(request.headers.value("x-remote-credential")) : QString();
    // The caller's role in `named`: the owner of its own realm, else what it was admitted to it as.
    const auto roleIn = [&](const std::string &named) -> std::optional<std::string> {
        if (named == realm) return "owner";
        const auto &admitted = account.isEmpty() ? m_state->credentialRealms : m_state->accountRealms;
        const auto realms = admitted.constFind(account.isEmpty() ? credential : account);
        const QString admittedAs = realms == admitted.cend() ? QString() : realms->value(QString::fromStdString(named));
        if (admittedAs.isEmpty()) return std::nullopt;
        return admittedAs.toStdString();
    };
    // With sessions per device a realm the caller names is one it may use, or nothing is answered for it.
    const auto forbidden = [&](const std::string &named) { return m_state->devicesPerSession && !roleIn(named); };
    const QUrlQuery query(QString::fromUtf8(request.query()));
    const std::string queryRealm = query.queryItemValue(QStringLiteral("realm"), QUrl::FullyDecoded).toStdString();

    if (route == QLatin1String("remote/status") && method == "GET")
        return jsonAnswer(200, {{"enabled", true}, {"available", true}, {"controlURL", control}, {"sponsoredDevices", true}, {"guests", true},
                                {"memberships", Json::array({{{"realmID", realm}, {"kind", "account"}, {"role", "owner"}, {"label", "Mine"}}})}});
    const auto joinAnswer = [&](const QString &joinID) {
        State::Join &join = m_state->joins[joinID];
        if (join.left > 0) {
            --join.left;
            return jsonAnswer(202, {{"joinID", joinID.toStdString()}, {"status", "queued"}, {"retryAfterMs", m_state->retryAfterMs}});
        }
        // A fresh one-time key each time; the fixed stem lets the tests look for it in logs.
        const QString authKey = QStringLiteral("lakey-standin0123k%1").arg(m_state->authKeys.size() + 1);
        // The node is the session's device's, also when a queued join is polled without a body.
        const QString device = !caller.isEmpty() ? caller : body ? text(*body, "deviceID") : QString();
        m_state->authKeys.insert(authKey, {join.realm, device, QStringLiteral("node-1")});
        return jsonAnswer(200, {{"joinID", joinID.toStdString()}, {"status", "ready"}, {"controlURL", control}, {"authKey", authKey.toStdString()},
                                {"realmID", join.realm}, {"nodeName", "node-1"},
                                {"ephemeral", false}, {"expiresAt", QDateTime::currentMSecsSinceEpoch() + 600'000}});
    };
    if (route == QLatin1String("remote/join") && method == "POST") {
        if (!body || text(*body, "deviceID").isEmpty()) return status(400);
        if (m_state->devicesPerSession && !token.isEmpty()) {
            // A session joins as its own device only.
            if (caller.isEmpty() || text(*body, "deviceID") != caller) return refusal(403, "REMOTE_DEVICE_FORBIDDEN");
        } else if (m_state->devicesPerSession && m_state->ownedDevices.contains(text(*body, "deviceID"))) {
            // A device key cannot register a device a copy proved its own.
            return refusal(403, "REMOTE_DEVICE_FORBIDDEN");
        }
        const std::string joined = body->contains("realmID") && body->at("realmID").is_string() ? body->at("realmID").get<std::string>() : realm;
        if (forbidden(joined)) return refusal(403, "REMOTE_REALM_FORBIDDEN");
        if (!caller.isEmpty() && !text(*body, "appRef").isEmpty()) m_state->deviceNames.insert(caller, text(*body, "appRef"));
        const QString joinID = QStringLiteral("join-%1-0123456789").arg(++m_state->joinCount);
        m_state->joins.insert(joinID, {m_state->pendingAnswers, joined});
        return joinAnswer(joinID);
    }
    if (route == QLatin1String("remote/join/{id}") && method == "GET") {
        const auto join = m_state->joins.constFind(segments[1]);
        if (join == m_state->joins.cend()) return refusal(404, "REMOTE_JOIN_EXPIRED");
        if (forbidden(join->realm)) return refusal(403, "REMOTE_REALM_FORBIDDEN");
        return joinAnswer(segments[1]);
    }
    if (route == QLatin1String("remote/realms") && method == "GET")
        return jsonAnswer(200, {{"realms", Json::array({{{"realmID", realm}, {"kind", "account"}, {"role", "owner"}, {"label", "Mine"}, {"ownerIsCaller", true}}})}});
    if (route == QLatin1String("remote/peers") && method == "GET") {
        if (forbidden(queryRealm)) return refusal(403, "REMOTE_REALM_FORBIDDEN");
        Json peers = Json::array();
        int index = 0;
        for (const State::ControlNode &node : m_state->nodes) {
            ++index;
            if (node.realm != queryRealm || node.revoked) continue;
            Json peer = {{"nodeID", "node-" + std::to_string(index)}, {"deviceID", node.deviceID.toStdString()}, {"appID", "com.zembra.Orvane"},
                         {"name", node.name.toStdString()}, {"model", "stand-in"}, {"platform", "Linux"}, {"osVersion", "6"}, {"appVersion", "1"},
                         {"ipv4", node.address.toStdString()}, {"online", node.approved && !node.expired},
                         {"observedAt", QDateTime::currentMSecsSinceEpoch()}, {"isSelf", false}};
            if (m_state->devicesPerSession) {
                // Every node is a copy of the Mac application, known by the name it joined with; the caller's own is itself.
                peer["appID"] = macAppID;
                peer["appRef"] = m_state->deviceNames.value(node.deviceID, node.name).toStdString();
                peer["isSelf"] = !caller.isEmpty() && node.deviceID == caller;
            }
            peers.push_back(std::move(peer));
        }
        return jsonAnswer(200, {{"realmID", queryRealm}, {"peers", peers}});
    }
    if (route == QLatin1String("remote/leave") && method == "POST") return status(204, {});
    if (route == QLatin1String("remote/sponsorships") && method == "POST") {
        m_state->credentialRealms[QStringLiteral("cred-sponsored")].insert(QString::fromStdString(realm), QStringLiteral("sponsored"));
        return jsonAnswer(200, {{"credentialID", "cred-sponsored"}, {"realmID", realm}, {"controlURL", control}, {"role", "sponsored"}});
    }
    if (route == QLatin1String("remote/invites") && method == "POST") {
        const QString id = QStringLiteral("invite-%1").arg(++m_state->inviteCount);
        const QString code = QStringLiteral("ABCD%1EFGH").arg(m_state->inviteCount);
        m_state->invites.insert(code, id);
        return jsonAnswer(200, {{"inviteID", id.toStdString()}, {"code", code.toStdString()}, {"link", ("orvane://remote/invite/" + code).toStdString()},
                                {"expiresAt", QDateTime::currentMSecsSinceEpoch() + 86'400'000}, {"maxUses", 1}});
    }
    if (route == QLatin1String("remote/invites/{id}") && method == "DELETE")
        return jsonAnswer(200, {{"inviteID", segments[1].toStdString()}, {"revokedAt", 1'700'000'000'000}});
    if (route == QLatin1String("remote/invites/redeem") && method == "POST") {
        if (!body || !m_state->invites.contains(text(*body, "code"))) return refusal(404, "REMOTE_INVITE_INVALID");
        const QString guestRealm = QStringLiteral("realm-guest");
        Json answer = {{"realmID", guestRealm.toStdString()}, {"role", "guest"}, {"controlURL", control}, {"label", "Shared"}};
        if (body->contains("request")) {
            const Json &proof = body->at("request");
            const QByteArray statement = QByteArrayList{possessionLabel, m_projectID.toUtf8(), text(proof, "deviceID").toUtf8(),
                                                        text(proof, "publicKey").toUtf8(), QByteArray::number(proof.value("timestamp", 0LL))}
                                             .join('\n');
            const auto publicKey = fromBase64url(text(proof, "publicKey").toLatin1());
            const auto signature = fromBase64url(text(proof, "possession").toLatin1());
            if (!publicKey || !signature || !verifyP256(*publicKey, statement, *signature)) return refusal(401, "REMOTE_SIGNATURE_INVALID");
            m_state->devices.insert(QStringLiteral("cred-guest"), text(proof, "publicKey"));
            m_state->credentialRealms[QStringLiteral("cred-guest")].insert(guestRealm, QStringLiteral("guest"));
            answer["credentialID"] = "cred-guest";
        } else if (account.isEmpty()) {
            m_state->credentialRealms[credential].insert(guestRealm, QStringLiteral("guest"));
        } else {
            m_state->accountRealms[account].insert(guestRealm, QStringLiteral("guest"));
        }
        return jsonAnswer(200, answer);
    }
    if (route == QLatin1String("remote/members") && method == "GET") {
        if (forbidden(queryRealm)) return refusal(403, "REMOTE_REALM_FORBIDDEN");
        return jsonAnswer(200, {{"realmID", queryRealm}, {"members", Json::array()}});
    }
    if (route == QLatin1String("remote/members/{id}") && method == "DELETE")
        return forbidden(queryRealm) ? refusal(403, "REMOTE_REALM_FORBIDDEN") : status(204, {});
    if (route == QLatin1String("remote/identity") && method == "GET") {
        // A token names the caller's own device, or none is given.
        if (m_state->devicesPerSession && caller.isEmpty()) return refusal(403, "REMOTE_DEVICE_FORBIDDEN");
        const std::string named = queryRealm.empty() ? realm : queryRealm;
        if (forbidden(named)) return refusal(403, "REMOTE_REALM_FORBIDDEN");
        Json addresses = Json::array(); // the state's lock is held
        for (const QString &address : m_state->identityAddresses) addresses.push_back(address.toStdString());
        Json claims = {{"v", 1}, {"instance", "standin"}, {"project", m_projectID.toStdString()}, {"realm", named},
                             {"role", roleIn(named).value_or("owner")}, {"sponsor", ""}, {"device", "device"}, {"app", "com.zembra.Orvane"}, {"nodeID", "node-1"},
                             {"addresses", addresses}, {"iat", QDateTime::currentMSecsSinceEpoch()},
                             {"exp", QDateTime::currentMSecsSinceEpoch() + 3'600'000}};
        if (!account.isEmpty()) claims["account"] = account.toStdString();
        // The node's handshake key, named so that only its holder can use the token.
        const QString key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
        const std::optional<QByteArray> rawKey = fromBase64url(key.toLatin1());
        if (!key.isEmpty() && (!rawKey || rawKey->size() != 32)) return status(400);
        if (!key.isEmpty()) claims["key"] = key.toStdString();
        if (!m_state->identityScripts.isEmpty()) {
            Json scripted = Json::parse(m_state->identityScripts.takeFirst().toStdString(), nullptr, false);
            if (!key.isEmpty() && scripted.is_object() && !scripted.contains("key")) scripted["key"] = key.toStdString();
            return {200, signedIdentity(QByteArray::fromStdString(scripted.dump()))};
        }
        if (!caller.isEmpty()) {
            // The token names the device of this session, its Mac application and its own node in that realm.
            claims["device"] = caller.toStdString();
            claims["app"] = macAppID;
            int index = 0;
            for (const State::ControlNode &node : m_state->nodes) {
                ++index;
                if (node.deviceID != caller || node.realm != named || node.revoked) continue;
                claims["nodeID"] = "node-" + std::to_string(index);
                claims["addresses"] = Json::array({node.address.toStdString()});
            }
        }
        return {200, signedIdentity(QByteArray::fromStdString(claims.dump()))};
    }
    return status(404);
}

} // namespace orvane::services
