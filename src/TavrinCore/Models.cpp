/*
 * Gives the account service's records and the stored account their JSON forms. Each reader fills a
 * local record and assigns it last, so a field that throws leaves the caller's value as it was.
 * Keys the readers don't ask for are ignored. A check-in is the one lenient case: a session text
 * it doesn't know is logged and read as none, so the rest of the answer can still be used.
 */
#include "TavrinCore/Models.h"

#include "Platform/Characters.h"
#include "TavrinCore/JsonFields.h"
#include "TavrinCore/TavrinLogger.h"

namespace tavrin {

using namespace jsonfields;

namespace {
const TavrinLogger &transportLogger()
{
    // Created on first use and shared by later calls.
    static const TavrinLogger logger(QStringLiteral("transport"));
    return logger;
}

// The list that `checkInSessionFromString` searches. A session missing from it would still be
// written, but its text would count as unknown when read.
constexpr CheckInResponse::Session allSessions[] = {CheckInResponse::Session::none, CheckInResponse::Session::valid,
                                                    CheckInResponse::Session::expired, CheckInResponse::Session::revoked};
} // namespace

QString DeviceDescription::shortID() const
{
    return platform::leadingCharacters(id, 8);
}

QString toString(CheckInResponse::Session session)
{
    switch (session) {
    case CheckInResponse::Session::none: return QStringLiteral("none");
    case CheckInResponse::Session::valid: return QStringLiteral("valid");
    case CheckInResponse::Session::expired: return QStringLiteral("expired");
    case CheckInResponse::Session::revoked: return QStringLiteral("revoked");
    }
    return {};
}

std::optional<CheckInResponse::Session> checkInSessionFromString(const QString &text)
{
    // The match is exact: "valid" is found, "Valid" is not.
    for (CheckInResponse::Session session : allSessions) {
        if (toString(session) == text) return session;
    }
    return std::nullopt;
}

void to_json(nlohmann::json &j, const DeviceDescription &value)
{
    // Pairs that each begin with a text make nlohmann build an object here, not a list of lists.
    j = {{"id", value.id}, {"model", value.model}, {"osVersion", value.osVersion}, {"locale", value.locale}};
}

void from_json(const nlohmann::json &j, DeviceDescription &value)
{
    DeviceDescription read;
    read.id = requiredText(j, "id");
    read.model = requiredText(j, "model");
    read.osVersion = requiredText(j, "osVersion");
    read.locale = requiredText(j, "locale");
    value = std::move(read);
}

void to_json(nlohmann::json &j, const AccountSummary &value)
{
    j = {{"accountID", value.accountID}, {"email", value.email}, {"name", value.name}};
}

void from_json(const nlohmann::json &j, AccountSummary &value)
{
    AccountSummary read;
    read.accountID = requiredText(j, "accountID");
    read.email = requiredText(j, "email");
    read.name = requiredText(j, "name");
    value = std::move(read);
}

void to_json(nlohmann::json &j, CheckInResponse::Session value)
{
    j = toString(value);
}

void from_json(const nlohmann::json &j, CheckInResponse::Session &value)
{
    const auto session = checkInSessionFromString(j.get<QString>());
    // Strict, unlike the reading of a whole check-in below: a session read on its own throws for
    // an unknown text.
    if (!session) failUnknownValue(j, "CheckInResponse.Session");
    value = *session;
}

void from_json(const nlohmann::json &j, CheckInResponse &value)
{
    CheckInResponse read;
    // The status is read from the same object, so its fields sit beside "session" and "account"
    // and not under a key of their own.
    read.status = j.get<ServiceStatus>();
    // Only an unknown text is tolerated; a session that is missing or isn't text still throws.
    const auto session = checkInSessionFromString(requiredText(j, "session"));
    if (!session) transportLogger().warning(QStringLiteral("A session state this version does not recognise was read as none"));
    // The fallback must not be valid, since that would claim a session the service never
    // confirmed.
    read.session = session.value_or(CheckInResponse::Session::none);
    // A missing or null account leaves the field as it was constructed, but one that is present
    // must be complete or the whole read fails. By now `j` is known to be an object, as the
    // session was read from it.
    if (const auto found = j.find("account"); found != j.end() && !found->is_null()) read.account = found->get<AccountSummary>();
    value = std::move(read);
}

void to_json(nlohmann::json &j, const DiagnosticReceipt &value)
{
    j = {{"id", value.id}, {"reference", value.reference}, {"receivedAt", value.receivedAt}};
}

void from_json(const nlohmann::json &j, DiagnosticReceipt &value)
{
    DiagnosticReceipt read;
    // The three texts are taken as they are; `receivedAt` is not parsed as a time, so an odd
    // format passes unnoticed.
    read.id = requiredText(j, "id");
    read.reference = requiredText(j, "reference");
    read.receivedAt = requiredText(j, "receivedAt");
    value = std::move(read);
}

void from_json(const nlohmann::json &j, AppleWebSignInResult &value)
{
    AppleWebSignInResult read;
    // The nested object goes through the account reader above, so a gap in the account fails this
    // result too.
    read.account = j.at("account").get<AccountSummary>();
    read.appleUserID = requiredText(j, "appleUserID");
    value = std::move(read);
}

void to_json(nlohmann::json &j, const StoredAccount &value)
{
    // These five keys are the ones the reader below requires. Renaming or dropping one makes
    // accounts written earlier unreadable, and a newly required key does the same.
    j = {{"accountID", value.accountID}, {"token", value.token}, {"appleUserID", value.appleUserID}, {"email", value.email}, {"name", value.name}};
}

void from_json(const nlohmann::json &j, StoredAccount &value)
{
    StoredAccount read;
    read.accountID = requiredText(j, "accountID");
    read.token = requiredText(j, "token");
    read.appleUserID = requiredText(j, "appleUserID");
    read.email = requiredText(j, "email");
    read.name = requiredText(j, "name");
    value = std::move(read);
}

} // namespace tavrin
