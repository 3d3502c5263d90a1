// Conversations, capture folders and the private-file reader.
#include "OrvaneHarnessCore/Terminals/PrivateFile.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationCapture.h"

#include "Platform/UserError.h"

#include "TerminalTestSupport.h"

#include <QtCore/QUuid>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvane;
using namespace terminaltest;
using nlohmann::json;

namespace {

// A dashed UUID in upper case. The cases below accept it in lower case too, but refuse it without
// dashes or in braces.
const QString sessionUUID = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

// Builds the bytes of a conversation.json: the token beside a nested conversation object. The
// agent is plain text so that a record can name another agent than the capture's. dump() writes no
// spaces and starts with the brace, so position 1 is a place where padding can be inserted without
// changing the meaning.
QByteArray record(const QString &token, const char *agent, const QString &id, const QString &directory)
{
    json object = {{"token", token.toStdString()},
                   {"conversation", {{"agent", agent}, {"id", id.toStdString()}, {"directory", directory.toStdString()}}}};
    return QByteArray::fromStdString(object.dump());
}

} // namespace

// hasValidID() judges the id against the agent's own form and the folder as well: a good id with a
// web address or a NUL in the path still fails.
TEST(TerminalConversation, ValidIdentifiersAndFolders)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/Users/me/Project/"));
    struct Case {
        TerminalAgent agent;
        QString id;
        QUrl directory;
        bool valid;
    };
    // Four characters repeated 16 times give 64 after "ses_", the longest accepted id. The added
    // "x" makes 65 and is refused, as is "ses_" with nothing after it.
    const QString alphanumeric = QStringLiteral("aZ09");
    // The long folders sit on either side of the path limit: a slash and 4,095 letters make 4,096
    // characters and pass, one letter more makes 4,097 and fails. The %00 in the last case decodes
    // to a NUL character.
    const Case cases[] = {
        {TerminalAgent::claude, sessionUUID, folder, true},
        {TerminalAgent::claude, sessionUUID.toLower(), folder, true},
        {TerminalAgent::claude, sessionUUID.toLower().remove(QLatin1Char('-')), folder, false},
        {TerminalAgent::claude, QLatin1Char('{') + sessionUUID + QLatin1Char('}'), folder, false},
        {TerminalAgent::codex, QStringLiteral("ses_abc"), folder, false},
        {TerminalAgent::opencode, QStringLiteral("ses_"), folder, false},
        {TerminalAgent::opencode, QStringLiteral("ses_") + alphanumeric.repeated(16), folder, true},
        {TerminalAgent::opencode, QStringLiteral("ses_") + alphanumeric.repeated(16) + QLatin1Char('x'), folder, false},
        {TerminalAgent::opencode, QStringLiteral("ses_ab-c"), folder, false},
        {TerminalAgent::opencode, QStringLiteral("ses_abé"), folder, false},
        {TerminalAgent::opencode, sessionUUID, folder, false},
        {TerminalAgent::claude, sessionUUID, QUrl::fromLocalFile(QLatin1Char('/') + QString(4095, QLatin1Char('a'))), true},
        {TerminalAgent::claude, sessionUUID, QUrl::fromLocalFile(QLatin1Char('/') + QString(4096, QLatin1Char('a'))), false},
        {TerminalAgent::claude, sessionUUID, QUrl(QStringLiteral("https://example.com/a/")), false},
        {TerminalAgent::claude, sessionUUID, QUrl(QStringLiteral("file:///a%00b/")), false},
    };
    for (const Case &c : cases) {
        // Cases that differ only in their folder print the same trace, because it holds nothing
        // but the first 40 characters of the id.
        SCOPED_TRACE(c.id.left(40).toStdString());
        EXPECT_EQ(TerminalConversation(c.agent, c.id, c.directory).hasValidID(), c.valid);
    }
}

TEST(TerminalConversation, FoldersAreStandardisedAndWrittenAsEncodedURLs)
{
    // The first path leaves Project and enters it again, and neither path ends in a slash. Both
    // become the same URL with a final slash, so equality can compare the stored values.
    const TerminalConversation a(TerminalAgent::claude, sessionUUID, QUrl::fromLocalFile(QStringLiteral("/Users/me/Project/../Project")));
    const TerminalConversation b(TerminalAgent::claude, sessionUUID, QUrl::fromLocalFile(QStringLiteral("/Users/me/Project")));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.directory.toString(), QStringLiteral("file:///Users/me/Project/"));

    const TerminalConversation spaced(TerminalAgent::codex, sessionUUID, QUrl::fromLocalFile(QStringLiteral("/a/My App")));
    const json written = spaced;
    // Comparing parsed values leaves the key order out of it. What counts is the agent's
    // lower-case name, the id in its given case and the space written as %20.
    EXPECT_EQ(written, json::parse(R"({"agent":"codex","id":")" + sessionUUID.toStdString() + R"(","directory":"file:///a/My%20App/"})"));
    EXPECT_EQ(written.get<TerminalConversation>(), spaced);
    json unknown = written;
    // Agent names are matched by case. A name that is not known throws while reading instead of
    // becoming some default agent.
    unknown["agent"] = "Codex";
    EXPECT_THROW(unknown.get<TerminalConversation>(), json::exception);
}

TEST(ConversationCapture, FolderTokenAndRemoval)
{
    Folder temporary;
    // Held in an optional so that reset() can run the destructor in the middle of the test, while
    // the second capture in the same parent is still alive.
    std::optional<TerminalConversationCapture> first(std::in_place, TerminalAgent::claude, temporary.url());
    TerminalConversationCapture second(TerminalAgent::claude, temporary.url());
    const QString firstFolder = filePath(first->directory());
    const QString name = QFileInfo(firstFolder).fileName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("orvane-conversation-")));
    // The prefix "orvane-conversation-" is 20 characters long, so the rest of the name is the
    // UUID.
    const QString folderUuid = name.mid(20);
    // QUuid::fromString reads either case and gives a null UUID for text it cannot parse, so the
    // upper case has to be checked separately. The token below is checked in the same way.
    EXPECT_EQ(folderUuid, folderUuid.toUpper());
    EXPECT_FALSE(QUuid::fromString(folderUuid).isNull());
    EXPECT_EQ(first->token(), first->token().toUpper());
    EXPECT_FALSE(QUuid::fromString(first->token()).isNull());
    EXPECT_NE(first->token(), second.token());
    EXPECT_NE(first->directory(), second.directory());
    EXPECT_EQ(modeOf(firstFolder), mode_t(0700));
    // No record has been written yet, so there is nothing to adopt.
    EXPECT_EQ(first->refresh(), std::nullopt);

    // With a file inside, the folder can no longer be removed by a plain rmdir; the destructor has
    // to delete the contents too. The sibling capture and the parent must survive that.
    temporary.write(name + QStringLiteral("/conversation.json"), "{}");
    first.reset();
    EXPECT_FALSE(exists(firstFolder));
    EXPECT_TRUE(exists(filePath(second.directory())));
    EXPECT_TRUE(exists(temporary.path()));

    // The parent must exist; nothing is left behind.
    EXPECT_THROW(TerminalConversationCapture(TerminalAgent::claude, temporary.url(QStringLiteral("missing"))), platform::FileError);
    EXPECT_FALSE(exists(temporary.path(QStringLiteral("missing"))));
}

// refresh() keeps the last conversation it accepted. A valid record is therefore adopted first,
// and each bad one after it must give that same conversation again, not an empty result.
TEST(ConversationCapture, RefreshAdoptsOnlyThisTerminalsValidRecord)
{
    Folder temporary;
    TerminalConversationCapture capture(TerminalAgent::claude, temporary.url());
    const QString file = filePath(capture.directory()) + QStringLiteral("/conversation.json");
    const QString folder = QStringLiteral("file:///Users/me/Project/");
    auto put = [&](const QByteArray &bytes) {
        // Removing first matters once the path is a link: opening it for writing would follow the
        // link and change elsewhere.json. The file is closed when the lambda ends, so refresh()
        // sees all the bytes.
        QFile::remove(file);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    };

    put(record(capture.token(), "claude", sessionUUID, folder));
    const TerminalConversation expected(TerminalAgent::claude, sessionUUID, QUrl(folder));
    EXPECT_EQ(capture.refresh(), expected);

    // A well-formed id that differs from the adopted one, so a record accepted by mistake would
    // show up in the result.
    const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The first five records each have one wrong part: the agent, the case of the token, the token
    // itself, the id, or a folder that is not a file URL. The last two cannot be read as a record
    // at all.
    const QByteArray rejected[] = {
        record(capture.token(), "codex", other, folder),
        record(capture.token().toLower(), "claude", other, folder),
        record(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), "claude", other, folder),
        record(capture.token(), "claude", QStringLiteral("not-a-uuid"), folder),
        record(capture.token(), "claude", other, QStringLiteral("https://example.com/")),
        "not json",
        "{\"token\":1}",
    };
    for (const QByteArray &bytes : rejected) {
        SCOPED_TRACE(bytes.toStdString());
        put(bytes);
        EXPECT_EQ(capture.refresh(), expected);
    }

    // A link to a valid record is not read.
    const QString elsewhere = temporary.write(QStringLiteral("elsewhere.json"), record(capture.token(), "claude", other, folder));
    // symlink() fails when the name is already taken, so the last rejected record has to go first.
    QFile::remove(file);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(file).constData()), 0);
    EXPECT_EQ(capture.refresh(), expected);

    // Exactly 16,384 bytes are read; one more and the file is ignored.
    QByteArray padded = record(capture.token(), "claude", other, folder);
    // Spaces after the opening brace are legal JSON, so only the size changes. A record of 200
    // bytes, for example, would get 16,184 spaces.
    padded.insert(1, QByteArray(16384 - padded.size(), ' '));
    ASSERT_EQ(padded.size(), 16384);
    // The oversized copy comes first, while the old conversation is still the expected one. After
    // the 16,384-byte record is adopted, the result changes to the other id.
    put(QByteArray(padded).insert(1, ' '));
    EXPECT_EQ(capture.refresh(), expected);
    put(padded);
    EXPECT_EQ(capture.refresh(), TerminalConversation(TerminalAgent::claude, other, QUrl(folder)));
}

TEST(PrivateFile, ReadsOnlyTheUsersRegularFilesWithinTheLimit)
{
    Folder folder;
    const QString file = folder.write(QStringLiteral("file"), QByteArray(100, 'x'));
    EXPECT_EQ(readPrivateFile(file, 100), QByteArray(100, 'x'));
    // A file over the limit gives nothing at all, not its first 99 bytes.
    EXPECT_EQ(readPrivateFile(file, 99), std::nullopt);
    // An empty file is a successful read of no bytes, which differs from the nullopt of a refused
    // file.
    EXPECT_EQ(readPrivateFile(folder.write(QStringLiteral("empty"), {}), 10), QByteArray());
    EXPECT_EQ(readPrivateFile(folder.link(QStringLiteral("link"), file), 1000), std::nullopt);
    EXPECT_EQ(readPrivateFile(folder.makeFolder(QStringLiteral("dir")), 1000), std::nullopt);
    EXPECT_EQ(readPrivateFile(folder.path(QStringLiteral("missing")), 1000), std::nullopt);
    // Nobody opens the writing end of this FIFO, so an open that waits for a writer would hang the
    // test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path(QStringLiteral("fifo"))).constData(), 0600), 0);
    EXPECT_EQ(readPrivateFile(folder.path(QStringLiteral("fifo")), 1000), std::nullopt);
    // A file of another user is not read; without the owner check it is.
    const QString foreign = ::getuid() == 0 ? folder.write(QStringLiteral("foreign"), "x") : QStringLiteral("/etc/hostname");
    // Only root can give a file to another user. Other users rely on /etc/hostname belonging to
    // someone else.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    // Both readers get the same path and limit, so the owner is the only reason for the different
    // results.
    EXPECT_EQ(readPrivateFile(foreign, 100000), std::nullopt);
    EXPECT_TRUE(readRegularFile(foreign, 100000).has_value());
    // A file whose size says it fits but that yields more than the limit (it grew) gives nothing.
    EXPECT_GT(readPrivateFile(QStringLiteral("/proc/self/status"), 100000).value_or(QByteArray()).size(), 20);
    // Files in /proc report a size of 0, so a check of the size alone would let this through. The
    // limit has to be applied to the bytes that are really read.
    EXPECT_EQ(readPrivateFile(QStringLiteral("/proc/self/status"), 20), std::nullopt);
}

TEST(ConversationCapture, TemporaryFolderIsThePrivateRuntimeFolder)
{
    Folder folder;
    const QString runtime = folder.makeFolder(QStringLiteral("runtime"));
    // qgetenv gives an empty value for an unset variable as well as for an empty one, so a
    // separate flag remembers which of the two to restore.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    struct Case {
        QString value;
        mode_t mode;
        bool used;
    };
    // The mode is set on the runtime folder itself in each pass. The link case thus points at a
    // folder that is 0700 again after the 0755 case, and is refused only because it is a link.
    const Case cases[] = {
        {runtime, 0700, true},
        {runtime, 0755, false},
        {folder.link(QStringLiteral("link"), runtime), 0700, false},
        {QStringLiteral("relative"), 0700, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        ::chmod(QFile::encodeName(runtime).constData(), c.mode);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.value));
        // A runtime folder that is not accepted is no error; the system's temporary folder is used
        // in its place.
        EXPECT_EQ(TerminalConversationCapture::temporaryDirectory(),
                  c.used ? fileLocation(c.value, true) : fileLocation(QDir::tempPath(), true));
    }
    // The environment belongs to the whole process, so later tests would see the changed value.
    // The loop uses EXPECT, which carries on after a failure and still reaches this line.
    if (hadRuntime) qputenv("XDG_RUNTIME_DIR", saved);
    else qunsetenv("XDG_RUNTIME_DIR");
}
