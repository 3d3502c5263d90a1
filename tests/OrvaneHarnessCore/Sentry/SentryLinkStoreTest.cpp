// The link file: its saved form and its older form, its limits, the revision rule, and a saver killed
// inside its writes.
#include "OrvaneHarnessCore/Sentry/SentryLinkStore.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"
#include "Platform/UserError.h"

#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Runs SentryLinkStore against real files in a temporary folder and checks what load, save and
// encode make of the bytes. Link values come from storeLink, hand-made file contents go in through
// writeBytes, and loadOutcome turns a load into text that a table can compare. A test often opens
// a second store on the same path, so that what it reads must come from the file and not from the
// first object. The last store test lets a separate helper process do the saving and kills it. One
// test needs no file and covers the strings a link derives from its fields.
const QString linksFixtures = QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/Sentry/Fixtures");

// Slugs are built from the ids, so "12" and "345" give org-12 and project-345. The optional fields
// stay unset, and two calls with the same arguments give equal links.
SentryProjectLink storeLink(const QString &connection, const QString &organization, const QString &project)
{
    SentryProjectLink link;
    link.connectionID = connection;
    link.organization = {organization, QStringLiteral("org-") + organization, QStringLiteral("Org"), QUrl(QStringLiteral("https://us.sentry.io")), std::nullopt};
    link.project = {project, QStringLiteral("project-") + project, QStringLiteral("Project"), std::nullopt};
    return link;
}

// What load gave: "ok" or the error's text.
QString loadOutcome(const SentryLinkStore &store)
{
    // Any exception other than platform::UserError passes through and fails the test, so a wrong
    // error type cannot look like an expected text.
    try {
        store.load();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("ok");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // The old contents are replaced whole, and the destructor closes the file on return, so a
    // caller can load the path straight away.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class SentryLinkStoreTest : public ::testing::Test {
protected:
    // Each test gets its own fixture object and so its own folder, which is deleted with it.
    QTemporaryDir m_root;
    // The state folder is not made here. Tests that place a file themselves call mkpath first,
    // while save creates the folder on its own.
    QString path() const { return m_root.filePath(QStringLiteral("state/") + SentryLinkStore::fileName()); }
    // Fixed keys, because the tests look for this exact text in the saved bytes.
    const QUuid m_first = QUuid::fromString(QStringLiteral("6F1E3C1A-2B4D-4E5F-8A9B-0C1D2E3F4A5B"));
    const QUuid m_second = QUuid::fromString(QStringLiteral("0F1E3C1A-2B4D-4E5F-8A9B-0C1D2E3F4A5B"));
};

TEST_F(SentryLinkStoreTest, NoFileLoadsEmptyAndCreatesNothing)
{
    SentryLinkStore store(path());
    EXPECT_TRUE(store.load().isEmpty());
    // Looks at the parent folder, so a load that made just the folder would fail too.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path()).absolutePath()));
    // -1 is the value before any save has been written by this store object.
    EXPECT_EQ(store.lastRevision(), -1);
}

TEST_F(SentryLinkStoreTest, AVersionOneFileLoadsAsListsAndSavesAsVersionTwo)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    ASSERT_TRUE(QFile::copy(linksFixtures + QStringLiteral("/sentry-links-v1.json"), path()));
    SentryLinkStore store(path());
    const SentryLinkMap links = store.load();
    ASSERT_EQ(links.size(), 2);
    ASSERT_EQ(links.value(m_first).size(), 1);
    // The id joins the organization's and the project's ids; the connection is not part of it.
    EXPECT_EQ(links.value(m_first).first().id(), QStringLiteral("12/345"));
    EXPECT_EQ(links.value(m_first).first().organization.webURL, QUrl(QStringLiteral("https://acme.sentry.io/")));
    EXPECT_EQ(links.value(m_second).first().project.platform, std::nullopt);
    // Revision 0 is above the starting -1, so this save is written.
    store.save(links, 0);
    // The comparison is byte for byte, so a change in spacing or key order fails here even if the
    // file would still load.
    EXPECT_EQ(testing_support::readBytes(path()), testing_support::readBytes(linksFixtures + QStringLiteral("/sentry-links-v2.json")));
    EXPECT_EQ(SentryLinkStore(path()).load(), links) << "the saved form reads back";
}

TEST_F(SentryLinkStoreTest, FilesThatDoNotLoad)
{
    const QString tooLarge = QStringLiteral("The saved Sentry project links are too large.");
    const QString unsupported = QStringLiteral("The saved Sentry project links use an unsupported format.");
    const QString notJson = platform::dataFormatError().userText();
    // Valid JSON padded with blanks to an exact size.
    const auto padded = [](qsizetype size) {
        // The JSON itself is 24 bytes, so a size of 2'097'152 adds 2'097'128 blanks. Blanks after
        // the value are valid JSON, which leaves the size as the one thing that differs between
        // the first two cases.
        QByteArray bytes = R"({"links":{},"version":2})";
        return bytes + QByteArray(size - bytes.size(), ' ');
    };
    // A whole-number version other than the known ones (0 or 3) is unsupported, while a missing,
    // text or fractional version counts as malformed data, like bytes that are not JSON. The
    // deeply nested case must end in that same error and not exhaust the stack.
    const struct {
        const char *name;
        QByteArray bytes;
        QString outcome;
    } cases[] = {
        {"at the limit", padded(2'097'152), QStringLiteral("ok")},
        {"one byte over", padded(2'097'153), tooLarge},
        {"version 3", R"({"links":{},"version":3})", unsupported},
        {"version 0", R"({"links":{},"version":0})", unsupported},
        {"no version", R"({"links":{}})", notJson},
        {"a text version", R"({"links":{},"version":"2"})", notJson},
        {"a fractional version", R"({"links":{},"version":2.5})", notJson},
        {"no links", R"({"version":2})", notJson},
        {"a single link in version 2", R"({"links":{"6F1E3C1A-2B4D-4E5F-8A9B-0C1D2E3F4A5B":{}},"version":2})", notJson},
        {"a link without its project", R"({"links":{"6F1E3C1A-2B4D-4E5F-8A9B-0C1D2E3F4A5B":[{"connectionID":"1","organization":{"id":"1","slug":"a","name":"A","regionURL":"https://us.sentry.io"}}]},"version":2})", notJson},
        {"not JSON", "links", notJson},
        {"nested without end", QByteArray(100'000, '['), notJson},
        {"binary", QByteArray("\x00\xff\xfe{\x01", 5), notJson},
    };
    QDir().mkpath(QFileInfo(path()).absolutePath());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path(), c.bytes);
        SentryLinkStore store(path());
        EXPECT_EQ(loadOutcome(store), c.outcome);
        // Load must neither repair nor remove what it cannot read.
        EXPECT_EQ(testing_support::readBytes(path()), c.bytes) << "a failed load leaves the file";
    }
    // A folder where the file should be is a read error, not an empty store.
    QFile::remove(path());
    // The file has to go first, since mkpath cannot make a folder where a file stands.
    QDir().mkpath(path());
    // The exact text is left open; what matters is that an error is reported.
    EXPECT_NE(loadOutcome(SentryLinkStore(path())), QStringLiteral("ok"));
}

TEST_F(SentryLinkStoreTest, KeysAndRepeatsAreCleanedOnLoad)
{
    SentryLinkMap saved;
    const SentryProjectLink a = storeLink(QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("345"));
    const SentryProjectLink b = storeLink(QStringLiteral("2"), QStringLiteral("12"), QStringLiteral("345")); // same id, other account
    const SentryProjectLink c = storeLink(QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("6"));
    saved.insert(m_first, {a, b, c});
    QByteArray bytes = SentryLinkStore::encode(saved);
    // Another key that is not a UUID, and the first key in lower case.
    bytes.replace("\"6F1E3C1A-2B4D-4E5F-8A9B-0C1D2E3F4A5B\"", "\"6f1e3c1a-2b4d-4e5f-8a9b-0c1d2e3f4a5b\"");
    // Both replacements rely on encode's exact spacing and upper-case keys, because replace
    // changes nothing when its pattern is absent.
    bytes.replace("\"links\" : {", "\"links\" : {\n    \"{6F1E3C1A-2B4D-4E5F-8A9B-0C1D2E3F4A5C}\" : [],\n    \"project\" : [],");
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeBytes(path(), bytes);
    SentryLinkStore store(path());
    const SentryLinkMap links = store.load();
    // The lower-case key is read as m_first, while the key in braces and "project" are dropped.
    ASSERT_EQ(links.keys(), QList<QUuid>{m_first});
    // a and b share the id 12/345 although their connections differ, so the first one stays. c has
    // the id 12/6 and is kept.
    EXPECT_EQ(links.value(m_first), (QList<SentryProjectLink>{a, c}));
    store.save(links, 1);
    EXPECT_TRUE(testing_support::readBytes(path()).contains("\"6F1E3C1A-2B4D-4E5F-8A9B-0C1D2E3F4A5B\" : ["));
    // Saving keeps repeats and empty lists as they are.
    store.save({{m_first, {a, b}}, {m_second, {}}}, 2);
    const QByteArray written = testing_support::readBytes(path());
    // One "connectionID" per link: both a and b were written, so repeats are removed by load and
    // not by save.
    EXPECT_EQ(written.count("\"connectionID\""), 2);
    const SentryLinkMap reread = SentryLinkStore(path()).load();
    // An empty list under a valid key survives the round trip as a key of its own.
    EXPECT_TRUE(reread.contains(m_second));
    EXPECT_TRUE(reread.value(m_second).isEmpty());
}

TEST_F(SentryLinkStoreTest, AnOlderRevisionIsDroppedAndAnEqualOneWritten)
{
    // A save is written when its revision is at least the last one. After 3, revision 2 is
    // dropped; 2 after 2 is written, and so is -1 on a new store, whose last revision is already
    // -1.
    const struct {
        qint64 first;
        qint64 second;
        bool secondWritten;
    } cases[] = {{3, 2, false}, {2, 2, true}, {2, 3, true}, {-1, -1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        QFile::remove(path());
        SentryLinkStore store(path());
        const SentryLinkMap first{{m_first, {storeLink(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"))}}};
        // Differs from the first map just in the project id, which shows whose data is in the
        // file.
        const SentryLinkMap second{{m_first, {storeLink(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"))}}};
        store.save(first, c.first);
        store.save(second, c.second);
        EXPECT_EQ(store.load(), c.secondWritten ? second : first);
        EXPECT_EQ(store.lastRevision(), c.secondWritten ? c.second : c.first);
    }
}

TEST_F(SentryLinkStoreTest, AFailedWriteKeepsTheRevisionSoTheSameRevisionWritesLater)
{
    SentryLinkStore store(path());
    const SentryLinkMap links{{m_first, {storeLink(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"))}}};
    store.save(links, 1);
    // A folder in the file's place: the rename over it fails.
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path()));
    // 5 is above 1, so the save passes the revision rule and fails at the write itself.
    EXPECT_THROW(store.save({}, 5), platform::UserError);
    // The revision moves on after a successful write, so it keeps describing the last data that
    // reached the file.
    EXPECT_EQ(store.lastRevision(), 1);
    ASSERT_TRUE(QDir(path()).removeRecursively());
    store.save({}, 5);
    EXPECT_EQ(store.lastRevision(), 5);
    EXPECT_TRUE(store.load().isEmpty());
}

TEST(SentryProjectLinkTest, IssuesAddresses)
{
    const QString domain = SentryOAuthConfiguration::serviceDomain();
    const struct {
        const char *name;
        std::optional<QUrl> webURL;
        QString slug;
        std::optional<QString> expected;
    } cases[] = {
        {"the service's subdomain", std::nullopt, QStringLiteral("acme"), QStringLiteral("https://acme.") + domain + QStringLiteral("/issues/?project=42")},
        {"a web address ending in a slash", QUrl(QStringLiteral("https://acme.example.com/")), QStringLiteral("acme"), QStringLiteral("https://acme.example.com/issues/?project=42")},
        {"a web address with a path", QUrl(QStringLiteral("https://example.com/organizations/acme")), QStringLiteral("acme"), QStringLiteral("https://example.com/organizations/acme/issues/?project=42")},
        {"a slug that makes no host", std::nullopt, QStringLiteral("a b/c"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SentryProjectLink link = storeLink(QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("42"));
        link.organization.slug = c.slug;
        // A web address, when set, is used in place of the slug's subdomain. Its path is kept and
        // a final slash is not doubled. Without one, the slug must form a valid host, so "a b/c"
        // gives no address at all.
        link.organization.webURL = c.webURL;
        const std::optional<QUrl> url = link.issuesURL();
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.expected);
    }
    EXPECT_EQ(storeLink(QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("345")).title(), QStringLiteral("org-12 / project-345"));
    // Connection and organization without the project, so links to two projects of one
    // organization share the key when they use the same connection.
    EXPECT_EQ(storeLink(QStringLiteral("7"), QStringLiteral("12"), QStringLiteral("345")).sourceKey(), QStringLiteral("7/12"));
}

TEST_F(SentryLinkStoreTest, ASaverKilledInsideItsWritesLeavesAFileThatLoads)
{
    // The rounds share one path, so a later saver starts with whatever the killed one left behind.
    for (int kill = 1; kill <= 20; ++kill) {
        SCOPED_TRACE(kill);
        QProcess saver;
        saver.start(QStringLiteral(SENTRY_STORE_HELPER_PATH), {QStringLiteral("links"), path()});
        ASSERT_TRUE(saver.waitForStarted());
        // Each round waits for one more finished save, so the kill lands at a different point of a write.
        QByteArray output;
        ASSERT_TRUE(testing_support::spinUntil([&] {
            // Output can arrive in fragments, so it is collected. The line break in the searched
            // text keeps "saved 1" from matching "saved 10".
            output += saver.readAllStandardOutput();
            return output.contains("saved " + QByteArray::number(kill) + "\n");
        })) << saver.readAllStandardError().toStdString();
        // On Unix this is SIGKILL, which the helper cannot catch to finish or tidy up a write.
        saver.kill();
        saver.waitForFinished();
        const SentryLinkMap links = SentryLinkStore(path()).load();
        // Every round expects the full 300 keys, so a file that loads but lost entries also fails.
        EXPECT_EQ(links.size(), 300);
    }
}

} // namespace
