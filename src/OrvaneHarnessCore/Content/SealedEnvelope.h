#pragma once
// The one scheme of every sealed file: a compact JSON envelope {"version":1,"id":…,"sealed":…} whose
// "sealed" is an AES-256-GCM box (12-byte nonce, ciphertext, 16-byte tag) of the file's JSON under the
// file's own 32-byte key, authenticated with the kind's label, "/", the envelope version and "/" and the
// id text, so a box moved into another envelope, version or kind of file does not open.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "Platform/UserError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

namespace orvane {

// The labels of the kinds of sealed file; never change them. With the "/" that follows it the sync
// journal's label is "Orvane.WorkspaceSync/", so its version-1 authenticated data is 59 bytes.
inline constexpr char contentVaultLabel[] = "Orvane.ProjectContent";
inline constexpr char workspaceSyncLabel[] = "Orvane.WorkspaceSync";

// Why a sealed box did not open, as the cipher reports it: a box shorter than a nonce and a tag, or one
// that does not authenticate under the key and the authenticated data.
class SealedBoxError : public platform::UserError {
public:
    enum class Kind { incorrectParameterSize, authenticationFailure };

    explicit SealedBoxError(Kind kind);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct SealedEnvelope {
    static constexpr qint64 currentVersion = 1;
    static constexpr qsizetype keyBytes = 32;
    static constexpr qsizetype nonceBytes = 12;
    static constexpr qsizetype tagBytes = 16;

    qint64 version = currentVersion;
    QUuid id;
    QByteArray sealed;

    // The envelope of a file's bytes; ContentVaultError::invalidData when they are not an envelope or
    // its version is not 1.
    static SealedEnvelope read(const QByteArray &bytes);
    // The envelope's compact JSON: the file's content.
    QByteArray encode() const;

    // The label, "/", the version in decimal, "/" and the id text, as UTF-8.
    static QByteArray authenticatedData(const char *label, qint64 version, const QUuid &id);

    // The file's bytes: `plaintext` sealed under `key` with a fresh nonce. The key must be 32 bytes. The
    // bytes are written into `reuse` when it is not shared, so a caller that seals a large file again and
    // again can hand back an old result and spare the faults of a fresh buffer.
    static QByteArray seal(const QByteArray &plaintext, const QByteArray &key, const QUuid &id, const char *label, QByteArray reuse = QByteArray());
    // The plaintext; ContentVaultError::wrongKey when the key is not 32 bytes, the box is shorter than
    // a nonce and a tag, or it does not authenticate.
    QByteArray open(const QByteArray &key, const char *label) const;
    // The same with the cipher's own errors: SealedBoxError (a key of another length does not authenticate).
    QByteArray openBox(const QByteArray &key, const char *label) const;

    // The content vault: sealed from its JSON, and opened, decoded and validated (invalidData when the
    // plaintext is no valid vault).
    static QByteArray sealVault(const ProjectContentVault &vault, const QByteArray &key, const QUuid &id);
    ProjectContentVault openVault(const QByteArray &key) const;
};

// A fresh content key: 32 bytes from the system's private random generator.
QByteArray makeContentKey();
// The recovery key: the key as 64 lower-case hexadecimal digits.
QString recoveryKeyText(const QByteArray &key);
// The key of a recovery key as typed: white space and "-" are ignored, digits may be of either case;
// ContentVaultError::wrongKey unless 64 hexadecimal digits remain.
QByteArray keyFromRecoveryKey(const QString &text);

} // namespace orvane
