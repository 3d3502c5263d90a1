#pragma once
// The one error of remote access, with its user and log texts; the masking of secrets in free text
// before it is logged; the host of a control address for log lines.
#include "TavrinCore/TavrinError.h"
#include "TavrinRemote/RemoteProtocol.h"

#include <QtCore/QString>

#include <cstdint>

namespace tavrin {

class TavrinLogger;

class RemoteError : public platform::UserError, public SafeLoggable {
public:
    enum class Case {
        refused,
        keyUnavailable,
        tailnet,
        notSignedIn,
        credentialNotAdopted,
        sessionRequired,
        joinTimedOut,
        nodeNotRunning,
        nodeTerminal,
        storageUnavailable,
        storedKeyUnusable,
        connectionClosed,
        invalidInvite,
    };

    static RemoteError refused(RemoteRefusal code, int status);
    static RemoteError keyUnavailable(std::int32_t status);
    static RemoteError tailnet(const QString &operation, std::int32_t code);
    // One of the cases without a payload.
    explicit RemoteError(Case value);

    Case value() const { return m_case; }
    std::optional<RemoteRefusal> refusal() const { return m_refusal; }
    int status() const { return m_status; }
    const QString &operation() const { return m_operation; }
    QString safeDescription() const override;

    bool operator==(const RemoteError &other) const;

private:
    RemoteError(Case value, std::optional<RemoteRefusal> refusal, int status, QString operation);
    static QString userTextFor(Case value, std::optional<RemoteRefusal> refusal);

    Case m_case;
    std::optional<RemoteRefusal> m_refusal;
    int m_status = 0; // HTTP status, keychain status or error number, by case
    QString m_operation;
};

// The key formats of the tailnet engine in use: the two auth-key prefixes ("<two letters>key") and the
// seven key-text prefixes, which the redaction's first two rules mask.
struct RemoteKeyFormats {
    std::array<const char *, 2> authKeyPrefixes;
    std::array<const char *, 7> keyTextPrefixes;
    static const RemoteKeyFormats &engine();
};

namespace RemoteRedaction {
// Keys, tokens, signatures and nonces replaced by "…", keeping what names them.
QString redact(const QString &text);
} // namespace RemoteRedaction

// The host of a control address, or "unreadable".
QString controlHost(const QString &url);

// The "remote" logger shared by every remote-access unit.
const TavrinLogger &remoteLog();

} // namespace tavrin
