/*
 * Makes, stores, reloads and uses one P-256 signing key per project. The OpenSSL helpers at the
 * top work on bare byte arrays and report failure as CryptoFailure; the credential methods above
 * them turn failures into RemoteError. A credential comes from loadOrCreate, gets its id through
 * adopt, can then sign requests, and ends with retire, after which signing is refused. The stored
 * JSON record and the object's own fields must agree, so changes reach the key store before they
 * reach memory. Separate mutexes guard the retired flag, the adopted id and the storage location,
 * while the key bytes stay fixed until the destructor wipes them.
 */
#include "TavrinRemote/RemoteCredential.h"

#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/TavrinToken.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <cmath>
#include <stdexcept>

namespace tavrin {

namespace {

// An OpenSSL failure inside the key code; callers turn it into the error of their step.
class CryptoFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns one OpenSSL object and frees it with the function named in the type. A move leaves the
// source null, so the object is freed once, and there is no assignment, so a held object can't be
// overwritten by accident.
template <typename T, void (*Free)(T *)>
struct Owned {
    T *value = nullptr;
    explicit Owned(T *v = nullptr) : value(v) {}
    ~Owned() { if (value) Free(value); }
    Owned(const Owned &) = delete;
    Owned(Owned &&other) noexcept : value(std::exchange(other.value, nullptr)) {}
    Owned &operator=(const Owned &) = delete;
    T *get() const { return value; }
    // For OpenSSL calls that write a new object through a pointer. Use it on an empty wrapper: the
    // call overwrites the pointer, and an object already held would no longer be freed.
    T **out() { return &value; }
};

using Bignum = Owned<BIGNUM, BN_clear_free>;
using Group = Owned<EC_GROUP, EC_GROUP_free>;
using Point = Owned<EC_POINT, EC_POINT_free>;
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DigestContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using ParamBuilder = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using EcdsaSignature = Owned<ECDSA_SIG, ECDSA_SIG_free>;
using BignumContext = Owned<BN_CTX, BN_CTX_free>;

// Turns OpenSSL's status returns into an exception, so that the Owned wrappers release everything
// built so far. Most calls are compared with 1 before they get here, because some OpenSSL
// functions report errors as negative numbers, which would count as true.
void require(bool ok, const char *what)
{
    if (!ok) throw CryptoFailure(what);
}

// A buffer wiped when it goes.
struct WipedBytes {
    QByteArray bytes;
    explicit WipedBytes(qsizetype size) : bytes(size, '\0') {}
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size())); }
};

// Call this on an array that shares its storage with no other: data() detaches a shared QByteArray
// first, and then only the fresh copy would be overwritten.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
}

Group p256()
{
    Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    require(group.get(), "no P-256 group");
    return group;
}

// The key pair as OpenSSL holds it, from a checked scalar (and its public point when known).
Pkey keyFromData(const QByteArray *scalar, const QByteArray &publicPoint)
{
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    require(builder.get(), "no parameter builder");
    // The builder keeps pointers to what is pushed and copies the values in
    // OSSL_PARAM_BLD_to_param, so this number and publicPoint have to stay alive until the
    // parameters are built. With no scalar it stays null and a public-only key results.
    Bignum secret(scalar ? BN_secure_new() : nullptr);
    require(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0), "group name");
    require(OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.constData(), static_cast<size_t>(publicPoint.size())),
            "public key");
    if (scalar) {
        require(secret.get() && BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar->constData()), 32, secret.get()), "scalar");
        require(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()), "private key");
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    require(params.get(), "parameters");
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    require(context.get() && EVP_PKEY_fromdata_init(context.get()) == 1, "key context");
    Pkey key;
    require(EVP_PKEY_fromdata(context.get(), key.out(), scalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) == 1, "key from data");
    return key;
}

// Writes the form that loadRecord reads back. Members keep the order given here, and credentialID
// is left out altogether until an id is adopted, so a new key's record holds just v, protection
// and key.
QString recordText(RemoteKeyProtection protection, const QByteArray &key, const std::optional<QString> &credentialID)
{
    nlohmann::ordered_json record = {{"v", 1}, {"protection", RemoteVocabulary::rawValue(protection).toStdString()},
                                     {"key", base64URLEncoded(key).toStdString()}};
    if (credentialID) record["credentialID"] = credentialID->toStdString();
    return QString::fromStdString(record.dump());
}

// Rethrows the stored exception to sort it by type: a KeychainFailure gives its own status,
// anything else gives 0. The pointer must hold an exception, since rethrowing a null one is
// undefined.
std::int32_t keychainStatus(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KeychainFailure &failure) {
        return failure.status();
    } catch (...) {
        return 0;
    }
}

// One mutex for the whole process, made on first use. With it, a second discard reads the store
// only after the first has finished, so it finds no record or a newer one, and can't remove a
// fresh key on the strength of an old reading.
std::mutex &discardLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

QByteArray RemoteP256::generateScalar()
{
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    require(key.get(), "key generation");
    // Must start as null: OpenSSL then allocates the number and leaves it to the caller, and the
    // Bignum below takes it over and clears it when freeing.
    BIGNUM *raw = nullptr;
    require(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) == 1, "private scalar");
    Bignum secret(raw);
    QByteArray scalar(32, '\0');
    // Pads on the left to 32 bytes. A scalar whose top byte is zero would otherwise come out as 31
    // bytes and fail the size check in publicKey.
    require(BN_bn2binpad(secret.get(), reinterpret_cast<unsigned char *>(scalar.data()), 32) == 32, "scalar size");
    return scalar;
}

// Multiplies the curve's generator by the scalar. It also serves as the validity check for
// software keys: loadRecord and sign both pass through here, so a scalar of the wrong length,
// zero, or not below the group order is rejected before use.
QByteArray RemoteP256::publicKey(const QByteArray &scalar)
{
    require(scalar.size() == 32, "a scalar is 32 bytes");
    const Group group = p256();
    Bignum secret(BN_secure_new());
    require(secret.get() && BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.constData()), 32, secret.get()), "scalar");
    require(!BN_is_zero(secret.get()) && BN_cmp(secret.get(), EC_GROUP_get0_order(group.get())) < 0, "scalar outside 1…n-1");
    BignumContext context(BN_CTX_new());
    Point point(EC_POINT_new(group.get()));
    // With the two null arguments no second point is added, so the result is simply secret times
    // the generator.
    require(context.get() && point.get() && EC_POINT_mul(group.get(), point.get(), secret.get(), nullptr, nullptr, context.get()) == 1, "public point");
    // The uncompressed form is one marker byte and two 32-byte coordinates: 1 + 32 + 32 = 65.
    QByteArray encoded(65, '\0');
    require(EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, reinterpret_cast<unsigned char *>(encoded.data()), 65,
                               context.get()) == 65,
            "point encoding");
    return encoded;
}

// Signs the SHA-256 of data and returns r and s as 32 bytes each, not the DER that OpenSSL
// produces. Deriving the public key first checks the scalar's size and range before keyFromData
// reads 32 bytes from it.
QByteArray RemoteP256::sign(const QByteArray &scalar, const QByteArray &data)
{
    const Pkey key = keyFromData(&scalar, publicKey(scalar));
    DigestContext context(EVP_MD_CTX_new());
    require(context.get() && EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1, "sign init");
    size_t length = 0;
    const auto *input = reinterpret_cast<const unsigned char *>(data.constData());
    // With a null output this call only gives an upper bound, at most 72 bytes for P-256. The
    // second call sets length to the size really written, often 70 or 71, which is why the parser
    // below is given length and not der.size().
    require(EVP_DigestSign(context.get(), nullptr, &length, input, static_cast<size_t>(data.size())) == 1, "signature size");
    QByteArray der(static_cast<qsizetype>(length), '\0');
    require(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(der.data()), &length, input, static_cast<size_t>(data.size())) == 1, "sign");
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    EcdsaSignature parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    require(parsed.get(), "signature form");
    QByteArray raw(64, '\0');
    // Each half is left-padded to its full 32 bytes, so s begins at offset 32 even when r has
    // leading zeros. verify splits the signature at the same place.
    require(BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), reinterpret_cast<unsigned char *>(raw.data()), 32) == 32 &&
                BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), reinterpret_cast<unsigned char *>(raw.data()) + 32, 32) == 32,
            "signature halves");
    return raw;
}

// Gives false for a malformed key or signature as well as for a mismatch, so callers need not
// catch CryptoFailure. The sizes are checked first because the code below reads 32 bytes at
// offsets 0 and 32 without looking again.
bool RemoteP256::verify(const QByteArray &publicKey, const QByteArray &data, const QByteArray &rawSignature)
{
    if (publicKey.size() != 65 || rawSignature.size() != 64) return false;
    try {
        const Pkey key = keyFromData(nullptr, publicKey);
        EcdsaSignature signature(ECDSA_SIG_new());
        BIGNUM *r = BN_bin2bn(reinterpret_cast<const unsigned char *>(rawSignature.constData()), 32, nullptr);
        BIGNUM *s = BN_bin2bn(reinterpret_cast<const unsigned char *>(rawSignature.constData()) + 32, 32, nullptr);
        // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On this path they are
        // still ours and have to be freed; BN_free accepts null, so it doesn't matter which of
        // them failed.
        if (!signature.get() || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
            BN_free(r);
            BN_free(s);
            return false;
        }
        unsigned char *der = nullptr;
        // Because der starts as null, OpenSSL allocates the buffer, and it must go back through
        // OPENSSL_free. The detour is needed because EVP_DigestVerify expects DER for ECDSA.
        const int derLength = i2d_ECDSA_SIG(signature.get(), &der);
        if (derLength <= 0) return false;
        DigestContext context(EVP_MD_CTX_new());
        const bool valid = context.get() && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                           EVP_DigestVerify(context.get(), der, static_cast<size_t>(derLength), reinterpret_cast<const unsigned char *>(data.constData()),
                                            static_cast<size_t>(data.size())) == 1;
        OPENSSL_free(der);
        return valid;
    } catch (const CryptoFailure &) {
        return false;
    }
}

QByteArray RemoteP256::randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1) throw CryptoFailure("RAND_bytes failed");
    return bytes;
}

QString toString(RemoteKeyStorage storage)
{
    switch (storage) {
    case RemoteKeyStorage::secureEnclave: return QStringLiteral("secure-enclave");
    case RemoteKeyStorage::dataProtectionKeychain: return QStringLiteral("data-protection-keychain");
    case RemoteKeyStorage::loginKeychain: return QStringLiteral("login-keychain");
    }
    return {};
}

// Inverts toString by trying each value, so the spelling lives in one place. A new enum value has
// to be added to this list too, or its text gives no result. The match is exact, including case.
std::optional<RemoteKeyStorage> remoteKeyStorage(const QString &text)
{
    for (const RemoteKeyStorage storage : {RemoteKeyStorage::secureEnclave, RemoteKeyStorage::dataProtectionKeychain, RemoteKeyStorage::loginKeychain})
        if (toString(storage) == text) return storage;
    return std::nullopt;
}

KeychainKeyStore::KeychainKeyStore(const QString &service, const QString &account) : m_item(service, account, QString::fromLatin1(label)) {}

// Stands in where no enclave can be used. A stored record marked as an enclave key fails in
// publicKey here while it is being loaded, and loadOrCreate reports it as storedKeyUnusable.
QByteArray UnavailableSecureEnclave::makeKey() const { throw RemoteError::keyUnavailable(0); }
QByteArray UnavailableSecureEnclave::publicKey(const QByteArray &) const { throw RemoteError::keyUnavailable(0); }
QByteArray UnavailableSecureEnclave::signature(const QByteArray &, const QByteArray &) const { throw RemoteError::keyUnavailable(0); }

// The decoded record. key is a 32-byte scalar for a software key, or whatever bytes the enclave's
// makeKey returned. Nothing wipes it on destruction, so the receiver must move it into a
// credential or wipe it.
struct RemoteCredential::Loaded {
    RemoteKeyProtection protection;
    QByteArray key;
    QString publicKey;
    std::optional<QString> credentialID;
};

RemoteCredential::RemoteCredential(QString projectID, RemoteKeyProtection protection, QString publicKey, QByteArray key,
                                   std::shared_ptr<const RemoteKeyStore> store, std::shared_ptr<const RemoteSecureEnclave> enclave,
                                   std::optional<QString> adopted, KeychainItem::Location location)
    : m_projectID(std::move(projectID)), m_protection(protection), m_publicKey(std::move(publicKey)), m_key(std::move(key)), m_store(std::move(store)),
      m_enclave(std::move(enclave)), m_adopted(std::move(adopted)), m_location(location)
{
}

RemoteCredential::~RemoteCredential() { wipe(m_key); }

QString RemoteCredential::publicKeyText(RemoteKeyProtection protection, const QByteArray &key, const RemoteSecureEnclave &enclave)
{
    const QByteArray point = protection == RemoteKeyProtection::secureEnclave ? enclave.publicKey(key) : RemoteP256::publicKey(key);
    return base64URLEncoded(point);
}

// Throws when the record is not a JSON object, names an unknown protection, has undecodable key
// text, or holds a key from which no public key can be derived. The public key is not stored but
// computed afresh, which proves the key usable at the same time.
RemoteCredential::Loaded RemoteCredential::loadRecord(const QByteArray &record, const RemoteSecureEnclave &enclave)
{
    const nlohmann::json document = RemoteJson::parse(record);
    if (!document.is_object()) throw RemoteDecodeFailure("not an object");
    qint64 version = 0;
    QString protectionText;
    QString keyText;
    std::optional<QString> credentialID;
    RemoteJson::Reader reader{document};
    reader("v", version);
    reader("protection", protectionText);
    reader("key", keyText);
    reader("credentialID", credentialID);
    const std::optional<RemoteKeyProtection> protection = RemoteVocabulary::keyProtection(protectionText);
    if (!protection) throw RemoteDecodeFailure("unknown protection");
    std::optional<QByteArray> key = dataFromBase64URL(keyText);
    if (!key) throw platform::dataFormatError();
    const QString publicKey = publicKeyText(*protection, *key, enclave);
    return {*protection, std::move(*key), publicKey, credentialID};
}

std::shared_ptr<RemoteCredential> RemoteCredential::loadOrCreate(const QString &projectID, std::shared_ptr<const RemoteKeyStore> store,
                                                                 std::shared_ptr<const RemoteSecureEnclave> enclave)
{
    std::optional<std::pair<QByteArray, KeychainItem::Location>> found;
    try {
        found = store->readLocated();
    } catch (...) {
        remoteLog().error(QStringLiteral("Could not read the remote device key; not replacing it"), std::current_exception());
        // A failed read is not the same as an absent record. Going on to make a key here could
        // overwrite a good one that is only unreadable for the moment.
        throw RemoteError::keyUnavailable(keychainStatus(std::current_exception()));
    }
    if (found) {
        Loaded loaded;
        try {
            loaded = loadRecord(found->first, *enclave);
        } catch (...) {
            remoteLog().error(QStringLiteral("The stored remote device key for ") + projectID +
                                  QStringLiteral(" cannot be used; RemoteCredential.discardUnusableKey removes it, and the next loadOrCreate makes a new key"),
                              std::current_exception());
            throw RemoteError(RemoteError::Case::storedKeyUnusable);
        }
        std::shared_ptr<RemoteCredential> credential(new RemoteCredential(projectID, loaded.protection, loaded.publicKey, std::move(loaded.key),
                                                                          std::move(store), std::move(enclave), loaded.credentialID, found->second));
        wipe(found->first);
        credential->noteLoginKeychain();
        return credential;
    }

    QByteArray key;
    RemoteKeyProtection protection = RemoteKeyProtection::keychain;
    QString publicKey;
    try {
        // The software scalar is made even when an enclave is available, so it is ready if makeKey
        // throws. It is wiped only after the enclave's key has arrived, and protection changes
        // with it, so the two always match.
        key = RemoteP256::generateScalar();
        if (enclave->isAvailable()) {
            try {
                QByteArray enclaveKey = enclave->makeKey();
                wipe(key);
                key = std::move(enclaveKey);
                protection = RemoteKeyProtection::secureEnclave;
            } catch (...) {
                remoteLog().notice(QStringLiteral("The Secure Enclave refused a key (") + safeLogDescription(std::current_exception()) +
                                   QStringLiteral("); keeping the device key in the Keychain"));
            }
        }
        publicKey = publicKeyText(protection, key, *enclave);
    } catch (...) {
        wipe(key);
        remoteLog().error(QStringLiteral("The new remote device key cannot be used"), std::current_exception());
        throw RemoteError::keyUnavailable(0);
    }
    // The location given here is provisional: persist replaces it with the one that save reports.
    // If saving fails, the exception leaves this function and the credential's destructor wipes
    // the key, so no unsaved key is handed out.
    std::shared_ptr<RemoteCredential> credential(new RemoteCredential(projectID, protection, publicKey, std::move(key), std::move(store),
                                                                      std::move(enclave), std::nullopt, KeychainItem::Location::dataProtection));
    credential->persist(std::nullopt);
    remoteLog().info(QStringLiteral("Made a remote device key for ") + projectID + QStringLiteral(" (") + toString(credential->storage()) +
                     QStringLiteral(", public key ") + credential->keyFingerprint() + QStringLiteral(")"));
    return credential;
}

std::shared_ptr<RemoteCredential> RemoteCredential::loadOrCreate(const QString &projectID, const QString &service)
{
    return loadOrCreate(projectID, std::make_shared<KeychainKeyStore>(service, QString::fromLatin1(accountPrefix) + projectID),
                        std::make_shared<UnavailableSecureEnclave>());
}

// Returns true only when a record was removed; false means there was none, or that it loads
// properly and was kept. A store that can't be read throws instead, so a read failure never leads
// to removal.
bool RemoteCredential::discardUnusableKey(const QString &projectID, const std::shared_ptr<const RemoteKeyStore> &store,
                                          const std::shared_ptr<const RemoteSecureEnclave> &enclave)
{
    std::lock_guard guard(discardLock());
    std::optional<std::pair<QByteArray, KeychainItem::Location>> found;
    try {
        found = store->readLocated();
    } catch (...) {
        remoteLog().error(QStringLiteral("Could not read the remote device key; not removing it"), std::current_exception());
        throw RemoteError::keyUnavailable(keychainStatus(std::current_exception()));
    }
    if (!found) return false;
    try {
        Loaded loaded = loadRecord(found->first, *enclave);
        wipe(loaded.key);
        wipe(found->first);
        remoteLog().notice(QStringLiteral("The stored remote device key for ") + projectID + QStringLiteral(" can be used; not removing it"));
        return false;
    } catch (...) {
        wipe(found->first);
    }
    try {
        store->store(std::nullopt);
    } catch (...) {
        remoteLog().error(QStringLiteral("Could not remove the unusable remote device key for ") + projectID, std::current_exception());
        throw RemoteError::keyUnavailable(keychainStatus(std::current_exception()));
    }
    remoteLog().notice(QStringLiteral("Removed the unusable remote device key for ") + projectID + QStringLiteral("; the next loadOrCreate makes a new key"));
    return true;
}

bool RemoteCredential::discardUnusableKey(const QString &projectID, const QString &service)
{
    return discardUnusableKey(projectID, std::make_shared<KeychainKeyStore>(service, QString::fromLatin1(accountPrefix) + projectID),
                              std::make_shared<UnavailableSecureEnclave>());
}

// Writes the whole record, key included, and replaces the one before. It throws RemoteError in
// place of other exceptions, and the encoded record is wiped on every way out once the retired
// lock is held.
void RemoteCredential::persist(const std::optional<QString> &credentialID)
{
    try {
        QByteArray record = recordText(m_protection, m_key, credentialID).toUtf8();
        {
            // Held across the save, not just the check. Otherwise retire could remove the record
            // between the two, and this save would put the retired key back.
            std::lock_guard guard(m_retiredLock);
            if (m_retired) {
                wipe(record);
                throw RemoteError::keyUnavailable(0);
            }
            try {
                const KeychainItem::Location location = m_store->save(record);
                // Taken inside the retired lock. Keep that order: code that holds the location
                // lock must not then ask for the retired one.
                std::lock_guard locationGuard(m_locationLock);
                m_location = location;
            } catch (...) {
                wipe(record);
                throw;
            }
            wipe(record);
        }
    } catch (const RemoteError &) {
        throw;
    } catch (...) {
        remoteLog().error(QStringLiteral("Could not store the remote device key"), std::current_exception());
        throw RemoteError::keyUnavailable(keychainStatus(std::current_exception()));
    }
    noteLoginKeychain();
}

void RemoteCredential::noteLoginKeychain() const
{
    if (m_protection != RemoteKeyProtection::keychain) return;
    {
        std::lock_guard guard(m_locationLock);
        if (m_location != KeychainItem::Location::login) return;
    }
    remoteLog().notice(QStringLiteral("Remote device key ") + keyFingerprint() +
                       QStringLiteral(" is in the login keychain, as a build without the com.apple.application-identifier entitlement saves it: not "
                                      "this-device-only, so backups and Migration Assistant carry it to another Mac"));
}

// Takes the retired lock itself, and the mutex is not recursive, so it must not be called with
// that lock held; persist tests the flag directly for this reason.
void RemoteCredential::checkNotRetired() const
{
    std::lock_guard guard(m_retiredLock);
    if (!m_retired) return;
    remoteLog().error(QStringLiteral("Remote device key ") + keyFingerprint() + QStringLiteral(" was reset; load a new credential to use remote access"));
    throw RemoteError::keyUnavailable(0);
}

void RemoteCredential::adopt(const QString &credentialID)
{
    checkNotRetired();
    {
        std::lock_guard guard(m_adoptedLock);
        if (m_adopted == credentialID) return;
    }
    // Storage comes before memory. If the save throws, m_adopted keeps its old value and sign goes
    // on using the id that the last good record holds. Adopting the current id again returned
    // earlier, without a write.
    persist(credentialID);
    {
        std::lock_guard guard(m_adoptedLock);
        m_adopted = credentialID;
    }
    remoteLog().info(QStringLiteral("Remote device key ") + keyFingerprint() + QStringLiteral(" adopted its credential id"));
}

void RemoteCredential::retire()
{
    {
        std::lock_guard guard(m_retiredLock);
        // The flag is set only after the removal succeeds, so a failed retire leaves the
        // credential working and can be repeated. Once it is set, later calls skip the removal and
        // can't delete a record that a newer credential has stored in the same place.
        if (!m_retired) {
            m_store->store(std::nullopt);
            m_retired = true;
        }
    }
    std::lock_guard guard(m_adoptedLock);
    m_adopted.reset();
}

QByteArray RemoteCredential::signature(const QByteArray &data) const
{
    // Outside the try block, so a retired key is logged once as reset and not again as a failure
    // to sign.
    checkNotRetired();
    try {
        if (m_protection == RemoteKeyProtection::secureEnclave) return m_enclave->signature(data, m_key);
        return RemoteP256::sign(m_key, data);
    } catch (...) {
        remoteLog().error(QStringLiteral("The remote device key could not sign"), std::current_exception());
        throw RemoteError::keyUnavailable(0);
    }
}

std::optional<QString> RemoteCredential::credentialID() const
{
    std::lock_guard guard(m_adoptedLock);
    return m_adopted;
}

RemoteKeyStorage RemoteCredential::storage() const
{
    if (m_protection == RemoteKeyProtection::secureEnclave) return RemoteKeyStorage::secureEnclave;
    std::lock_guard guard(m_locationLock);
    return m_location == KeychainItem::Location::login ? RemoteKeyStorage::loginKeychain : RemoteKeyStorage::dataProtectionKeychain;
}

// Hashes the base64url text of the public key, not its 65 raw bytes; anything compared with this
// digest has to hash the same text.
QString RemoteCredential::keyDigest() const { return TavrinToken::sha256Hex(m_publicKey); }
QString RemoteCredential::keyFingerprint() const { return keyDigest().left(8); }

qint64 RemoteCredential::millisecondTimestamp(RemoteInstant moment)
{
    // Exact integer rounding of the nanoseconds, halves away from zero.
    const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
    // Adding half a millisecond before the truncating division does the rounding: 1,499,999 ns
    // gives 1, 1,500,000 ns gives 2. Negative values are negated first, so -1,500,000 ns gives -2
    // and not -1.
    return nanoseconds >= 0 ? (nanoseconds + 500'000) / 1'000'000 : -((-nanoseconds + 500'000) / 1'000'000);
}

QMap<QByteArray, QByteArray> RemoteCredential::sign(const QByteArray &method, const QByteArray &path, const QByteArray &body, RemoteInstant at,
                                                    const std::optional<QByteArray> &nonce) const
{
    checkNotRetired();
    // One copy is used to the end, so an adopt or retire on another thread can't change the id
    // halfway. The local variable hides the method of the same name, hence this->.
    const std::optional<QString> credentialID = this->credentialID();
    if (!credentialID) throw RemoteError(RemoteError::Case::credentialNotAdopted);
    const QByteArray timestamp = QByteArray::number(millisecondTimestamp(at));
    QByteArray nonceBytes;
    if (nonce) {
        nonceBytes = *nonce;
    } else {
        try {
            nonceBytes = RemoteP256::randomBytes(16);
        } catch (...) {
            remoteLog().error(QStringLiteral("The remote device key could not sign"), std::current_exception());
            throw RemoteError::keyUnavailable(0);
        }
    }
    const QByteArray nonceText = base64URLEncoded(nonceBytes).toLatin1();
    // Seven values joined by newlines with none at the end. The verifier must rebuild exactly
    // these bytes: "get" is signed as "GET", path is taken as given, and an empty body still
    // contributes its hash. The timestamp and nonce texts signed here are the very ones returned
    // as headers.
    const QByteArray canonical = QByteArrayList{RemoteProtocol::deviceRequestLabel, m_projectID.toUtf8(), method.toUpper(), path, timestamp, nonceText,
                                                TavrinToken::sha256Hex(body).toLatin1()}
                                     .join('\n');
    const QByteArray signatureText = base64URLEncoded(signature(canonical)).toLatin1();
    return {{RemoteProtocol::Header::credential, credentialID->toUtf8()},
            {RemoteProtocol::Header::timestamp, timestamp},
            {RemoteProtocol::Header::nonce, nonceText},
            {RemoteProtocol::Header::signature, signatureText}};
}

// Signs a statement that includes the public key's own text, showing that the caller holds the
// private half. Unlike sign it needs no adopted id, so it can run on a key that was only just
// made.
RemoteSponsorshipRequest RemoteCredential::possessionProof(const QString &deviceID, const QString &appID, const QString &label,
                                                           RemoteInstant timestamp) const
{
    checkNotRetired();
    // Rounded once, so the number in the signed statement and the one in the returned request are
    // the same.
    const qint64 milliseconds = millisecondTimestamp(timestamp);
    const QByteArray statement = QByteArrayList{RemoteProtocol::possessionLabel, m_projectID.toUtf8(), deviceID.toUtf8(), m_publicKey.toUtf8(),
                                                QByteArray::number(milliseconds)}
                                     .join('\n');
    return {deviceID, appID, m_publicKey, m_protection, RemoteProtocol::clip(label, 100), milliseconds, base64URLEncoded(signature(statement))};
}

} // namespace tavrin
