// The lenient readers of listings and events, the status texts and vocabularies, and hostile bodies:
// every one ends in a value, the data-format error or invalidResponse (the suite runs under
// AddressSanitizer).
#include "OrvaneHarnessCore/Sentry/SentryDecoding.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvaneHarnessCore/Sentry/SentryFilters.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// What a reader gave: "ok", or the error's text.
QString readerOutcome(const std::function<void()> &read)
{
    // Only platform::UserError is turned into text. An exception of another type, such as one from
    // nlohmann::json, passes through to GoogleTest and fails the test, which is how the tables
    // below notice a reader that lets a parser error escape.
    try {
        read();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("ok");
}

// The expected texts come from the same factories the readers' errors are compared with, so
// rewording a message needs no change here. The two texts have to differ, because the tables tell
// the two failures apart by text alone.
const QString unreadable = SentryError::invalidResponse().userText();
const QString notJson = platform::dataFormatError().userText();

// Entries keep the order given, which matters because the reader lets some later entries replace
// earlier ones. Taking a vector keeps a braced list of entries from going through nlohmann's own
// initializer-list rules, where a list of pairs that start with a string becomes an object. An
// "entries" key already in top is overwritten.
QByteArray eventWith(const std::vector<nlohmann::json> &entries, nlohmann::json top = nlohmann::json::object())
{
    top["entries"] = nlohmann::json::array();
    for (const nlohmann::json &entry : entries) top["entries"].push_back(entry);
    return QByteArray::fromStdString(top.dump());
}

// Both ends are included, so framesNamed(0, 299) makes 300 frames. The highest number comes last,
// the place of the innermost call, and so should be first once the reader has reversed the list. A
// caller that passes from greater than to gets an empty frames array.
nlohmann::json framesNamed(int from, int to)
{
    nlohmann::json frames = nlohmann::json::array();
    for (int i = from; i <= to; ++i) frames.push_back({{"function", "f" + std::to_string(i)}});
    return {{"frames", frames}};
}

} // namespace

TEST(SentryDecodingTest, OrganisationsAndProjectsNeedTheirIdAndSlugAndDefaultTheRest)
{
    // An organisation without a usable region URL is expected to fall back to this address, so it
    // is read from the configuration and not written out again.
    const QUrl service = SentryOAuthConfiguration::standard().authority;
    const QList<SentryOrganization> organizations = SentryDecoding::organizations(R"([
        {"id":42,"slug":"acme","name":"Acme","links":{"regionUrl":"https://us.example.test","organizationUrl":"https://acme.example.test"}},
        {"id":"7","slug":"bare"},
        {"id":"8","slug":"odd","links":{"regionUrl":"http://exa mple.test"}},
        {"id":"9","slug":"flat","links":"not an object"},
        {"id":"10"}, {"id":"11","slug":5}, {"slug":"no-id"}, {"id":null,"slug":"null-id"}])");
    // Four of the eight elements survive, in the order sent. A numeric id is turned into text (42
    // gives "42"), but a numeric slug is not accepted, so id 11 is dropped along with the elements
    // whose id or slug is missing or null. A missing name takes the slug. A region URL with a
    // space in its host, or links that are not an object, count as no links at all.
    const QList<SentryOrganization> expected = {
        {QStringLiteral("42"), QStringLiteral("acme"), QStringLiteral("Acme"), QUrl(QStringLiteral("https://us.example.test")),
         QUrl(QStringLiteral("https://acme.example.test"))},
        {QStringLiteral("7"), QStringLiteral("bare"), QStringLiteral("bare"), service, std::nullopt},
        {QStringLiteral("8"), QStringLiteral("odd"), QStringLiteral("odd"), service, std::nullopt},
        {QStringLiteral("9"), QStringLiteral("flat"), QStringLiteral("flat"), service, std::nullopt},
    };
    EXPECT_EQ(organizations, expected);

    const QList<SentryProject> projects =
        SentryDecoding::projects(R"([{"id":42,"slug":"ios","name":"iOS","platform":"apple-ios"},{"id":"2","slug":"web","platform":3},{"id":"3"}])");
    // Project 3 has no slug and is dropped. The numeric platform of project 2 is read as absent
    // and not as the text "3", and it does not cost the project its place in the list.
    EXPECT_EQ(projects, (QList<SentryProject>{{QStringLiteral("42"), QStringLiteral("ios"), QStringLiteral("iOS"), QStringLiteral("apple-ios")},
                                              {QStringLiteral("2"), QStringLiteral("web"), QStringLiteral("web"), std::nullopt}}));
}

TEST(SentryDecodingTest, AnIssueNeedsOnlyItsIdAndReadsCountsFromNumbersOrDecimalText)
{
    // Fields not set here keep their default-constructed values, so comparing with this object
    // also asks the reader to leave them alone. The short id falls back to the id itself.
    SentryIssue bare;
    bare.id = QStringLiteral("5");
    bare.shortID = QStringLiteral("5");
    bare.title = QStringLiteral("Untitled issue");
    bare.level = QStringLiteral("error");
    bare.status = QStringLiteral("unresolved");
    EXPECT_EQ(SentryDecoding::singleIssue(R"({"id":5})"), bare);
    // Null and wrongly typed values act like missing keys: an array for project, a number for
    // metadata and the number 1 for isUnhandled give the same issue as a body with nothing but the
    // id.
    EXPECT_EQ(SentryDecoding::singleIssue(R"({"id":"5","title":null,"substatus":null,"project":[],"metadata":7,"isUnhandled":1})"), bare);

    // The counts come in both forms here, "1200" as text and 3 as a number. The unreadable
    // lastSeen costs only that one field, and the rest of the issue is still read.
    const SentryIssue full = SentryDecoding::singleIssue(R"({"id":"9","shortId":"APP-9","title":"Crash","culprit":"main","permalink":"https://x.test/9",
        "level":"fatal","status":"ignored","substatus":"archived_forever","count":"1200","userCount":3,"firstSeen":"2024-03-01T10:20:30.5Z",
        "lastSeen":"nope","project":{"id":77,"slug":"ios"},"isUnhandled":true,"metadata":{"type":"SIGSEGV","value":"bad access"}})");
    EXPECT_EQ(full.shortID, QStringLiteral("APP-9"));
    EXPECT_EQ(full.permalink, QUrl(QStringLiteral("https://x.test/9")));
    EXPECT_EQ(full.events, 1200);
    EXPECT_EQ(full.users, 3);
    // The fraction .5 has to arrive as 500 milliseconds, and the Z suffix as UTC.
    EXPECT_EQ(full.firstSeen, QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30, 500), Qt::UTC));
    EXPECT_EQ(full.lastSeen, std::nullopt);
    EXPECT_EQ(full.projectID, QStringLiteral("77"));
    EXPECT_EQ(full.projectSlug, QStringLiteral("ios"));
    EXPECT_TRUE(full.unhandled);
    EXPECT_EQ(full.errorType, QStringLiteral("SIGSEGV"));
    EXPECT_EQ(full.errorValue, QStringLiteral("bad access"));
    EXPECT_TRUE(full.isArchived());

    // The json text is spliced unquoted into the body as the value of count, so a row that tests
    // decimal text has to bring its own escaped quotes.
    struct Count {
        const char *json;
        qint64 events;
    };
    // Text has to be a whole number from end to end: a sign is accepted, but a leading space or a
    // trailing letter gives 0. Fractions are cut toward zero, so -3.9 gives -3 where rounding down
    // would give -4. Values beyond 64 bits give 0 and are not clamped to the limit. The largest
    // qint64 has to come through exactly; a detour through double would round it up to 2^63, which
    // no longer fits.
    const std::vector<Count> counts = {
        {"1200", 1200}, {"\"1200\"", 1200}, {"\"+12\"", 12}, {"\"-12\"", -12}, {"\"12a\"", 0}, {"\" 12\"", 0}, {"3.9", 3}, {"-3.9", -3},
        {"true", 1},    {"false", 0},       {"null", 0},     {"[1]", 0},       {"\"\"", 0},    {"99999999999999999999", 0},
        {"\"99999999999999999999\"", 0},    {"9223372036854775807", 9223372036854775807LL}, {"1e300", 0},
    };
    for (const Count &c : counts)
        EXPECT_EQ(SentryDecoding::singleIssue(QByteArray(R"({"id":"1","count":)") + c.json + "}").events, c.events) << c.json;
}

TEST(SentryDecodingTest, WholeBodiesOfTheWrongShapeAreUnreadableAndBadElementsAreDropped)
{
    // Each body goes through both readers, because the same shape can be fine for a list and wrong
    // for a single issue: "[]" is an empty list but holds no issue.
    struct Case {
        const char *what;
        QByteArray body;
        QString list;   // issues(from:)
        QString single; // issue(from:)
    };
    // Two kinds of bad element are treated differently. An object without an id is dropped and the
    // list still succeeds, while an element that is not an object, like the 1 before a good issue,
    // makes the whole list unreadable. The single reader has nothing to drop, so an object without
    // an id is an error there. An empty body fails in the parser and gives the data-format error.
    const std::vector<Case> cases = {
        {"an empty array", "[]", QStringLiteral("ok"), unreadable},
        {"an empty object", "{}", unreadable, unreadable},
        {"a number before a good issue", R"([1,{"id":"2"}])", unreadable, unreadable},
        {"only unusable issues", R"([{"title":"x"},{}])", QStringLiteral("ok"), unreadable},
        {"a bare string", R"("text")", unreadable, unreadable},
        {"not JSON", "<html>", notJson, notJson},
        {"empty", "", notJson, notJson},
    };
    for (const Case &c : cases) {
        // Two expectations share each row, so the trace names the row for whichever of them fails.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readerOutcome([&] { SentryDecoding::issues(c.body); }), c.list);
        EXPECT_EQ(readerOutcome([&] { SentryDecoding::singleIssue(c.body); }), c.single);
    }
    // The "ok" in the table shows only that nothing was thrown; this checks that the unusable
    // issues were really left out.
    EXPECT_TRUE(SentryDecoding::issues(R"([{"title":"x"},{}])").isEmpty());
}

TEST(SentryDecodingTest, TheStatusTextNamesTheSubstatusWhereItMatters)
{
    struct Case {
        const char *status;
        std::optional<QString> substatus;
        const char *text;
    };
    // A substatus counts only where it fits the status: resolved ignores "archived_forever", and
    // ignored with "new" falls back to plain "Archived". A status without wording of its own is
    // shown with each word capitalised and the rest lowered, so "pending DELETION" becomes
    // "Pending Deletion", and its substatus is not used.
    const std::vector<Case> cases = {
        {"resolved", QStringLiteral("archived_forever"), "Resolved"},
        {"ignored", std::nullopt, "Archived"},
        {"ignored", QStringLiteral("archived_until_escalating"), "Archived until escalating"},
        {"ignored", QStringLiteral("archived_forever"), "Archived forever"},
        {"ignored", QStringLiteral("archived_until_condition_met"), "Archived until condition met"},
        {"ignored", QStringLiteral("new"), "Archived"},
        {"unresolved", QStringLiteral("new"), "New"},
        {"unresolved", QStringLiteral("escalating"), "Escalating"},
        {"unresolved", QStringLiteral("regressed"), "Regressed"},
        {"unresolved", QStringLiteral("ongoing"), "Ongoing"},
        {"unresolved", std::nullopt, "Unresolved"},
        {"reprocessing", QStringLiteral("new"), "Reprocessing"},
        {"pending DELETION", std::nullopt, "Pending Deletion"},
    };
    for (const Case &c : cases) {
        SentryIssue issue;
        issue.status = QString::fromLatin1(c.status);
        issue.substatus = c.substatus;
        EXPECT_EQ(issue.statusText(), QString::fromLatin1(c.text)) << c.status;
    }
}

TEST(SentryDecodingTest, FiltersAndStatusChangesCarryTheirApiValues)
{
    const SentryIssueFilter standard;
    EXPECT_EQ(standard, (SentryIssueFilter{SentryStatusFilter::unresolved, SentryPeriod::twoWeeks, SentrySort::lastSeen}));
    // The JSON carries the API's values and not the enumerator names: twoWeeks is written as "14d"
    // and lastSeen as "date". Changing one of these strings would keep filters written earlier
    // from being read back.
    EXPECT_EQ(standard.toJson(), nlohmann::json({{"status", "unresolved"}, {"period", "14d"}, {"sort", "date"}}));
    EXPECT_EQ(SentryIssueFilter::fromJson(standard.toJson()), standard);
    // Reading is strict. An enumerator name in place of the API value, or a missing key as in the
    // next check, rejects the whole filter; no default is filled in for the part that failed.
    EXPECT_EQ(SentryIssueFilter::fromJson({{"status", "unresolved"}, {"period", "twoWeeks"}, {"sort", "date"}}), std::nullopt);
    EXPECT_EQ(SentryIssueFilter::fromJson({{"status", "unresolved"}, {"period", "14d"}}), std::nullopt);
    EXPECT_EQ(SentryVocabulary::period(QStringLiteral("14d")), SentryPeriod::twoWeeks);
    EXPECT_EQ(SentryVocabulary::period(QStringLiteral("14 days")), std::nullopt);
    // The filter for all issues has no query, which is different from having an empty one, so a
    // caller has to handle the absent value.
    EXPECT_EQ(SentryVocabulary::query(SentryStatusFilter::all), std::nullopt);
    EXPECT_EQ(SentryVocabulary::query(SentryStatusFilter::archived), QStringLiteral("is:archived"));
    EXPECT_EQ(SentryVocabulary::title(SentryStatusFilter::resolved), QStringLiteral("Resolved"));
    EXPECT_EQ(SentryVocabulary::title(SentryStatusChange::resolveInNextRelease), QStringLiteral("Resolve in Next Release"));
    // Archiving sends an empty statusDetails object along with its substatus, while reopening and
    // resolving in the next release send the status and nothing else. The comparison is on the
    // whole object, so an extra key would fail too.
    EXPECT_EQ(SentryVocabulary::requestBody(SentryStatusChange::archiveForever),
              nlohmann::json({{"status", "ignored"}, {"substatus", "archived_forever"}, {"statusDetails", nlohmann::json::object()}}));
    EXPECT_EQ(SentryVocabulary::requestBody(SentryStatusChange::reopen), nlohmann::json({{"status", "unresolved"}}));
    EXPECT_EQ(SentryVocabulary::requestBody(SentryStatusChange::resolveInNextRelease), nlohmann::json({{"status", "resolvedInNextRelease"}}));
}

TEST(SentryDecodingTest, AnEventReadsItsFieldsWithTheirFallbacks)
{
    // An empty object is a valid event. The issue id comes from the argument and not from the
    // body, so it is the one field that differs from a default-constructed detail.
    const SentryEventDetail empty = SentryDecoding::eventDetail("{}", QStringLiteral("i1"));
    SentryEventDetail expected;
    expected.issueID = QStringLiteral("i1");
    EXPECT_EQ(empty, expected);

    // The field function reduces the one member under test to text, which lets optional strings,
    // plain strings and dates share a table.
    struct Case {
        const char *what;
        QByteArray body;
        std::function<QString(const SentryEventDetail &)> field;
        QString value; // "<none>" for absent
    };
    // The marker keeps an absent value apart from an empty one. The table's lambdas capture this
    // helper by reference, so it has to be declared before the table and outlive it.
    const auto shown = [](const std::optional<QString> &value) { return value.value_or(QStringLiteral("<none>")); };
    // For the release, an object's version beats the tag, while a plain string is ignored even
    // when no tag can replace it. Among tags the last usable one wins: a null value is skipped and
    // leaves the earlier "a" standing, but an element that is not an object discards the whole
    // list. Context parts are joined by spaces with empty ones left out. An empty os context lets
    // the tag in, whereas an app context that has a key, though an unreadable one, still keeps the
    // tag out.
    const std::vector<Case> cases = {
        {"a null eventID falls back to a numeric id", R"({"eventID":null,"id":12345})", [](auto &d) { return d.eventID; }, QStringLiteral("12345")},
        {"a release string yields the tag", R"({"release":"1.0","tags":[{"key":"release","value":"2.0"}]})",
         [&](auto &d) { return shown(d.release); }, QStringLiteral("2.0")},
        {"a release string without a tag", R"({"release":"1.0"})", [&](auto &d) { return shown(d.release); }, QStringLiteral("<none>")},
        {"a release object", R"({"release":{"version":"3.1"},"tags":[{"key":"release","value":"2.0"}]})",
         [&](auto &d) { return shown(d.release); }, QStringLiteral("3.1")},
        {"the later tag wins", R"({"tags":[{"key":"environment","value":"a"},{"key":"environment","value":"b"}]})",
         [&](auto &d) { return shown(d.environment); }, QStringLiteral("b")},
        {"a numeric tag value", R"({"tags":[{"key":"environment","value":7}]})", [&](auto &d) { return shown(d.environment); }, QStringLiteral("7")},
        {"a null tag value is skipped", R"({"tags":[{"key":"environment","value":"a"},{"key":"environment","value":null}]})",
         [&](auto &d) { return shown(d.environment); }, QStringLiteral("a")},
        {"a stray tag spoils the list", R"({"tags":[{"key":"environment","value":"a"},3]})", [&](auto &d) { return shown(d.environment); },
         QStringLiteral("<none>")},
        {"the os context without its empty build", R"({"contexts":{"os":{"name":"macOS","version":"14.2","build":""}}})",
         [&](auto &d) { return shown(d.operatingSystem); }, QStringLiteral("macOS 14.2")},
        {"an empty os context falls back to the tag", R"({"contexts":{"os":{}},"tags":[{"key":"os","value":"iOS 17"}]})",
         [&](auto &d) { return shown(d.operatingSystem); }, QStringLiteral("iOS 17")},
        {"a device context", R"({"contexts":{"device":{"model":"iPhone15,2","family":"iPhone"}}})", [&](auto &d) { return shown(d.device); },
         QStringLiteral("iPhone15,2 iPhone")},
        {"an app context without usable keys ignores the tag", R"({"contexts":{"app":{"app_name":[1]}},"tags":[{"key":"app","value":"A"}]})",
         [&](auto &d) { return shown(d.app); }, QStringLiteral("<none>")},
        {"a date", R"({"dateCreated":"2024-03-01T10:20:30Z"})", [](auto &d) { return d.date ? d.date->toString(Qt::ISODate) : QString(); },
         QStringLiteral("2024-03-01T10:20:30Z")},
    };
    for (const Case &c : cases) EXPECT_EQ(c.field(SentryDecoding::eventDetail(c.body, QStringLiteral("i1"))), c.value) << c.what;
}

TEST(SentryDecodingTest, EntriesGiveExceptionsTheKeptThreadBreadcrumbsAndMissingImages)
{
    const auto names = [](const QList<SentryFrame> &frames) {
        QStringList list;
        for (const SentryFrame &frame : frames) list.append(frame.symbol());
        return list;
    };
    // 300 frames keep the innermost 256, innermost first.
    const SentryEventDetail deep = SentryDecoding::eventDetail(
        [] {
            nlohmann::json entry = nlohmann::json::parse(R"({"type":"exception","data":{"values":[{"type":"E"}]}})");
            entry["data"]["values"][0]["stacktrace"] = framesNamed(0, 299);
            return eventWith({entry});
        }(),
        QStringLiteral("i"));
    // This has to stop the test on failure, because the next line calls first(), which needs a
    // list that is not empty.
    ASSERT_EQ(deep.exceptions.size(), 1);
    const QStringList deepNames = names(deep.exceptions.first().frames);
    EXPECT_EQ(deepNames.size(), 256);
    // The input runs from f0 to f299 with the innermost call last. Keeping 256 of 300 drops the 44
    // outermost frames, f0 to f43, and reversing the rest puts f299 first and f44 last.
    EXPECT_EQ(deepNames.first(), QStringLiteral("f299"));
    EXPECT_EQ(deepNames.last(), QStringLiteral("f44"));

    // Values A, B, C read C, B, A; a later entry replaces them.
    const nlohmann::json three = nlohmann::json::parse(R"({"type":"exception","data":{"values":[
        {"type":"A"},{"type":"B","mechanism":{"type":"signal","handled":false}},{"value":"c"}]}})");
    SentryEventDetail exceptions = SentryDecoding::eventDetail(eventWith({three}), QStringLiteral("i"));
    QStringList types;
    for (const SentryException &e : exceptions.exceptions) types.append(e.type);
    // The third value has no type and gets "Error"; being last in the body, it is read first.
    EXPECT_EQ(types, (QStringList{QStringLiteral("Error"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(exceptions.exceptions.at(1).mechanism, QStringLiteral("signal"));
    // Here handled is known to be false. The next check covers exception A, which has no
    // mechanism, where it has to be absent: "not handled" and "not stated" are separate answers.
    EXPECT_EQ(exceptions.exceptions.at(1).handled, false);
    EXPECT_EQ(exceptions.exceptions.at(2).handled, std::nullopt);
    // A second exception entry replaces the first one's list and is not added to it, so one
    // exception is left and not four.
    exceptions = SentryDecoding::eventDetail(eventWith({three, nlohmann::json::parse(R"({"type":"exception","data":{"values":[{"type":"D"}]}})")}), QStringLiteral("i"));
    ASSERT_EQ(exceptions.exceptions.size(), 1);
    EXPECT_EQ(exceptions.exceptions.first().type, QStringLiteral("D"));

    // The crashed thread wins over the current one; one picked with only an id is named after it.
    nlohmann::json threads = nlohmann::json::parse(R"({"type":"threads","data":{"values":[
        {"current":true,"name":"main"},{"id":2},{"crashed":true,"id":7}]}})");
    // The two threads get different frame numbers, f0 and f1 against f5 and f6, so the frames
    // prove which thread was chosen as well as the name does.
    threads["data"]["values"][0]["stacktrace"] = framesNamed(0, 1);
    threads["data"]["values"][2]["stacktrace"] = framesNamed(5, 6);
    const SentryEventDetail crashed = SentryDecoding::eventDetail(eventWith({threads}), QStringLiteral("i"));
    EXPECT_EQ(crashed.threadName, QStringLiteral("Thread 7"));
    EXPECT_EQ(names(crashed.threadFrames), (QStringList{QStringLiteral("f6"), QStringLiteral("f5")}));
    // With neither an exception nor a stack entry in the event, frames() falls through to the
    // thread's frames.
    EXPECT_EQ(crashed.frames(), crashed.threadFrames);
    const nlohmann::json idle = nlohmann::json::parse(R"({"type":"threads","data":{"values":[{"name":"other"}]}})");
    // The later entry has a thread that is neither crashed nor current, so none is picked from it,
    // and the thread found in the earlier entry has to stay.
    EXPECT_EQ(SentryDecoding::eventDetail(eventWith({threads, idle}), QStringLiteral("i")).threadName, QStringLiteral("Thread 7"));
    const nlohmann::json emptyName = nlohmann::json::parse(R"({"type":"threads","data":{"values":[{"current":true,"name":"","id":3}]}})");
    // An empty name still counts as a name: the result is empty text and not "Thread 3". The id
    // stands in only when there is no name.
    EXPECT_EQ(SentryDecoding::eventDetail(eventWith({emptyName}), QStringLiteral("i")).threadName, QString());

    // 25 breadcrumbs keep b6 to b25; 20 keep all.
    for (const int count : {25, 20}) {
        nlohmann::json crumbs = nlohmann::json::array();
        for (int i = 1; i <= count; ++i) crumbs.push_back({{"message", "b" + std::to_string(i)}, {"type", "default"}});
        nlohmann::json entry = nlohmann::json::parse(R"({"type":"breadcrumbs","data":{}})");
        entry["data"]["values"] = crumbs;
        const SentryEventDetail detail = SentryDecoding::eventDetail(eventWith({entry}), QStringLiteral("i"));
        ASSERT_EQ(detail.breadcrumbs.size(), 20);
        // Breadcrumbs keep the order they were sent in, unlike frames. The limit drops the oldest,
        // so the first one left is b(count - 19): b6 for 25, and b1 for 20, where nothing is
        // dropped.
        EXPECT_EQ(detail.breadcrumbs.first().message, QStringLiteral("b%1").arg(count - 19));
        EXPECT_EQ(detail.breadcrumbs.last().message, QStringLiteral("b%1").arg(count));
        // These breadcrumbs have no category, so their type stands in for it.
        EXPECT_EQ(detail.breadcrumbs.first().category, QStringLiteral("default"));
    }

    // An image is listed by the file name of its code_file, so "/var/App.app/App" gives "App", or
    // else by its debug_id. The found image is not listed, and the last one, missing but with
    // nothing to name it by, is left out.
    const nlohmann::json images = nlohmann::json::parse(R"({"type":"debugmeta","data":{"images":[
        {"debug_status":"missing","code_file":"/var/App.app/App","debug_id":"x"},{"debug_status":"malformed","debug_id":"abc-123"},
        {"debug_status":"found","code_file":"/lib/Found"},{"debug_status":"missing"}]}})");
    // The extra entry, with a capitalised type and no data, checks that an entry the reader cannot
    // use does not stop the others from being read.
    EXPECT_EQ(SentryDecoding::eventDetail(eventWith({images, nlohmann::json::parse(R"({"type":"Exception"})")}), QStringLiteral("i")).missingImages,
              (QStringList{QStringLiteral("App"), QStringLiteral("abc-123")}));
}

// The service's documented example of an issue's latest event: a message event whose stack is an entry
// of its own. Its frames and message are read; an exception's frames still come first.
TEST(SentryDecodingTest, TheDocumentedEventsStackEntryAndMessageAreRead)
{
    const QByteArray example = testing_support::readBytes(QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/Sentry/Fixtures/documented-latest-event.json"));
    const SentryEventDetail detail = SentryDecoding::eventDetail(example, QStringLiteral("1341191803"));
    EXPECT_EQ(detail.message, QStringLiteral("This is an example Python exception"));
    EXPECT_TRUE(detail.exceptions.isEmpty());
    QStringList frames;
    // A frame without a location would end in a bare space and fail the comparison, so this also
    // checks that each frame has one.
    for (const SentryFrame &frame : detail.frames()) frames.append(frame.symbol() + QLatin1Char(' ') + frame.location().value_or(QString()));
    EXPECT_EQ(frames, (QStringList{QStringLiteral("build_msg raven/base.py:303"), QStringLiteral("capture raven/base.py:459"),
                                   QStringLiteral("captureMessage raven/base.py:577"), QStringLiteral("send_test_message raven/scripts/runner.py:77"),
                                   QStringLiteral("main raven/scripts/runner.py:112")}));
    // The flag tells callers where frames() got its stack; here it was the separate stack entry,
    // as the event has no exceptions.
    EXPECT_FALSE(detail.framesFromException());
    EXPECT_EQ(detail.environment, QStringLiteral("prod"));

    // With an exception that has frames, those are the event's frames; without one, the stack entry
    // wins over a thread's.
    nlohmann::json stack = nlohmann::json::parse(R"({"type":"stacktrace","data":{}})");
    // A stack entry holds the frames directly in its data, with no values list or stacktrace
    // object around them as in exceptions and threads. Each source gets its own numbers, f0 and f1
    // here, f5 for the exception and f9 for the thread, so a symbol shows which source won.
    stack["data"] = framesNamed(0, 1);
    nlohmann::json thrown = nlohmann::json::parse(R"({"type":"exception","data":{"values":[{"type":"E"}]}})");
    thrown["data"]["values"][0]["stacktrace"] = framesNamed(5, 5);
    nlohmann::json threads = nlohmann::json::parse(R"({"type":"threads","data":{"values":[{"crashed":true,"id":7}]}})");
    threads["data"]["values"][0]["stacktrace"] = framesNamed(9, 9);
    const nlohmann::json message = nlohmann::json::parse(R"({"type":"message","data":{"formatted":"","message":"raw %s"}})");
    // The exception stands after the stack entry here, and in the next event the thread stands
    // before it. The choice of stack thus follows the kind of entry and not its position.
    const SentryEventDetail both = SentryDecoding::eventDetail(eventWith({stack, thrown, threads, message}), QStringLiteral("i"));
    ASSERT_EQ(both.frames().size(), 1);
    EXPECT_EQ(both.frames().first().symbol(), QStringLiteral("f5"));
    // An empty formatted text gives way to the raw message, whose placeholder stays as it is.
    EXPECT_EQ(both.message, QStringLiteral("raw %s"));
    const SentryEventDetail noException = SentryDecoding::eventDetail(eventWith({threads, stack}), QStringLiteral("i"));
    ASSERT_EQ(noException.frames().size(), 2);
    EXPECT_EQ(noException.frames().first().symbol(), QStringLiteral("f1"));
    // With formatted empty and no raw message, the result is absent and not an empty string.
    EXPECT_EQ(SentryDecoding::eventDetail(eventWith({nlohmann::json::parse(R"({"type":"message","data":{"formatted":""}})")}), QStringLiteral("i")).message,
              std::nullopt);
}

TEST(SentryDecodingTest, FramesNameTheirSymbolLocationAndWhetherTheyAreSymbolicated)
{
    struct Case {
        const char *json;
        QString symbol;
        std::optional<QString> location;
        bool symbolicated;
    };
    // The symbol is shown as sent, spaces included, but the test for a bare address looks past
    // them, so "  0x1f00 " is not symbolicated. "0X10" with a capital X is taken for a name. An
    // empty function is kept and does not fall back to rawFunction; a missing one does. An empty
    // filename is passed over for the package's file name. A line number has to be whole: 7.0 is
    // shown as 7, and 2.5 is dropped. A function sent as "<unknown>" counts as symbolicated,
    // unlike a frame with no function.
    const std::vector<Case> cases = {
        {R"({"function":"  0x1f00 ","instructionAddr":"0x1f00"})", QStringLiteral("  0x1f00 "), std::nullopt, false},
        {R"({"function":"<redacted>","filename":"a.swift","lineNo":10})", QStringLiteral("<redacted>"), QStringLiteral("a.swift:10"), true},
        {R"({"module":"Core"})", QStringLiteral("<unknown>"), QStringLiteral("Core"), false},
        {R"({"function":"","rawFunction":"raw","instructionAddr":""})", QString(), std::nullopt, false},
        {R"({"rawFunction":"raw","filename":"","package":"/usr/lib/libA.dylib","lineNo":2.5})", QStringLiteral("raw"), QStringLiteral("libA.dylib"), true},
        {R"({"symbol":"sym","absPath":"/src/b.swift","lineNo":7.0})", QStringLiteral("sym"), QStringLiteral("/src/b.swift:7"), true},
        {R"({"function":"<unknown>","filename":"c.m"})", QStringLiteral("<unknown>"), QStringLiteral("c.m"), true},
        {R"({"function":"0X10"})", QStringLiteral("0X10"), std::nullopt, true},
    };
    for (const Case &c : cases) {
        const SentryFrame frame = SentryDecoding::frame(nlohmann::json::parse(c.json));
        EXPECT_EQ(frame.symbol(), c.symbol) << c.json;
        EXPECT_EQ(frame.location(), c.location) << c.json;
        EXPECT_EQ(frame.isSymbolicated(), c.symbolicated) << c.json;
    }

    // The first exception with frames gives the stack; the count is over that stack.
    const nlohmann::json entry = nlohmann::json::parse(R"({"type":"exception","data":{"values":[
        {"type":"Second","stacktrace":{"frames":[{"function":"0x1"},{"function":"f"},{"function":""}]}},{"type":"First"}]}})");
    // Exceptions are read in reverse, so "First" comes first but has no frames, and the stack is
    // taken from "Second". Of its three frames, "0x1" and the empty name count as unsymbolicated.
    const SentryEventDetail detail = SentryDecoding::eventDetail(eventWith({entry}), QStringLiteral("i"));
    EXPECT_EQ(detail.frames().size(), 3);
    EXPECT_EQ(detail.unsymbolicatedFrameCount(), 2);
}

TEST(SentryDecodingTest, HostileBodiesEndInAValueOrTheirError)
{
    // Each generated element ends in a comma, so the closing one has to be a real element to keep
    // the JSON valid, which makes 5,001 in all. It has no slug: the issue reader keeps it, while
    // the organisation reader drops it without failing.
    QByteArray hugeList = "[";
    for (int i = 0; i < 5'000; ++i) hugeList += R"({"id":")" + QByteArray::number(i) + R"(","slug":"s","count":{"a":[1,2,3]}},)";
    hugeList += R"({"id":"last"}])";
    // The list column holds for both issues and organisations; the event column is for the event
    // reader.
    struct Case {
        const char *what;
        QByteArray body;
        QString list;
        QString event;
    };
    // Extreme nesting has to end in the data-format error and not in an exhausted stack, while 512
    // levels still parse and fail on shape alone. A bare string, number or null is where the
    // readers differ: the lists call it an invalid response, the event reader a data-format error,
    // although an array is an invalid response to the event reader too. The number 1e400 is valid
    // JSON grammar but too large for a double, so the parser refuses it before the lenient count
    // rules can apply.
    const std::vector<Case> cases = {
        {"100,000 nested arrays", QByteArray(100'000, '[') + QByteArray(100'000, ']'), notJson, notJson},
        {"100,000 nested objects", QByteArray().append(QByteArray(R"({"a":)").repeated(100'000)).append('1').append(QByteArray(100'000, '}')), notJson,
         notJson},
        {"512 levels", QByteArray(512, '[') + QByteArray(512, ']'), unreadable, unreadable},
        {"invalid UTF-8", "[{\"id\":\"\xff\xfe\",\"slug\":\"s\"}]", notJson, notJson},
        {"a bare string", R"("just text")", unreadable, notJson},
        {"a bare number", "42", unreadable, notJson},
        {"null", "null", unreadable, notJson},
        {"count 1e400", R"([{"id":"1","count":1e400}])", notJson, notJson},
        {"a truncated body", R"([{"id":"1")", notJson, notJson},
        {"5,000 issues", hugeList, QStringLiteral("ok"), unreadable},
        {"wrong types everywhere", R"([{"id":[],"slug":{}},{"id":{"x":1}},{"id":true,"title":5,"project":"p","metadata":[1],"firstSeen":9}])",
         QStringLiteral("ok"), unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The values read are thrown away here; the row checks only how each call ends.
        EXPECT_EQ(readerOutcome([&] { SentryDecoding::issues(c.body); }), c.list);
        EXPECT_EQ(readerOutcome([&] { SentryDecoding::organizations(c.body); }), c.list);
        EXPECT_EQ(readerOutcome([&] { SentryDecoding::eventDetail(c.body, QStringLiteral("i")); }), c.event);
    }
    EXPECT_EQ(SentryDecoding::issues(hugeList).size(), 5'001);
    const QList<SentryIssue> odd = SentryDecoding::issues(R"([{"id":true,"title":5,"project":"p","metadata":[1],"firstSeen":9}])");
    ASSERT_EQ(odd.size(), 1);
    // A boolean id is turned into text, true giving "1", but a numeric title is not and gets the
    // same fallback as a missing one.
    EXPECT_EQ(odd.first().id, QStringLiteral("1"));
    EXPECT_EQ(odd.first().title, QStringLiteral("Untitled issue"));
    // The wrong types sit at several depths: text for frames, an array for a stacktrace, a number
    // for an entry's type, and contexts and tags with their container kinds swapped. Each has to
    // be passed over where it stands, without failing the event.
    EXPECT_EQ(readerOutcome([] {
                  SentryDecoding::eventDetail(R"({"entries":[{"type":"threads","data":{"values":[{"crashed":true,"stacktrace":{"frames":"x"}}]}},
                                                 {"type":"exception","data":{"values":[{"stacktrace":[1]}]}},{"type":7}],"contexts":[],"tags":{}})",
                                              QStringLiteral("i"));
              }),
              QStringLiteral("ok"));
}
