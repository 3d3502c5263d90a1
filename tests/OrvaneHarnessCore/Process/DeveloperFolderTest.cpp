#include "OrvaneHarnessCore/Process/DeveloperFolder.h"

#include "QtPrinters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Creates an empty file along with its parent folders. A failed ASSERT leaves only this helper,
// not the calling test.
void makeFile(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(DeveloperFolder, XcodeWhenItHoldsXcodebuildElseTheStandInBesideTheExecutable)
{
    QTemporaryDir root;
    const QString xcode = root.filePath(QStringLiteral("Applications/Xcode.app/Contents/Developer"));
    const QString executables = QStringLiteral("/opt/orvane/bin");
    // One level up from the program folder and then down: /opt/orvane/bin leads to
    // /opt/orvane/share/devtools/Developer. The path need not exist for the choice to name it.
    const QString standIn = QStringLiteral("/opt/orvane/share/devtools/Developer");

    EXPECT_EQ(DeveloperFolder::defaultLocation(root.path(), executables), standIn) << "no Xcode";
    ASSERT_TRUE(QDir().mkpath(xcode + QStringLiteral("/usr/bin")));
    EXPECT_EQ(DeveloperFolder::defaultLocation(root.path(), executables), standIn) << "Xcode without its tools";
    makeFile(xcode + QStringLiteral("/usr/bin/xcodebuild"));
    EXPECT_EQ(DeveloperFolder::defaultLocation(root.path(), executables), xcode);
    // A trailing slash on the root must not produce a double slash in the result.
    EXPECT_EQ(DeveloperFolder::defaultLocation(root.path() + QLatin1Char('/'), executables), xcode);
    // With the real root the answer depends on the machine, so the expectation looks for Xcode in
    // the same way.
    EXPECT_EQ(DeveloperFolder::defaultLocation(QStringLiteral("/"), QStringLiteral("/opt/orvane/bin/")),
              QFileInfo::exists(QStringLiteral("/Applications/Xcode.app/Contents/Developer/usr/bin/xcodebuild"))
                  ? QStringLiteral("/Applications/Xcode.app/Contents/Developer")
                  : standIn);
}

// The build makes the stand-in's folder beside the programs, its xcodebuild leading to the stand-in.
TEST(DeveloperFolder, TheBuiltStandInFolderHoldsXcodebuild)
{
    if (QFileInfo::exists(QStringLiteral("/Applications/Xcode.app/Contents/Developer/usr/bin/xcodebuild")))
        GTEST_SKIP() << "Xcode is installed here";
    const QString folder = DeveloperFolder::defaultLocation();
    EXPECT_EQ(folder, QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/devtools/Developer")));
    const QFileInfo xcodebuild(folder + QStringLiteral("/usr/bin/xcodebuild"));
    ASSERT_TRUE(xcodebuild.isSymLink());
    EXPECT_TRUE(xcodebuild.isExecutable());
    // Both sides are resolved through all links to the final file. A dangling link would give an
    // empty path, but the executable check above already fails for it.
    EXPECT_EQ(xcodebuild.canonicalFilePath(), QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/xcrun")).canonicalFilePath());
}
