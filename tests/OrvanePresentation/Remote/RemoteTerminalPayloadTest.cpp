/*
 * Checks how terminal tab states and terminal requests turn into JSON and back. A phase parsed
 * from JSON is converted to a tab state and compared with the expected one, and tab states also go
 * through a phase directly, with no JSON between. The request checks rest on telling an absent
 * optional field from one that is present but false.
 */
#include "OrvanePresentation/Remote/RemoteWireJson.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(RemoteTerminalPhase, ReadsBackAsTabStates)
{
    const QUuid tab = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    const std::string id = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    struct Case {
        const char *name;
        nlohmann::json json;
        std::optional<TerminalTabState> state; // none: unreadable
    };
    // A missing message gets a default sentence while an empty one stays empty, and an unknown
    // word such as "Running" reads as stopped. The code has to fit 32 bits: 4294967296 is 2^32 and
    // would wrap to 0, so the read must fail instead of reporting a normal exit.
    const std::vector<Case> cases = {
        {"failed without message", {{"id", id}, {"state", "failed"}}, TerminalTabState::failed(QStringLiteral("The terminal ended unexpectedly."))},
        {"failed with an empty message", {{"id", id}, {"state", "failed"}, {"message", ""}}, TerminalTabState::failed(QString())},
        {"exited without code", {{"id", id}, {"state", "exited"}}, TerminalTabState::exited()},
        {"exited with 0", {{"id", id}, {"state", "exited"}, {"code", 0}}, TerminalTabState::exited(0)},
        {"running drops the code", {{"id", id}, {"state", "running"}, {"code", 3}}, TerminalTabState::running()},
        {"Running in capitals", {{"id", id}, {"state", "Running"}}, TerminalTabState::stopped()},
        {"empty state", {{"id", id}, {"state", ""}}, TerminalTabState::stopped()},
        {"a code beyond 32 bits", {{"id", id}, {"state", "exited"}, {"code", 4294967296LL}}, std::nullopt},
        {"a fractional code", {{"id", id}, {"state", "exited"}, {"code", 1.5}}, std::nullopt},
        {"no state", {{"id", id}}, std::nullopt},
    };
    for (const Case &c : cases) {
        std::optional<RemoteTerminalPhase> phase;
        try {
            phase = c.json.get<RemoteTerminalPhase>();
        } catch (const std::exception &) {
        }
        // A throwing read leaves phase empty, which is what an unreadable row expects. ASSERT
        // leaves the test on a mismatch, so c.state holds a value whenever the next line
        // dereferences it.
        ASSERT_EQ(phase.has_value(), c.state.has_value()) << c.name;
        if (phase) EXPECT_EQ(phase->tabState(), *c.state) << c.name;
    }
    for (const TerminalTabState &state : {TerminalTabState::exited(), TerminalTabState::exited(-1), TerminalTabState::failed(QStringLiteral("x")),
                                          TerminalTabState::stopped(), TerminalTabState::starting(), TerminalTabState::running(),
                                          TerminalTabState::stopping()})
        EXPECT_EQ(RemoteTerminalPhase::of(tab, state).tabState(), state);
    EXPECT_NE((RemoteTerminalPhase{tab, QStringLiteral("failed"), std::nullopt, QString()}),
              (RemoteTerminalPhase{tab, QStringLiteral("failed"), std::nullopt, std::nullopt}));
}

TEST(RemoteTerminalRequest, NewConversationFalseIsNotAbsent)
{
    RemoteTerminalRequest start;
    start.tabID = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    RemoteTerminalRequest resumed = start;
    // Set after the copy, so resumed keeps the field absent. The JSON must then carry an explicit
    // false for start and no key at all for resumed.
    start.newConversation = false;
    EXPECT_NE(start, resumed);
    EXPECT_EQ(nlohmann::json(start)["newConversation"], false);
    EXPECT_FALSE(nlohmann::json(resumed).contains("newConversation"));
    EXPECT_EQ(nlohmann::json(start).get<RemoteTerminalRequest>(), start);
    EXPECT_EQ(nlohmann::json::object().get<RemoteTerminalRequest>(), RemoteTerminalRequest{});
    const RemoteClaudeSetup setup{*start.tabID, ClaudeProjectSetup{true, QStringLiteral("W"), QStringLiteral("/c")}};
    EXPECT_EQ(nlohmann::json(setup).get<RemoteClaudeSetup>(), setup);
    // Unlike the request above, which reads from an empty object, a setup without its other fields
    // must throw.
    EXPECT_ANY_THROW((nlohmann::json{{"projectID", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"}}.get<RemoteClaudeSetup>()));
}
