#pragma once
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace tavrin::AppleWebSignIn {

// Apple's sign-in host, compared with the whole host as written.
inline constexpr QStringView appleSignInHost = u"appleid.apple.com";

// Accepts only https://appleid.apple.com/auth/authorize carrying exactly the given state and nonce;
// throws TavrinError::invalidResponse() otherwise.
void validateAuthorizationURL(const QString &address, const QString &state, const QString &nonce);

// The ticket of a successful browser sign-in, or nothing when the user cancelled; throws
// TavrinError::invalidResponse() for any other callback.
std::optional<QString> parseCallback(const QString &address, const QString &scheme, const QString &state);

} // namespace tavrin::AppleWebSignIn
