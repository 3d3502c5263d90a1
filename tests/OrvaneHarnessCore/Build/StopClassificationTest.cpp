/*
 * Pins down how debugger JSON is read: classifyStop sorts a stop event into a class, and StackPage
 * cuts a stack-trace response to a limit. Both are driven by tables of literal JSON, and a failing
 * row prints its JSON. Malformed bodies sit among the rows because they have to give a plain
 * result, "other" or an empty page, rather than an exception.
 */
#include "OrvaneHarnessCore/Build/StackPage.h"
#include "OrvaneHarnessCore/Build/StopClassification.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(StopClassification, FirstMatchingRuleDecides)
{
    struct Case {
        nlohmann::json event;
        bool pauseRequested;
        StopClassification expected;
    };
    // Rows where two rules could match fix their order. A breakpoint stop described as "Fatal
    // error: Index out of range" is a fault, while "breakpoint 1.1" stays a breakpoint. An
    // exception naming SIGSTOP is a pause if one was requested and otherwise an attachment. A
    // reason that is not a string, such as 3, ends as other.
    const Case cases[] = {
        {{{"reason", "signal"}, {"description", "signal SIGSEGV"}}, false, StopClassification::fault},
        {{{"reason", "signal"}, {"text", "EXC sigabrt"}}, false, StopClassification::fault},
        {{{"reason", "signal"}, {"description", "signal SIGUSR1"}}, false, StopClassification::other},
        {{{"reason", "exception"}, {"description", "anything"}}, false, StopClassification::fault},
        {{{"reason", "exception"}, {"description", "signal sigstop"}}, false, StopClassification::attachment},
        {{{"reason", "exception"}, {"description", "signal SIGSTOP"}}, true, StopClassification::pause},
        {{{"reason", "pause"}}, false, StopClassification::pause},
        {{{"reason", "breakpoint"}, {"description", "Fatal error: Index out of range"}}, false, StopClassification::fault},
        {{{"reason", "breakpoint"}, {"description", "breakpoint 1.1"}}, false, StopClassification::breakpoint},
        {{{"reason", "function breakpoint"}}, false, StopClassification::breakpoint},
        {{{"reason", "entry"}}, false, StopClassification::attachment},
        {{{"reason", "step"}}, false, StopClassification::other},
        {nlohmann::json::object(), false, StopClassification::other},
        {{{"reason", 3}, {"description", nullptr}}, false, StopClassification::other},
    };
    for (const Case &c : cases) EXPECT_EQ(classifyStop(c.event, c.pauseRequested), c.expected) << c.event.dump();
}

TEST(StopClassification, RawValuesRoundTrip)
{
    for (auto value : {StopClassification::fault, StopClassification::pause, StopClassification::attachment,
                       StopClassification::breakpoint, StopClassification::other})
        EXPECT_EQ(stopClassificationFromString(toString(value)), value);
    // Names are matched with their case, so "Fault" gives no value.
    EXPECT_FALSE(stopClassificationFromString(QStringLiteral("Fault")));
}

TEST(StackPage, CutsToTheLimitAndReportsTruncation)
{
    // Leaves totalFrames out of the body when no total is given, so that rows can cover a response
    // without one.
    auto response = [](int count, std::optional<int> total) {
        nlohmann::json frames = nlohmann::json::array();
        for (int i = 0; i < count; ++i) frames.push_back({{"id", i}});
        nlohmann::json body = {{"stackFrames", frames}};
        if (total) body["totalFrames"] = *total;
        return body;
    };
    struct Case {
        nlohmann::json body;
        std::size_t limit;
        std::size_t frames;
        bool truncated;
        std::optional<std::int64_t> total;
    };
    // Truncation shows in two ways: a total above the frames kept (20 of 21), or, without a total,
    // more frames than the limit (21 against 20). In the fifth row the entry 2 is not an object,
    // which empties the whole page, and the total 2.5 is not an integer, so it reads as absent.
    const Case cases[] = {
        {response(20, 20), 20, 20, false, 20},
        {response(20, 21), 20, 20, true, 21},
        {response(21, std::nullopt), 20, 20, true, std::nullopt},
        {response(3, std::nullopt), 20, 3, false, std::nullopt},
        {{{"stackFrames", {{{"id", 1}}, 2}}, {"totalFrames", 2.5}}, 20, 0, false, std::nullopt},
        {nlohmann::json::array(), 20, 0, false, std::nullopt},
    };
    for (const Case &c : cases) {
        const StackPage page(c.body, c.limit);
        EXPECT_EQ(page.frames.size(), c.frames) << c.body.dump();
        EXPECT_EQ(page.truncated, c.truncated) << c.body.dump();
        EXPECT_EQ(page.totalFrames, c.total) << c.body.dump();
    }
    // The cut keeps the front of the list in its order: ids 0 and 1 out of five.
    EXPECT_EQ(StackPage(response(5, std::nullopt), 2).frames, nlohmann::json::parse(R"([{"id":0},{"id":1}])"));
}
