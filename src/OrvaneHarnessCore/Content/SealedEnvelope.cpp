/*
 * Encrypts content into JSON envelopes with OpenSSL's AES-256-GCM, opens them again, and turns
 * content keys into recovery text and back. Sealing runs through EnvelopeWriter: the constructor
 * writes the JSON head and starts the cipher, add encrypts and Base64-encodes piece by piece, and
 * finish appends the tag, so the calls must come in that order. Opening goes the other way: read
 * checks the envelope's shape, openBox decrypts and authenticates, and open and openVault build on
 * it. Both directions get their authenticated bytes from authenticatedData, so changing its output
 * makes existing files unopenable.
 */
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

namespace {

// Frees the context on every way out of its owner, thrown errors included; OpenSSL also clears the
// key material the context holds.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *unsignedBytes(const char *data) { return reinterpret_cast<const unsigned char *>(data); }
unsigned char *unsignedBytes(char *data) { return reinterpret_cast<unsigned char *>(data); }

[[noreturn]] void failSealing() { throw platform::UserError(QStringLiteral("The content could not be encrypted.")); }

// EVP takes lengths as int: longer texts go through in pieces.
constexpr qsizetype cipherPiece = qsizetype(1) << 30;

// Wipes a buffer this code alone holds when it goes out of scope.
struct WipeOnExit {
    char *data;
    size_t size;
    std::string *text = nullptr; // wiped to its capacity instead
    explicit WipeOnExit(char *bytes, size_t count) : data(bytes), size(count) {}
    // Keeps the string rather than its data pointer, because growth may move the text to another
    // buffer before the wipe.
    explicit WipeOnExit(std::string *buffer) : data(nullptr), size(0), text(buffer) {}
    ~WipeOnExit()
    {
        if (text) {
            // Growing to the capacity does not reallocate. It brings the bytes behind the current
            // end, where longer earlier text may have stood, into the range that is cleansed.
            text->resize(text->capacity());
            // A plain memset on memory about to be freed may be dropped by the compiler;
            // OPENSSL_cleanse is not.
            OPENSSL_cleanse(text->data(), text->size());
        } else if (data && size) {
            OPENSSL_cleanse(data, size);
        }
    }
};

// The vault's plaintext is encoded and sealed in pieces of about this size.
constexpr size_t plaintextPiece = size_t(1) << 18;

// About the size of the vault's JSON when its text is ASCII, a little over, so that the envelope's
// buffer is reserved once; other text only makes it grow.
qsizetype estimatedJsonBytes(const ProjectContentVault &vault)
{
    qsizetype bytes = 64;
    for (const ProjectContent &content : vault.projects) {
        bytes += 320 + content.name.size() + content.path.size();
        for (const ProjectNote &note : content.notes)
            bytes += 192 + note.title.size() + note.body.size() + (note.richText ? note.richText->size() * 4 / 3 + 16 : 0);
        for (const ProjectTaskList &list : content.lists) {
            bytes += 160 + list.title.size();
            for (const ProjectTask &task : list.tasks) bytes += 256 + task.text.size();
        }
    }
    // Example: one project with a 10-character name, a 30-character path and no notes or lists
    // gives 64 + 320 + 40 = 424, plus 26, so 450.
    return bytes + bytes / 16;
}

// Seals a plaintext handed over in pieces straight into the envelope's JSON: the box (nonce, ciphertext,
// tag) is Base64-encoded as it is encrypted, so neither the whole box nor a second copy of its encoding
// is made beside the file's bytes.
class EnvelopeWriter {
public:
    // Leaves a writer that add can use at once: the JSON stands open inside the "sealed" string
    // and the nonce is already encoded. plaintextHint only sizes the reservation, so a poor guess
    // costs memory or a reallocation but never changes the output.
    EnvelopeWriter(const QByteArray &key, const QUuid &id, const char *label, qsizetype plaintextHint, QByteArray reuse = QByteArray())
        : m_out(std::move(reuse))
    {
        // resize(0) keeps the capacity of an unshared buffer, which is the point of `reuse`;
        // clear() would give it up.
        m_out.resize(0);
        // The cipher reads 32 bytes from the key's pointer without knowing its length, so a
        // shorter key has to be stopped here.
        if (key.size() != SealedEnvelope::keyBytes) failSealing();
        const QByteArray aad = SealedEnvelope::authenticatedData(label, SealedEnvelope::currentVersion, id);
        const qsizetype boxHint = SealedEnvelope::nonceBytes + plaintextHint + SealedEnvelope::tagBytes;
        // Base64 turns each started group of three bytes into four characters: 100 bytes of
        // plaintext make a 128-byte box and 172 characters. The 96 covers the JSON around them.
        m_out.reserve(96 + (boxHint + 2) / 3 * 4);
        m_out += "{\"version\":";
        m_out += QByteArray::number(SealedEnvelope::currentVersion);
        m_out += ",\"id\":\"";
        m_out += contentIdText(id).toLatin1();
        m_out += "\",\"sealed\":\"";

        unsigned char nonce[SealedEnvelope::nonceBytes];
        // Every writer draws a new nonce. Under GCM, a nonce used twice with one key gives up both
        // secrecy and authentication.
        if (RAND_bytes(nonce, int(sizeof nonce)) != 1) failSealing();
        int length = 0;
        // The order is fixed: choose the cipher, set the nonce length, then give key and nonce.
        // The update with a null output feeds the label, version and id as authenticated but
        // unencrypted data, which must precede the first plaintext.
        if (!m_context || EVP_EncryptInit_ex(m_context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_SET_IVLEN, int(sizeof nonce), nullptr) != 1
            || EVP_EncryptInit_ex(m_context.get(), nullptr, nullptr, unsignedBytes(key.constData()), nonce) != 1
            || EVP_EncryptUpdate(m_context.get(), nullptr, &length, unsignedBytes(aad.constData()), int(aad.size())) != 1)
            failSealing();
        // The nonce leads the box, so it passes through the Base64 buffer first; its 12 bytes make
        // 16 characters and leave nothing carried.
        std::memcpy(m_buffer.data(), nonce, sizeof nonce);
        m_carried = sizeof nonce;
        encodeWhole(false);
    }

    // May be called repeatedly, also with size 0; where the caller cuts the text does not affect
    // the result. Example: 600,000 bytes in one first call go through as 262,144, 262,144 and
    // 75,712, carrying 1, then 2, then 0 bytes to the next encoding.
    void add(const char *data, qsizetype size)
    {
        for (qsizetype offset = 0; offset < size;) {
            const int piece = int(std::min<qsizetype>(cipherBufferBytes, size - offset));
            int length = 0;
            // Output lands right behind the carried bytes. GCM returns as many bytes as it takes
            // in, so another length counts as a failure; m_carried depends on it.
            if (EVP_EncryptUpdate(m_context.get(), m_buffer.data() + m_carried, &length, unsignedBytes(data + offset), piece) != 1
                || length != piece)
                failSealing();
            m_carried += size_t(length);
            offset += piece;
            encodeWhole(false);
        }
    }

    // The envelope's bytes: the tag is added and the Base64 text padded and closed.
    QByteArray finish()
    {
        int length = 0;
        // The final call computes the tag and must come before the tag is fetched. GCM holds back
        // no ciphertext, hence the expected length of 0.
        if (EVP_EncryptFinal_ex(m_context.get(), m_buffer.data() + m_carried, &length) != 1 || length != 0
            || EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_GET_TAG, int(SealedEnvelope::tagBytes), m_buffer.data() + m_carried) != 1)
            failSealing();
        m_carried += SealedEnvelope::tagBytes;
        encodeWhole(true);
        m_out += "\"}";
        // A high hint or a large reused buffer can leave much spare room; above 1 MiB it is given
        // back, below that a copy is not worth it.
        if (m_out.capacity() - m_out.size() > 1 << 20) m_out.squeeze();
        // A member is not moved implicitly, so the move is spelled out. The writer is spent
        // afterwards.
        return std::move(m_out);
    }

private:
    static constexpr size_t cipherBufferBytes = size_t(1) << 18;

    // Encodes the buffer's whole groups of three bytes (all of it, padded, at the end) and keeps the rest.
    void encodeWhole(bool last)
    {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const size_t groups = last ? (m_carried + 2) / 3 : m_carried / 3;
        const qsizetype at = m_out.size();
        m_out.resize(at + qsizetype(groups) * 4);
        char *out = m_out.data() + at;
        const unsigned char *in = m_buffer.data();
        // `groups` exceeds `whole` by one only in the last call with one or two bytes left; that
        // extra group is written after the loop.
        const size_t whole = m_carried / 3;
        for (size_t i = 0; i < whole; ++i, in += 3, out += 4) {
            // Three bytes become four 6-bit indexes: 77, 97, 110 give 19, 22, 5, 46, which is
            // "TWFu".
            const std::uint32_t triple = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
            out[0] = alphabet[triple >> 18];
            out[1] = alphabet[triple >> 12 & 63];
            out[2] = alphabet[triple >> 6 & 63];
            out[3] = alphabet[triple & 63];
        }
        const size_t rest = m_carried - whole * 3;
        // The padded tail: the single byte 77 becomes "TQ==", the two bytes 77, 97 become "TWE=".
        if (last && rest) {
            const std::uint32_t triple = std::uint32_t(in[0]) << 16 | (rest == 2 ? std::uint32_t(in[1]) << 8 : 0);
            out[0] = alphabet[triple >> 18];
            out[1] = alphabet[triple >> 12 & 63];
            out[2] = rest == 2 ? alphabet[triple >> 6 & 63] : '=';
            out[3] = '=';
            m_carried = 0;
            return;
        }
        // With fewer than three bytes in the buffer, source and target are the same place, which
        // memmove allows and memcpy does not.
        std::memmove(m_buffer.data(), in, rest);
        m_carried = rest;
    }

    CipherContext m_context{EVP_CIPHER_CTX_new()};
    QByteArray m_out;
    // Ciphertext not yet encoded: at most two bytes carried over, a piece, and room for the tag.
    std::vector<unsigned char> m_buffer = std::vector<unsigned char>(2 + cipherBufferBytes + SealedEnvelope::tagBytes + SealedEnvelope::nonceBytes);
    // Number of bytes waiting at the front of m_buffer; below three whenever encodeWhole has run.
    size_t m_carried = 0;
};

} // namespace

SealedEnvelope SealedEnvelope::read(const QByteArray &bytes)
{
    // With exceptions off, malformed text comes back as a discarded value, so it ends in the same
    // invalidData as a wrong shape.
    const nlohmann::json json = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw ContentVaultError::invalidData();
    const auto member = [&json](const char *name) -> const nlohmann::json & {
        const auto found = json.find(name);
        if (found == json.end()) throw ContentVaultError::invalidData();
        return *found;
    };
    const nlohmann::json &version = member("version");
    const nlohmann::json &id = member("id");
    const nlohmann::json &sealed = member("sealed");
    // A version written as 1.0 is a floating-point number to the parser and is refused.
    if (!version.is_number_integer() || !id.is_string() || !sealed.is_string()) throw ContentVaultError::invalidData();
    SealedEnvelope envelope;
    // An unsigned number above LLONG_MAX would wrap in the conversion; it becomes -1 instead,
    // which the version check below refuses.
    envelope.version = version.is_number_unsigned() && version.get<std::uint64_t>() > std::uint64_t(LLONG_MAX) ? -1 : version.get<qint64>();
    const std::string &idText = id.get_ref<const std::string &>();
    const std::optional<QUuid> parsedID = contentIdFromText(QString::fromLatin1(idText.data(), qsizetype(idText.size())));
    std::optional<QByteArray> box = strictBase64(sealed.get_ref<const std::string &>());
    if (!parsedID || idText.size() != 36 || !box) throw ContentVaultError::invalidData();
    if (envelope.version != currentVersion) throw ContentVaultError::invalidData();
    envelope.id = *parsedID;
    envelope.sealed = std::move(*box);
    return envelope;
}

// Repeats by hand the layout EnvelopeWriter produces, so the two must stay in step. Nothing needs
// escaping: the values are a number, an id text and Base64. The envelope's own version is written,
// not currentVersion.
QByteArray SealedEnvelope::encode() const
{
    const QByteArray box = sealed.toBase64();
    QByteArray json;
    json.reserve(box.size() + 96);
    json += "{\"version\":";
    json += QByteArray::number(version);
    json += ",\"id\":\"";
    json += contentIdText(id).toLatin1();
    json += "\",\"sealed\":\"";
    json += box;
    json += "\"}";
    return json;
}

// Must match byte for byte between sealing and opening. For the vault label and version 1 it is
// "Orvane.ProjectContent/1/" and the 36-character id, 60 bytes.
QByteArray SealedEnvelope::authenticatedData(const char *label, qint64 version, const QUuid &id)
{
    return QByteArray(label) + '/' + QByteArray::number(version) + '/' + contentIdText(id).toLatin1();
}

// The exact plaintext size serves as the hint, so the buffer need not grow. `reuse` is moved
// along, since a second reference would make it shared and force a copy.
QByteArray SealedEnvelope::seal(const QByteArray &plaintext, const QByteArray &key, const QUuid &id, const char *label, QByteArray reuse)
{
    EnvelopeWriter writer(key, id, label, plaintext.size(), std::move(reuse));
    writer.add(plaintext.constData(), plaintext.size());
    return writer.finish();
}

SealedBoxError::SealedBoxError(Kind kind)
    : platform::UserError(kind == Kind::incorrectParameterSize ? QStringLiteral("The sealed data is too short to be opened.")
                                                               : QStringLiteral("The sealed data could not be authenticated.")),
      m_kind(kind)
{
}

QByteArray SealedEnvelope::open(const QByteArray &key, const char *label) const
{
    try {
        return openBox(key, label);
    } catch (const SealedBoxError &) {
        throw ContentVaultError::wrongKey();
    }
}

QByteArray SealedEnvelope::openBox(const QByteArray &key, const char *label) const
{
    // Comes first because the ciphertext length below would otherwise be negative. A box of
    // exactly 28 bytes passes and stands for an empty plaintext.
    if (sealed.size() < nonceBytes + tagBytes) throw SealedBoxError(SealedBoxError::Kind::incorrectParameterSize);
    if (key.size() != keyBytes) throw SealedBoxError(SealedBoxError::Kind::authenticationFailure);
    const QByteArray aad = authenticatedData(label, version, id);
    const unsigned char *nonce = unsignedBytes(sealed.constData());
    const unsigned char *ciphertext = nonce + nonceBytes;
    const qsizetype ciphertextBytes = sealed.size() - nonceBytes - tagBytes;
    // Copied out because the control call that sets the tag takes a pointer to non-const data.
    QByteArray tag = sealed.right(tagBytes);
    QByteArray plaintext(ciphertextBytes, Qt::Uninitialized);

    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, unsignedBytes(key.constData()), nonce) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length, unsignedBytes(aad.constData()), int(aad.size())) != 1)
        throw SealedBoxError(SealedBoxError::Kind::authenticationFailure);
    qsizetype written = 0;
    bool failed = false;
    // For 2.5 GiB this makes three rounds of 1, 1 and 0.5 GiB. An empty ciphertext skips the loop
    // but is still authenticated below.
    for (qsizetype offset = 0; offset < ciphertextBytes && !failed; offset += cipherPiece) {
        const int piece = int(std::min(cipherPiece, ciphertextBytes - offset));
        failed = EVP_DecryptUpdate(context.get(), unsignedBytes(plaintext.data()) + written, &length, ciphertext + offset, piece) != 1;
        written += length;
    }
    // The tag has to be set before the final call, which does the comparison. Until that succeeds
    // the decrypted bytes are unproven and must not be used.
    failed = failed || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagBytes), tag.data()) != 1
             || EVP_DecryptFinal_ex(context.get(), unsignedBytes(plaintext.data()) + written, &length) != 1;
    if (failed) {
        // What came out of a box that does not authenticate is never handed on.
        OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
        throw SealedBoxError(SealedBoxError::Kind::authenticationFailure);
    }
    return plaintext;
}

QByteArray SealedEnvelope::sealVault(const ProjectContentVault &vault, const QByteArray &key, const QUuid &id)
{
    // The plaintext goes through in pieces, each wiped once sealed, so its whole text is never held.
    EnvelopeWriter writer(key, id, contentVaultLabel, estimatedJsonBytes(vault));
    std::string piece;
    // Twice the piece size leaves headroom: a reallocation would free the old buffer with
    // plaintext still in it, out of the guard's reach.
    piece.reserve(2 * plaintextPiece);
    const WipeOnExit wipe{&piece};
    streamContentJson(piece, vault, plaintextPiece, [&writer](std::string &text) {
        writer.add(text.data(), qsizetype(text.size()));
        // Cleansing must precede clear(), which sets the size to 0 and would leave nothing to
        // wipe.
        OPENSSL_cleanse(text.data(), text.size());
        text.clear();
    });
    return writer.finish();
}

ProjectContentVault SealedEnvelope::openVault(const QByteArray &key) const
{
    QByteArray plaintext = open(key, contentVaultLabel);
    // The guard remembers the raw address and also runs when decoding or validation throws. Do not
    // grow or reassign `plaintext` after this line.
    const WipeOnExit wipe{plaintext.data(), size_t(plaintext.size())};
    ProjectContentVault vault = decodeContentJson<ProjectContentVault>(plaintext);
    vault.validate();
    return vault;
}

QByteArray makeContentKey()
{
    // The key comes from OpenSSL's private generator, kept apart from the public one that supplies
    // the nonces, which are visible in the file.
    QByteArray key(SealedEnvelope::keyBytes, Qt::Uninitialized);
    if (RAND_priv_bytes(unsignedBytes(key.data()), int(key.size())) != 1)
        throw platform::UserError(QStringLiteral("A new encryption key could not be made."));
    return key;
}

QString recoveryKeyText(const QByteArray &key) { return hexEncodedString(key); }

QByteArray keyFromRecoveryKey(const QString &text)
{
    std::string digits;
    // Reserved before the guard takes the address; the loop stops at 64 digits, so the buffer
    // never moves.
    digits.reserve(64);
    const WipeOnExit wipe{digits.data(), size_t(digits.capacity())};
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('-')) continue;
        if (digits.size() == 64) throw ContentVaultError::wrongKey();
        // A character outside ASCII becomes '?', which is no digit and is refused below. Cutting
        // it to eight bits could forge one: U+0130 would turn into '0'.
        digits.push_back(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    }
    if (digits.size() != 64) throw ContentVaultError::wrongKey();
    QByteArray key(SealedEnvelope::keyBytes, Qt::Uninitialized);
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < SealedEnvelope::keyBytes; ++i) {
        const int high = value(digits[size_t(2 * i)]);
        const int low = value(digits[size_t(2 * i + 1)]);
        if (high < 0 || low < 0) {
            // The digits decoded so far are part of a key, so they are wiped before the error
            // leaves.
            OPENSSL_cleanse(key.data(), size_t(key.size()));
            throw ContentVaultError::wrongKey();
        }
        // The first digit of a pair is the high half: "4f" gives 4 * 16 + 15 = 79.
        key[i] = char(high << 4 | low);
    }
    return key;
}

} // namespace orvane
