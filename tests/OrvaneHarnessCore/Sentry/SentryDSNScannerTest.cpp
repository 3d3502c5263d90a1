// DSNs in texts, and the folder scan with its limits on trees that try to make it read too much,
// follow links, block or never end.
#include "OrvaneHarnessCore/Sentry/SentryDSN.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace orvane;

namespace {

// The tests copy this folder to a temporary one before scanning, because one of them rewrites the
// files.
const QString dsnTree = QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/Sentry/Fixtures/dsn-tree");

// Texts here name the service as sentry.io; the build's service domain takes its place.
QString withDomain(QString text)
{
    // Works on the parameter's own copy and replaces each occurrence. Where the build's domain is
    // sentry.io itself the text comes back unchanged.
    return text.replace(QLatin1StringView("sentry.io"), SentryOAuthConfiguration::serviceDomain());
}

// A DSN whose key is made from a number, so every file of a tree can hold its own.
QByteArray numberedDSN(int number)
{
    // The number is padded with zeros to the 32 digits of a key and also serves as the project. 7
    // gives a key of 31 zeros and a 7, organization 9 and project 7, so a match described as "9/7"
    // tells which file it came from.
    return withDomain(QStringLiteral("https://%1@o9.ingest.sentry.io/%2\n").arg(number, 32, 10, QLatin1Char('0')).arg(number)).toUtf8();
}

// Creates missing parent folders and replaces an existing file. A failed ASSERT returns from this
// helper alone, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// "file: organisation/project" for each match, sorted: the scan's order follows the file system's.
QStringList described(const QList<SentryDSNMatch> &matches)
{
    QStringList lines;
    for (const SentryDSNMatch &match : matches)
        lines.append(match.file + QStringLiteral(": ") + match.dsn.organizationID.value_or(QStringLiteral("-")) + QLatin1Char('/') + match.dsn.projectID);
    lines.sort();
    return lines;
}

// Checks which texts count as a DSN and in which form it is given back.
TEST(SentryDSNTest, DSNsInTexts)
{
    // 32 hexadecimal digits, the full length of a key. The "short key" case drops the first digit
    // and must find nothing.
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString host = QStringLiteral("@o4504.ingest.sentry.io/42");
    // Keys and hosts come out in lower case and an old secret part is dropped, so differently
    // written copies become equal and are given once. The organization is the number after "o" in
    // the first label; "o" alone, "oabc" or no such label give none, shown as "-". The scheme must
    // be lower-case https. The project must not run on into a letter or underscore, but a slash or
    // a quote may follow.
    const struct {
        const char *name;
        QString text;
        QStringList found; // "key host organisation project"
    } cases[] = {
        {"plain", QStringLiteral("https://") + key + host, {key + QStringLiteral(" o4504.ingest.sentry.io 4504 42")}},
        {"an old secret key", QStringLiteral("https://") + key + QLatin1Char(':') + key.toUpper() + host, {key + QStringLiteral(" o4504.ingest.sentry.io 4504 42")}},
        {"upper-case key and host", QStringLiteral("https://") + key.toUpper() + QStringLiteral("@O4504.INGEST.sentry.io/42"), {key + QStringLiteral(" o4504.ingest.sentry.io 4504 42")}},
        {"settings file form", QStringLiteral("DSN = https:/$()/") + key + host, {key + QStringLiteral(" o4504.ingest.sentry.io 4504 42")}},
        {"JSON with escaped slashes", QStringLiteral("{\"dsn\":\"https:\\/\\/") + key + QStringLiteral("@o4504.ingest.sentry.io\\/42\"}"),
         {key + QStringLiteral(" o4504.ingest.sentry.io 4504 42")}},
        {"repeated", QStringLiteral("https://") + key + host + QStringLiteral(" https://") + key + host, {key + QStringLiteral(" o4504.ingest.sentry.io 4504 42")}},
        {"two, in order", QStringLiteral("https://") + key + QStringLiteral("@o7.ingest.sentry.io/2 'https://") + key + QStringLiteral("@ingest.sentry.io/1'"),
         {key + QStringLiteral(" o7.ingest.sentry.io 7 2"), key + QStringLiteral(" ingest.sentry.io - 1")}},
        {"label o alone", QStringLiteral("https://") + key + QStringLiteral("@o.ingest.sentry.io/1/"), {key + QStringLiteral(" o.ingest.sentry.io - 1")}},
        {"label oabc", QStringLiteral("https://") + key + QStringLiteral("@oabc.ingest.sentry.io/1\""), {key + QStringLiteral(" oabc.ingest.sentry.io - 1")}},
        {"another domain", QStringLiteral("https://") + key + QStringLiteral("@o1.ingest.sentry.example/1"), {}},
        {"a lookalike domain", QStringLiteral("https://") + key + QStringLiteral("@o1.notsentry.io/1"), {}},
        {"plain http", QStringLiteral("http://") + key + host, {}},
        {"upper-case scheme", QStringLiteral("HTTPS://") + key + host, {}},
        {"a letter after the project", QStringLiteral("https://") + key + host + QStringLiteral("a"), {}},
        {"an underscore after the project", QStringLiteral("https://") + key + host + QStringLiteral("_"), {}},
        {"a short key", QStringLiteral("https://") + key.mid(1) + host, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = withDomain(c.text);
        QStringList expected;
        // The expected lines name the host too, so they need the same change of domain as the
        // text.
        for (const QString &line : c.found) expected.append(withDomain(line));
        QStringList found;
        for (const SentryDSN &dsn : SentryDSN::all(text))
            found.append(QStringList{dsn.publicKey, dsn.host, dsn.organizationID.value_or(QStringLiteral("-")), dsn.projectID}.join(QLatin1Char(' ')));
        EXPECT_EQ(found, expected);
        // first() must agree with all(): it has a value exactly when the list is not empty.
        EXPECT_EQ(SentryDSN::first(text).has_value(), !expected.isEmpty());
    }
}

TEST(SentryDSNScannerTest, TheFixtureTreeGivesEachDSNOnceFromTheFilesThatAreRead)
{
    QTemporaryDir root;
    ASSERT_TRUE(testing_support::copyFolder(dsnTree, root.path()));
    // Hidden is needed for names that start with a dot, such as .env.local. Without it that file
    // would keep the domain sentry.io, and a build for another domain would miss its DSN.
    QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        writeFile(path, withDomain(QString::fromUtf8(testing_support::readBytes(path))).toUtf8());
    }
    const QList<SentryDSNMatch> matches = SentryDSNScanner::scan(root.path());
    // App/Copy.m holds the first DSN again in capitals; whichever of the two files comes first names it.
    QStringList lines = described(matches);
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    // One of the two names is taken out here. With four lines in total, the comparison below then
    // also proves that the other copy was not reported.
    EXPECT_TRUE(lines.removeOne(QStringLiteral("App/AppDelegate.swift: 4504/101")) || lines.removeOne(QStringLiteral("App/Copy.m: 4504/101")));
    EXPECT_EQ(lines, (QStringList{QStringLiteral(".env.local: -/103"), QStringLiteral("App/Release.xcconfig: 4504/102"), QStringLiteral("pods/Vendor/Vendor.json: -/104")}));
}

// The tree as it is, its DSNs under the hosted service's own domain: a default build finds them.
TEST(SentryDSNScannerTest, ADefaultBuildFindsDSNsOfTheHostedService)
{
    // The files are scanned without a change of domain below, so the test holds for builds that
    // keep the default domain, and one set to another fails at this line.
    EXPECT_EQ(SentryOAuthConfiguration::serviceDomain(), QStringLiteral("sentry.io"));
    QTemporaryDir root;
    ASSERT_TRUE(testing_support::copyFolder(dsnTree, root.path()));
    QStringList lines = described(SentryDSNScanner::scan(root.path()));
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.removeOne(QStringLiteral("App/AppDelegate.swift: 4504/101")) || lines.removeOne(QStringLiteral("App/Copy.m: 4504/101")));
    EXPECT_EQ(lines, (QStringList{QStringLiteral(".env.local: -/103"), QStringLiteral("App/Release.xcconfig: 4504/102"), QStringLiteral("pods/Vendor/Vendor.json: -/104")}));
}

// Gives each path its own DSN, so the result names exactly the files that were read.
TEST(SentryDSNScannerTest, WhichFilesAreRead)
{
    QTemporaryDir root;
    // Some names are matched whole or by prefix: .env.production is read, .envrc and env are not.
    // Extensions ignore case, and the last one decides, so a.swift.txt is not read. Folders are
    // skipped by exact name at any depth, or by an ending such as .app. Their case matters: build
    // is skipped and Build is read, so the test needs a file system that tells the two apart.
    const struct {
        const char *path;
        bool read;
    } cases[] = {
        {".env", true},           {".sentryclirc", true},         {"sentry.properties", true}, {".env.production", true},
        {"Config.JSON", true},    {"App.Swift", true},            {"a/b/c/d.h", true},         {"x.mm", true},
        {"y.xcconfig", true},     {"z.plist", true},              {"gradle.properties", true}, {"local.env", true},
        {"notes.md", false},      {".envrc", false},              {"env", false},              {"a.swift.txt", false},
        {"DerivedData/x.swift", false}, {"deep/.git/x.json", false}, {"build/x.json", false}, {"Build/x.json", true},
        {"node_modules/x.json", false}, {"A.xcworkspace/x.json", false}, {"App.app/x.json", false}, {"Sym.dSYM/x.json", false},
    };
    int number = 0;
    for (const auto &c : cases) writeFile(root.filePath(QString::fromLatin1(c.path)), numberedDSN(++number));
    QStringList expected;
    // Counting starts again so that the second loop gives each case the number its file was
    // written with.
    number = 0;
    for (const auto &c : cases) {
        // Counted before the check, because files that are not read used up a number as well.
        // Build/x.json, the twentieth case, is expected as "9/20".
        ++number;
        if (c.read) expected.append(QString::fromLatin1(c.path) + QStringLiteral(": 9/") + QString::number(number));
    }
    expected.sort();
    EXPECT_EQ(described(SentryDSNScanner::scan(root.path())), expected);
}

// JSON writers may escape every "/": the scan reads such a file and finds its DSN.
TEST(SentryDSNScannerTest, AJsonFileWithEscapedSlashesIsRead)
{
    QTemporaryDir root;
    // trimmed() takes off the newline, which would otherwise end up inside the JSON string. The
    // replacement covers the two slashes of the scheme and the one before the project.
    const QByteArray escaped = numberedDSN(7).trimmed().replace("/", "\\/");
    writeFile(root.filePath(QStringLiteral("Config/sentry.json")), "{\"dsn\": \"" + escaped + "\"}\n");
    EXPECT_EQ(described(SentryDSNScanner::scan(root.path())), QStringList{QStringLiteral("Config/sentry.json: 9/7")});
}

// The limit is 524'288 bytes, which is 512 times 1024, and a file of exactly that size is still
// read. One byte more and the file is left out as a whole.
TEST(SentryDSNScannerTest, FilesOverTheSizeLimitAreNotRead)
{
    const struct {
        qint64 size;
        bool read;
    } cases[] = {{524'288, true}, {524'289, false}, {10'000'000, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        QTemporaryDir root;
        // The DSN last, so a read that stops short misses it.
        const QByteArray dsn = numberedDSN(1);
        // The padding is shortened by the length of the DSN, so the file has exactly c.size bytes.
        const QByteArray bytes = QByteArray(c.size - dsn.size(), ' ') + dsn;
        writeFile(root.filePath(QStringLiteral("Big.swift")), bytes);
        EXPECT_EQ(SentryDSNScanner::scan(root.path()).size(), c.read ? 1 : 0);
    }
}

TEST(SentryDSNScannerTest, OnlyTheFirstFourThousandCandidatesAreConsidered)
{
    QTemporaryDir root;
    // Each file holds a different DSN. With equal ones the scan would report a single match and
    // the limit would not show in the count.
    for (int number = 1; number <= 5000; ++number) {
        QFile file(root.filePath(QStringLiteral("F%1.swift").arg(number)));
        // Asserted in the test itself and not through writeFile, so a failed write ends the test
        // at once.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(numberedDSN(number)) > 0);
    }
    // Files that are no candidates do not count.
    for (int number = 1; number <= 50; ++number) writeFile(root.filePath(QStringLiteral("N%1.md").arg(number)), numberedDSN(number));
    QStringList listed;
    // Lists the folder without sorting, to get the order the file system gives. The scan must meet
    // the files in that same order, so nothing may be added or removed between the two listings.
    QDirIterator entries(root.path(), QDir::Files | QDir::Hidden);
    while (entries.hasNext()) {
        const QString name = entries.nextFileInfo().fileName();
        if (name.endsWith(QLatin1String(".swift"))) listed.append(name);
    }
    QStringList scanned;
    for (const SentryDSNMatch &match : SentryDSNScanner::scan(root.path())) scanned.append(match.file);
    // Makes sure there are more candidates than the limit before the cut at 4000 is compared.
    ASSERT_EQ(listed.size(), 5000);
    EXPECT_EQ(scanned.size(), 4000);
    // Compared as a bool, so a failure prints the sentence and not two lists of 4000 names.
    EXPECT_TRUE(scanned == listed.mid(0, 4000)) << "the first 4000 in the order the folder lists them";
}

// That the scan returns at all is part of the test: a followed loop or an opened pipe would keep
// it from ending.
TEST(SentryDSNScannerTest, HostileTreesEndNormallyAndNothingOutsideIsRead)
{
    QTemporaryDir place;
    const QString root = place.filePath(QStringLiteral("project"));
    // Next to the scanned folder and readable, so a missing match for Secret.swift means that the
    // links were not followed, not that their target could not be opened.
    const QString outside = place.filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/Secret.swift"), numberedDSN(1));
    writeFile(root + QStringLiteral("/Found.swift"), numberedDSN(2));
    // Links to a file and a folder outside, a folder link back to the root, and links that loop.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/Secret.swift"), root + QStringLiteral("/Linked.swift")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/Outside")));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/Loop")));
    // A link may be made before its target exists. The next one points back and closes the loop
    // between a.json and b.json.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/b.json"), root + QStringLiteral("/a.json")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a.json"), root + QStringLiteral("/b.json")));
    // A named pipe called .env: opening it for reading would wait for a writer forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/.env")).constData(), 0600), 0);
    // Invalid UTF-8 and binary data around a DSN.
    writeFile(root + QStringLiteral("/Broken.swift"), "\xff\xfe" + numberedDSN(3));
    // Zero bytes are valid UTF-8, so this file is read and its DSN found. The bytes ff and fe
    // before the DSN of Broken.swift are not, and that file gives no match.
    writeFile(root + QStringLiteral("/Binary.plist"), QByteArray(4096, '\0') + numberedDSN(4));
    // A deep folder chain.
    QString deep = root;
    // 300 nested folders add 600 characters to the path. The DSN at the bottom is expected, so
    // depth alone does not stop the scan.
    for (int level = 0; level < 300; ++level) deep += QStringLiteral("/d");
    writeFile(deep + QStringLiteral("/Deep.swift"), numberedDSN(5));

    QStringList lines = described(SentryDSNScanner::scan(root));
    // Matches name files relative to the scanned folder, so the root and the slash after it are
    // cut off.
    const QString deepRelative = deep.mid(root.size() + 1) + QStringLiteral("/Deep.swift");
    // Projects 2, 4 and 5 are found. Project 1 lies behind the links and project 3 in the file
    // that is not valid UTF-8. Capitals sort before small letters, which puts the deep path last.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Binary.plist: 9/4"), QStringLiteral("Found.swift: 9/2"), deepRelative + QStringLiteral(": 9/5")}));
}

TEST(SentryDSNScannerTest, AFolderThatCannotBeListedGivesNothing)
{
    QTemporaryDir root;
    writeFile(root.filePath(QStringLiteral("File.swift")), numberedDSN(1));
    EXPECT_TRUE(SentryDSNScanner::scan(root.filePath(QStringLiteral("missing"))).isEmpty());
    // A file given as the root is not scanned itself, although its name and content would qualify
    // inside a folder. Like a missing folder, it gives an empty list and no error.
    EXPECT_TRUE(SentryDSNScanner::scan(root.filePath(QStringLiteral("File.swift"))).isEmpty());
}

} // namespace
