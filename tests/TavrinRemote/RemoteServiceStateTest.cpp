/*
 * Checks the log texts and the equality of service states and accounts, and how an account is
 * derived from the stored one. Each test runs a table through a loop that prints the row's text or
 * name on failure, so a new case is usually just a new row. The values are built directly, with no
 * service, clock or network. The service tests search log lines for texts such as
 * active(realm-acct-1), so a change of wording here affects them too.
 */
#include "TavrinRemote/Service/RemoteServiceState.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(RemoteServiceState, LogTexts)
{
    using Case = RemoteServiceState::Case;
    const auto realm = [](const char *id) { return RemoteRealmID(QString::fromLatin1(id)); };
    // An active state without realms keeps its brackets, which tells it apart from a plain case
    // name. A refusal is printed as its code, so unavailable(REMOTE_DISABLED) and the separate
    // case "disabled" can't be confused in a log.
    const std::vector<std::pair<RemoteServiceState, const char *>> cases = {
        {RemoteServiceState::active({}), "active()"},
        {RemoteServiceState::active({realm("r1")}), "active(r1)"},
        {RemoteServiceState::active({realm("a"), realm("b")}), "active(a, b)"},
        {RemoteServiceState::unavailable(RemoteRefusal::disabled), "unavailable(REMOTE_DISABLED)"},
        {RemoteServiceState::unavailable(RemoteRefusal::deviceForbidden), "unavailable(REMOTE_DEVICE_FORBIDDEN)"},
        {RemoteServiceState(), "inactive"},
        {RemoteServiceState(Case::inactive), "inactive"},
        {RemoteServiceState(Case::starting), "starting"},
        {RemoteServiceState(Case::needsSignIn), "needs sign-in"},
        {RemoteServiceState(Case::awaitingMembership), "awaiting membership"},
        {RemoteServiceState(Case::disabled), "disabled"},
        {RemoteServiceState(Case::revoked), "revoked"},
        {RemoteServiceState(Case::storageUnavailable), "storage unavailable"},
    };
    for (const auto &[state, text] : cases) EXPECT_EQ(state.description(), QString::fromUtf8(text)) << text;
}

TEST(RemoteServiceState, EqualityLooksAtThePayloadInOrder)
{
    using Case = RemoteServiceState::Case;
    const RemoteRealmID a(QStringLiteral("a")), b(QStringLiteral("b"));
    struct Pair {
        const char *name;
        RemoteServiceState left, right;
        bool equal;
    };
    // Realm order is part of the value: {a, b} and {b, a} differ, so code that builds a state must
    // list the realms in a stable order or the same membership looks like a change. The last row
    // has no payload to compare on either side, so there the case alone must decide.
    const std::vector<Pair> pairs = {
        {"same realms", RemoteServiceState::active({a, b}), RemoteServiceState::active({a, b}), true},
        {"realms swapped", RemoteServiceState::active({a, b}), RemoteServiceState::active({b, a}), false},
        {"one realm fewer", RemoteServiceState::active({a, b}), RemoteServiceState::active({a}), false},
        {"two refusals", RemoteServiceState::unavailable(RemoteRefusal::disabled), RemoteServiceState::unavailable(RemoteRefusal::rateLimited), false},
        {"one refusal", RemoteServiceState::unavailable(RemoteRefusal::disabled), RemoteServiceState::unavailable(RemoteRefusal::disabled), true},
        {"needs sign-in", RemoteServiceState(Case::needsSignIn), RemoteServiceState(Case::needsSignIn), true},
        {"two cases", RemoteServiceState(Case::disabled), RemoteServiceState(Case::revoked), false},
        {"active without realms is not inactive", RemoteServiceState::active({}), RemoteServiceState(), false},
    };
    // Comparing the result of == with the expected flag lets one loop cover both equal and unequal
    // pairs.
    for (const Pair &p : pairs) EXPECT_EQ(p.left == p.right, p.equal) << p.name;
}

TEST(RemoteAccount, LogTextsShowEightCharactersOfTheId)
{
    const QString forty = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCD");
    ASSERT_EQ(forty.size(), 40);
    // "e" with a combining accent and an emoji outside the basic plane each count as one character.
    const QString combined = QStringLiteral("ae\u0301bcd\U0001F600fgh");
    // The combined ID has nine characters but eleven UTF-16 units, since the accent adds one and
    // the emoji another. Eight characters reach as far as "g" and drop only "h"; a cut after eight
    // units would stop at the emoji and lose "f" and "g" as well. IDs of eight characters or fewer
    // are shown whole, and an empty one leaves empty brackets.
    const std::vector<std::pair<RemoteAccount, QString>> cases = {
        {RemoteAccount::signedIn(QStringLiteral("abcde")), QStringLiteral("signed in (abcde)")},
        {RemoteAccount::signedIn(forty), QStringLiteral("signed in (01234567)")},
        {RemoteAccount::signedIn(QStringLiteral("01234567")), QStringLiteral("signed in (01234567)")},
        {RemoteAccount::signedIn(QString()), QStringLiteral("signed in ()")},
        {RemoteAccount::sessionExpired(forty), QStringLiteral("session expired (01234567)")},
        {RemoteAccount::sessionExpired(combined), QStringLiteral("session expired (ae\u0301bcd\U0001F600fg)")},
        {RemoteAccount::signedOut(), QStringLiteral("signed out")},
        {RemoteAccount::device(), QStringLiteral("device credential")},
    };
    for (const auto &[account, text] : cases) EXPECT_EQ(account.description(), text) << text.toStdString();
    EXPECT_EQ(loggedAccountID(forty), QStringLiteral("01234567"));
}

TEST(RemoteAccount, FromTheStoredAccount)
{
    // Returns an optional so that a row can also hold std::nullopt for "no account". The email is
    // filled in but has no counterpart in the expected accounts, which carry only the ID.
    const auto stored = [](const char *id, const char *token) {
        StoredAccount account;
        account.accountID = QString::fromLatin1(id);
        account.token = QString::fromLatin1(token);
        account.email = QStringLiteral("ada@example.test");
        return std::optional<StoredAccount>(account);
    };
    struct Case {
        const char *name;
        std::optional<StoredAccount> stored;
        RemoteAccount account;
    };
    // An empty token is not the same as being signed out: the account ID is kept and the session
    // counts as expired. The token is only tested for being empty, so "t" is enough for signed in.
    const std::vector<Case> cases = {
        {"no account", std::nullopt, RemoteAccount::signedOut()},
        {"an empty token", stored("acct-1", ""), RemoteAccount::sessionExpired(QStringLiteral("acct-1"))},
        {"a token", stored("acct-1", "t"), RemoteAccount::signedIn(QStringLiteral("acct-1"))},
    };
    for (const Case &c : cases) EXPECT_EQ(RemoteAccount::fromStored(c.stored), c.account) << c.name;
    // Both the kind and the ID take part in equality. Signed out and device carry no ID, so the
    // kind alone has to separate them.
    EXPECT_NE(RemoteAccount::signedIn(QStringLiteral("a")), RemoteAccount::sessionExpired(QStringLiteral("a")));
    EXPECT_NE(RemoteAccount::signedIn(QStringLiteral("a")), RemoteAccount::signedIn(QStringLiteral("b")));
    EXPECT_NE(RemoteAccount::signedOut(), RemoteAccount::device());
}
