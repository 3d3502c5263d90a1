/*
 * Checks how the icon of a project is chosen, compiled, cached and measured. An icon document goes
 * through actool into a key folder below the container's cache, while an icon set gives one of its
 * own images directly. The tool comes from a DeveloperFolder: its recorded calls show whether and
 * how it ran, and its scenario makes it fail, hang or write nothing. The tests then look into the
 * cache folder to see that results are reused, that outdated ones go away and that no staging
 * folder stays behind.
 */
#include "DevTools.h"
#include "IconFixture.h"
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectIcon.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvane;
using namespace testing_support;
using namespace std::chrono_literals;
using nlohmann::json;

namespace orvane {
// Prints the three values that the tests set and compare, so a mismatch shows at once which one
// differs.
inline void PrintTo(const ProjectIcon &icon, std::ostream *out)
{
    *out << '(' << icon.url.toLocalFile().toStdString() << ", " << (icon.shaped ? "shaped" : "not shaped") << ", " << icon.bodyWidth << ')';
}
} // namespace orvane

namespace {

// Project and cache get separate temporary folders, so a file written by the cache can't pass for
// project content. Most tests call documentProject, then resolve, and then inspect iconsEntries
// and actoolCalls.
class ProjectIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        ASSERT_TRUE(cacheFolder.isValid());
        // The tool's arguments and the icon URLs are compared as text, so both roots are used in
        // their form without links.
        root = QFileInfo(temporary.path()).canonicalFilePath();
        cacheRoot = QFileInfo(cacheFolder.path()).canonicalFilePath();
    }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }

    // A project whose application target "T" carries the icon document "<name>.icon" in its resources.
    ProjectContainer documentProject(const QString &name = QStringLiteral("AppIcon")) const
    {
        // A document is a folder. Its nested image gives the tests a file whose change has to be
        // noticed although the document folder itself is left alone.
        writeText(path(name + QStringLiteral(".icon/icon.json")), "{}");
        writeText(path(name + QStringLiteral(".icon/Assets/front.png")), iconImage(64, 8));
        QByteArray configurations;
        // "AppIcon" is the name used without any setting, so only another name needs a
        // configuration. A document named "Brand" would get a Debug configuration that sets
        // "Brand", and the target's list would name "D".
        if (name != QLatin1String("AppIcon")) configurations = appConfiguration("D", "Debug", name.toUtf8());
        const QString project = writeIconProject(root, QStringLiteral("App"),
                                                 appTarget("T", "RES", configurations.isEmpty() ? "" : "D") + configurations
                                                     + resourcesPhase("RES", {"DOC"}) + group("MAIN", "DOC")
                                                     + fileReference("DOC", name.toUtf8() + ".icon"));
        return ProjectContainer(QUrl::fromLocalFile(project));
    }

    std::optional<ProjectIcon> resolve(const ProjectContainer &container, const std::optional<QString> &target = std::nullopt) const
    {
        // Blocks until the result is there. A failed resolve comes out as an exception, which the
        // tests catch through harnessErrorText. The cancellation is a fresh one that nobody
        // triggers, so the cancel test has to call ProjectIcon::resolve itself.
        return waitFor(ProjectIcon::resolve(container, target, toolchain, cacheRoot, platform::Cancellation()));
    }

    QString icons(const ProjectContainer &container) const
    {
        // Asks ContainerCache for the folder, so the tests don't repeat how its name is made.
        return ContainerCache(container, toolchain, cacheRoot).directory + QStringLiteral("/icons");
    }
    QStringList iconsEntries(const ProjectContainer &container) const
    {
        // Staging folders begin with a dot. Without the Hidden flag a leftover one would go
        // unseen, and the checks for an empty folder would prove nothing.
        return QDir(icons(container)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    int actoolCalls() const
    {
        int count = 0;
        // The first argument is the program and the second the tool's name. The size is checked
        // first, because reading past the end of a const JSON array is undefined.
        for (const json &call : developer.calls()) count += call["argv"].size() > 1 && call["argv"][1] == "actool";
        return count;
    }

    QTemporaryDir temporary;
    QTemporaryDir cacheFolder;
    QString root;
    QString cacheRoot;
    // Has to be declared before the toolchain, whose initializer reads its path; members are
    // initialized in the order of their declaration.
    DeveloperFolder developer;
    Toolchain toolchain{QUrl::fromLocalFile(developer.path())};
};

// Waits for something another process brings about; the limit only ends a broken run.
bool waitUntil(const std::function<bool()> &condition)
{
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Stores PNG data whatever the file name says, creates missing folders and returns the path for
// direct use.
QString writeImage(const QString &file, const QImage &image)
{
    QDir().mkpath(QFileInfo(file).path());
    image.save(file, "PNG");
    return file;
}

// Draws an opaque black square inside a transparent border. Size 128 with margin 16 leaves a body
// of 128 - 2 * 16 = 96 pixels. A margin of half the size leaves no pixel to draw, so the image
// stays fully transparent.
QImage bodyImage(int size, int margin)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = margin; y < size - margin; ++y) {
        for (int x = margin; x < size - margin; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 255));
    }
    return image;
}

} // namespace

TEST_F(ProjectIconTest, AnUntouchedDocumentIsCompiledOnce)
{
    const ProjectContainer container = documentProject();
    const auto first = resolve(container);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(actoolCalls(), 1);
    const QStringList entries = iconsEntries(container);
    ASSERT_EQ(entries.size(), 1);
    // The one entry left is the key folder with its 16-character name; the staging folder is gone.
    EXPECT_EQ(entries[0].size(), 16);
    EXPECT_EQ(first->url, fileLocation(icons(container) + QLatin1Char('/') + entries[0] + QStringLiteral("/AppIcon.icns")));
    EXPECT_TRUE(QFileInfo::exists(icons(container) + QLatin1Char('/') + entries[0] + QStringLiteral("/partial.plist")));
    // The stand-in's icon is an opaque square.
    EXPECT_FALSE(first->shaped);
    EXPECT_EQ(first->bodyWidth, 1.0);

    const json call = developer.calls().at(0);
    // The name of the staging folder can't be known beforehand, so it is taken from the call, as
    // the value after "--compile", and then used to build the expected arguments.
    const QString staging = QString::fromStdString(call["argv"][4].get<std::string>());
    // The tool writes to a hidden folder beside the key folder and not into it, so an unfinished
    // compile never looks like a cached icon.
    EXPECT_EQ(QFileInfo(staging).path(), icons(container));
    EXPECT_TRUE(QFileInfo(staging).fileName().startsWith(QLatin1Char('.')));
    // The whole list is compared, so an added, missing or moved argument fails. The program path
    // is copied from the call and thus not checked.
    EXPECT_EQ(call["argv"], (json{call["argv"][0], "actool", path(QStringLiteral("AppIcon.icon")).toStdString(), "--compile", staging.toStdString(),
                                  "--platform", "macosx", "--minimum-deployment-target", "14.0", "--app-icon", "AppIcon",
                                  "--output-partial-info-plist", (staging + QStringLiteral("/partial.plist")).toStdString()}));
    // The tool runs in the folder that holds the project.
    EXPECT_EQ(call["cwd"], root.toStdString());
    // A fixed locale keeps the tool's messages the same whatever language the user has set.
    EXPECT_EQ(call["LC_ALL"], "C");

    // The second resolve has to give an equal icon from the cache, with the number of tool calls
    // still at one.
    EXPECT_EQ(resolve(container), first);
    EXPECT_EQ(actoolCalls(), 1);
}

TEST_F(ProjectIconTest, TouchingAFileInTheDocumentRecompilesAndDropsTheOldKey)
{
    const ProjectContainer container = documentProject();
    const auto first = resolve(container);
    ASSERT_TRUE(first.has_value());
    const QString oldKey = iconsEntries(container).value(0);

    QFile image(path(QStringLiteral("AppIcon.icon/Assets/front.png")));
    // The file has to be open for its time to be set. ReadWrite keeps the contents, whereas
    // WriteOnly alone would empty the file.
    ASSERT_TRUE(image.open(QIODevice::ReadWrite));
    // A fixed time in the past surely differs from that of a file written a moment ago, so the
    // test needs no pause. Only the time changes, which shows that the key depends on it and not
    // on the contents alone.
    ASSERT_TRUE(image.setFileTime(QDateTime::fromSecsSinceEpoch(1'600'000'000), QFileDevice::FileModificationTime));
    image.close();

    const auto second = resolve(container);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(actoolCalls(), 2);
    // The key is part of the path, so a new key means a new URL.
    EXPECT_NE(second->url, first->url);
    const QStringList entries = iconsEntries(container);
    // The folder of the old key is removed once the new one is there, so the cache does not grow
    // with each edit.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_NE(entries[0], oldKey);
    EXPECT_FALSE(QFileInfo::exists(icons(container) + QLatin1Char('/') + oldKey));
}

TEST_F(ProjectIconTest, AToolThatWritesNoIconFailsAndLeavesNoStagingFolder)
{
    developer.setScenario({{"actool", {{"skipOutputFile", true}}}});
    const ProjectContainer container = documentProject();
    // The error names the missing file and no exit status: the outcome is judged by whether the
    // icon exists, not only by how the tool ended.
    EXPECT_EQ(testing_support::harnessErrorText([&] { resolve(container); }), QStringLiteral("actool did not produce AppIcon.icns"));
    EXPECT_EQ(actoolCalls(), 1);
    EXPECT_TRUE(iconsEntries(container).isEmpty());
}

TEST_F(ProjectIconTest, AFailingToolReportsItsStatusAndLeavesNoStagingFolder)
{
    developer.setScenario({{"actool", {{"exitStatus", 1}, {"stderr", "bad icon"}}}});
    const ProjectContainer container = documentProject();
    // Both the status and the tool's error output reach the message, so a user can see why the
    // compile failed.
    EXPECT_EQ(testing_support::harnessErrorText([&] { resolve(container); }), QStringLiteral("actool exited with status 1: bad icon"));
    EXPECT_TRUE(iconsEntries(container).isEmpty());
}

TEST_F(ProjectIconTest, CancellingDuringTheCompileLeavesNoStagingFolder)
{
    developer.setScenario({{"actool", {{"hang", true}}}});
    const ProjectContainer container = documentProject();
    platform::Cancellation cancellation;
    // The future is kept instead of waited for, because the cancel has to come while the tool is
    // hanging.
    auto future = ProjectIcon::resolve(container, std::nullopt, toolchain, cacheRoot, cancellation);
    // A cancel before the tool has started would end the resolve earlier and never reach a running
    // compile. The recorded call proves that the process is up.
    ASSERT_TRUE(waitUntil([&] { return actoolCalls() == 1; }));
    EXPECT_EQ(iconsEntries(container).size(), 1); // the staging folder of the running compile
    cancellation.cancel();
    EXPECT_EQ(testing_support::harnessErrorText([&] { waitFor(future); }), QStringLiteral("Operation cancelled"));
    // The staging folder has to be gone by the time the future reports its error, so a caller that
    // waits for it finds the cache clean.
    EXPECT_TRUE(iconsEntries(container).isEmpty());
}

TEST_F(ProjectIconTest, AKeyFolderEmptiedFromOutsideIsReplaced)
{
    const ProjectContainer container = documentProject();
    const auto first = resolve(container);
    ASSERT_TRUE(first.has_value());
    // The key folder itself stays, without its icon. A cache that only asked whether the folder
    // exists would hand out a URL to a missing file.
    ASSERT_TRUE(QFile::remove(first->url.toLocalFile()));

    const auto second = resolve(container);
    ASSERT_TRUE(second.has_value());
    // The document has not changed, so the key and the URL stay the same, while the count of two
    // shows that the icon was compiled again.
    EXPECT_EQ(second->url, first->url);
    EXPECT_TRUE(QFileInfo::exists(second->url.toLocalFile()));
    EXPECT_EQ(actoolCalls(), 2);
    // The new folder takes the place of the emptied one instead of standing beside it.
    EXPECT_EQ(iconsEntries(container).size(), 1);
}

TEST_F(ProjectIconTest, AnIconNameThatLeavesItsFolderIsRefused)
{
    const ProjectContainer container = documentProject();
    // The name becomes part of a file name in the cache. "../Evil" would lead out of the folder,
    // "a/b" into a subfolder, and a null character would end the path early in system calls.
    for (const QString &name : {QStringLiteral("../Evil"), QStringLiteral("a/b"), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("Icon") + QChar(0)}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(testing_support::harnessErrorText([&] {
                      ProjectIcon::compile(fileLocation(path(QStringLiteral("AppIcon.icon"))), name, container, toolchain, cacheRoot,
                                           platform::Cancellation());
                  }),
                  QStringLiteral("The app icon name \u201C%1\u201D is not a valid file name").arg(name));
    }
    // The refusal comes before the tool is started, so no call was recorded for any of the names.
    EXPECT_EQ(actoolCalls(), 0);
}

TEST_F(ProjectIconTest, MeasuresOpaqueBodyAndCorner)
{
    struct Case {
        const char *label;
        QImage image;
        bool shaped;
        double bodyWidth;
    };
    // The body fills the full height but only columns 64 to 191, so it is 128 of 256 pixels wide,
    // a share of 0.5.
    QImage wide(256, 128, QImage::Format_ARGB32);
    wide.fill(Qt::transparent);
    for (int y = 0; y < 128; ++y) {
        for (int x = 64; x < 192; ++x) wide.setPixel(x, y, qRgba(0, 0, 0, 255));
    }
    // The width is the body's share of the image, so the pixel size drops out: 96 of 128, 384 of
    // 512 and 12 of 16 all give 0.75. An image counts as shaped when its corner is not opaque. The
    // fully transparent one is therefore shaped, but it has no body to measure and gets the full
    // width 1.0.
    const QList<Case> cases{
        {"an opaque square", bodyImage(128, 0), false, 1.0},
        {"a 16-pixel margin at 128", bodyImage(128, 16), true, 0.75},
        {"a 64-pixel margin at 512", bodyImage(512, 64), true, 0.75},
        {"a 2-pixel margin at 16", bodyImage(16, 2), true, 0.75},
        {"fully transparent", bodyImage(128, 64), true, 1.0},
        {"a wide image stretched to the square", wide, true, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = writeImage(path(QString::fromLatin1(c.label) + QStringLiteral(".png")), c.image);
        // The constructor with one argument measures the file, the one with three takes the values
        // as given. The expected shares have exact binary values, so they can be compared without
        // a tolerance.
        EXPECT_EQ(ProjectIcon(QUrl::fromLocalFile(file)), ProjectIcon(QUrl::fromLocalFile(file), c.shaped, c.bodyWidth));
    }
    writeText(path(QStringLiteral("not an image.png")), "plain text");
    // A file that can't be read as an image throws nothing; it gets the values of an opaque
    // square.
    EXPECT_EQ(ProjectIcon(QUrl::fromLocalFile(path(QStringLiteral("not an image.png")))),
              ProjectIcon(QUrl::fromLocalFile(path(QStringLiteral("not an image.png"))), false, 1.0));
}

TEST_F(ProjectIconTest, MeasuresACompiledIcon)
{
    // The margin puts a transparent border into the icon the tool writes. Without it the icon is
    // an opaque square of width 1.0, so the values below have to come from measuring the compiled
    // file.
    developer.setScenario({{"actool", {{"iconMargin", 16}}}});
    const auto icon = resolve(documentProject());
    ASSERT_TRUE(icon.has_value());
    EXPECT_TRUE(icon->shaped);
    EXPECT_EQ(icon->bodyWidth, 0.75);
}

TEST_F(ProjectIconTest, ChoosesTheBestImageOfAnIconSet)
{
    struct Case {
        const char *label;
        json images;
        QStringList files; // written into the set
        QString expected;  // empty: nothing
    };
    // The idiom counts first: a mac image of 16 pixels beats a universal one of 1024. Then comes
    // size times scale: 128 at 2x makes 256 and beats 128 at 1x, while 512 at 2x equals 1024 at
    // 1x, so the earlier entry stays. An "appearances" key rules an entry out even when its list
    // is empty. A single element that is no object makes the whole set give nothing, although
    // "a.png" would be usable.
    const QList<Case> cases{
        {"mac beats a larger other idiom",
         json{{{"filename", "big.png"}, {"idiom", "universal"}, {"size", "1024x1024"}, {"scale", "1x"}},
              {{"filename", "mac.png"}, {"idiom", "mac"}, {"size", "16x16"}, {"scale", "1x"}}},
         {QStringLiteral("big.png"), QStringLiteral("mac.png")}, QStringLiteral("mac.png")},
        {"of equal pixel sizes the earlier",
         json{{{"filename", "a.png"}, {"idiom", "mac"}, {"size", "512x512"}, {"scale", "2x"}},
              {{"filename", "b.png"}, {"idiom", "mac"}, {"size", "1024x1024"}, {"scale", "1x"}}},
         {QStringLiteral("a.png"), QStringLiteral("b.png")}, QStringLiteral("a.png")},
        {"the largest pixel size",
         json{{{"filename", "a.png"}, {"idiom", "mac"}, {"size", "128x128"}, {"scale", "1x"}},
              {{"filename", "b.png"}, {"idiom", "mac"}, {"size", "128x128"}, {"scale", "2x"}}},
         {QStringLiteral("a.png"), QStringLiteral("b.png")}, QStringLiteral("b.png")},
        {"no size, the only entry", json{{{"filename", "a.png"}, {"idiom", "mac"}}}, {QStringLiteral("a.png")}, QStringLiteral("a.png")},
        {"appearances and missing files are never chosen",
         json{{{"filename", "dark.png"}, {"idiom", "mac"}, {"size", "1024x1024"}, {"appearances", json::array()}},
              {{"filename", "missing.png"}, {"idiom", "mac"}, {"size", "1024x1024"}},
              {{"filename", "small.png"}, {"idiom", "iphone"}, {"size", "20x20"}}},
         {QStringLiteral("dark.png"), QStringLiteral("small.png")}, QStringLiteral("small.png")},
        {"file names that leave the set are ignored",
         json{{{"filename", "../outside.png"}, {"idiom", "mac"}, {"size", "1024x1024"}},
              {{"filename", ".."}, {"idiom", "mac"}, {"size", "1024x1024"}},
              {{"filename", "."}, {"idiom", "mac"}, {"size", "1024x1024"}},
              {{"filename", "in.png"}, {"idiom", "iphone"}, {"size", "20x20"}}},
         {QStringLiteral("in.png")}, QStringLiteral("in.png")},
        {"an element that is no object", json{{{"filename", "a.png"}}, "text"}, {QStringLiteral("a.png")}, QString()},
        {"no usable entry", json{{{"filename", 3}}, {{"idiom", "mac"}}}, {}, QString()},
    };
    // Gives each case a folder of its own, Sets/0, Sets/1 and so on, so files of one case can't
    // satisfy another.
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString set = writeIconSet(path(QStringLiteral("Sets/%1/AppIcon.appiconset").arg(index++)), c.images, c.files);
        // A decoy where "../outside.png" leads: only the check on the name keeps it out.
        writeText(QFileInfo(set).path() + QStringLiteral("/outside.png"), iconImage(16, 0));
        const auto best = ProjectIcon::bestImage(fileLocation(set));
        if (c.expected.isEmpty())
            EXPECT_EQ(best, std::nullopt);
        else
            EXPECT_EQ(best, fileLocation(set + QLatin1Char('/') + c.expected));
    }
    // A set that does not exist gives nothing instead of an error.
    EXPECT_EQ(ProjectIcon::bestImage(fileLocation(path(QStringLiteral("Sets/none.appiconset")))), std::nullopt);
}

TEST_F(ProjectIconTest, ThePreferredTargetComesFirstAndOtherProductTypesAreNotAsked)
{
    // The two images have different names and folders, so the URL alone tells which target's
    // catalog was used.
    writeIconSet(path(QStringLiteral("A.xcassets/AppIcon.appiconset")), json{{{"filename", "a.png"}, {"idiom", "mac"}}}, {QStringLiteral("a.png")});
    writeIconSet(path(QStringLiteral("B.xcassets/AppIcon.appiconset")), json{{{"filename", "b.png"}, {"idiom", "mac"}}}, {QStringLiteral("b.png")});
    const QByteArray framework = "\t\tF = {isa = PBXNativeTarget; name = F; productType = \"com.apple.product-type.framework\"; buildPhases = (RF); };\n";
    // The order of the target list matters: without a preference the targets are tried as listed,
    // and NONE, which has no resources, comes before T1.
    const QString project = writeIconProject(root, QStringLiteral("App"),
                                             framework + resourcesPhase("RF", {"CA"}) + appTarget("NONE", "") + appTarget("T1", "R1")
                                                 + appTarget("T2", "R2") + resourcesPhase("R1", {"CA"}) + resourcesPhase("R2", {"CB"})
                                                 + group("MAIN", "CA, CB") + fileReference("CA", "A.xcassets") + fileReference("CB", "B.xcassets"),
                                             "F, NONE, T1, T2");
    const ProjectContainer container(QUrl::fromLocalFile(project));
    const QString a = path(QStringLiteral("A.xcassets/AppIcon.appiconset/a.png"));
    const QString b = path(QStringLiteral("B.xcassets/AppIcon.appiconset/b.png"));
    // A target is named by the project path, "#" and its id. T2 as preference gives b although T1
    // comes earlier. NONE has no icon and "NOTHING" does not exist, so both fall back to the list,
    // where T1 gives a.
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {std::nullopt, a},
        {project + QStringLiteral("#T2"), b},
        {project + QStringLiteral("#NONE"), a},
        {project + QStringLiteral("#NOTHING"), a},
    };
    for (const auto &[target, expected] : cases) {
        SCOPED_TRACE(target.value_or(QStringLiteral("no preference")).toStdString());
        const auto icon = resolve(container, target);
        ASSERT_TRUE(icon.has_value());
        EXPECT_EQ(icon->url, fileLocation(expected));
    }
}

TEST_F(ProjectIconTest, AnIconSetThatCanBeDrawnIsNeverHiddenByAnIconDocument)
{
    // The target's catalog holds "AppIcon.appiconset" beside the layered "AppIcon.icon".
    writeText(path(QStringLiteral("AppIcon.icon/icon.json")), "{}");
    writeText(path(QStringLiteral("AppIcon.icon/Assets/front.png")), iconImage(64, 8));
    // The resources phase names the document before the catalog, so going by that order alone
    // would pick the document even when the set can be drawn.
    const QString project = writeIconProject(root, QStringLiteral("App"),
                                             appTarget("T", "RES") + resourcesPhase("RES", {"DOC", "CAT"}) + group("MAIN", "DOC, CAT")
                                                 + fileReference("DOC", "AppIcon.icon") + fileReference("CAT", "Assets.xcassets"));
    const ProjectContainer container(QUrl::fromLocalFile(project));
    const QString set = path(QStringLiteral("Assets.xcassets/AppIcon.appiconset"));
    struct Case {
        const char *label;
        json images;
        QStringList files;
        bool fromSet; // otherwise the compiled document
    };
    // The first set has its image on disk and wins. The second names only a missing file, so the
    // document is compiled instead.
    const QList<Case> cases{
        {"a set with an image", json{{{"filename", "icon.png"}, {"idiom", "mac"}, {"size", "512x512"}}}, {QStringLiteral("icon.png")}, true},
        {"a set without a usable image", json{{{"filename", "missing.png"}, {"idiom", "mac"}}}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the set of the case before, so that its icon.png is not still lying there when
        // the second case runs.
        QDir(set).removeRecursively();
        writeIconSet(set, c.images, c.files);
        // The recorded calls run on over both cases, so the check below compares with the count
        // from just before this resolve.
        const int calls = actoolCalls();
        const auto icon = resolve(container);
        ASSERT_TRUE(icon.has_value());
        if (c.fromSet) {
            EXPECT_EQ(icon->url, fileLocation(set + QStringLiteral("/icon.png")));
            EXPECT_EQ(actoolCalls(), calls) << "nothing compiled";
        } else {
            // The path holds a key that is not known here, so only the end is compared.
            EXPECT_TRUE(icon->url.toLocalFile().endsWith(QStringLiteral("/AppIcon.icns"))) << icon->url.toString().toStdString();
        }
    }
}

TEST_F(ProjectIconTest, NoTargetWithAnIconGivesNothingAndADamagedProjectFails)
{
    const QString plain = writeIconProject(path(QStringLiteral("one")), QStringLiteral("App"), appTarget("T", "") + group("MAIN", ""));
    // A readable project without any icon is an ordinary result and no error.
    EXPECT_EQ(resolve(ProjectContainer(QUrl::fromLocalFile(plain))), std::nullopt);

    // The good project has an icon that could be used. One damaged project in the same workspace
    // still has to fail the whole resolve, so the damage is reported and not hidden behind the
    // other project's icon.
    writeIconSet(path(QStringLiteral("two/A.xcassets/AppIcon.appiconset")), json{{{"filename", "a.png"}}}, {QStringLiteral("a.png")});
    writeIconProject(path(QStringLiteral("two")), QStringLiteral("Good"),
                     appTarget("T", "R") + resourcesPhase("R", {"C"}) + group("MAIN", "C") + fileReference("C", "A.xcassets"));
    writeText(path(QStringLiteral("two/Bad.xcodeproj/project.pbxproj")), "{ rootObject = ROOT; }");
    // The "group:" locations are relative to the folder of the workspace, where both projects lie.
    const QString workspace = writeWorkspace(path(QStringLiteral("two")), QStringLiteral("W"),
                                             {QStringLiteral("group:Good.xcodeproj"), QStringLiteral("group:Bad.xcodeproj")});
    EXPECT_EQ(testing_support::harnessErrorText([&] { resolve(ProjectContainer(QUrl::fromLocalFile(workspace))); }),
              QStringLiteral("Unsupported project metadata in Bad.xcodeproj"));
}

TEST(ProjectIconJson, RoundTripsItsThreeKeys)
{
    // The space in the path shows that the URL is stored percent-encoded, as "A%20b", and is
    // decoded again when read back.
    const ProjectIcon icon(QUrl::fromLocalFile(QStringLiteral("/tmp/A b.icns")), true, 0.75);
    const json value = icon;
    EXPECT_EQ(value, (json{{"url", "file:///tmp/A%20b.icns"}, {"shaped", true}, {"bodyWidth", 0.75}}));
    EXPECT_EQ(value.get<ProjectIcon>(), icon);
    // A missing key throws instead of taking a default, so incomplete JSON can't turn into an icon
    // with made-up measurements.
    EXPECT_THROW((json{{"url", "file:///x"}, {"shaped", true}}).get<ProjectIcon>(), json::exception);
}
