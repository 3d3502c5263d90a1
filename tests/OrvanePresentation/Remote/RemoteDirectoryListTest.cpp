/*
 * Checks what a folder listing returns for typed paths, sort order, size limits and symbolic
 * links, against real folders on disk. The fixture builds a small tree in a temporary directory,
 * and its list() helper passes a home folder inside that tree, so "~" never leads to the real
 * home. googletest makes a new fixture for each test, so links and extra folders added by one test
 * are not seen by another.
 */
#include "OrvanePresentation/Remote/RemoteDirectoryList.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"

#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace orvane;

namespace {

class RemoteDirectoryListTest : public ::testing::Test {
protected:
    // The tree is made before each test. The names under mixed are picked for sorting: a2 and a10
    // tell numeric from plain text order, B tests case, .git is hidden, and the file a would come
    // before a2 if folders were not put first.
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // Listings report resolved paths. If the temporary directory is itself reached through a
        // link, expected paths built from the unresolved name would not match.
        m_root = QDir(m_temp.path()).canonicalPath();
        home = m_root + QStringLiteral("/home");
        for (const char *folder : {"home/Documents", "home/Projects", "home/mixed/B", "home/mixed/a10", "home/mixed/a2", "home/mixed/.git"})
            ASSERT_TRUE(QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(folder)));
        touch(home + QStringLiteral("/mixed/a"));
        touch(home + QStringLiteral("/file.txt"));
    }

    static void touch(const QString &path)
    {
        // Opening for writing creates the empty file, and the destructor closes it. A failed
        // ASSERT leaves this helper alone; the caller goes on, with the failure recorded.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    RemoteDirectoryListing list(const std::optional<QString> &path, qsizetype limit = RemoteDirectoryList::limit) const
    {
        // The home folder is given with a trailing "/./", so the tests that expect plain home also
        // prove that the path is tidied.
        return RemoteDirectoryList::list(path, limit, QUrl::fromLocalFile(home + QStringLiteral("/./")));
    }

    QString folderWith(int files)
    {
        const QString folder = m_root + QStringLiteral("/many") + QString::number(files);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < files; ++i) touch(folder + QStringLiteral("/f") + QString::number(i));
        return folder;
    }

    QTemporaryDir m_temp;
    QString m_root;
    QString home;
};

QStringList names(const RemoteDirectoryListing &listing)
{
    QStringList list;
    for (const RemoteDirectoryEntry &entry : listing.entries) list.append(entry.name);
    return list;
}

} // namespace

TEST_F(RemoteDirectoryListTest, WhereATextLeads)
{
    const QString chooseHere = QStringLiteral("Choose a folder on this computer.");
    const QString notAvailable = QStringLiteral("That folder is not available.");
    struct Case {
        const char *name;
        std::optional<QString> text;
        QString path;
        std::optional<QString> parent;
        std::optional<QString> issue;
    };
    // The parent of home is m_root. A text that is no absolute or "~/" path comes back trimmed, as
    // " Projects " gives "Projects", with no parent. A full path that cannot be listed keeps both
    // its path and its parent, so the user can still go up from it.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, home, m_root, std::nullopt},
        {"empty", QString(), home, m_root, std::nullopt},
        {"blanks", QStringLiteral(" \n\t "), home, m_root, std::nullopt},
        {"tilde", QStringLiteral("~"), home, m_root, std::nullopt},
        {"tilde slash", QStringLiteral("~/"), home, m_root, std::nullopt},
        {"up and down", QStringLiteral("~/Projects/../Documents"), home + QStringLiteral("/Documents"), home, std::nullopt},
        {"relative", QStringLiteral(" Projects "), QStringLiteral("Projects"), std::nullopt, chooseHere},
        {"another user", QStringLiteral("~other"), QStringLiteral("~other"), std::nullopt, chooseHere},
        {"root", QStringLiteral("/"), QStringLiteral("/"), std::nullopt, std::nullopt},
        {"a file", home + QStringLiteral("/file.txt"), home + QStringLiteral("/file.txt"), home, notAvailable},
        {"missing", home + QStringLiteral("/nothing"), home + QStringLiteral("/nothing"), home, notAvailable},
        {"a NUL", QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"), QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b"), std::nullopt,
         chooseHere},
    };
    for (const Case &c : cases) {
        const RemoteDirectoryListing listing = list(c.text);
        EXPECT_EQ(listing.path, c.path) << c.name;
        EXPECT_EQ(listing.parent, c.parent) << c.name;
        EXPECT_EQ(listing.issue, c.issue) << c.name;
        if (c.issue) EXPECT_TRUE(listing.entries.isEmpty() && !listing.truncated) << c.name;
    }
    // 5,001 characters: refused as a text, with the issue a relative path gets, not as a folder
    // that could not be opened.
    const QString longText = QLatin1Char('/') + QString(5000, QLatin1Char('a'));
    EXPECT_EQ(list(longText).issue, chooseHere);
    const nlohmann::json root = nlohmann::json(list(QStringLiteral("/")));
    // Absent optionals are left out of the JSON altogether, not written as null.
    EXPECT_FALSE(root.contains("parent") || root.contains("issue"));
}

TEST_F(RemoteDirectoryListTest, FoldersFirstInNumericCaseInsensitiveOrder)
{
    const RemoteDirectoryListing listing = list(QStringLiteral("~/mixed"));
    // Sorted by name alone, the file a would stand right after .git.
    EXPECT_EQ(names(listing), (QStringList{QStringLiteral(".git"), QStringLiteral("a2"), QStringLiteral("a10"), QStringLiteral("B"), QStringLiteral("a")}));
    for (const RemoteDirectoryEntry &entry : listing.entries) {
        EXPECT_EQ(entry.isDirectory, entry.name != QLatin1String("a")) << entry.name.toStdString();
        EXPECT_EQ(entry.path, home + QStringLiteral("/mixed/") + entry.name);
    }
    EXPECT_FALSE(listing.truncated);
}

TEST_F(RemoteDirectoryListTest, LimitsCutAfterSorting)
{
    const QString full = folderWith(2001);
    const QString exact = folderWith(2000);
    struct Case {
        QString folder;
        qsizetype limit;
        qsizetype entries;
        bool truncated;
    };
    // 2,001 files with a limit of 2,000 are cut, while exactly 2,000 are not marked as truncated.
    // Limits of 0 and -5 both count as 1.
    for (const Case &c : {Case{full, 2000, 2000, true}, Case{exact, 2000, 2000, false}, Case{exact, 0, 1, true}, Case{exact, -5, 1, true}}) {
        const RemoteDirectoryListing listing = list(c.folder, c.limit);
        EXPECT_EQ(listing.entries.size(), c.entries) << c.folder.toStdString() << " " << c.limit;
        EXPECT_EQ(listing.truncated, c.truncated) << c.folder.toStdString() << " " << c.limit;
    }
    // The single entry left is the first in sorted order, whatever order the file system gave the
    // names in.
    EXPECT_EQ(list(exact, 0).entries.constFirst().name, QStringLiteral("f0"));
}

TEST_F(RemoteDirectoryListTest, LinksAreResolvedFirst)
{
    const QString link = m_root + QStringLiteral("/link");
    ASSERT_EQ(::symlink(QFile::encodeName(home + QStringLiteral("/mixed")).constData(), QFile::encodeName(link).constData()), 0);
    const RemoteDirectoryListing linked = list(link);
    EXPECT_EQ(linked.path, home + QStringLiteral("/mixed"));
    // The parent is that of the target, not m_root where the link itself lies.
    EXPECT_EQ(linked.parent, home);
    EXPECT_EQ(linked.entries.size(), 5);

    const QString loop = m_root + QStringLiteral("/loop");
    // A link that names itself can never be resolved.
    ASSERT_EQ(::symlink(QFile::encodeName(loop).constData(), QFile::encodeName(loop).constData()), 0);
    const QString dangling = m_root + QStringLiteral("/dangling");
    ASSERT_EQ(::symlink("/nonexistent/folder", QFile::encodeName(dangling).constData()), 0);
    for (const QString &bad : {loop, dangling}) {
        const RemoteDirectoryListing listing = list(bad);
        EXPECT_EQ(listing.issue, QStringLiteral("That folder is not available.")) << bad.toStdString();
        // With no target to resolve to, the path stays as it was given.
        EXPECT_EQ(listing.path, bad);
    }
}
