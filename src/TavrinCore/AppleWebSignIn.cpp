/*
 * Checks the two addresses of a browser sign-in with Apple: the one about to be opened and the
 * callback that ends it. Both are split without normalising and must carry the expected state,
 * which ties the callback to the sign-in that is waiting. Anything unexpected leaves through
 * `refuse` with the same error, so a caller can't tell which check failed; the one other ending
 * without a ticket is a cancellation.
 */
#include "TavrinCore/AppleWebSignIn.h"

#include "TavrinCore/AddressComponents.h"
#include "TavrinCore/TavrinError.h"

#include <algorithm>

namespace tavrin::AppleWebSignIn {

namespace {
[[noreturn]] void refuse()
{
    throw TavrinError::invalidResponse();
}

void require(bool condition)
{
    if (!condition) refuse();
}

AddressComponents splitAddress(const QString &address)
{
    auto parts = AddressComponents::split(address);
    if (!parts) refuse();
    return *parts;
}

// The query fields once the address has no user, password, port or fragment, has a query, and names
// no field twice.
QList<QueryField> uniqueQueryFields(const AddressComponents &parts)
{
    require(!parts.user && !parts.password && !parts.port && !parts.fragment);
    const auto fields = parts.queryFields();
    if (!fields) refuse();
    // Names are compared decoded, so "state" and "st%61te" count as the same name. Refusing
    // repeats means that it can't matter which of two values a reader would pick.
    for (qsizetype i = 0; i < fields->size(); ++i) {
        for (qsizetype j = i + 1; j < fields->size(); ++j) require(fields->at(i).name != fields->at(j).name);
    }
    return *fields;
}

std::optional<QueryField> field(const QList<QueryField> &fields, const QString &name)
{
    // The first match is the only one, because the fields come from `uniqueQueryFields`.
    const auto found = std::find_if(fields.begin(), fields.end(), [&name](const QueryField &f) { return f.name == name; });
    if (found == fields.end()) return std::nullopt;
    return *found;
}

void requireValue(const QList<QueryField> &fields, const QString &name, const QString &expected)
{
    const auto found = field(fields, name);
    // A name without "=" has no value and is refused, even when the expected text is empty.
    require(found && found->value && *found->value == expected);
}

// Plain ASCII ranges; QChar's own letter test would also accept letters of other scripts.
bool isTicketCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
}
} // namespace

void validateAuthorizationURL(const QString &address, const QString &state, const QString &nonce)
{
    const AddressComponents parts = splitAddress(address);
    require(parts.scheme == QStringLiteral("https"));
    // Compared exactly, letter case included, so a host written with a capital is refused.
    require(parts.host == appleSignInHost.toString());
    require(parts.path() == QStringLiteral("/auth/authorize"));
    const QList<QueryField> fields = uniqueQueryFields(parts);
    requireValue(fields, QStringLiteral("state"), state);
    requireValue(fields, QStringLiteral("nonce"), nonce);
}

std::optional<QString> parseCallback(const QString &address, const QString &scheme, const QString &state)
{
    const AddressComponents parts = splitAddress(address);
    // Letter case doesn't matter in a scheme, and either side may be written differently.
    require(parts.scheme && parts.scheme->toLower() == scheme.toLower());
    require(parts.host == QStringLiteral("callback"));
    require(parts.percentEncodedPath.isEmpty());
    const QList<QueryField> fields = uniqueQueryFields(parts);
    // The state comes first, so that not even a cancellation is taken from a foreign callback.
    requireValue(fields, QStringLiteral("state"), state);

    if (const auto error = field(fields, QStringLiteral("error")); error && error->value) {
        // An error other than a cancellation throws, so it isn't mistaken for the user closing the
        // page.
        require(*error->value == QLatin1String("cancelled"));
        return std::nullopt;
    }

    const auto ticket = field(fields, QStringLiteral("ticket"));
    require(ticket && ticket->value);
    const QString &value = *ticket->value;
    // Exactly 43 characters from the URL-safe base64 alphabet; 42 or 44 are refused. The value was
    // percent-decoded before this test.
    require(value.size() == 43 && std::all_of(value.begin(), value.end(), isTicketCharacter));
    return value;
}

} // namespace tavrin::AppleWebSignIn
