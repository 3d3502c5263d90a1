/*
 * Pins the wording and string rules of remote access: how codes turn into enumerators and back,
 * what an error says to the user and to the log, and how labels, log text and addresses are cut
 * down before use. The tests mostly walk tables of inputs and expected results and share no state,
 * so their order does not matter. Expected texts are spelled out as literals, so a changed
 * sentence or code has to be changed here too.
 */
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/RemoteProtocol.h"

#include <gtest/gtest.h>

using namespace tavrin;

TEST(RemoteVocabularyTest, RefusalCodesConvertExactlyAndInTableOrder)
{
    EXPECT_EQ(RemoteVocabulary::refusal(QStringLiteral("REMOTE_DISABLED")), RemoteRefusal::disabled);
    // Parsing neither folds case nor trims nor accepts a prefix: "REMOTE_DISABLED " with its
    // trailing space gives nullopt, not the nearest code.
    for (const char *text : {"remote_disabled", "REMOTE_DISABLED ", "", "REMOTE_"})
        EXPECT_EQ(RemoteVocabulary::refusal(QString::fromLatin1(text)), std::nullopt) << text;
    const auto &all = RemoteVocabulary::allRefusals();
    // An ASSERT, since front() and back() below need a list that is not empty. A new refusal
    // changes this count and, if added at the end, the back() check.
    ASSERT_EQ(all.size(), 14u);
    EXPECT_EQ(all.front(), RemoteRefusal::disabled);
    EXPECT_EQ(all.back(), RemoteRefusal::sponsorshipDisabled);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // An enumerator's number is its position in the table: disabled is 0 and
        // sponsorshipDisabled is 13. A code inserted in the middle of just the enum or just the
        // table shifts the ones after it and fails here.
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        // The trip to text and back also shows that no two refusals share a raw string, because
        // one of the pair would come back as the other.
        EXPECT_EQ(RemoteVocabulary::refusal(RemoteVocabulary::rawValue(all[i])), all[i]);
    }
    // The raw text has a hyphen and differs from the enumerator's spelling, which is why
    // "secureEnclave" is refused on the next line.
    EXPECT_EQ(RemoteVocabulary::rawValue(RemoteKeyProtection::secureEnclave), QStringLiteral("secure-enclave"));
    EXPECT_EQ(RemoteVocabulary::keyProtection(QStringLiteral("secureEnclave")), std::nullopt);
    EXPECT_EQ(RemoteVocabulary::memberRole(QStringLiteral("Owner")), std::nullopt);
    EXPECT_EQ(RemoteVocabulary::realmKind(QStringLiteral("session")), RemoteRealmKind::session);
    EXPECT_EQ(RemoteRealmID(QStringLiteral("r1")), RemoteRealmID(QStringLiteral("r1")));
    // Equal values must hash alike, or a lookup in a QHash or QSet would miss an entry that is
    // there.
    EXPECT_EQ(qHash(RemoteRealmID(QStringLiteral("r1"))), qHash(RemoteRealmID(QStringLiteral("r1"))));
    EXPECT_EQ(RemoteRealmID(QStringLiteral("r1")).description(), QStringLiteral("r1"));
}

TEST(RemoteVocabularyTest, ClipKeepsWholeCharactersWithoutControlsUpToTheLimit)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");              // two UTF-16 units
    // U+0301 is a combining accent. It belongs to the "e" before it, so a cut between the two
    // would change the letter shown.
    const QString accented = QStringLiteral("e") + QChar(0x0301);              // one character, two units
    const QString twoUnit = QString::fromUtf8("\xF0\x90\x80\x80");             // U+10000
    // The limit counts UTF-16 units, but the cut falls between whole characters. "ab" plus the
    // emoji needs 2 + 2 = 4 units, so at 3 the emoji goes; "a" plus the emoji needs 1 + 2 = 3 and
    // stays whole. In "a", U+10000, "b" at 2, the "b" would still fit after "a", yet the result is
    // "a": clipping stops at the first character that does not fit instead of skipping it. Control
    // characters, including 0x7F, are dropped wherever they stand.
    const struct {
        QString label;
        int limit;
        QString expected;
    } cases[] = {
        {QString(), 100, QString()},
        {QStringLiteral("\t\n\t"), 100, QString()},
        {QStringLiteral("ab\ncd"), 100, QStringLiteral("abcd")},
        {QStringLiteral("a\tb"), 100, QStringLiteral("ab")},
        {QStringLiteral("abcd"), 3, QStringLiteral("abc")},
        {QStringLiteral("ab") + emoji, 3, QStringLiteral("ab")},
        {QStringLiteral("a") + emoji, 3, QStringLiteral("a") + emoji},
        {QStringLiteral("a") + twoUnit + QStringLiteral("b"), 2, QStringLiteral("a")},
        {QStringLiteral("a\r\nb"), 100, QStringLiteral("ab")},
        {QStringLiteral("\r\n"), 1, QString()},
        {accented, 1, QString()},
        {accented, 2, accented},
        {QStringLiteral("x\x7Fy"), 100, QStringLiteral("xy")},
    };
    // QString's == treats a null and an empty string as equal, so the rows expecting QString()
    // accept either.
    for (const auto &[label, limit, expected] : cases) EXPECT_EQ(RemoteProtocol::clip(label, limit), expected) << label.toStdString() << " " << limit;
}

TEST(RemoteVocabularyTest, EveryErrorHasItsUserAndLogText)
{
    // The log text names the case and carries its values, while the user's sentence leaves them
    // out: keyUnavailable(7) logs the 7 but shows no number. For a refusal the log holds the raw
    // code, not the enumerator's name.
    const struct {
        RemoteError error;
        const char *user;
        const char *log;
    } cases[] = {
        {RemoteError::refused(RemoteRefusal::rateLimited, 429), "Too many attempts. Wait a little and try again.", "RemoteError.refused(REMOTE_RATE_LIMITED, 429)"},
        {RemoteError::keyUnavailable(7), "This device's remote access key is not available.", "RemoteError.keyUnavailable(7)"},
        {RemoteError::tailnet(QStringLiteral("send"), 32), "The remote connection could not be made.", "RemoteError.tailnet(send, 32)"},
        {RemoteError(RemoteError::Case::notSignedIn), "Sign in to use remote access.", "RemoteError.notSignedIn"},
        {RemoteError(RemoteError::Case::credentialNotAdopted), "This device has not been added to remote access yet.", "RemoteError.credentialNotAdopted"},
        {RemoteError(RemoteError::Case::sessionRequired), "Sign in on this device to do this.", "RemoteError.sessionRequired"},
        {RemoteError(RemoteError::Case::joinTimedOut), "Remote access did not answer in time. Try again.", "RemoteError.joinTimedOut"},
        {RemoteError(RemoteError::Case::nodeNotRunning), "Remote access is not connected yet.", "RemoteError.nodeNotRunning"},
        {RemoteError(RemoteError::Case::nodeTerminal), "Remote access stopped working in this session. Quit and reopen the app.", "RemoteError.nodeTerminal"},
        {RemoteError(RemoteError::Case::storageUnavailable), "Remote access could not remove its stored state.", "RemoteError.storageUnavailable"},
        {RemoteError(RemoteError::Case::storedKeyUnusable), "This device's remote access key can no longer be used.", "RemoteError.storedKeyUnusable"},
        {RemoteError(RemoteError::Case::connectionClosed), "The remote connection closed.", "RemoteError.connectionClosed"},
        {RemoteError(RemoteError::Case::invalidInvite), "That invite code is not valid.", "RemoteError.invalidInvite"},
    };
    for (const auto &[error, user, log] : cases) {
        EXPECT_EQ(error.userText(), QString::fromUtf8(user));
        EXPECT_EQ(error.safeDescription(), QString::fromUtf8(log));
        // Here the error arrives as an exception_ptr, so its type has to be recovered by
        // rethrowing; the result must match the direct call above.
        EXPECT_EQ(safeLogDescription(std::make_exception_ptr(error)), QString::fromUtf8(log));
    }
    // One row per refusal, in the same order as the table of codes. A new code needs a sentence
    // here as well, since this list is not checked against allRefusals().
    const struct {
        RemoteRefusal code;
        const char *text;
    } refusals[] = {
        {RemoteRefusal::disabled, "Remote access is not turned on for this app."},
        {RemoteRefusal::unavailable, "Remote access is not available right now. Try again later."},
        {RemoteRefusal::deviceUnknown, "This device is not known to the service yet. Open the app while online and try again."},
        {RemoteRefusal::deviceForbidden, "This device is not allowed to use remote access."},
        {RemoteRefusal::realmForbidden, "This device is not a member of that group of devices."},
        {RemoteRefusal::inviteInvalid, "That invite code is not valid."},
        {RemoteRefusal::inviteExpired, "That invite has expired. Ask for a new one."},
        {RemoteRefusal::joinExpired, "The connection key expired before it was used. Try again."},
        {RemoteRefusal::rateLimited, "Too many attempts. Wait a little and try again."},
        {RemoteRefusal::signatureInvalid, "This device's request could not be verified. Check the date and time and try again."},
        {RemoteRefusal::credentialRevoked, "Remote access for this device was revoked."},
        {RemoteRefusal::sponsorLimit, "No more devices can be added. Remove one first."},
        {RemoteRefusal::guestsDisabled, "Invites are not available for this app."},
        {RemoteRefusal::sponsorshipDisabled, "Adding devices without an account is not available for this app."},
    };
    for (const auto &[code, text] : refusals) {
        // The two statuses, 403 here and 500 below, show that the sentence depends on the code
        // alone, and that userText() and message() give the same one.
        EXPECT_EQ(RemoteError::refused(code, 403).userText(), QString::fromUtf8(text));
        EXPECT_EQ(RemoteError::refused(code, 500).userText(), RemoteVocabulary::message(code));
    }
    EXPECT_EQ(RemoteError::refused(RemoteRefusal::rateLimited, 429), RemoteError::refused(RemoteRefusal::rateLimited, 429));
    // The status counts in the comparison, so the same code with 429 and with 503 makes two
    // different errors.
    EXPECT_FALSE(RemoteError::refused(RemoteRefusal::rateLimited, 429) == RemoteError::refused(RemoteRefusal::rateLimited, 503));
}

TEST(RemoteVocabularyTest, RedactionMasksValuesAndKeepsTheirNames)
{
    // The two runs sit on either side of the length at which an unnamed run is masked: 39
    // characters stay and 40 become "…". Up to two "=" go with the run as padding, so of "===" one
    // is left over.
    const QString run39(39, QLatin1Char('A'));
    const QString run40(40, QLatin1Char('B'));
    // The name before a value stays, so a log line still tells which field was there. Masking ends
    // with the value: the quotes and "n":1 survive in the JSON row, and ", next" survives after
    // the password. The timestamp header is left readable, unlike the nonce and signature.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("Authorization: Bearer abc.def"), QStringLiteral("Authorization: Bearer …")},
        {QStringLiteral("basic dXNlcjpwYXNz rest"), QStringLiteral("basic … rest")},
        {QStringLiteral(R"({"authKey":"x","n":1})"), QStringLiteral(R"({"authKey":"…","n":1})")},
        {QStringLiteral("password = hunter2, next"), QStringLiteral("password = …, next")},
        {QStringLiteral("sessiontoken=abc"), QStringLiteral("sessiontoken=…")},
        {QStringLiteral("X-Remote-Nonce: AAAA"), QStringLiteral("X-Remote-Nonce: …")},
        {QStringLiteral("x-remote-signature:zz"), QStringLiteral("x-remote-signature:…")},
        {QStringLiteral("X-Remote-Timestamp: 12"), QStringLiteral("X-Remote-Timestamp: 12")},
        {run39, run39},
        {run40, QStringLiteral("…")},
        {run40 + QStringLiteral("=="), QStringLiteral("…")},
        {run40 + QStringLiteral("==="), QStringLiteral("…=")},
        {QStringLiteral("key lakey-abc_12-x3 used"), QStringLiteral("key lakey-… used")},
        {QStringLiteral("LEKEY-zz9"), QStringLiteral("LEKEY-…")},
        {QStringLiteral("node lnodekey:0a1b2c"), QStringLiteral("node lnodekey:…")},
        {QStringLiteral("lmkey:ff lmachinekey:00 lprivkey:1 ldiscokey:2 lnlpub:3 lnlpriv:4"),
         QStringLiteral("lmkey:… lmachinekey:… lprivkey:… ldiscokey:… lnlpub:… lnlpriv:…")},
        {QStringLiteral("mynodekey:abc"), QStringLiteral("mynodekey:abc")},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(RemoteRedaction::redact(text), expected) << text.toStdString();
}

TEST(RemoteVocabularyTest, ControlHostIsTheHostOrUnreadable)
{
    const struct {
        const char *url;
        const char *host;
    } cases[] = {
        {"", "unreadable"},
        {"x", "unreadable"},
        {"http://", "unreadable"},
        {"http://[::1", "unreadable"},
        {"https://control.example.com:8443/path?q=1", "control.example.com"},
        {"http://127.0.0.1:9/", "127.0.0.1"},
    };
    for (const auto &[url, host] : cases) EXPECT_EQ(controlHost(QString::fromLatin1(url)), QString::fromLatin1(host)) << url;
}
