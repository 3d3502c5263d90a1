/*
 * Checks how the account, device, receipt and check-in types turn into JSON and back, which input
 * they refuse, and how their equality and small helpers behave. Many tests walk a table of cases
 * and name the current row with SCOPED_TRACE, so a failure points at its row. Reading a check-in
 * can also log a warning, so those tests install a TransportLines collector before the read and
 * count its lines afterwards. The sink belongs to TavrinLogger as a whole and not to one test, so
 * the collector has to be gone before another one is made.
 */
#include "QtPrinters.h"
#include "TavrinCore/Models.h"
#include "TavrinCore/TavrinLogger.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace tavrin;
using nlohmann::json;

namespace {

// Compared with the end of a logged line, so rewording the warning in the reader makes the counts
// below drop to zero.
const QString unknownSessionWarning = "A session state this version does not recognise was read as none";

// Collects the lines the "transport" logger hands to the sink while it is installed.
class TransportLines {
public:
    // The sink keeps a pointer to this object, so the object must stay where it is; the mutex
    // member already rules out copying and moving.
    TransportLines()
    {
        // Other categories are dropped here, which lets size() speak for the transport logger
        // alone.
        TavrinLogger::setSink([this](LogLevel level, const QString &category, const QString &line) {
            if (category != "tavrin.transport") return;
            // Reader threads may log at the same moment, and QList does not allow unguarded
            // appends from several threads.
            std::lock_guard lock(m_mutex);
            m_lines.append({level, line});
        });
    }
    // Without this the logger would go on calling a lambda whose object is destroyed. It sets no
    // sink rather than an earlier one, so nesting two collectors would leave the outer one deaf.
    ~TransportLines() { TavrinLogger::setSink(std::nullopt); }

    // Looks at the level and the text after the arrow; whatever the logger puts before the arrow
    // does not matter.
    int warningsAboutSessions() const
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const auto &[level, line] : m_lines)
            if (level == LogLevel::warning && line.endsWith(" → " + unknownSessionWarning)) ++count;
        return count;
    }
    // Counts transport lines of any level and text. When it equals warningsAboutSessions(),
    // nothing else was logged.
    qsizetype size() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.size();
    }

private:
    // Mutable so that the const counting methods can lock it too.
    mutable std::mutex m_mutex;
    QList<std::pair<LogLevel, QString>> m_lines;
};

// Shared by the tests as a struct and, through its conversion, as JSON with the keys accountID,
// email and name.
const AccountSummary account{"acc-1", "someone@example.com", "Some One"};

TEST(ModelsJsonTest, WrittenRecordsHoldEveryKeyAndReadBack)
{
    const DeviceDescription device{"4F0A2C7E-1B3D-4E5F-8A9B-0C1D2E3F4A5B", "Mac14,2", "14.4.1", "en_GB"};
    const DiagnosticReceipt receipt{"up-9", "ZB-1234", "2026-10-27T12:00:00Z"};
    const StoredAccount stored{"acc-1", "tok", "apple.001", "someone@example.com", "Some One"};

    // The function hides the type being read, so rows for different structs fit in one table.
    struct Case {
        const char *name;
        json written;
        json expected;
        std::function<bool(const json &)> readsBack;
    };
    // The first value of a row is the struct itself, converted to JSON as the row is built. A
    // session is written as a bare string, not as an object.
    const std::vector<Case> cases = {
        {"DeviceDescription", device,
         json{{"id", "4F0A2C7E-1B3D-4E5F-8A9B-0C1D2E3F4A5B"}, {"model", "Mac14,2"}, {"osVersion", "14.4.1"}, {"locale", "en_GB"}},
         [&](const json &j) { return j.get<DeviceDescription>() == device; }},
        {"AccountSummary", account, json{{"accountID", "acc-1"}, {"email", "someone@example.com"}, {"name", "Some One"}},
         [&](const json &j) { return j.get<AccountSummary>() == account; }},
        {"DiagnosticReceipt", receipt, json{{"id", "up-9"}, {"reference", "ZB-1234"}, {"receivedAt", "2026-10-27T12:00:00Z"}},
         [&](const json &j) { return j.get<DiagnosticReceipt>() == receipt; }},
        {"StoredAccount", stored,
         json{{"accountID", "acc-1"}, {"token", "tok"}, {"appleUserID", "apple.001"}, {"email", "someone@example.com"}, {"name", "Some One"}},
         [&](const json &j) { return j.get<StoredAccount>() == stored; }},
        {"Session", CheckInResponse::Session::revoked, json("revoked"),
         [](const json &j) { return j.get<CheckInResponse::Session>() == CheckInResponse::Session::revoked; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whole objects are compared, so a missing key, an extra key or a misspelt one fails; the
        // order of keys plays no part.
        EXPECT_EQ(c.written, c.expected);
        EXPECT_TRUE(c.readsBack(c.written));
    }
}

// Missing keys and wrong types raise different nlohmann exceptions; both derive from
// json::exception, which is what is expected here.
TEST(ModelsJsonTest, ReadingFailures)
{
    struct Case {
        const char *name;
        // Holds the read back until EXPECT_THROW calls it; run while the table is built, the
        // exception would end the test.
        std::function<void()> read;
    };
    const json deviceJson = {{"id", "i"}, {"model", "m"}, {"osVersion", "o"}, {"locale", "l"}};
    // Takes the object by value, so the shared original stays complete for the next row.
    const auto without = [](json j, const char *key) {
        j.erase(key);
        return j;
    };
    // Adds the key or replaces its value. Passing nullptr stores a JSON null, which is a present
    // key and so a different case from a missing one.
    const auto with = [](json j, const char *key, json value) {
        j[key] = std::move(value);
        return j;
    };
    const json storedJson = {{"accountID", "a"}, {"token", "t"}, {"appleUserID", "u"}, {"email", "e"}, {"name", "n"}};
    const json accountJson = account;
    // The row with OSVersion still has four keys but fails, because key names are matched by exact
    // case. A bare session "paused" throws here, whereas the same text inside a check-in is read
    // as none.
    const std::vector<Case> cases = {
        {"device without id", [&] { without(deviceJson, "id").get<DeviceDescription>(); }},
        {"device locale null", [&] { with(deviceJson, "locale", nullptr).get<DeviceDescription>(); }},
        {"device model a number", [&] { with(deviceJson, "model", 14).get<DeviceDescription>(); }},
        {"device key in other case", [&] { with(without(deviceJson, "osVersion"), "OSVersion", "o").get<DeviceDescription>(); }},
        {"device not an object", [&] { json::array({"i", "m", "o", "l"}).get<DeviceDescription>(); }},
        {"account without email", [&] { without(accountJson, "email").get<AccountSummary>(); }},
        {"account name a bool", [&] { with(accountJson, "name", true).get<AccountSummary>(); }},
        {"receipt without receivedAt", [&] { json{{"id", "i"}, {"reference", "r"}}.get<DiagnosticReceipt>(); }},
        {"stored account without token", [&] { without(storedJson, "token").get<StoredAccount>(); }},
        {"stored account token null", [&] { with(storedJson, "token", nullptr).get<StoredAccount>(); }},
        {"sign-in result without account", [&] { json{{"appleUserID", "u"}}.get<AppleWebSignInResult>(); }},
        {"sign-in result with a broken account", [&] { json{{"account", without(accountJson, "name")}, {"appleUserID", "u"}}.get<AppleWebSignInResult>(); }},
        {"sign-in result without user", [&] { json{{"account", accountJson}}.get<AppleWebSignInResult>(); }},
        {"bare session in capitals", [&] { json("Valid").get<CheckInResponse::Session>(); }},
        {"bare session unknown", [&] { json("paused").get<CheckInResponse::Session>(); }},
        {"bare session a number", [&] { json(1).get<CheckInResponse::Session>(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.read(), json::exception);
    }
}

// A key the struct does not know is no error, but it is lost: writing starts from the struct's
// fields, so nickname cannot come back.
TEST(ModelsJsonTest, ExtraKeysAreIgnoredAndNotWrittenBack)
{
    json accountJson = account;
    accountJson["nickname"] = "extra";
    const auto read = accountJson.get<AccountSummary>();
    EXPECT_EQ(read, account);
    EXPECT_FALSE(json(read).contains("nickname"));
}

TEST(ModelsJsonTest, AppleWebSignInResultReads)
{
    // The account is nested and read by its own conversion; the key "other" has no field and is
    // passed over.
    const json j = {{"account", account}, {"appleUserID", "001234.abc"}, {"other", 1}};
    EXPECT_EQ(j.get<AppleWebSignInResult>(), (AppleWebSignInResult{account, "001234.abc"}));
}

TEST(CheckInResponseTest, Reading)
{
    struct Case {
        const char *name;
        json object;
        std::optional<CheckInResponse> expected; // none: the reading fails
        // Expected session warnings, and at the same time the expected total of transport lines.
        int warnings;
    };
    // What a check-in without status keys must yield: a ServiceStatus as its constructor leaves
    // it.
    ServiceStatus defaults;
    ServiceStatus reported;
    reported.service = "tavrin";
    reported.productionVersion = "1.4.0";
    reported.isPrerelease = false;
    reported.accountConfigured = true;
    const json reportedKeys = {{"service", "tavrin"}, {"productionVersion", "1.4.0"}, {"isPrerelease", false}, {"accountConfigured", true}};
    // Status keys and session lie side by side in one flat object. update() overwrites equal keys,
    // so {"service", 3} replaces "tavrin".
    const auto object = [&](json extra) {
        json j = reportedKeys;
        j.update(extra);
        return j;
    };
    const json accountJson = account;
    json accountWithoutEmail = accountJson;
    accountWithoutEmail.erase("email");

    // The warning counts pin the order of reading. A wrong status key together with session
    // "paused" gives 0 warnings, so the status is read first; "paused" with a broken account gives
    // 1, so the session is read before the account. An unknown text becomes none with a warning,
    // but a null, numeric or missing session fails. A null account counts as no account.
    const std::vector<Case> cases = {
        {"valid without account", object({{"session", "valid"}}), CheckInResponse{reported, CheckInResponse::Session::valid, std::nullopt}, 0},
        {"expired", object({{"session", "expired"}}), CheckInResponse{reported, CheckInResponse::Session::expired, std::nullopt}, 0},
        {"revoked", object({{"session", "revoked"}}), CheckInResponse{reported, CheckInResponse::Session::revoked, std::nullopt}, 0},
        {"none", object({{"session", "none"}}), CheckInResponse{reported, CheckInResponse::Session::none, std::nullopt}, 0},
        {"with account", object({{"session", "valid"}, {"account", accountJson}}),
         CheckInResponse{reported, CheckInResponse::Session::valid, account}, 0},
        {"account null", object({{"session", "valid"}, {"account", nullptr}}),
         CheckInResponse{reported, CheckInResponse::Session::valid, std::nullopt}, 0},
        {"no status keys", json{{"session", "valid"}}, CheckInResponse{defaults, CheckInResponse::Session::valid, std::nullopt}, 0},
        {"session in other case", object({{"session", "Valid"}}), CheckInResponse{reported, CheckInResponse::Session::none, std::nullopt}, 1},
        {"empty session", object({{"session", ""}}), CheckInResponse{reported, CheckInResponse::Session::none, std::nullopt}, 1},
        {"session with blank", object({{"session", "valid "}}), CheckInResponse{reported, CheckInResponse::Session::none, std::nullopt}, 1},
        {"session null", object({{"session", nullptr}}), std::nullopt, 0},
        {"session a number", object({{"session", 1}}), std::nullopt, 0},
        {"no session", reportedKeys, std::nullopt, 0},
        {"account without email", object({{"session", "valid"}, {"account", accountWithoutEmail}}), std::nullopt, 0},
        {"account not an object", object({{"session", "valid"}, {"account", "acc-1"}}), std::nullopt, 0},
        {"unknown session and broken account", object({{"session", "paused"}, {"account", accountWithoutEmail}}), std::nullopt, 1},
        {"status key of wrong type", object({{"service", 3}, {"session", "paused"}}), std::nullopt, 0},
        {"not an object", json::array(), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new collector per row starts the count at zero, and it must exist before the read that
        // may log.
        const TransportLines lines;
        if (c.expected) {
            EXPECT_EQ(c.object.get<CheckInResponse>(), *c.expected);
        } else {
            EXPECT_THROW(c.object.get<CheckInResponse>(), json::exception);
        }
        // Checked after failed reads as well, since a warning can come before the exception.
        EXPECT_EQ(lines.warningsAboutSessions(), c.warnings);
        EXPECT_EQ(lines.size(), c.warnings);
    }
}

// Takes each session through its text in both directions, by the plain functions and by JSON.
TEST(CheckInResponseTest, SessionTexts)
{
    using Session = CheckInResponse::Session;
    const std::vector<std::pair<Session, const char *>> cases = {
        {Session::none, "none"}, {Session::valid, "valid"}, {Session::expired, "expired"}, {Session::revoked, "revoked"}};
    for (const auto &[session, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(toString(session), text);
        EXPECT_EQ(checkInSessionFromString(text), session);
        EXPECT_EQ(json(text).get<Session>(), session);
    }
    // Only the exact lower-case text is known; here that gives nullopt, without an exception.
    EXPECT_EQ(checkInSessionFromString("NONE"), std::nullopt);
    EXPECT_EQ(std::hash<Session>()(Session::valid), std::hash<Session>()(Session::valid));
}

// Eight threads read the same constant object, so the warnings reach the logger from several
// threads at once.
TEST(CheckInResponseTest, ConcurrentReadersShareOneLogger)
{
    // Declared before the threads, so it outlives them and the sink stays valid while they log.
    const TransportLines lines;
    const json object = {{"session", "unknown"}};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&object] { EXPECT_EQ(object.get<CheckInResponse>().session, CheckInResponse::Session::none); });
    // Counting before the joins could miss late lines, and destroying a thread that was not joined
    // ends the program.
    for (std::thread &reader : readers) reader.join();
    // One warning per read: a repeated text is not reported just once.
    EXPECT_EQ(lines.warningsAboutSessions(), 8);
}

TEST(ModelsTest, Equality)
{
    // The extra parentheses keep the preprocessor from splitting the braces at their commas into
    // further macro arguments.
    EXPECT_NE(account, (AccountSummary{"acc-1", "someone@example.com", "Other"}));
    EXPECT_EQ(account, (AccountSummary{"acc-1", "someone@example.com", "Some One"}));

    ServiceStatus otherStatus;
    otherStatus.isAppReview = true;
    const CheckInResponse response{ServiceStatus(), CheckInResponse::Session::valid, account};
    // The first two comparisons differ from response in one field each, the status and then the
    // account; the third is equal throughout.
    EXPECT_NE(response, (CheckInResponse{otherStatus, CheckInResponse::Session::valid, account}));
    EXPECT_NE(response, (CheckInResponse{ServiceStatus(), CheckInResponse::Session::valid, std::nullopt}));
    EXPECT_EQ(response, (CheckInResponse{ServiceStatus(), CheckInResponse::Session::valid, account}));

    EXPECT_NE((AppleWebSignInResult{account, "u"}), (AppleWebSignInResult{account, "v"}));
    EXPECT_NE((DiagnosticReceipt{"i", "r", "t"}), (DiagnosticReceipt{"i", "r", "u"}));
}

// shortID() keeps at most eight characters as a reader sees them, not eight QChars, and returns
// shorter identifiers unchanged.
TEST(ModelsTest, ShortID)
{
    struct Case {
        QString id;
        QString expected;
    };
    const QString emoji = QString::fromUtf8("👩‍💻"); // several code points, one character
    // The emoji takes five UTF-16 units but counts as one, so it is followed by seven letters, B
    // to H. An e with a combining accent is two units and one character, so seven digits remain.
    // Cutting by units would split the emoji in the row of nine.
    const std::vector<Case> cases = {
        {"ABCDEFGHIJKLM", "ABCDEFGH"},
        {"ABCDEFGH", "ABCDEFGH"},
        {"ABC", "ABC"},
        {"", ""},
        {emoji + "BCDEFGHIJ", emoji + "BCDEFGH"},
        {emoji.repeated(9), emoji.repeated(8)},
        {QString::fromUtf8("e\u0301") + "1234567890", QString::fromUtf8("e\u0301") + "1234567"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ((DeviceDescription{c.id, "m", "o", "l"}).shortID(), c.expected);
    }
}

// Just emptiness is tested: a single blank counts as a token, so nothing is trimmed.
TEST(ModelsTest, HasSessionToken)
{
    for (const auto &[token, expected] : std::vector<std::pair<QString, bool>>{{"", false}, {" ", true}, {"tok", true}}) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_EQ((StoredAccount{"a", token, "u", "e", "n"}).hasSessionToken(), expected);
    }
}

} // namespace
