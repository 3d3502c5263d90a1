/*
 * Tests the stored list of projects against a real JSON file in a temporary directory. Projects go
 * in through add(), and the tests then compare what load() returns with the raw bytes on disk,
 * because many of the rules concern when the file may change: refused, repeated or failed
 * operations must leave it as it was. Moves are played out by renaming folders while
 * FakeBookmarks, shared between test and catalog, decides where a bookmark leads. The last test
 * covers the Linux bookmark service by itself.
 */
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "Platform/Bookmark.h"
#include "Platform/HarnessError.h"
#include "Platform/UserError.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

using namespace orvane;
using nlohmann::json;

namespace {

// Bookmarks that a test steers: made as "bookmark:<path>", resolved to wherever the test says the
// bookmarked file went.
class FakeBookmarks : public platform::BookmarkService {
public:
    std::optional<QByteArray> makeBookmark(const QString &path) const override
    {
        // Stands for a platform that cannot make a bookmark, which add() must tolerate.
        if (!canMake) return std::nullopt;
        return QByteArray("bookmark:") + path.toUtf8();
    }
    std::optional<QString> resolveBookmark(const QByteArray &bookmark) const override
    {
        // The whole bookmark is the key, so a test must use the bytes stored in the entry. One
        // without a move resolves to nothing, even if its file is still in place.
        const auto found = moves.find(bookmark);
        if (found == moves.end()) return std::nullopt;
        return found->second;
    }

    // Tests change these two members after the catalog is built; it sees the change because both
    // hold the same object through a shared_ptr.
    bool canMake = true;
    std::map<QByteArray, QString> moves;
};

class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        // Container identifiers are resolved paths, so the expected ones must start from a root
        // without symbolic links.
        root = QFileInfo(temporary.path()).canonicalFilePath();
    }

    // The "data" folder is not created by the fixture, which lets tests check when the catalog
    // creates it.
    QString catalogPath() const { return root + QStringLiteral("/data/catalog.json"); }
    QUrl catalogURL() const { return QUrl::fromLocalFile(catalogPath()); }

    // A project folder with its project file (the catalog reads neither), or a workspace with its list.
    QString makeProject(const QString &relative) const
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        // A path that does not end in ".xcworkspace" gets a project file, even one that is no
        // project by its name, such as "Folder".
        QFile file(path + (path.endsWith(QLatin1String(".xcworkspace")) ? QStringLiteral("/contents.xcworkspacedata") : QStringLiteral("/project.pbxproj")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    QByteArray fileBytes() const
    {
        QFile file(catalogPath());
        // A missing file and an empty one both give empty bytes, so a test that must tell them
        // apart checks for existence.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Text that is not JSON makes parse() throw, which fails the calling test.
    json fileJson() const { return json::parse(fileBytes().toStdString()); }
    void writeFile(const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(catalogPath()).path());
        QFile file(catalogPath());
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QStringList names(const QList<CatalogEntry> &entries)
    {
        QStringList result;
        for (const CatalogEntry &entry : entries) result.push_back(entry.container.displayName());
        return result;
    }

    QTemporaryDir temporary;
    QString root;
};

// Runs the body and returns the text of its HarnessError. The fallback matches none of the
// expected sentences, so a body that does not throw also fails the comparison. Other exception
// types pass through.
QString harnessFailure(const std::function<void()> &body)
{
    try {
        body();
    } catch (const platform::HarnessError &error) {
        return error.description();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST_F(CatalogTest, NoFileGivesAnEmptyListAndCreatesNothing)
{
    ProjectCatalog catalog(catalogURL());
    EXPECT_TRUE(catalog.load().isEmpty());
    // Loading must not leave an empty folder behind merely because someone looked at the list.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/data")));
}

TEST_F(CatalogTest, FirstAddCreatesTheFolderAndAFileOfOneEntry)
{
    const QString project = makeProject(QStringLiteral("Shop/Shop.xcodeproj"));
    ProjectCatalog catalog(catalogURL());
    const CatalogEntry entry = catalog.add(QUrl::fromLocalFile(project));
    // For a path without links or dots, the identifier is the path itself.
    EXPECT_EQ(entry.container.id(), project);
    EXPECT_EQ(entry.selection, CatalogSelection());
    EXPECT_TRUE(entry.bookmark.has_value());

    const json file = fileJson();
    ASSERT_TRUE(file.is_array());
    ASSERT_EQ(file.size(), 1u);
    // Unset choices are left out of the object rather than written as null.
    EXPECT_EQ(file[0]["selection"], json::object());
    EXPECT_EQ(file[0]["id"], catalogIdText(entry.id).toStdString());
    EXPECT_TRUE(file[0].contains("bookmark"));
    // Pretty-printed with sorted keys: the members stand in the order bookmark, container, id, selection.
    const QByteArray bytes = fileBytes();
    // Checked on the raw bytes, since parsing would lose the spacing before the colon, and
    // nlohmann::json sorts the members of an object itself.
    EXPECT_TRUE(bytes.startsWith("[\n  {\n    \"bookmark\" : "));
    EXPECT_LT(bytes.indexOf("\"container\""), bytes.indexOf("\"id\""));
    EXPECT_LT(bytes.indexOf("\"id\""), bytes.indexOf("\"selection\""));
    // The identifier and bookmark must survive the trip through the file, not be made anew on
    // load.
    EXPECT_EQ(catalog.load(), QList<CatalogEntry>{entry});
}

TEST_F(CatalogTest, APathWhereNothingIsIsRefusedAndNothingIsWritten)
{
    ProjectCatalog catalog(catalogURL());
    const QString nowhere = root + QStringLiteral("/no-such-dir/Nope.xcodeproj");
    EXPECT_EQ(harnessFailure([&] { catalog.add(QUrl::fromLocalFile(nowhere)); }), QStringLiteral("There is no project at ") + nowhere + QLatin1Char('.'));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/data"))) << "no catalog was made";

    // A listed project that has gone is kept as it is, and not added again.
    const QString gone = makeProject(QStringLiteral("Gone/Gone.xcodeproj"));
    const CatalogEntry listed = catalog.add(QUrl::fromLocalFile(gone));
    const QByteArray written = fileBytes();
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // The location is checked before the list is searched, so even a listed project is refused
    // once its folder is gone.
    EXPECT_EQ(harnessFailure([&] { catalog.add(QUrl::fromLocalFile(gone)); }), QStringLiteral("There is no project at ") + gone + QLatin1Char('.'));
    EXPECT_EQ(fileBytes(), written);
    EXPECT_EQ(catalog.load(), QList<CatalogEntry>{listed});
}

// What only looks like a project from its name: an empty project or workspace folder, a plain file.
TEST_F(CatalogTest, AContainerWithNoProjectInItIsRefusedAndNothingIsWritten)
{
    ProjectCatalog catalog(catalogURL());
    // One good entry comes first, so that there are bytes which a refused add could damage.
    const QString listed = makeProject(QStringLiteral("Listed/Listed.xcodeproj"));
    catalog.add(QUrl::fromLocalFile(listed));
    const QByteArray written = fileBytes();

    QStringList paths;
    // The order matters: the last folder, P, receives the misplaced project file below, and the
    // first two are completed and added at the end of the test.
    for (const char *folder : {"X/E.xcodeproj", "X/W.xcworkspace", "X/P.xcworkspace"}) {
        paths.push_back(root + QLatin1Char('/') + QLatin1String(folder));
        ASSERT_TRUE(QDir().mkpath(paths.back()));
    }
    // A workspace whose folder holds only a project file, and plain files named like containers.
    QFile(paths.back() + QStringLiteral("/project.pbxproj")).open(QIODevice::WriteOnly);
    for (const char *name : {"X/F.xcodeproj", "X/G.xcworkspace"}) {
        paths.push_back(root + QLatin1Char('/') + QLatin1String(name));
        QFile plain(paths.back());
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("not a project\n");
    }
    // A project folder whose "project.pbxproj" is itself a folder.
    paths.push_back(root + QStringLiteral("/X/D.xcodeproj"));
    ASSERT_TRUE(QDir().mkpath(paths.back() + QStringLiteral("/project.pbxproj")));
    for (const QString &path : paths) {
        EXPECT_EQ(harnessFailure([&] { catalog.add(QUrl::fromLocalFile(path)); }), QStringLiteral("There is no project at ") + path + QLatin1Char('.'));
        // Compared after each refusal, so a write is blamed on the path that caused it.
        EXPECT_EQ(fileBytes(), written) << path.toStdString();
    }
    EXPECT_EQ(catalog.load().size(), 1);

    // The same folders with what makes them containers are added.
    QFile(paths.at(0) + QStringLiteral("/project.pbxproj")).open(QIODevice::WriteOnly);
    // Each temporary QFile is closed at the end of its statement and leaves an empty file. That is
    // enough, as the marker only has to exist as a file.
    QFile(paths.at(1) + QStringLiteral("/contents.xcworkspacedata")).open(QIODevice::WriteOnly);
    EXPECT_EQ(catalog.add(QUrl::fromLocalFile(paths.at(0))).container.id(), paths.at(0));
    EXPECT_EQ(catalog.add(QUrl::fromLocalFile(paths.at(1))).container.id(), paths.at(1));
    // The listed project plus the two completed folders; the other paths were refused.
    EXPECT_EQ(catalog.load().size(), 3);
}

TEST_F(CatalogTest, AddingOneProjectTwiceGivesOneEntryWithTheSameId)
{
    const QString project = makeProject(QStringLiteral("Shop/Shop.xcodeproj"));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/Shop"), root + QStringLiteral("/Alias")));
    ProjectCatalog catalog(catalogURL());
    const CatalogEntry first = catalog.add(QUrl::fromLocalFile(project));
    const QByteArray written = fileBytes();

    // One location goes through a symbolic link. The other passes through "x", which does not
    // exist, so the file system could not follow it: the "x/.." step has to be removed as text
    // before the path is looked up. It also ends in a slash.
    const QStringList sameProject{root + QStringLiteral("/Alias/Shop.xcodeproj"), root + QStringLiteral("/Shop/./x/../Shop.xcodeproj/")};
    for (const QString &location : sameProject) {
        SCOPED_TRACE(location.toStdString());
        const CatalogEntry again = catalog.add(QUrl::fromLocalFile(location));
        EXPECT_EQ(again.id, first.id);
        EXPECT_EQ(again, first);
    }
    EXPECT_EQ(catalog.load().size(), 1);
    // Finding the project already listed must leave the file byte for byte the same.
    EXPECT_EQ(fileBytes(), written);
}

TEST_F(CatalogTest, LoadsInNaturalNameOrderThenByPath)
{
    ProjectCatalog catalog(catalogURL());
    // Added out of order, with mixed case and two projects of the same name, so neither the order
    // of adding nor plain text order gives the expected list.
    for (const QString &relative : {QStringLiteral("b/App 10.xcodeproj"), QStringLiteral("Beta.xcworkspace"), QStringLiteral("z/App.xcodeproj"),
                                    QStringLiteral("c/app 2.xcodeproj"), QStringLiteral("a/App.xcodeproj")})
        catalog.add(QUrl::fromLocalFile(makeProject(relative)));

    const QList<CatalogEntry> entries = catalog.load();
    // Numbers compare by value and case is ignored, so "app 2" stands before "App 10". Plain text
    // order would reverse them, as "A" sorts before "a" and "1" before "2".
    EXPECT_EQ(names(entries), (QStringList{QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("app 2"), QStringLiteral("App 10"),
                                           QStringLiteral("Beta")}));
    // Equal names are settled by path: "a/App" comes before "z/App", although it was added later.
    EXPECT_EQ(entries[0].container.id(), root + QStringLiteral("/a/App.xcodeproj"));
    EXPECT_EQ(entries[1].container.id(), root + QStringLiteral("/z/App.xcodeproj"));
}

TEST_F(CatalogTest, TheThreeNamesOfTheExampleLoadAsApp2App10Beta)
{
    ProjectCatalog catalog(catalogURL());
    for (const QString &name : {QStringLiteral("App 10"), QStringLiteral("app 2"), QStringLiteral("Beta")})
        catalog.add(QUrl::fromLocalFile(makeProject(name + QStringLiteral(".xcodeproj"))));
    EXPECT_EQ(names(catalog.load()), (QStringList{QStringLiteral("app 2"), QStringLiteral("App 10"), QStringLiteral("Beta")}));
}

TEST_F(CatalogTest, ABrokenFileFailsEveryOperationAndIsLeftAsItIs)
{
    ProjectCatalog catalog(catalogURL());
    const CatalogEntry entry = catalog.add(QUrl::fromLocalFile(makeProject(QStringLiteral("A.xcodeproj"))));
    catalog.add(QUrl::fromLocalFile(makeProject(QStringLiteral("B.xcodeproj"))));
    const QByteArray whole = fileBytes();
    // Created before the file is damaged and not yet listed, so the add below can fail only
    // because of the catalog file.
    const QString other = makeProject(QStringLiteral("C.xcodeproj"));

    // In turn: JSON cut off halfway, an empty file, an object where a list belongs, an identifier
    // that is no UUID, and a bookmark that is not well-formed Base64, as three characters without
    // padding are not. An empty file counts as damaged, unlike a missing one, which loads as an
    // empty list. The last entry borrows a real identifier so that only its bookmark is wrong.
    const QList<QByteArray> broken{whole.left(whole.size() / 2), QByteArray(), QByteArray("{}"),
                                   QByteArray("[{\"container\":{\"kind\":\"project\",\"url\":\"file:///A.xcodeproj\"},\"id\":\"nope\",\"selection\":{}}]"),
                                   QByteArray("[{\"container\":{\"kind\":\"project\",\"url\":\"file:///A.xcodeproj\"},\"id\":\"") + catalogIdText(entry.id).toLatin1()
                                       + "\",\"selection\":{},\"bookmark\":\"abc\"}]"};
    // The lambdas capture by reference and run later, once for each damaged file.
    const std::vector<std::pair<const char *, std::function<void()>>> operations{
        {"load", [&] { catalog.load(); }},
        {"add", [&] { catalog.add(QUrl::fromLocalFile(other)); }},
        {"remove", [&] { catalog.remove(entry.id); }},
        {"updateSelection", [&] { catalog.updateSelection(CatalogSelection{QStringLiteral("t"), {}, {}, {}}, entry.id); }},
    };
    for (const QByteArray &bytes : broken) {
        // Written once for the whole group of operations, so each must leave the damage in place
        // for the next one to meet.
        writeFile(bytes);
        for (const auto &[name, operation] : operations) {
            SCOPED_TRACE(std::string(name) + " on " + bytes.left(40).toStdString());
            // The message names the file and what to do, never the parser's text.
            try {
                operation();
                ADD_FAILURE() << "no failure";
            } catch (const platform::UserError &error) {
                EXPECT_EQ(error.userText(), ProjectCatalog::damagedError(catalogPath()).userText());
                EXPECT_TRUE(error.userText().startsWith(QStringLiteral("The project list “") + catalogPath() + QStringLiteral("” is damaged")))
                    << error.userText().toStdString();
                EXPECT_TRUE(error.userText().contains(QStringLiteral("open Orvane again"))) << error.userText().toStdString();
            }
            EXPECT_EQ(fileBytes(), bytes);
        }
    }
}

TEST_F(CatalogTest, UpdatingARemovedProjectFailsAndWritesNothing)
{
    ProjectCatalog catalog(catalogURL());
    const CatalogEntry entry = catalog.add(QUrl::fromLocalFile(makeProject(QStringLiteral("A.xcodeproj"))));
    const CatalogSelection selection{QStringLiteral("target"), QStringLiteral("scheme"), QStringLiteral("Debug"), QStringLiteral("device")};
    catalog.updateSelection(selection, entry.id);
    EXPECT_EQ(catalog.load().constFirst().selection, selection);
    EXPECT_EQ(fileJson()[0]["selection"], (json{{"configuration", "Debug"}, {"deviceID", "device"}, {"schemeID", "scheme"}, {"targetID", "target"}}));

    // Removing through a second object means that the first catalog cannot rely on a list kept in
    // memory; it must read the file again to notice that the entry is gone.
    ProjectCatalog elsewhere(catalogURL()); // another path to the same file
    elsewhere.remove(entry.id);
    const QByteArray afterRemoval = fileBytes();
    EXPECT_EQ(harnessFailure([&] { catalog.updateSelection(CatalogSelection(), entry.id); }),
              QStringLiteral("The project was removed from the catalog"));
    EXPECT_EQ(fileBytes(), afterRemoval);
    // Removing the last entry leaves an empty list in the file, not a missing file.
    EXPECT_EQ(fileJson(), json::array());
}

TEST_F(CatalogTest, RemovingAnUnknownIdRewritesTheEntriesSorted)
{
    ProjectCatalog catalog(catalogURL());
    catalog.add(QUrl::fromLocalFile(makeProject(QStringLiteral("Zed.xcodeproj"))));
    catalog.add(QUrl::fromLocalFile(makeProject(QStringLiteral("Alpha.xcodeproj"))));
    // Proves the starting point: add() did not sort the file, so the order found below must come
    // from the removal. section() with -1 takes the text after the last slash.
    EXPECT_NE(QString::fromStdString(fileJson()[0]["container"]["url"].get<std::string>()).section(QLatin1Char('/'), -1),
              QStringLiteral("Alpha.xcodeproj"));
    // A random identifier matches no entry. This is not an error, and both entries are still
    // written back.
    catalog.remove(QUuid::createUuid());
    const json file = fileJson();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(QString::fromStdString(file[0]["container"]["url"].get<std::string>()).section(QLatin1Char('/'), -1), QStringLiteral("Alpha.xcodeproj"));
}

TEST_F(CatalogTest, AMovedProjectIsFoundThroughItsBookmark)
{
    auto bookmarks = std::make_shared<FakeBookmarks>();
    ProjectCatalog catalog(catalogURL(), bookmarks);
    const QString before = makeProject(QStringLiteral("Old/Shop.xcodeproj"));
    const CatalogEntry added = catalog.add(QUrl::fromLocalFile(before));
    // A partly filled selection, so that a move which lost or reset it would show.
    const CatalogSelection selection{QStringLiteral("t"), std::nullopt, QStringLiteral("Release"), std::nullopt};
    catalog.updateSelection(selection, added.id);
    ASSERT_TRUE(added.bookmark.has_value());

    // Not moved yet: nothing to resolve and nothing written.
    const QByteArray unchanged = fileBytes();
    catalog.load();
    EXPECT_EQ(fileBytes(), unchanged);

    // Moved, and the platform can't follow it: the entry keeps its old location.
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("Old"), QStringLiteral("New")));
    EXPECT_EQ(catalog.load().constFirst().container.id(), before);
    EXPECT_EQ(fileBytes(), unchanged);

    // Moved, and the bookmark leads to the new place.
    const QString after = root + QStringLiteral("/New/Shop.xcodeproj");
    // Keyed by the bookmark made at the old location. The entry keeps that bookmark after the
    // move, so later loads can still look it up.
    bookmarks->moves[*added.bookmark] = after;
    const QList<CatalogEntry> entries = catalog.load();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].id, added.id);
    EXPECT_EQ(entries[0].selection, selection);
    EXPECT_EQ(entries[0].container.id(), after);
    EXPECT_EQ(entries[0].bookmark, added.bookmark); // a resolved bookmark is not refreshed
    // load() writes here, because the new location has to be remembered.
    EXPECT_NE(fileBytes(), unchanged);
    // A new catalog on the same file gives the same entries, so the result does not depend on
    // state inside the first object.
    EXPECT_EQ(ProjectCatalog(catalogURL(), bookmarks).load(), entries);
}

TEST_F(CatalogTest, ABookmarkLeadingToNoContainerOrAnExistingPathChangesNothing)
{
    auto bookmarks = std::make_shared<FakeBookmarks>();
    ProjectCatalog catalog(catalogURL(), bookmarks);
    const QString kept = makeProject(QStringLiteral("Kept.xcodeproj"));
    const QString gone = makeProject(QStringLiteral("Gone.xcodeproj"));
    const CatalogEntry keptEntry = catalog.add(QUrl::fromLocalFile(kept));
    const CatalogEntry goneEntry = catalog.add(QUrl::fromLocalFile(gone));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // The existing project's bookmark points elsewhere; the missing one's leads to a plain folder.
    bookmarks->moves[*keptEntry.bookmark] = makeProject(QStringLiteral("Other.xcodeproj"));
    // The folder does contain a project file, so only its name, without a container's ending,
    // disqualifies it.
    bookmarks->moves[*goneEntry.bookmark] = makeProject(QStringLiteral("Folder"));
    const QByteArray before = fileBytes();
    const QList<CatalogEntry> entries = catalog.load();
    // The missing project stays in the list at its old location, sorted by name, with Gone before
    // Kept.
    EXPECT_EQ(entries, (QList<CatalogEntry>{goneEntry, keptEntry}));
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(CatalogTest, AnEntryWithoutBookmarkGetsOneOnTheNextLoad)
{
    auto bookmarks = std::make_shared<FakeBookmarks>();
    bookmarks->canMake = false;
    ProjectCatalog catalog(catalogURL(), bookmarks);
    const CatalogEntry entry = catalog.add(QUrl::fromLocalFile(makeProject(QStringLiteral("A.xcodeproj"))));
    EXPECT_FALSE(entry.bookmark.has_value());
    // The member is left out of the file, not written as null or as empty text.
    EXPECT_FALSE(fileJson()[0].contains("bookmark"));

    bookmarks->canMake = true;
    const QList<CatalogEntry> entries = catalog.load();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].bookmark, bookmarks->makeBookmark(entry.container.id()));
    // The entry holds the raw bookmark bytes, while the file holds them as Base64 because JSON
    // strings cannot carry arbitrary bytes. load() must also have saved the new bookmark, not just
    // returned it.
    EXPECT_EQ(fileJson()[0]["bookmark"], QByteArray("bookmark:" + entry.container.id().toUtf8()).toBase64().toStdString());
}

TEST(LinuxBookmarkService, ResolvesOnlyTheSameFileAtTheSamePath)
{
    QTemporaryDir temporary;
    const QString root = QFileInfo(temporary.path()).canonicalFilePath();
    const QString project = root + QStringLiteral("/A.xcodeproj");
    ASSERT_TRUE(QDir().mkpath(project));
    const platform::LinuxBookmarkService service;
    // A bookmark can be made only for something that exists.
    EXPECT_FALSE(service.makeBookmark(root + QStringLiteral("/missing")).has_value());
    const auto bookmark = service.makeBookmark(project);
    ASSERT_TRUE(bookmark.has_value());
    EXPECT_EQ(service.resolveBookmark(*bookmark), project);
    // Bytes that no service made give no result rather than an exception.
    EXPECT_FALSE(service.resolveBookmark("not a bookmark").has_value());

    // Moved: not followed.
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("A.xcodeproj"), QStringLiteral("B.xcodeproj")));
    EXPECT_FALSE(service.resolveBookmark(*bookmark).has_value());
    // Another folder now at the old path: not the bookmarked one.
    ASSERT_TRUE(QDir().mkpath(project));
    // The path matches again, so a bookmark that recorded nothing but the path would wrongly
    // resolve here.
    EXPECT_FALSE(service.resolveBookmark(*bookmark).has_value());
}
