/*
 * Turns the exception thrown by a failed join into a SessionEnd and renders an ending as a short
 * text. Sign-in problems, refusals with a code and cancellation get their own cases; what remains
 * becomes a retry whose message says why. isIdentityRefusal works separately, judging an engine
 * message by the phrases it contains.
 */
#include "TavrinRemote/Node/RemoteSessionEnd.h"

#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinRemote/RemoteAPI.h"
#include "TavrinRemote/RemoteError.h"

namespace tavrin {

// The limit counts characters of the raw text, not of the redacted result.
QString redactedPrefix(const QString &text, int limit)
{
    return RemoteRedaction::redact(text.left(limit));
}

// The pointer must hold an exception, because rethrowing a null one is undefined.
SessionEnd SessionEnd::fromJoinError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RemoteError &remote) {
        // A refusal without a code falls through to the general retry below, since the ending
        // needs a code to carry.
        if (remote.value() == RemoteError::Case::refused && remote.refusal()) return refused(*remote.refusal());
        if (remote.value() == RemoteError::Case::notSignedIn) return notSignedIn(std::nullopt);
        if (remote.value() == RemoteError::Case::joinTimedOut) return retry(QStringLiteral("join timed out"));
        return retry(QStringLiteral("join failed: ") + safeLogDescription(error));
    } catch (const RemoteAPI::SessionRefused &refusedSession) {
        return notSignedIn(refusedSession.digest());
    } catch (const TavrinError &service) {
        if (service.kind() == TavrinError::Kind::status && service.statusCode() == 401) return notSignedIn(std::nullopt);
        if (service.kind() == TavrinError::Kind::transport) return retry(QStringLiteral("offline"));
        return retry(QStringLiteral("join failed: ") + safeLogDescription(error));
    } catch (...) {
        // Cancellation is tested before the general retry, so a cancelled join ends as stopped and
        // is not tried again.
        if (isCancellationError(error)) return of(Case::stopped);
        return retry(QStringLiteral("join failed: ") + safeLogDescription(error));
    }
}

QString SessionEnd::text() const
{
    switch (value) {
    case Case::panicked: return QStringLiteral("engine panic");
    case Case::identityRefused: return QStringLiteral("identity refused (") + redactedPrefix(message, 120) + QLatin1Char(')');
    case Case::refused: return refusal ? RemoteVocabulary::rawValue(*refusal) : QString();
    case Case::notSignedIn: return QStringLiteral("not signed in");
    case Case::retry: return message;
    case Case::stopped: return QStringLiteral("stopped");
    case Case::paused: return QStringLiteral("paused");
    case Case::startTimedOut: return QStringLiteral("start timed out");
    case Case::closeHung: return QStringLiteral("close hung");
    case Case::storageUnavailable: return QStringLiteral("storage unavailable");
    }
    return {};
}

bool isIdentityRefusal(const QString &text)
{
    const QString lower = text.toLower();
    // Certificate wording wins over the markers: "x509: unauthorized" gives false although
    // "unauthorized" is listed.
    if (lower.contains(QLatin1String("x509")) || lower.contains(QLatin1String("certificate"))) return false;
    // Markers must be lower case, because they are searched for in the lowered text.
    static const char *const markers[] = {TailnetBackendState::loginRequired, TailnetBackendState::approvalRequired,
                                          "key expired", "authkey expired", "invalid key", "unauthorized", "not authorized",
                                          "authentication failed", "node not found", "machine not authorized", "invalid auth key",
                                          "authkey rejected"};
    for (const char *marker : markers) {
        if (lower.contains(QLatin1String(marker))) return true;
    }
    return false;
}

} // namespace tavrin
