// The application's end and the core-work pool, seen from a program of its own.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A body still running when the program leaves main is waited for before static destruction begins.
TEST(CoreWork, TheApplicationsEndWaitsForABodyUnderWay)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("written"));
    QProcess helper;
    helper.start(QStringLiteral(CORE_WORK_EXIT_HELPER_PATH), {file});
    ASSERT_TRUE(helper.waitForFinished(30'000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.readAllStandardOutput(), QByteArray("started\n"));
    EXPECT_TRUE(QFile::exists(file)) << "the program ended before the body it started";
}

} // namespace
