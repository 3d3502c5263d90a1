#pragma once
// How one node session ended, which decides what the supervisor does next, and the text tests that
// tell an identity refusal from any other failure of the engine.
#include "Platform/Cancellation.h"
#include "TavrinRemote/RemoteProtocol.h"

#include <QtCore/QString>

#include <exception>
#include <optional>

namespace tavrin {

// The engine's backend states the supervisor acts on (exact, case-sensitive).
namespace TailnetBackendState {
inline constexpr const char *loginRequired = "login-required";
inline constexpr const char *approvalRequired = "approval-required";
inline constexpr const char *running = "running";
inline constexpr const char *stopped = "stopped";
} // namespace TailnetBackendState

struct SessionEnd {
    enum class Case { panicked, identityRefused, refused, notSignedIn, retry, stopped, paused, startTimedOut, closeHung, storageUnavailable };
    Case value = Case::stopped;
    QString message; // panic message, refused identity's message, or the retry reason
    std::optional<RemoteRefusal> refusal;
    std::optional<QString> digest;

    static SessionEnd panicked(QString message) { return {Case::panicked, std::move(message), std::nullopt, std::nullopt}; }
    static SessionEnd identityRefused(QString message) { return {Case::identityRefused, std::move(message), std::nullopt, std::nullopt}; }
    static SessionEnd refused(RemoteRefusal code) { return {Case::refused, QString(), code, std::nullopt}; }
    static SessionEnd notSignedIn(std::optional<QString> digest) { return {Case::notSignedIn, QString(), std::nullopt, std::move(digest)}; }
    static SessionEnd retry(QString reason) { return {Case::retry, std::move(reason), std::nullopt, std::nullopt}; }
    static SessionEnd of(Case value) { return {value, QString(), std::nullopt, std::nullopt}; }
    // The ending of a session whose join threw `error`.
    static SessionEnd fromJoinError(const std::exception_ptr &error);

    QString text() const;
    bool operator==(const SessionEnd &) const = default;
};

// Whether an engine message says the node's identity was refused; certificate trouble never is.
bool isIdentityRefusal(const QString &text);
// The first `limit` characters, then redacted.
QString redactedPrefix(const QString &text, int limit);
// Whether an error is the cancellation of the waiting task.
using platform::isCancellationError;

} // namespace tavrin
