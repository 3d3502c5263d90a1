/*
 * Turns each failure of remote access into two texts: a sentence for the user, fixed when the
 * error is built, and a short description for logs, made on request. The enum value indexes two
 * parallel tables, while a refusal takes its user text from RemoteVocabulary. The second half
 * prepares free text and control addresses for the log: redaction runs a list of patterns built
 * once from the engine's key prefixes, each working on the output of the one before.
 */
#include "TavrinRemote/RemoteError.h"

#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <array>
#include <cstdlib>

namespace tavrin {

namespace {

// Indexed by the numeric value of RemoteError::Case, so the order must follow the enum: tailnet is
// value 2 and finds the third entry. A case inserted in the enum alone would shift the names after
// it.
constexpr std::array<const char *, 13> caseNames{"refused",      "keyUnavailable",     "tailnet",       "notSignedIn",      "credentialNotAdopted",
                                                 "sessionRequired", "joinTimedOut",    "nodeNotRunning", "nodeTerminal",   "storageUnavailable",
                                                 "storedKeyUnusable", "connectionClosed", "invalidInvite"};

// Same order as the enum. The first entry belongs to refused, whose text normally comes from the
// refusal code in userTextFor.
constexpr std::array<const char *, 13> caseTexts{
    "",
    "This device's remote access key is not available.",
    "The remote connection could not be made.",
    "Sign in to use remote access.",
    "This device has not been added to remote access yet.",
    "Sign in on this device to do this.",
    "Remote access did not answer in time. Try again.",
    "Remote access is not connected yet.",
    "Remote access stopped working in this session. Quit and reopen the app.",
    "Remote access could not remove its stored state.",
    "This device's remote access key can no longer be used.",
    "The remote connection closed.",
    "That invite code is not valid.",
};

// The replacement refers back to captured groups such as \1, which is how the name of a secret
// survives while its value goes.
struct RedactionRule {
    QRegularExpression pattern;
    QString replacement;
};

// Each prefix is escaped, then joined for use inside a regex group: lakey and lekey become
// "lakey|lekey".
QString alternatives(const auto &prefixes)
{
    QStringList escaped;
    for (const char *prefix : prefixes) escaped.append(QRegularExpression::escape(QString::fromLatin1(prefix)));
    return escaped.join(QLatin1Char('|'));
}

// Order matters. The last rule swallows runs of 40 or more key characters, hyphen included, so if
// it ran first a long "lakey-…" key would lose its prefix too. The patterns are compiled and
// checked on the first call, then shared.
const std::array<RedactionRule, 6> &redactionRules()
{
    static const std::array<RedactionRule, 6> rules = [] {
        const RemoteKeyFormats &formats = RemoteKeyFormats::engine();
        std::array<RedactionRule, 6> made{{
            {QRegularExpression(QStringLiteral("(?i)\\b(%1)-[A-Za-z0-9_\\-]+").arg(alternatives(formats.authKeyPrefixes))), QStringLiteral("\\1-…")},
            {QRegularExpression(QStringLiteral("(?i)\\b(%1):[0-9a-f]+").arg(alternatives(formats.keyTextPrefixes))), QStringLiteral("\\1:…")},
            {QRegularExpression(QStringLiteral("(?i)\\b(bearer|basic)\\s+[A-Za-z0-9._~+/=\\-]+")), QStringLiteral("\\1 …")},
            {QRegularExpression(QStringLiteral("(?i)(authkey|auth_key|authKey|password|credential|token|signature|assertion)"
                                               "([\"']?\\s*[:=]\\s*[\"']?)[^\\s\"',}]+")),
             QStringLiteral("\\1\\2…")},
            {QRegularExpression(QStringLiteral("(?i)(X-Remote-(Signature|Nonce|Credential))(:\\s*)\\S+")), QStringLiteral("\\1\\3…")},
            {QRegularExpression(QStringLiteral("[A-Za-z0-9_\\-]{40,}={0,2}")), QStringLiteral("…")},
        }};
        for (const RedactionRule &rule : made)
            if (!rule.pattern.isValid()) std::abort(); // a broken pattern would let secrets through
        return made;
    }();
    return rules;
}

} // namespace

// userTextFor has to be static: it runs for the base class before the members exist.
RemoteError::RemoteError(Case value, std::optional<RemoteRefusal> refusal, int status, QString operation)
    : platform::UserError(userTextFor(value, refusal)), m_case(value), m_refusal(refusal), m_status(status), m_operation(std::move(operation))
{
}

RemoteError::RemoteError(Case value) : RemoteError(value, std::nullopt, 0, {}) {}

RemoteError RemoteError::refused(RemoteRefusal code, int status) { return RemoteError(Case::refused, code, status, {}); }
RemoteError RemoteError::keyUnavailable(std::int32_t status) { return RemoteError(Case::keyUnavailable, std::nullopt, status, {}); }
// The operation appears in safeDescription as given, without redaction, so pass a fixed name and
// no secret.
RemoteError RemoteError::tailnet(const QString &operation, std::int32_t code) { return RemoteError(Case::tailnet, std::nullopt, code, operation); }

QString RemoteError::userTextFor(Case value, std::optional<RemoteRefusal> refusal)
{
    if (value == Case::refused && refusal) return RemoteVocabulary::message(*refusal);
    return QString::fromUtf8(caseTexts[static_cast<std::size_t>(value)]);
}

QString RemoteError::safeDescription() const
{
    switch (m_case) {
    case Case::refused:
        return QStringLiteral("RemoteError.refused(%1, %2)").arg(m_refusal ? RemoteVocabulary::rawValue(*m_refusal) : QString()).arg(m_status);
    case Case::keyUnavailable:
        return QStringLiteral("RemoteError.keyUnavailable(%1)").arg(m_status);
    case Case::tailnet:
        return QStringLiteral("RemoteError.tailnet(%1, %2)").arg(m_operation).arg(m_status);
    default:
        return QStringLiteral("RemoteError.") + QString::fromLatin1(caseNames[static_cast<std::size_t>(m_case)]);
    }
}

// The user text is left out because it follows from the case and the refusal.
bool RemoteError::operator==(const RemoteError &other) const
{
    return m_case == other.m_case && m_refusal == other.m_refusal && m_status == other.m_status && m_operation == other.m_operation;
}

const RemoteKeyFormats &RemoteKeyFormats::engine()
{
    // The loopback engine's formats.
    static const RemoteKeyFormats formats{{"lakey", "lekey"}, {"lnodekey", "lmkey", "lmachinekey", "lprivkey", "ldiscokey", "lnlpub", "lnlpriv"}};
    return formats;
}

// Works on a copy. For example, "token=abc" comes back as "token=…".
QString RemoteRedaction::redact(const QString &text)
{
    QString result = text;
    for (const RedactionRule &rule : redactionRules()) result.replace(rule.pattern, rule.replacement);
    return result;
}

// Port, path, query and user info are dropped, so they don't reach the log. A bare name without a
// scheme parses as a path, has no host and gives "unreadable".
QString controlHost(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return QStringLiteral("unreadable");
    return parsed.host();
}

// Created on first use, so static objects in other units can log during their own construction.
const TavrinLogger &remoteLog()
{
    static const TavrinLogger logger(QStringLiteral("remote"));
    return logger;
}

} // namespace tavrin
