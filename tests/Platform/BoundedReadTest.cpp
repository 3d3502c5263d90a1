/*
 * Exercises readRegularFile against files of different sizes and kinds, with its results and its
 * errors both turned into text so that one string comparison covers either. The first test builds
 * its files in a temporary folder, reads each, and compares the number of open descriptors before
 * and after. The second reads a /proc file, where the limit has to hold on the bytes actually
 * read.
 */
#include "Platform/FileOperations.h"

#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::FileError;
using platform::readRegularFile;

namespace {

// The boundary is inclusive: 1024 bytes are read in full and 1025 are refused.
constexpr qint64 limit = 1024;

// The sentence readRegularFile throws, or the content.
QString outcome(const QString &path, qint64 max = limit)
{
    try {
        return QString::fromUtf8(readRegularFile(path, max));
    } catch (const FileError &error) {
        // Only FileError becomes text; an exception of another type leaves this function and fails
        // the test.
        return error.userText();
    }
}

int openDescriptors()
{
    // Listing the directory opens a descriptor of its own, which is counted in both calls and so
    // cancels out. QDir::System keeps entries that lead to pipes, sockets and other special files.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

TEST(ReadRegularFile, ReadsRegularFilesUpToTheLimitOnly)
{
    QTemporaryDir folder;
    const auto at = [&](const char *name) { return folder.filePath(QString::fromLatin1(name)); };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        // A failed assertion returns from this lambda only, so the test body goes on after it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(at("small"), "content");
    write(at("exact"), QByteArray(limit, 'x'));
    write(at("over"), QByteArray(limit + 1, 'x'));
    write(at("empty"), QByteArray());
    ASSERT_TRUE(QFile::link(at("small"), at("link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at("zero")));
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
    QDir().mkpath(at("folder"));

    // Taken once the files exist, so a difference at the end can come only from the reads.
    const int before = openDescriptors();
    EXPECT_EQ(outcome(at("small")), QStringLiteral("content"));
    EXPECT_EQ(outcome(at("link")), QStringLiteral("content"));
    EXPECT_EQ(outcome(at("exact")).size(), limit);
    EXPECT_EQ(outcome(at("empty")), QString());
    EXPECT_EQ(outcome(at("over")), QStringLiteral("Could not read “over”: File too large."));
    // A pipe nobody writes to and an endless device fail at once instead of blocking or filling memory.
    EXPECT_EQ(outcome(at("pipe")), QStringLiteral("Could not read “pipe”: Not a regular file."));
    EXPECT_EQ(outcome(at("zero")), QStringLiteral("Could not read “zero”: Not a regular file."));
    EXPECT_EQ(outcome(QStringLiteral("/dev/zero")), QStringLiteral("Could not read “zero”: Not a regular file."));
    EXPECT_EQ(outcome(at("folder")), QStringLiteral("Could not read “folder”: Is a directory."));
    EXPECT_EQ(outcome(at("dangling")), QStringLiteral("Could not read “dangling”: No such file or directory."));
    EXPECT_EQ(outcome(at("missing")), QStringLiteral("Could not read “missing”: No such file or directory."));
    // Refused reads have to give back their descriptors just as successful ones do.
    EXPECT_EQ(openDescriptors(), before);
}

TEST(ReadRegularFile, AFileThatGrowsPastTheLimitWhileReadIsRefused)
{
    // /proc files report no size and are produced as they are read: the limit holds on what is read.
    EXPECT_EQ(outcome(QStringLiteral("/proc/self/maps"), 16), QStringLiteral("Could not read “maps”: File too large."));
    // With a limit of 16777216 bytes the same file is read, so the refusal above comes from the
    // limit and not from the kind of file.
    EXPECT_FALSE(readRegularFile(QStringLiteral("/proc/self/maps"), 1 << 24).isEmpty());
}

} // namespace
