// The "terminal-conversation" helper mode, run as the real executable with a payload on its input.
#include "OrvaneHarnessCore/Terminals/TerminalConversationCapture.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"

#include "TerminalTestSupport.h"

#include <QtCore/QUuid>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;

namespace {

// Lower case here, and the record is expected to carry the id exactly as the payload gave it.
const QString conversationId = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

QByteArray payload(const json &object)
{
    return QByteArray::fromStdString(object.dump());
}

// One capture and the environment its helper process would see. The order of the members matters:
// the capture is created inside the folder, so the folder must be built before it and destroyed
// after it.
struct HelperRun {
    Folder folder;
    TerminalConversationCapture capture;
    QMap<QString, QString> environment;

    explicit HelperRun(TerminalAgent agent) : capture(agent, folder.url())
    {
        // The three variables tell the helper where to write, which token to put in the record and
        // how to read the payload. A test can change this map after construction, as run() passes
        // it on only when called.
        environment = plainEnvironment(folder.path());
        environment.insert(QStringLiteral("ORVANE_TERMINAL_CAPTURE"), filePath(capture.directory()));
        environment.insert(QStringLiteral("ORVANE_TERMINAL_TOKEN"), capture.token());
        environment.insert(QStringLiteral("ORVANE_TERMINAL_AGENT"), agent.rawValue());
    }

    QString recordPath() const { return filePath(capture.directory()) + QStringLiteral("/conversation.json"); }

    // Runs the helper; it must always end with status 0 and say nothing.
    void run(const QByteArray &input)
    {
        // The full name is needed because the member run() hides the free function. Refused input
        // also ends with status 0 and no output, so a test can tell a refusal only by looking for
        // the record.
        const Finished finished = terminaltest::run(orvanePath, {QStringLiteral("terminal-conversation")}, folder.path(),
                                                    environment, input);
        EXPECT_EQ(finished.status, 0);
        EXPECT_EQ(finished.out, QByteArray());
        EXPECT_EQ(finished.err, QByteArray());
    }
};

} // namespace

TEST(ConversationHelper, ClaudePayloadBecomesTheRecord)
{
    HelperRun helper(TerminalAgent::claude);
    // The unknown key "other" must not disturb the reading, and the ".." in the folder must be
    // resolved before the record is written.
    helper.run(payload({{"hook_event_name", "SessionStart"}, {"session_id", conversationId.toStdString()},
                        {"cwd", "/Users/me/My Project/../My Project"}, {"other", 1}}));
    const json record = json::parse(contents(helper.recordPath()).toStdString());
    // The whole object is compared, so an additional key in the record would fail as well. The
    // space in the folder arrives as %20.
    EXPECT_EQ(record, json::parse(R"({"token":")" + helper.capture.token().toStdString()
                                  + R"(","conversation":{"agent":"claude","id":")" + conversationId.toStdString()
                                  + R"(","directory":"file:///Users/me/My%20Project/"}})"));
    EXPECT_EQ(modeOf(helper.recordPath()), mode_t(0600));
    // Closes the circle: what the helper process wrote is accepted by the capture that issued the
    // token.
    EXPECT_EQ(helper.capture.refresh(),
              TerminalConversation(TerminalAgent::claude, conversationId, QUrl::fromLocalFile(QStringLiteral("/Users/me/My Project/"))));
}

// Each agent has its own payload form. The cases fix which key names, event names and folder
// sources count for which agent.
TEST(ConversationHelper, PayloadCases)
{
    const std::string id = conversationId.toStdString();
    struct Case {
        const char *what;
        TerminalAgent agent;
        json payload;
        std::optional<QString> folder; // nothing: no record
    };
    // Claude needs the exact event name SessionStart. Grok looks at hookEventName first, so
    // "other" there wins over a good hook_event_name, and it takes both session_start and
    // sessionStart. Antigravity may leave the event out, and one that is not text counts as
    // absent, but "Stop" is refused. Its folder is the absolute entry of workspacePaths, with cwd
    // used when that list holds none.
    const Case cases[] = {
        {"another event", TerminalAgent::claude, {{"hook_event_name", "UserPromptSubmit"}, {"session_id", id}, {"cwd", "/p"}}, std::nullopt},
        {"Claude without an event", TerminalAgent::claude, {{"session_id", id}, {"cwd", "/p"}}, std::nullopt},
        {"relative folder", TerminalAgent::codex, {{"hook_event_name", "SessionStart"}, {"session_id", id}, {"cwd", "p"}}, std::nullopt},
        {"id of the wrong form", TerminalAgent::codex, {{"hook_event_name", "SessionStart"}, {"session_id", "abc"}, {"cwd", "/p"}}, std::nullopt},
        {"Codex", TerminalAgent::codex, {{"hook_event_name", "SessionStart"}, {"session_id", id}, {"cwd", "/p"}}, QStringLiteral("/p/")},
        {"Grok session_start", TerminalAgent::grok, {{"hookEventName", "session_start"}, {"sessionId", id}, {"cwd", "/p"}}, QStringLiteral("/p/")},
        {"Grok prefers hookEventName", TerminalAgent::grok,
         {{"hookEventName", "other"}, {"hook_event_name", "SessionStart"}, {"session_id", id}, {"cwd", "/p"}}, std::nullopt},
        {"Grok snake case", TerminalAgent::grok, {{"hook_event_name", "sessionStart"}, {"session_id", id}, {"cwd", "/p"}}, QStringLiteral("/p/")},
        {"Claude does not take Grok's names", TerminalAgent::claude, {{"hook_event_name", "session_start"}, {"session_id", id}, {"cwd", "/p"}}, std::nullopt},
        {"Antigravity workspace paths", TerminalAgent::agy,
         {{"conversationId", id}, {"workspacePaths", {"relative", "/Users/me/Project"}}, {"cwd", "/elsewhere"}}, QStringLiteral("/Users/me/Project/")},
        {"Antigravity falls back to cwd", TerminalAgent::agy, {{"conversationId", id}, {"workspacePaths", {"relative"}}, {"cwd", "/c"}}, QStringLiteral("/c/")},
        {"Antigravity without a folder", TerminalAgent::agy, {{"conversationId", id}, {"workspacePaths", {"relative"}}}, std::nullopt},
        {"Antigravity another event", TerminalAgent::agy, {{"hook_event_name", "Stop"}, {"conversationId", id}, {"cwd", "/c"}}, std::nullopt},
        {"Antigravity event that is not text", TerminalAgent::agy, {{"hook_event_name", 5}, {"conversationId", id}, {"cwd", "/c"}}, QStringLiteral("/c/")},
        {"not an object", TerminalAgent::claude, json::array({1}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so that a record from an earlier payload cannot be mistaken
        // for this one's.
        HelperRun helper(c.agent);
        helper.run(payload(c.payload));
        if (!c.folder) {
            // Checks the file and not refresh(), which would also give nothing if the helper had
            // written a record that the capture then refused.
            EXPECT_FALSE(exists(helper.recordPath()));
            continue;
        }
        EXPECT_EQ(helper.capture.refresh(), TerminalConversation(c.agent, conversationId, QUrl::fromLocalFile(*c.folder)));
    }
}

// The payload limit is 65,536 bytes, counted over the whole input including white space.
TEST(ConversationHelper, PayloadSizeLimit)
{
    const json object = {{"hook_event_name", "SessionStart"}, {"session_id", conversationId.toStdString()}, {"cwd", "/p"}};
    QByteArray fits = payload(object);
    // Spaces after the object are legal JSON. A payload of 100 bytes would get 65,436 of them, and
    // its meaning stays the same.
    fits.append(QByteArray(65536 - fits.size(), ' '));
    {
        HelperRun helper(TerminalAgent::claude);
        helper.run(fits);
        EXPECT_TRUE(helper.capture.refresh().has_value());
    }
    {
        HelperRun helper(TerminalAgent::claude);
        // One space more makes 65,537 bytes. The object itself is unchanged, so only the size can
        // be the reason that no record appears.
        helper.run(fits + ' ');
        EXPECT_FALSE(exists(helper.recordPath()));
    }
}

// The payload is good throughout. Each case spoils one part of the environment or the folder, and
// the helper must then write nothing while still ending quietly.
TEST(ConversationHelper, EnvironmentAndFolderChecks)
{
    const QByteArray good = payload({{"hook_event_name", "SessionStart"}, {"session_id", conversationId.toStdString()}, {"cwd", "/p"}});
    struct Case {
        const char *what;
        // Called after the HelperRun is complete and before the helper starts, so it can alter
        // both the variables and the folder on disk.
        std::function<void(HelperRun &)> change;
    };
    const Case cases[] = {
        {"no capture variable", [](HelperRun &h) { h.environment.remove(QStringLiteral("ORVANE_TERMINAL_CAPTURE")); }},
        {"no token", [](HelperRun &h) { h.environment.remove(QStringLiteral("ORVANE_TERMINAL_TOKEN")); }},
        {"token not a UUID", [](HelperRun &h) { h.environment.insert(QStringLiteral("ORVANE_TERMINAL_TOKEN"), QStringLiteral("token")); }},
        {"unknown agent", [](HelperRun &h) { h.environment.insert(QStringLiteral("ORVANE_TERMINAL_AGENT"), QStringLiteral("Claude")); }},
        {"folder open to others", [](HelperRun &h) { ::chmod(QFile::encodeName(filePath(h.capture.directory())).constData(), 0755); }},
        {"folder of another user", [](HelperRun &h) {
             // Only root can give a folder away; elsewhere the folder stays ours and the case is moot.
             if (::getuid() == 0) {
                 // The mode stays 0700, so the owner is all that differs. A failed ASSERT leaves
                 // only this lambda; the case itself runs on.
                 ASSERT_EQ(::chown(QFile::encodeName(filePath(h.capture.directory())).constData(), 65534, 65534), 0);
             } else {
                 // Without root this repeats the case of the missing variable, so the checks after
                 // the run still hold.
                 h.environment.remove(QStringLiteral("ORVANE_TERMINAL_CAPTURE"));
             }
         }},
        {"folder reached through a link", [](HelperRun &h) {
             // The link's name has the required prefix and its target is a proper capture folder,
             // so being a link is the only fault. A record written through it would appear at
             // recordPath().
             const QString link = h.folder.path(QStringLiteral("orvane-conversation-link"));
             ASSERT_EQ(::symlink(QFile::encodeName(filePath(h.capture.directory())).constData(), QFile::encodeName(link).constData()), 0);
             h.environment.insert(QStringLiteral("ORVANE_TERMINAL_CAPTURE"), link);
         }},
        {"folder without the prefix", [](HelperRun &h) {
             // Made 0700 so that the mode cannot be the reason for the refusal; only the name
             // lacks the prefix.
             const QString other = h.folder.makeFolder(QStringLiteral("capture"));
             ::chmod(QFile::encodeName(other).constData(), 0700);
             h.environment.insert(QStringLiteral("ORVANE_TERMINAL_CAPTURE"), other);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HelperRun helper(TerminalAgent::claude);
        c.change(helper);
        helper.run(good);
        EXPECT_FALSE(exists(helper.recordPath()));
        // In the last case a wrongly written record would land in this folder and not at
        // recordPath(). In the other cases the folder does not exist and the check holds anyway.
        EXPECT_FALSE(exists(helper.folder.path(QStringLiteral("capture/conversation.json"))));
    }
    // A token in lower case is written back as read, and the terminal ignores it.
    HelperRun helper(TerminalAgent::claude);
    // Lower case is still a valid UUID, so the helper's own check lets it pass.
    helper.environment.insert(QStringLiteral("ORVANE_TERMINAL_TOKEN"), helper.capture.token().toLower());
    helper.run(good);
    EXPECT_EQ(json::parse(contents(helper.recordPath()).toStdString()).at("token"), helper.capture.token().toLower().toStdString());
    // The record exists and is well formed. It is refused because the capture compares the token
    // by exact case with its own upper-case one.
    EXPECT_EQ(helper.capture.refresh(), std::nullopt);
}
