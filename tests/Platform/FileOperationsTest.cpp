/*
 * Checks the file helpers on real files: atomic replacement, file locks, moves that never
 * overwrite, folder creation, tightening of permissions and finding out why a folder cannot be
 * written. Most tests share a fixture with a temporary folder of its own for each test, so they
 * can compare the complete list of entries and notice leftovers. Expected errors are compared by
 * errno and, for most, by the text shown to the user. Since root passes permission checks,
 * failures are forced by a file size limit, a system call filter or special mounts. What cannot be
 * undone, or needs another user or mount, happens in a child process.
 */
#include "Platform/FileOperations.h"

#include "Platform/Cancellation.h"
#include "Platform/HarnessError.h"
#include "Platform/PlatformLog.h"
#include "Platform/UserError.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::FileError;
using platform::FileLock;

namespace {

// GoogleTest builds a new fixture object for each test, so none sees another's files, and the
// folder is removed together with m_folder. A fatal failure in SetUp keeps the test body from
// running without a folder.
class FileOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString at(const QString &relative) const { return m_folder.filePath(relative); }

    // Every entry of a folder, hidden ones included, sorted.
    static QStringList entries(const QString &folder)
    {
        // Hidden and System matter here: a temporary file with a leading dot, a pipe or a dangling
        // link would otherwise go unnoticed when a test checks that nothing was left behind.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    QStringList entries() const { return entries(m_folder.path()); }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        // A marker instead of a failure, so the comparison in the caller shows what went wrong.
        if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
        return file.readAll();
    }

    // The ASSERT macros return from this helper only; the calling test goes on after a failure.
    // The data is flushed when the QFile goes out of scope.
    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    }

    // Gives the permission bits together with setuid, setgid and sticky. It follows links, so a
    // link reports its target's mode. If stat fails the result has every bit set, which equals no
    // expected mode and also fails the tests that mask out the bits of group and others.
    static mode_t modeOf(const QString &path)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) return mode_t(-1);
        return info.st_mode & 07777;
    }

    QTemporaryDir m_folder;
};

// Caps the size of files this process may write, with SIGXFSZ ignored so that writes fail with EFBIG.
class FileSizeLimit {
public:
    // Lowers the soft limit only. The hard limit stays as it was, because a process without
    // privileges could not raise it again in restore().
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Has to come before the limit is lowered: by default SIGXFSZ ends the process, whereas
        // ignored it lets write() fail with EFBIG.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_saved.rlim_max};
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { restore(); }
    bool active() const { return m_active; }
    // Runs its work once, so a test can call it early and the destructor does nothing afterwards.
    // The limit goes back before the old signal handling does, so no write can meet the low limit
    // with the signal active.
    void restore()
    {
        if (m_restored) return;
        m_restored = true;
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    bool m_active = false;
    bool m_restored = false;
};

} // namespace

TEST(FileErrorText, IsTheEnglishDescriptionWithPlainDigits)
{
    EXPECT_EQ(platform::systemErrorText(ENOENT), QStringLiteral("No such file or directory"));
    EXPECT_EQ(platform::systemErrorText(EISDIR), QStringLiteral("Is a directory"));
    // A number with no known error shows the format: the digits come without the grouping signs
    // that a locale might add.
    EXPECT_EQ(platform::systemErrorText(1234567), QStringLiteral("Unknown error 1234567"));
}

TEST_F(FileOperationsTest, AtomicReplaceWritesContentWithTheChosenMode)
{
    struct Row {
        const char *what;
        std::optional<mode_t> existingMode; // no file when empty
        std::optional<mode_t> givenMode;
        mode_t expectedMode;
    };
    // The mode is chosen in this order: the one given, else that of the existing file, else 0600.
    // In the last row the file has 0600 and 0640 is given, so 0640 is expected.
    const Row rows[] = {
        {"new file", std::nullopt, std::nullopt, 0600},
        {"new file with a mode", std::nullopt, 0600, 0600},
        {"existing mode is kept", 0600, std::nullopt, 0600},
        {"given mode wins", 0600, 0640, 0640},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a name of its own, state0.json to state3.json, so the folder must hold
        // exactly one entry per row at the end.
        const QString name = QStringLiteral("state%1.json").arg(index++);
        const QString path = at(name);
        if (row.existingMode) {
            // Longer than the seven bytes that replace it, so overwriting in place without
            // truncating would leave a tail.
            writeFile(path, "old content that is longer than the new one");
            // Set by chmod rather than at creation, because the umask could take bits away there.
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *row.existingMode), 0);
        }
        platform::atomicReplace(path, "{\"a\":1}", row.givenMode);
        EXPECT_EQ(contents(path), QByteArray("{\"a\":1}"));
        EXPECT_EQ(modeOf(path), row.expectedMode);
        EXPECT_TRUE(entries().contains(name));
    }
    EXPECT_EQ(entries().size(), qsizetype(std::size(rows))) << "no temporary file is left behind";
}

TEST_F(FileOperationsTest, AtomicReplaceWritesEmptyAndLargeDataAndLongNames)
{
    // The odd seven bytes keep the size off any block boundary, so the end of the data has to be
    // handled as a partial block.
    QByteArray large(3 * 1024 * 1024 + 7, '\0');
    // Multiplying by 31 makes neighbouring bytes differ and goes through all 256 values before it
    // repeats.
    for (qsizetype i = 0; i < large.size(); ++i) large[i] = char(i * 31);
    // 200 + 2 + 53 bytes, since é takes two in UTF-8: 254 characters but 255 bytes, the longest
    // file name Linux file systems usually take. A temporary name made by adding to the target's
    // name would be too long.
    const QString longName = QString(200, QLatin1Char('n')) + QStringLiteral("é") + QString(53, QLatin1Char('x'));
    ASSERT_EQ(QFile::encodeName(longName).size(), 255);

    struct Row {
        const char *what;
        QString name;
        QByteArray data;
    };
    const Row rows[] = {
        {"empty", QStringLiteral("empty.bin"), QByteArray()},
        {"large", QStringLiteral("large.bin"), large},
        {"longest name", longName, QByteArray("x")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        platform::atomicReplace(at(row.name), row.data);
        EXPECT_EQ(contents(at(row.name)), row.data);
    }
    QStringList expected{QStringLiteral("empty.bin"), QStringLiteral("large.bin"), longName};
    expected.sort();
    EXPECT_EQ(entries(), expected);
}

TEST_F(FileOperationsTest, AtomicReplaceFailureKeepsWhatWasThereAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("occupied")));
    writeFile(at(QStringLiteral("occupied/inner.txt")), "inner");
    writeFile(at(QStringLiteral("plain")), "plain file");

    struct Row {
        const char *what;
        QString path;
        int expectedErrno;
        QString expectedText;
    };
    // Three kinds of obstacle: no folder to write into, a folder that holds the target's name, and
    // a plain file used as a folder. The message names the target only, not the part of the path
    // that was in the way.
    const Row rows[] = {
        {"folder missing", at(QStringLiteral("missing/state.json")), ENOENT,
         QStringLiteral("Could not write “state.json”: No such file or directory.")},
        {"folder in place of the file", at(QStringLiteral("occupied")), EISDIR,
         QStringLiteral("Could not write “occupied”: Is a directory.")},
        {"file in place of the folder", at(QStringLiteral("plain/state.json")), ENOTDIR,
         QStringLiteral("Could not write “state.json”: Not a directory.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        try {
            platform::atomicReplace(row.path, "new");
            // Does not end the test, so the remaining rows are still tried.
            ADD_FAILURE() << "no error";
        } catch (const FileError &error) {
            EXPECT_EQ(error.errorNumber(), row.expectedErrno);
            EXPECT_EQ(error.userText(), row.expectedText);
        }
        // Compared after every row: a temporary file left by a failed attempt would be a third
        // entry.
        EXPECT_EQ(entries(), (QStringList{QStringLiteral("occupied"), QStringLiteral("plain")}));
        EXPECT_EQ(entries(at(QStringLiteral("occupied"))), QStringList{QStringLiteral("inner.txt")});
        EXPECT_EQ(contents(at(QStringLiteral("occupied/inner.txt"))), QByteArray("inner"));
        EXPECT_EQ(contents(at(QStringLiteral("plain"))), QByteArray("plain file"));
    }
}

TEST_F(FileOperationsTest, AtomicReplaceKeepsTheOldFileWhenWritingFails)
{
    const QString path = at(QStringLiteral("state.json"));
    writeFile(path, "old content");

    // Permission bits do not stop root, so the write is made to fail by the file size limit.
    std::optional<FileError> failure;
    {
        // Four bytes are allowed and 65536 are to be written, so writing fails partway. The old
        // file already has 11 bytes and stays readable, as the limit concerns writing only.
        FileSizeLimit limit(4);
        ASSERT_TRUE(limit.active());
        try {
            platform::atomicReplace(path, QByteArray(64 * 1024, 'n'));
        } catch (const FileError &error) {
            // Kept for later, so that the checks run once the limit is lifted. It holds for the
            // whole process and would also hit test output that goes to a file.
            failure = error;
        }
        limit.restore();
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->errorNumber(), EFBIG);
    EXPECT_EQ(failure->userText(), QStringLiteral("Could not write “state.json”: File too large."));
    EXPECT_EQ(contents(path), QByteArray("old content"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("state.json")});
}

TEST_F(FileOperationsTest, ConcurrentAtomicReplacesLeaveOneWholeVersion)
{
    const QString path = at(QStringLiteral("shared.json"));
    constexpr int writers = 4;
    constexpr int rounds = 25;
    // A version is one letter repeated 4096 times, 'a' to 'd' by writer. A file mixed from two
    // writers, or a shortened one, equals none of them.
    auto versionOf = [](int writer) { return QByteArray(4096, char('a' + writer)); };
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            for (int round = 0; round < rounds; ++round) {
                try {
                    // All 100 calls aim at one path. Two writers sharing a temporary file could
                    // fail or mix their data, which the count of failures, the content and the
                    // list of entries would reveal.
                    platform::atomicReplace(path, versionOf(writer));
                } catch (const FileError &) {
                    ++failures;
                }
            }
        });
    }
    for (auto &thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    const QByteArray result = contents(path);
    bool whole = false;
    // Which writer comes last is left to the scheduler, so any one whole version is accepted.
    for (int writer = 0; writer < writers; ++writer) whole = whole || result == versionOf(writer);
    EXPECT_TRUE(whole);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("shared.json")});
}

TEST_F(FileOperationsTest, TwoLocksOnOneFileExcludeEachOtherInOneProcess)
{
    const QString path = at(QStringLiteral("project.lock"));
    std::optional<FileLock> first = FileLock::tryLock(path, 0600);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->isLocked());
    EXPECT_EQ(modeOf(path), mode_t(0600));
    // Refused although the same process asks, so the lock belongs to the opened file. Traditional
    // POSIX record locks belong to the process and would let this through.
    EXPECT_FALSE(FileLock::tryLock(path).has_value());

    first->unlock();
    // Unlocking also gives up the descriptor, and -1 marks an object that holds nothing.
    EXPECT_EQ(first->fd(), -1);
    // Removing the file on unlock would let one process lock the deleted file while another locks
    // a new one under the same name, and both would believe they hold the lock.
    EXPECT_TRUE(QFile::exists(path)) << "the lock file stays";
    std::optional<FileLock> second = FileLock::tryLock(path);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(FileLock::tryLock(path).has_value());
}

TEST_F(FileOperationsTest, LockIsReleasedByItsLastOwner)
{
    const QString path = at(QStringLiteral("owner.lock"));
    {
        FileLock original = FileLock::lock(path);
        FileLock moved = std::move(original);
        // The moved-from object has no descriptor, so its destructor cannot release the lock that
        // `moved` now holds.
        EXPECT_EQ(original.fd(), -1);
        EXPECT_TRUE(moved.isLocked());
        EXPECT_FALSE(FileLock::tryLock(path).has_value());

        // Assigning over a held lock releases that one.
        const QString otherPath = at(QStringLiteral("other.lock"));
        FileLock other = FileLock::lock(otherPath);
        other = std::move(moved);
        // The lock taken here lives in a temporary and is released at the end of the statement.
        // From the assignment on, `other` stands for the first path, which is therefore still
        // refused below.
        EXPECT_TRUE(FileLock::tryLock(otherPath).has_value());
        EXPECT_FALSE(FileLock::tryLock(path).has_value());
    }
    EXPECT_TRUE(FileLock::tryLock(path).has_value());
}

TEST_F(FileOperationsTest, LocksExcludeAcrossThreads)
{
    const QString path = at(QStringLiteral("threads.lock"));
    FileLock held = FileLock::lock(path);

    bool acquiredElsewhere = true;
    // Joined in the same statement, so the plain bool is read only after the thread has ended.
    std::thread([&] { acquiredElsewhere = FileLock::tryLock(path).has_value(); }).join();
    EXPECT_FALSE(acquiredElsewhere);

    // A blocking lock in another thread can only get through after the holder has released it,
    // so it must see what the holder wrote before releasing.
    std::atomic<int> stage{0};
    int seenByWaiter = -1;
    // The waiter may reach lock() before or after the release, and both are fine: it gets through
    // only once unlock() has been called, when stage is already 1. Reading 0 would mean that it
    // did not wait.
    std::thread waiter([&] {
        FileLock lock = FileLock::lock(path);
        seenByWaiter = stage.load();
    });
    stage = 1;
    held.unlock();
    waiter.join();
    EXPECT_EQ(seenByWaiter, 1);
}

TEST_F(FileOperationsTest, LockDescriptorIsClosedOnExec)
{
    FileLock lock = FileLock::lock(at(QStringLiteral("exec.lock")));
    const int flags = ::fcntl(lock.fd(), F_GETFD);
    ASSERT_GE(flags, 0);
    // Without this flag a program started while the lock is held would inherit the descriptor and
    // could keep the file locked after the holder has closed its own.
    EXPECT_TRUE(flags & FD_CLOEXEC);
}

TEST_F(FileOperationsTest, LockInAMissingFolderThrows)
{
    const QString path = at(QStringLiteral("missing/app.lock"));
    for (bool blocking : {false, true}) {
        SCOPED_TRACE(blocking ? "lock" : "tryLock");
        try {
            // An empty result from tryLock is kept for a lock that someone else holds. Other
            // failures throw, just as they do from lock().
            if (blocking)
                (void)FileLock::lock(path);
            else
                (void)FileLock::tryLock(path);
            ADD_FAILURE() << "no error";
        } catch (const FileError &error) {
            EXPECT_EQ(error.errorNumber(), ENOENT);
            EXPECT_EQ(error.userText(), QStringLiteral("Could not lock “app.lock”: No such file or directory."));
        }
    }
}

TEST_F(FileOperationsTest, MoveNoReplaceRefusesAnExistingDestination)
{
    enum class Kind { none, file, emptyFolder, folder };
    struct Row {
        const char *what;
        Kind source;
        Kind destination;
        bool expectedMoved;
    };
    // A plain rename would replace an existing file, or an empty folder when a folder is moved.
    // The rows with an occupied destination check that this is refused too, and reported as false
    // rather than as an exception.
    const Row rows[] = {
        {"file to a free name", Kind::file, Kind::none, true},
        {"folder to a free name", Kind::folder, Kind::none, true},
        {"file onto a file", Kind::file, Kind::file, false},
        {"file onto an empty folder", Kind::file, Kind::emptyFolder, false},
        {"folder onto an empty folder", Kind::folder, Kind::emptyFolder, false},
        {"folder onto a full folder", Kind::folder, Kind::folder, false},
        {"folder onto a file", Kind::folder, Kind::file, false},
    };
    // Puts a recognisable tag into the file, or into a file inside the folder, so that tagOf can
    // later tell which of the two objects is at a path. As in writeFile, a failed ASSERT leaves
    // only this lambda.
    auto make = [&](const QString &path, Kind kind, const QByteArray &tag) {
        switch (kind) {
        case Kind::none: break;
        case Kind::file: writeFile(path, tag); break;
        case Kind::emptyFolder: ASSERT_TRUE(QDir().mkpath(path)); break;
        case Kind::folder:
            ASSERT_TRUE(QDir().mkpath(path));
            writeFile(path + QStringLiteral("/tag"), tag);
            break;
        }
    };
    auto tagOf = [&](const QString &path, Kind kind) -> QByteArray {
        switch (kind) {
        case Kind::none: return QFile::exists(path) ? "<exists>" : "";
        case Kind::file: return contents(path);
        case Kind::emptyFolder: return entries(path).isEmpty() ? "<empty>" : "<not empty>";
        case Kind::folder: return contents(path + QStringLiteral("/tag"));
        }
        return {};
    };

    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const QString from = at(QStringLiteral("from%1").arg(index));
        const QString to = at(QStringLiteral("to%1").arg(index));
        ++index;
        make(from, row.source, "source");
        make(to, row.destination, "destination");
        // Taken before the move, so a refused move can be shown to have left the destination as it
        // was.
        const QByteArray destinationBefore = tagOf(to, row.destination);

        EXPECT_EQ(platform::moveNoReplace(from, to), row.expectedMoved);
        if (row.expectedMoved) {
            EXPECT_FALSE(QFileInfo::exists(from));
            // Read with the kind of the source, because that is what now lies at the destination.
            EXPECT_EQ(tagOf(to, row.source), QByteArray("source"));
        } else {
            EXPECT_EQ(tagOf(from, row.source), QByteArray("source"));
            EXPECT_EQ(tagOf(to, row.destination), destinationBefore);
        }
    }
}

TEST_F(FileOperationsTest, MoveNoReplaceThrowsForOtherErrors)
{
    // false means only that the destination is taken. A missing source is a different failure and
    // throws, with both names in the message.
    try {
        platform::moveNoReplace(at(QStringLiteral("absent")), at(QStringLiteral("target")));
        ADD_FAILURE() << "no error";
    } catch (const FileError &error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.userText(), QStringLiteral("Could not move “absent” to “target”: No such file or directory."));
    }
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(FileOperationsTest, CreateDirectoriesMakesMissingParentsAndAcceptsExistingFolders)
{
    // The doubled and the trailing slash must not count as folder names: the result is a/b/c.
    const QString path = at(QStringLiteral("a/b//c/"));
    platform::createDirectories(path, 0750);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("a/b/c"))).isDir());
    // The umask may take bits away, never add any.
    EXPECT_EQ(modeOf(at(QStringLiteral("a/b/c"))) & ~mode_t(0750), mode_t(0));
    // The owner must keep full access. With a umask of 077, for example, 0750 becomes 0700, which
    // passes both this check and the one before it.
    EXPECT_EQ(modeOf(at(QStringLiteral("a/b/c"))) & mode_t(0700), mode_t(0700));
    // Repeating the call on the full path and on a parent must neither throw nor change what is
    // there.
    platform::createDirectories(path);
    platform::createDirectories(at(QStringLiteral("a")));
    EXPECT_EQ(entries(at(QStringLiteral("a/b/c"))), QStringList());
}

// What the application keeps is its user's alone unless a caller asks for more.
TEST_F(FileOperationsTest, WithoutAModeNewFilesFoldersAndLocksAreTheOwnersAlone)
{
    platform::atomicReplace(at(QStringLiteral("state.json")), "{}");
    platform::createDirectories(at(QStringLiteral("outer/inner")));
    const FileLock lock = FileLock::lock(at(QStringLiteral("held.lock")));
    const std::optional<FileLock> tried = FileLock::tryLock(at(QStringLiteral("tried.lock")));
    ASSERT_TRUE(tried.has_value());
    // "outer" is listed as well, because a parent folder made along the way needs the same
    // protection as the folder asked for. Group and others must have no bits at all, while the
    // owner can at least read and write.
    for (const char *name : {"state.json", "outer", "outer/inner", "held.lock", "tried.lock"}) {
        const mode_t mode = modeOf(at(QString::fromLatin1(name)));
        EXPECT_EQ(mode & 077, mode_t(0)) << name << " has mode " << std::oct << mode;
        EXPECT_EQ(mode & 0600, mode_t(0600)) << name;
    }
}

TEST_F(FileOperationsTest, RestrictToOwnerTakesGroupAndOthersFromATreeAndFollowsNoLinkBelowIt)
{
    const QString outside = at(QStringLiteral("outside"));
    const QString root = at(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/folder")));
    writeFile(outside + QStringLiteral("/file"), "x");
    writeFile(outside + QStringLiteral("/folder/file"), "x");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sessions/run/streams")));
    struct Row {
        const char *path; // below the data folder; empty for the folder itself
        mode_t before;
        mode_t after;
    };
    // The result is the old mode with the bits of group and others removed and nothing added: 0604
    // becomes 0600, 0444 becomes 0400 and not 0600, and 02755 becomes 02700 with its setgid bit
    // kept.
    const Row rows[] = {
        {"", 0755, 0700},
        {"sessions", 0775, 0700},
        {"sessions/run", 0777, 0700},
        {"sessions/run/streams", 0711, 0700},
        {"console-index.sqlite", 0644, 0600},
        {"console-index.sqlite-wal", 0666, 0600},
        {"sessions/run/streams/stdout.jsonl", 0604, 0600},
        {"sessions/run/Sample", 0755, 0700},
        {"sessions/run/private.json", 0600, 0600},
        {"sessions/run/readonly.json", 0444, 0400},
        {"sessions/run/setgid", 02755, 02700},
    };
    for (const Row &row : rows) {
        const QString path = row.path[0] ? root + QLatin1Char('/') + QString::fromLatin1(row.path) : root;
        // The folders were made above, so any other row becomes a plain file. Parents exist by
        // then, since mkpath created the whole chain.
        if (!QFileInfo(path).isDir()) writeFile(path, "content");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), row.before), 0) << row.path;
    }
    // Opening a pipe for reading blocks until a writer appears, so a walk that opened each entry
    // the ordinary way could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/sessions/pipe")).constData(), 0666), 0);
    // mkfifo applies the umask; chmod sets the exact mode to start from.
    ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/sessions/pipe")).constData(), 0666), 0);
    // Links below the folder lead out of it; what they lead to is not the data folder's.
    for (const char *name : {"file", "folder"}) {
        ASSERT_EQ(::chmod(QFile::encodeName(outside + QLatin1Char('/') + QLatin1String(name)).constData(), 0755), 0);
        ASSERT_TRUE(QFile::link(outside + QLatin1Char('/') + QLatin1String(name), root + QStringLiteral("/sessions/") + QLatin1String(name)));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(outside + QStringLiteral("/folder/file")).constData(), 0644), 0);
    // The folder itself may be named through a link.
    ASSERT_TRUE(QFile::link(root, at(QStringLiteral("link-to-data"))));

    // The folder is named through a link, which is followed. The links below it lead to the files
    // and folders outside, whose modes must be the same afterwards.
    EXPECT_TRUE(platform::restrictToOwner(at(QStringLiteral("link-to-data"))));

    for (const Row &row : rows) {
        const QString path = row.path[0] ? root + QLatin1Char('/') + QString::fromLatin1(row.path) : root;
        EXPECT_EQ(modeOf(path), row.after) << row.path << " has mode " << std::oct << modeOf(path);
    }
    EXPECT_EQ(modeOf(root + QStringLiteral("/sessions/pipe")), mode_t(0600));
    // Following the links in sessions would have turned 0755 into 0700 here, and walking into the
    // linked folder would have changed the file inside it.
    EXPECT_EQ(modeOf(outside + QStringLiteral("/file")), mode_t(0755));
    EXPECT_EQ(modeOf(outside + QStringLiteral("/folder")), mode_t(0755));
    EXPECT_EQ(modeOf(outside + QStringLiteral("/folder/file")), mode_t(0644));
    EXPECT_EQ(contents(root + QStringLiteral("/console-index.sqlite")), QByteArray("content"));
    EXPECT_TRUE(platform::restrictToOwner(at(QStringLiteral("missing")))) << "nothing there yet is nothing to do";
}

TEST_F(FileOperationsTest, CreateDirectoriesThrowsWhenSomethingElseIsInTheWay)
{
    writeFile(at(QStringLiteral("file")), "x");
    struct Row {
        const char *what;
        QString path;
        int expectedErrno;
        QString expectedText;
    };
    // A file at the path itself gives EEXIST, while a file further up gives ENOTDIR. The message
    // names the last part of the path asked for, "leaf", even though "file" is what is in the way.
    const Row rows[] = {
        {"file at the path", at(QStringLiteral("file")), EEXIST,
         QStringLiteral("Could not create the folder “file”: File exists.")},
        {"file as a parent", at(QStringLiteral("file/sub/leaf")), ENOTDIR,
         QStringLiteral("Could not create the folder “leaf”: Not a directory.")},
        {"empty path", QString(), ENOENT, QStringLiteral("Could not create the folder “”: No such file or directory.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        try {
            platform::createDirectories(row.path);
            ADD_FAILURE() << "no error";
        } catch (const FileError &error) {
            EXPECT_EQ(error.errorNumber(), row.expectedErrno);
            EXPECT_EQ(error.userText(), row.expectedText);
        }
    }
    EXPECT_EQ(contents(at(QStringLiteral("file"))), QByteArray("x"));
}

TEST_F(FileOperationsTest, NoDescriptorOutlivesAnOperation)
{
    // The links in /proc/self/fd stand for the descriptors this process has open. System also lets
    // through those that lead to no regular file, such as pipes and sockets.
    auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    writeFile(at(QStringLiteral("plain")), "x");
    // Taken after the helper file is written and closed, so the difference comes from the
    // operations below alone. They include calls that fail, since an error path that returns early
    // could easily keep a descriptor.
    const qsizetype before = openDescriptors();

    platform::atomicReplace(at(QStringLiteral("state.json")), "new");
    EXPECT_THROW(platform::atomicReplace(at(QStringLiteral("missing/state.json")), "new"), FileError);
    EXPECT_THROW(platform::atomicReplace(m_folder.path(), "new"), FileError);
    {
        // The block ends the held lock before the final count, which would otherwise include its
        // descriptor.
        FileLock held = FileLock::lock(at(QStringLiteral("a.lock")));
        EXPECT_FALSE(FileLock::tryLock(at(QStringLiteral("a.lock"))).has_value());
    }
    EXPECT_THROW((void)FileLock::tryLock(at(QStringLiteral("plain/a.lock"))), FileError);
    EXPECT_TRUE(platform::moveNoReplace(at(QStringLiteral("state.json")), at(QStringLiteral("moved.json"))));
    platform::createDirectories(at(QStringLiteral("x/y")));

    EXPECT_EQ(openDescriptors(), before);
}

#if defined(__x86_64__)
namespace {

// From here on every open of a folder fails with EIO; files open as usual. Irreversible, so only for
// a death-test child.
bool failFolderOpens()
{
    // The program lets other architectures pass, as their system call numbers differ. It then
    // loads the call number and, for anything but openat, jumps three instructions ahead to the
    // final allow. For openat it tests the flags, the third argument: with O_DIRECTORY set the
    // call returns EIO without being carried out, otherwise it is allowed. The jump distances
    // count instructions, so they must be adjusted when one is added or removed.
    static sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The order matters: without privileges the kernel accepts a filter only after no_new_privs
    // has been set. False means that the filter is not in force.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

TEST_F(FileOperationsTest, AtomicReplaceSucceedsOnceRenamedAndLogsAFolderThatCannotBeSynced)
{
    // In this style the child starts the test program afresh and runs this test from its beginning
    // up to the EXPECT_EXIT. It therefore has its own fixture folder and its own "old" file, which
    // it has to remove itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString path = at(QStringLiteral("state.json"));
    writeFile(path, "old");
    // The exit code names the step that failed: 3 when the filter could not be installed, 2 when
    // the new content is not in place, 1 when an error was thrown. The expected log line is looked
    // for in the child's stderr.
    EXPECT_EXIT(
        {
            platform::setLogHook([](platform::LogSeverity, const QString &category, const QString &message, const std::exception_ptr &,
                                    const std::source_location &) {
                std::fprintf(stderr, "logged %s: %s\n", category.toUtf8().constData(), message.toUtf8().constData());
            });
            int code = failFolderOpens() ? 0 : 3;
            try {
                // Once the rename is done the new content is in place, so an exception would
                // wrongly tell the caller that the old file is still there. The failed
                // synchronization is only logged.
                if (code == 0) platform::atomicReplace(path, "new");
            } catch (const FileError &error) {
                std::fprintf(stderr, "threw %s\n", error.userText().toUtf8().constData());
                code = 1;
            }
            if (code == 0 && contents(path) != QByteArray("new")) code = 2;
            std::fflush(stderr);
            // _exit skips the fixture's clean-up, and folders no longer open here: remove by name.
            ::unlink(QFile::encodeName(path).constData());
            ::rmdir(QFile::encodeName(m_folder.path()).constData());
            ::_exit(code);
        },
        ::testing::ExitedWithCode(0), "logged files: Replaced .state\\.json. but could not synchronize its folder: Input/output error\\.");
}
#endif

#if defined(__x86_64__)
// A folder that cannot be read is logged once; what could be changed still is, and nothing throws.
TEST_F(FileOperationsTest, RestrictToOwnerLogsWhatItCouldNotChange)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString root = at(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sessions")));
    // An exact starting mode that the umask cannot alter, so the change to 0700 is sure to be
    // visible.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    // Exit code 1 means that restrictToOwner reported success, 2 that the folder itself was left
    // unchanged, and 3 that the filter is missing. The folder cannot be read, yet its own mode can
    // still be changed.
    EXPECT_EXIT(
        {
            platform::setLogHook([](platform::LogSeverity, const QString &category, const QString &message, const std::exception_ptr &,
                                    const std::source_location &) {
                std::fprintf(stderr, "logged %s: %s\n", category.toUtf8().constData(), message.toUtf8().constData());
            });
            int code = failFolderOpens() ? 0 : 3;
            if (code == 0 && platform::restrictToOwner(root)) code = 1;
            if (code == 0 && modeOf(root) != 0700) code = 2;
            std::fflush(stderr);
            ::rmdir(QFile::encodeName(root + QStringLiteral("/sessions")).constData());
            ::rmdir(QFile::encodeName(root).constData());
            ::rmdir(QFile::encodeName(m_folder.path()).constData());
            ::_exit(code);
        },
        ::testing::ExitedWithCode(0), "logged files: Could not keep .*/data. to its owner: Input/output error\\.\n");
}
#endif

TEST_F(FileOperationsTest, LockWaitingTakesAFreeLockWaitsForAHeldOneAndStopsWhenCancelled)
{
    const QString path = at(QStringLiteral("wait.lock"));
    const QByteArray native = QFile::encodeName(path);
    std::optional<FileLock> holder = FileLock::lock(path);
    // A second, independent opening of the lock file, so it competes with the holder although both
    // are in one process.
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    platform::Cancellation cancelled;
    cancelled.cancel();
    // The lock is held and the flag already cancelled, so waiting ends with an exception instead
    // of a return value.
    EXPECT_THROW(platform::lockWaiting(fd, cancelled, std::chrono::milliseconds(1)), platform::HarnessError);

    // Released while the other waits: it takes the lock then.
    std::atomic<int> result{-1};
    // Whether the waiter starts before or after the release, it must end with 0, which means that
    // the lock is taken.
    std::thread waiter([&] { result = platform::lockWaiting(fd, platform::Cancellation(), std::chrono::milliseconds(1)); });
    holder.reset();
    waiter.join();
    EXPECT_EQ(result, 0);
    // The lock now belongs to fd, so another attempt is refused until that descriptor is closed.
    EXPECT_FALSE(FileLock::tryLock(path).has_value());
    ::close(fd);

    // A free lock is taken at once, and a descriptor that is no lock file gives its error.
    const int second = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    // The flag is the cancelled one from above, yet the call succeeds: a free lock is taken
    // without regard to cancellation, which ends only the waiting.
    EXPECT_EQ(platform::lockWaiting(second, cancelled), 0);
    ::close(second);
    // System errors come back as the errno value, in contrast to cancellation, which throws.
    EXPECT_EQ(platform::lockWaiting(-1, platform::Cancellation()), EBADF);
}

namespace {

// Passes the folders from the parent test to InTheChild, which skips itself when the variable is
// not set.
constexpr auto writeFailureFoldersVariable = "ORVANE_TEST_WRITE_FAILURE_FOLDERS";

} // namespace

// Why files cannot be written in a folder, found by writing one there (root's permissions included): a
// read-only and a full file system, another user's folder, a missing one; a writable folder keeps nothing
// of the look.
TEST(FileOperationsWriteFailure, SaysWhyAFolderCannotBeWritten)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString base = temporary.path();
    // An empty result means that the folder can be written; otherwise the result is the errno of
    // the failed attempt.
    EXPECT_EQ(platform::writeFailure(base), std::nullopt);
    EXPECT_TRUE(QDir(base).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) << "the look leaves nothing";
    EXPECT_EQ(platform::writeFailure(base + QStringLiteral("/missing")), ENOENT);
    QFile plain(base + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(platform::writeFailure(plain.fileName()), ENOTDIR);

    const QString readOnly = base + QStringLiteral("/read-only"), full = base + QStringLiteral("/full"), others = base + QStringLiteral("/others");
    for (const QString &folder : {readOnly, full, others}) ASSERT_TRUE(QDir().mkpath(folder));
    // QTemporaryDir makes its folder accessible to the owner alone. The child that runs as another
    // user has to pass through it to reach the folder below.
    ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);
    // Without root the other user's folder is imitated by taking the write permission from one's
    // own. Root is not stopped by permission bits, so it goes on to use real mounts and a child
    // with another user id.
    if (::geteuid() != 0) {
        // Another user's folder is one this user may not write.
        ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0555), 0);
        EXPECT_EQ(platform::writeFailure(others), EACCES);
        ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0755), 0);
        GTEST_SKIP() << "read-only and full file systems of the test's own need root";
    }
    // The mounts belong to the child's own namespace, so only the test run behind this wrapper
    // sees one folder as read-only and the other as full.
    const QStringList wrapper = testing_support::mountNamespaceWrapper({readOnly}, {full});
    ASSERT_FALSE(wrapper.isEmpty()) << "unshare is missing";
    const testing_support::ChildTestRun inNamespace =
        testing_support::runChildTest(QStringLiteral("FileOperationsWriteFailure.InTheChild"),
                                      {{QString::fromLatin1(writeFailureFoldersVariable), readOnly + QLatin1Char(':') + full}}, wrapper);
    ASSERT_TRUE(inNamespace.finished) << inNamespace.output.toStdString();
    EXPECT_EQ(inNamespace.status, 0) << inNamespace.output.toStdString();
    // Exit status 0 is not enough: a child that skipped its test, or whose filter matched none,
    // would end with 0 as well. This line shows that one test really ran and passed.
    EXPECT_TRUE(inNamespace.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << inNamespace.output.toStdString();
    // Root's folder, as the user nobody sees it.
    const testing_support::ChildTestRun asAnother = testing_support::runChildTest(
        QStringLiteral("FileOperationsWriteFailure.InTheChild"), {{QString::fromLatin1(writeFailureFoldersVariable), others}},
        {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
    ASSERT_TRUE(asAnother.finished) << asAnother.output.toStdString();
    EXPECT_EQ(asAnother.status, 0) << asAnother.output.toStdString();
    EXPECT_TRUE(asAnother.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << asAnother.output.toStdString();
}

// In a child: a read-only and a full folder ("READ-ONLY:FULL"), or another user's ("OTHERS").
TEST(FileOperationsWriteFailure, InTheChild)
{
    const QStringList folders = qEnvironmentVariable(writeFailureFoldersVariable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (folders.isEmpty()) GTEST_SKIP() << "runs in a child process";
    // The number of folders selects the case: one is another user's folder, two are the read-only
    // and the full one in the order in which the parent joined them.
    if (folders.size() == 1) {
        EXPECT_EQ(platform::writeFailure(folders[0]), EACCES);
        return;
    }
    EXPECT_EQ(platform::writeFailure(folders[0]), EROFS);
    EXPECT_EQ(platform::writeFailure(folders[1]), ENOSPC);
}
