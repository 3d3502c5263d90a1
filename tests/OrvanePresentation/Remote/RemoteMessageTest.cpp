/*
 * Checks how remote messages are turned into JSON and back: which payloads decode, which kind of
 * error the others give, and the exact bytes written. Received payloads go through decodeOutcome,
 * which folds the result and both exception types into one value that the case tables can compare.
 * Encoding is checked against literal text, by a round trip and at the size limit of a frame. The
 * last test runs the streamed reader and the document reader over the same texts and requires
 * equal messages wherever the streamed one gives a result.
 */
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;
using MessageKind = RemoteMessage::Kind;

namespace {

// How decoding a payload ended.
enum class Decoded { message, malformed, unsupportedVersion, oversized, unreadable };

// Lets a failed comparison print the outcome's name. The array is indexed by the enum's value, so
// both must keep the same order and length.
std::ostream &operator<<(std::ostream &out, Decoded outcome)
{
    const char *names[] = {"message", "malformed", "unsupportedVersion", "oversized", "unreadable"};
    return out << names[int(outcome)];
}

// Turns decoding into a value to compare. A protocol error is a payload that breaks a message
// rule, while a RemoteDecodingError becomes unreadable. An exception of another type is not caught
// and fails the test.
Decoded decodeOutcome(const QByteArray &payload, RemoteMessage *decoded = nullptr)
{
    try {
        const RemoteMessage message = RemoteMessage::decode(payload);
        // Written only on success; after an error the caller's message keeps its earlier value.
        if (decoded) *decoded = message;
        return Decoded::message;
    } catch (const RemoteProtocolError &error) {
        switch (error.value()) {
        case RemoteProtocolError::Case::malformed: return Decoded::malformed;
        case RemoteProtocolError::Case::unsupportedVersion: return Decoded::unsupportedVersion;
        case RemoteProtocolError::Case::oversized: return Decoded::oversized;
        // Leaves the switch to record a failure below, since decoding a message is not expected to
        // report this case. The value returned there only completes the function.
        case RemoteProtocolError::Case::unknownType: break;
        }
        ADD_FAILURE() << "unknownType from a message";
        return Decoded::malformed;
    } catch (const RemoteDecodingError &) {
        return Decoded::unreadable;
    }
}

// Upper case on purpose: messages write a tab this way, while reading accepts lower case as well.
const QString messageTab = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");

} // namespace

TEST(RemoteMessage, ReceivedMessagesFollowTheirKindsRules)
{
    struct Case {
        const char *name;
        QByteArray json;
        Decoded outcome;
    };
    // A missing v or kind, or a wrong type under a known key, is unreadable; a missing or empty
    // value that the kind requires is malformed. The version is judged before the kind, so v 2
    // with an unknown kind gives unsupportedVersion. Types come before the version, so v 2 with a
    // numeric id is unreadable. The checks below pick cases 9 and 20 by position, so new rows
    // belong after those.
    const std::vector<Case> cases = {
        {"hello with a name", R"({"v":1,"kind":"hello","computerName":"Studio"})", Decoded::message},
        {"hello with an empty name", R"({"v":1,"kind":"hello","computerName":""})", Decoded::malformed},
        {"hello without a name", R"({"v":1,"kind":"hello"})", Decoded::malformed},
        {"welcome with empty model and system", R"({"v":1,"kind":"welcome","computerName":"M","model":"","osVersion":""})", Decoded::message},
        {"welcome without osVersion", R"({"v":1,"kind":"welcome","computerName":"M","model":"X"})", Decoded::malformed},
        {"v 2 and an unknown kind", R"({"v":2,"kind":"teleport"})", Decoded::unsupportedVersion},
        {"v 1 and Ping", R"({"v":1,"kind":"Ping"})", Decoded::malformed},
        {"ping without v", R"({"kind":"ping"})", Decoded::unreadable},
        {"ping without kind", R"({"v":1})", Decoded::unreadable},
        {"ping with unknown keys", R"({"v":1,"kind":"ping","later":{"a":[1,2]}})", Decoded::message},
        {"action without name", R"({"v":1,"kind":"action","id":"A"})", Decoded::malformed},
        {"action with an empty id", R"({"v":1,"kind":"action","id":"","name":"stopRun"})", Decoded::malformed},
        {"result with an id", R"({"v":1,"kind":"result","id":"A"})", Decoded::message},
        {"error with an id", R"({"v":1,"kind":"error","id":"A"})", Decoded::message},
        {"denied without reason", R"({"v":1,"kind":"denied"})", Decoded::malformed},
        {"detach with a reason", R"({"v":1,"kind":"detach","reason":"revoke"})", Decoded::message},
        {"patch at revision 0", R"({"v":1,"kind":"patch","revision":0})", Decoded::message},
        {"patch without revision", R"({"v":1,"kind":"patch","domains":["runs"]})", Decoded::malformed},
        {"snapshot without snapshot", R"({"v":1,"kind":"snapshot"})", Decoded::malformed},
        {"subscribe without tab", R"({"v":1,"kind":"subscribeTerminal"})", Decoded::malformed},
        {"subscribe with a lower-case tab", R"({"v":1,"kind":"subscribeTerminal","tab":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"})",
         Decoded::message},
        {"not JSON", "{\"v\":1,", Decoded::unreadable},
        {"an array", "[1]", Decoded::unreadable},
        {"a wrong type under a known key with v 2", R"({"v":2,"kind":"ping","id":7})", Decoded::unreadable},
    };
    for (const Case &c : cases) EXPECT_EQ(decodeOutcome(c.json), c.outcome) << c.name;

    RemoteMessage subscribed;
    ASSERT_EQ(decodeOutcome(cases[20].json, &subscribed), Decoded::message);
    // The lower-case text gives the same identifier as the upper-case constant, because QUuid
    // compares values and not spelling.
    EXPECT_EQ(subscribed.tab, QUuid::fromString(messageTab));
    RemoteMessage ping;
    ASSERT_EQ(decodeOutcome(cases[9].json, &ping), Decoded::message);
    // The unknown key leaves no trace: the result equals a ping that never had it.
    EXPECT_EQ(ping, RemoteMessage(MessageKind::ping));
}

TEST(RemoteMessage, HostileInputGivesAValueOrAnError)
{
    QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    // The message object is itself one level, so 63 arrays inside it make 64, the deepest nesting
    // accepted. The next text has 64 arrays and so 65 levels.
    QByteArray sixtyFour = R"({"v":1,"kind":"ping","x":)" + QByteArray(63, '[') + QByteArray(63, ']') + "}";
    QByteArray sixtyFive = R"({"v":1,"kind":"ping","x":)" + QByteArray(64, '[') + QByteArray(64, ']') + "}";
    QByteArray manyArguments = R"({"v":1,"kind":"action","id":"A","name":"consolePage","arguments":{)";
    // The first key has no comma before it, giving "k0":"v","k1":"v" and so on, with every key
    // different.
    for (int i = 0; i < 100'000; ++i) manyArguments += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":\"v\"";
    manyArguments += "}}";
    const QByteArray hostileName = R"({"v":1,"kind":"hello","computerName":"\u202Eevil)" + QByteArray(10'000, 'n') + R"(\u0000"})";
    struct Case {
        const char *name;
        QByteArray json;
        Decoded outcome;
    };
    // An integer must be written as one: 1.0, "1" and true are all refused for v. The revision is
    // an unsigned 64-bit number, so 2^64 - 1 is the last value taken and 2^64 is unreadable, as is
    // -1.
    const std::vector<Case> cases = {
        {"100,000 nested arrays", deep, Decoded::malformed},
        {"64 levels", sixtyFour, Decoded::message},
        {"65 levels", sixtyFive, Decoded::malformed},
        {"v 1.0", R"({"v":1.0,"kind":"ping"})", Decoded::unreadable},
        {"v \"1\"", R"({"v":"1","kind":"ping"})", Decoded::unreadable},
        {"v true", R"({"v":true,"kind":"ping"})", Decoded::unreadable},
        {"revision -1", R"({"v":1,"kind":"patch","revision":-1})", Decoded::unreadable},
        {"revision 2^64", R"({"v":1,"kind":"patch","revision":18446744073709551616})", Decoded::unreadable},
        {"revision 2^64 - 1", R"({"v":1,"kind":"patch","revision":18446744073709551615})", Decoded::message},
        {"tab x", R"({"v":1,"kind":"subscribeTerminal","tab":"x"})", Decoded::unreadable},
        {"tab in braces", R"({"v":1,"kind":"subscribeTerminal","tab":"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"})", Decoded::unreadable},
        {"a hostile name", hostileName, Decoded::message},
        {"100,000 arguments", manyArguments, Decoded::message},
        {"a number argument", R"({"v":1,"kind":"action","id":"A","name":"n","arguments":{"k":1}})", Decoded::unreadable},
    };
    for (const Case &c : cases) EXPECT_EQ(decodeOutcome(c.json), c.outcome) << c.name;

    RemoteMessage hello;
    ASSERT_EQ(decodeOutcome(hostileName, &hello), Decoded::message);
    // The direction mark is dropped and the rest is cut to 64 characters: the 4 of "evil" and 60
    // of the 10,000 n's.
    EXPECT_EQ(hello.computerName, QStringLiteral("evil") + QString(60, QLatin1Char('n')));
    RemoteMessage arguments;
    ASSERT_EQ(decodeOutcome(manyArguments, &arguments), Decoded::message);
    // No argument is dropped or merged, however many there are within this size.
    EXPECT_EQ(arguments.arguments->size(), 100'000);
    RemoteMessage blankName;
    // The name is not empty as sent, so it passes the rule for hello. Only a zero-width space and
    // a line break are in it, so nothing visible remains and "Mac" takes its place.
    ASSERT_EQ(decodeOutcome(R"({"v":1,"kind":"hello","computerName":"\u200B\n"})", &blankName), Decoded::message);
    EXPECT_EQ(blankName.computerName, QStringLiteral("Mac"));
}

TEST(RemoteMessage, EncodesSortedCompactWithEscapedSlashes)
{
    RemoteMessage denied(MessageKind::denied);
    denied.reason = QStringLiteral("unsupportedVersion");
    denied.message = QStringLiteral("Update Orvane on both Macs to continue this session.");
    // Keys come in alphabetical order, not in the order they were set, and without blanks, so
    // equal messages give equal bytes.
    EXPECT_EQ(denied.encoded(),
              QByteArray(R"({"kind":"denied","message":"Update Orvane on both Macs to continue this session.","reason":"unsupportedVersion","v":1})"));
    // The text is {"kind":"ping","v":1}, 21 bytes; a field without a value adds no key.
    EXPECT_EQ(RemoteMessage(MessageKind::ping).encoded().size(), 21);

    RemoteMessage subscribe(MessageKind::subscribeTerminal);
    // Set from lower-case text, yet the output below has it in upper case.
    subscribe.tab = QUuid::fromString(messageTab.toLower());
    // The largest 64-bit revision must be written digit for digit; a double is exact only up to
    // 2^53 and would change it.
    subscribe.revision = 18'446'744'073'709'551'615ULL;
    subscribe.name = QStringLiteral("a/b");
    EXPECT_EQ(subscribe.encoded(),
              QByteArray(R"({"kind":"subscribeTerminal","name":"a\/b","revision":18446744073709551615,"tab":")") + messageTab.toUtf8() +
                  R"(","v":1})");
}

// Fields that belong to different kinds are set on one action message. Decoding keeps those the
// kind does not need, so one message can cover them all.
TEST(RemoteMessage, RoundTripsEveryField)
{
    RemoteMessage m(MessageKind::action);
    m.id = QStringLiteral("ID");
    m.computerName = QStringLiteral("Studio");
    m.model = QStringLiteral("Workstation");
    m.osVersion = QStringLiteral("Linux 6.1");
    m.reason = QStringLiteral("revoke");
    m.message = QStringLiteral("why");
    m.revision = 42;
    // A domain name that the receiver may not know is kept as text instead of being dropped.
    m.domains = QStringList{QStringLiteral("runs"), QStringLiteral("later")};
    m.name = QStringLiteral("consolePage");
    m.tab = QUuid::fromString(messageTab);
    m.arguments = QMap<QString, QString>{{QStringLiteral("text"), QStringLiteral("needle")}, {QStringLiteral("case"), QStringLiteral("1")}};
    RemoteActionBody body;
    body.value = QStringLiteral("session");
    body.columns = 120;
    // False is a value to carry over, so it must not be lost as if the field had not been set.
    body.enabled = false;
    m.body = body;
    m.gitResult = RemoteGitResult{QUuid::fromString(messageTab), QStringLiteral("status"), std::nullopt, QStringLiteral("t"), QStringLiteral("e"),
                                  true, std::nullopt};
    m.listing = RemoteDirectoryListing{QStringLiteral("/home"), QStringLiteral("/"),
                                       {RemoteDirectoryEntry{QStringLiteral("a"), QStringLiteral("/home/a"), true}}, std::nullopt, true};
    // An empty list has to come back as an empty list, which is different from having no
    // installations at all.
    m.installations = QList<AgentInstallation>{};
    m.artifact = RemoteArtifactResult{QStringLiteral("s"), QStringLiteral("copyPath"), QStringLiteral("/l"), QStringLiteral("/l"), {}, QStringLiteral("Log path copied")};
    RemoteMessage back;
    ASSERT_EQ(decodeOutcome(m.encoded(), &back), Decoded::message);
    EXPECT_EQ(back, m);
}

TEST(RemoteMessage, JsonFrameLimitIsTheFrameLimit)
{
    RemoteMessage error(MessageKind::error);
    error.id = QStringLiteral("A");
    // An empty message is set before measuring, so the base size already counts its key and
    // quotes. Each x then adds exactly one byte, since it needs no escape.
    error.message = QString();
    const qsizetype base = error.encoded().size();
    error.message = QString(8'388'607 - base, QLatin1Char('x'));
    ASSERT_EQ(error.encoded().size(), 8'388'607);
    // The frame adds five bytes to the message's 8,388,607.
    EXPECT_EQ(RemoteFrame::message(error).encoded().size(), 8'388'612);
    error.message->append(QLatin1Char('x'));
    try {
        // One byte more and the frame is refused when it is made, before anything is encoded. The
        // try block is used instead of EXPECT_THROW because the error's case is checked too.
        RemoteFrame::message(error);
        ADD_FAILURE() << "a message of 8,388,608 bytes made a frame";
    } catch (const RemoteProtocolError &e) {
        EXPECT_EQ(e.value(), RemoteProtocolError::Case::oversized);
    }
}

TEST(RemoteMessage, StreamedReaderTakesWhatTheDocumentTakesAndLeavesTheRest)
{
    RemoteMessage snapshot(MessageKind::snapshot);
    snapshot.snapshot = RemoteWorkspaceSnapshot{};
    snapshot.snapshot->projects = {RemoteProjectRow{QUuid::fromString(messageTab), QStringLiteral("App"), QStringLiteral("/a"), {}}};
    ProjectTerminal tab;
    tab.id = QUuid::fromString(messageTab);
    // The tab reuses its own identifier as its project, which is also the identifier of the only
    // project row.
    tab.projectID = tab.id;
    tab.profile = TerminalProfile::shell();
    tab.directory = QUrl::fromLocalFile(QStringLiteral("/a/"));
    snapshot.snapshot->terminals = {tab};
    // The variants below are cut from this text by replacement. A pattern that is not found leaves
    // the text unchanged, so each one must match the encoder's output exactly, including sorted
    // keys and escaped slashes.
    const QByteArray snapshotText = snapshot.encoded();
    QByteArray relativeFolder = snapshotText;
    relativeFolder.replace(R"("directory":"file:\/\/\/a\/")", R"("directory":"a\/")");
    const QByteArray bom = "\xEF\xBB\xBF";
    QByteArray withoutStorage = snapshotText;
    withoutStorage.replace(R"("storageRootPath":"",)", "");
    QByteArray rowWithExtra = snapshotText;
    rowWithExtra.replace(R"("name":"App")", R"("name":"App","later":[{"x":null}])");
    QByteArray selectionNull = snapshotText;
    selectionNull.replace(R"("selection":{})", R"("selection":null)");
    struct Case {
        const char *name;
        QByteArray json;
        bool streamed; // the streamed reader takes it; otherwise the document reader decides
    };
    // False means only that the streamed reader gives no message; it does not say whether the
    // document reader would accept the text. A repeated key counts with its last value, which is
    // why v 1 followed by v 2 is not taken although the first v would do.
    const std::vector<Case> cases = {
        {"plain", R"({"v":1,"kind":"ping"})", true},
        {"blanks everywhere", " \n{ \"v\" : 1 ,\t\"kind\" : \"ping\" } \r\n", true},
        {"a byte order mark", bom + R"({"v":1,"kind":"ping"})", true},
        {"unknown keys", R"({"later":{"a":[1,-2,3.5,true,null,"s"]},"v":1,"kind":"ping"})", true},
        {"nulls for absent values", R"({"v":1,"kind":"ping","id":null,"tab":null,"snapshot":null,"body":null,"revision":null,"domains":null,)"
                                    R"("arguments":null,"installations":null,"gitResult":null,"listing":null,"artifact":null})", true},
        {"a repeated key, the last counts", R"({"v":1,"kind":"hello","computerName":"A","computerName":"B"})", true},
        {"a repeated key ending in null", R"({"v":1,"kind":"error","id":"A","message":"m","message":null})", true},
        {"revision -0", R"({"v":1,"kind":"patch","revision":-0})", true},
        {"escapes and surrogate pairs", R"({"v":1,"kind":"hello","computerName":"\u00e9\ud83d\ude00\/\"\\\n"})", true},
        {"a lower-case tab", R"({"v":1,"kind":"subscribeTerminal","tab":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"})", true},
        {"a snapshot", snapshotText, true},
        {"a row with an unknown key", rowWithExtra, true},
        {"a snapshot without a required key", withoutStorage, false},
        {"a null row selection", selectionNull, false},
        {"a tab in a relative folder", relativeFolder, false},
        {"trailing text", R"({"v":1,"kind":"ping"} x)", false},
        {"two values", R"({"v":1,"kind":"ping"}{})", false},
        {"v 2", R"({"v":2,"kind":"ping"})", false},
        {"v 1 then 2", R"({"v":1,"kind":"ping","v":2})", false},
        {"a revision in exponent form", R"({"v":1,"kind":"patch","revision":1e3})", false},
        {"a number beyond a double", R"({"v":1,"kind":"ping","later":1e400})", false},
        {"a tab in braces", R"({"v":1,"kind":"subscribeTerminal","tab":"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"})", false},
        {"text that is not UTF-8", "{\"v\":1,\"kind\":\"hello\",\"computerName\":\"\xC3\x28\"}", false},
        {"65 levels", R"({"v":1,"kind":"ping","x":)" + QByteArray(64, '[') + QByteArray(64, ']') + "}", false},
        {"an unclosed object", R"({"v":1,"kind":"ping")", false},
    };
    for (const Case &c : cases) {
        QString streamedKind, documentKind;
        const std::optional<RemoteMessage> streamed = remotewire::readMessageText(c.json, streamedKind);
        std::optional<RemoteMessage> document;
        // The document reader may throw for texts the streamed reader leaves, which is no failure
        // here. If it throws for a text the streamed reader took, the empty result fails the
        // assertion below.
        try {
            document = remotewire::readMessageDocument(c.json, documentKind);
        } catch (...) {
        }
        EXPECT_EQ(streamed.has_value(), c.streamed) << c.name;
        // There is nothing to compare once the streamed reader has declined.
        if (!streamed) continue;
        ASSERT_TRUE(document.has_value()) << c.name;
        // Equality with the document reader is what checks the values, for example that the
        // repeated computerName gives "B" and that a final null clears the message.
        EXPECT_EQ(*streamed, *document) << c.name;
        // Each reader also reports the kind's text through its second parameter, and the two must
        // agree on it.
        EXPECT_EQ(streamedKind, documentKind) << c.name;
    }
}
