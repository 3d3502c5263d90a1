/*
 * Checks the helpers that standardize, resolve, join and convert paths and file URLs against
 * written-out expected results. The purely textual cases need nothing on disk, while the link
 * cases build a real folder with a symbolic link through LinkedFolder. The table tests print the
 * input path on failure, so the failing row can be told from the output.
 */
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A temporary folder, known by its resolved path, holding "real/" and "link" -> "real".
struct LinkedFolder {
    // Deletes the folder when the struct goes away, so paths built from root are good only while
    // the LinkedFolder lives.
    QTemporaryDir temporary;
    QString root;

    LinkedFolder()
    {
        // The temporary path may itself run through a link, as /var does on macOS. Expected values
        // built from the uncanonical path would then never match a resolved result.
        root = QFileInfo(temporary.path()).canonicalFilePath();
        QDir(root).mkpath(QStringLiteral("real/A.xcodeproj"));
        QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link"));
    }
};

} // namespace

TEST(PathIdentity, StandardizesPaths)
{
    struct Case {
        QString path;
        QString expected;
    };
    const QString current = QDir::currentPath();
    // A ".." at the root stays at the root, so "/../a" gives "/a". An empty path stays empty
    // instead of turning into the working directory, which relative paths are joined to.
    const Case cases[] = {
        {QStringLiteral("/a/./b/../c/"), QStringLiteral("/a/c")},
        {QStringLiteral("/a//b"), QStringLiteral("/a/b")},
        {QStringLiteral("/../a"), QStringLiteral("/a")},
        {QStringLiteral("/.."), QStringLiteral("/")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("x/y"), current + QStringLiteral("/x/y")},
        {QString(), QString()},
    };
    for (const Case &c : cases) EXPECT_EQ(standardizedPath(c.path), c.expected) << c.path.toStdString();
}

TEST(PathIdentity, ResolvesLinksAlongTheLongestExistingPrefix)
{
    LinkedFolder folder;
    const QString real = folder.root + QStringLiteral("/real");
    struct Case {
        QString path;
        QString expected;
    };
    // For "/link/gone/deeper/B.xcodeproj" the longest existing prefix is "/link"; it becomes
    // "/real" and the missing rest is appended as it stands. In "/nothing/../link" the missing
    // name has to cancel out before the disk is asked.
    const Case cases[] = {
        {folder.root + QStringLiteral("/link/A.xcodeproj"), real + QStringLiteral("/A.xcodeproj")},
        {folder.root + QStringLiteral("/link/./A.xcodeproj/"), real + QStringLiteral("/A.xcodeproj")},
        {folder.root + QStringLiteral("/link/Missing.xcodeproj"), real + QStringLiteral("/Missing.xcodeproj")},
        {folder.root + QStringLiteral("/link/gone/deeper/B.xcodeproj"), real + QStringLiteral("/gone/deeper/B.xcodeproj")},
        {folder.root + QStringLiteral("/nothing/../link"), real},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const Case &c : cases) EXPECT_EQ(standardizedResolvedPath(c.path), c.expected) << c.path.toStdString();

    // Two missing projects keep two identities.
    EXPECT_NE(standardizedResolvedPath(folder.root + QStringLiteral("/link/One.xcodeproj")),
              standardizedResolvedPath(folder.root + QStringLiteral("/link/Two.xcodeproj")));
}

TEST(PathIdentity, FileLocations)
{
    // The flag asks for the trailing slash that marks a folder URL; "/a/b" need not exist.
    EXPECT_EQ(fileLocation(QStringLiteral("/a/b"), true), QUrl(QStringLiteral("file:///a/b/")));
    EXPECT_EQ(fileLocation(QStringLiteral("/a/b")), QUrl(QStringLiteral("file:///a/b")));
    EXPECT_EQ(filePath(QUrl(QStringLiteral("file:///a/b/"))), QStringLiteral("/a/b"));
    EXPECT_EQ(filePath(QUrl(QStringLiteral("file:///"))), QStringLiteral("/"));
    // Standardizing keeps the input's trailing slash or its absence.
    EXPECT_EQ(standardizedLocation(QUrl(QStringLiteral("file:///a/./b/../c/"))), QUrl(QStringLiteral("file:///a/c/")));
    EXPECT_EQ(standardizedLocation(QUrl(QStringLiteral("file:///a/./b/../c"))), QUrl(QStringLiteral("file:///a/c")));
    // The base may come with or without its slash; the result is the same folder URL, with no
    // doubled slash.
    EXPECT_EQ(appendingDirectory(QUrl(QStringLiteral("file:///data")), QStringLiteral("caches")), QUrl(QStringLiteral("file:///data/caches/")));
    EXPECT_EQ(appendingDirectory(QUrl(QStringLiteral("file:///data/")), QStringLiteral("caches")), QUrl(QStringLiteral("file:///data/caches/")));
}

TEST(PathIdentity, PathComponents)
{
    EXPECT_EQ(appendingPathComponent(QStringLiteral("/a"), QStringLiteral("b/c")), QStringLiteral("/a/b/c"));
    EXPECT_EQ(appendingPathComponent(QStringLiteral("/a/"), QStringLiteral("b")), QStringLiteral("/a/b"));
    EXPECT_EQ(appendingPathComponent(QStringLiteral("/"), QStringLiteral("b")), QStringLiteral("/b"));
    // Trailing slashes are ignored, and the root counts as its own last component.
    const std::pair<const char *, const char *> components[] = {
        {"/usr/bin/claude", "claude"}, {"claude", "claude"}, {"/a/b//", "b"}, {"/", "/"}, {"", ""}};
    for (const auto &[path, last] : components)
        EXPECT_EQ(lastPathComponent(QString::fromUtf8(path)), QString::fromUtf8(last)) << path;
}
