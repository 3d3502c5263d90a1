// bench-git-snapshot makes its repository in the folder it is given and empties it to start again: a
// folder it did not make is refused, with what is in it left as it was.
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every entry under `folder` (hidden ones too), sorted.
QStringList benchFolderEntries(const QString &folder)
{
    QStringList found;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) found.push_back(QDir(folder).relativeFilePath(entries.next()));
    found.sort();
    return found;
}

} // namespace

TEST(GitSnapshotBenchFolderTest, AFolderWithSomethingInItIsRefusedAndKeepsIt)
{
    const struct {
        const char *name;
        const char *file; // made in the folder, with its folders
    } cases[] = {
        {"a file", "notes.txt"},
        {"a hidden file", ".env"},
        {"a repository's files", "work/.git/HEAD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        const QString folder = temporary.path() + QStringLiteral("/given");
        const QString file = folder + QLatin1Char('/') + QLatin1String(c.file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("kept\n");
        made.close();
        const QStringList before = benchFolderEntries(folder);

        QProcess bench;
        bench.start(QStringLiteral(BENCH_GIT_SNAPSHOT_PATH), {QStringLiteral("--repository"), folder, QStringLiteral("--runs"), QStringLiteral("1"),
                                                              QStringLiteral("--rounds"), QStringLiteral("1")});
        ASSERT_TRUE(bench.waitForFinished(int(std::chrono::milliseconds(testing_support::processEventBound).count())));
        const QString errors = QString::fromUtf8(bench.readAllStandardError());
        EXPECT_EQ(bench.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(bench.exitCode(), 2) << errors.toStdString();
        EXPECT_TRUE(errors.contains(folder + QStringLiteral(" is not empty and holds no .bench-git-snapshot"))) << errors.toStdString();
        const QStringList after = benchFolderEntries(folder);
        EXPECT_TRUE(after == before) << "nothing is added or removed: " << before.join(QStringLiteral(", ")).toStdString() << " before, "
                                     << after.size() << " entries now";
        EXPECT_EQ(testing_support::readBytes(file), "kept\n");
    }
}
