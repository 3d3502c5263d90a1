/*
 * Gives the terminal tests scratch folders, checks on files and child processes whose output can
 * be read while they still run. A test usually builds a folder, passes its path and an environment
 * to a program, then looks at the exit status, the collected output and what is left on disk.
 * Output arrives through a callback into a buffer shared under one lock, which the waiting and
 * reading methods also take. Running a program to its end is built on the same class: write the
 * input, close it, wait, then copy the results.
 */
#pragma once
// Folders, files and child programs for the terminal tests.
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalStartSupport.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace terminaltest {

// The build must define both macros as string literals, since QStringLiteral joins them at compile
// time.
inline const QString orvanePath = QStringLiteral(ORVANE_EXECUTABLE_PATH);
inline const QString fakeAgentsFolder = QStringLiteral(FAKE_AGENTS_DIR);

// A temporary folder, removed with the object.
class Folder {
public:
    Folder() { EXPECT_TRUE(m_folder.isValid()); }

    // Canonical, so a temporary directory reached through a symbolic link still compares equal to
    // the resolved paths a program reports.
    QString path() const { return QFileInfo(m_folder.path()).canonicalFilePath(); }
    QString path(const QString &relative) const { return path() + QLatin1Char('/') + relative; }
    QUrl url() const { return orvane::fileLocation(path(), true); }
    QUrl url(const QString &relative) const { return orvane::fileLocation(path(relative), true); }

    QString makeFolder(const QString &relative) const
    {
        EXPECT_TRUE(QDir().mkpath(path(relative))) << relative.toStdString();
        return path(relative);
    }

    // Creates missing parent folders and replaces earlier content. The mode is set after writing,
    // so the umask does not narrow it and a new file can be made read-only, such as 0400.
    QString write(const QString &relative, const QByteArray &bytes, mode_t mode = 0600) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << relative.toStdString();
        out.write(bytes);
        out.close();
        ::chmod(QFile::encodeName(file).constData(), mode);
        return file;
    }

    // The target is stored as given and need not exist; a relative one resolves from the link's
    // own folder. A name already taken fails the expectation, because symlink replaces nothing.
    QString link(const QString &relative, const QString &target) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0)
            << relative.toStdString();
        return file;
    }

private:
    QTemporaryDir m_folder;
};

inline QStringList list(std::initializer_list<const char *> items)
{
    QStringList result;
    for (const char *item : items) result << QString::fromUtf8(item);
    return result;
}

// The user text of the error the body throws, or "<no error>".
inline QString userErrorText(const std::function<void()> &body)
{
    // Other exception types pass through to the caller, so an unexpected failure is not mistaken
    // for a user error.
    try {
        body();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("<no error>");
}

// A file that cannot be opened and an empty file both give an empty result; use exists() to tell a
// missing one apart.
inline QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline bool exists(const QString &path)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

inline mode_t modeOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    // Drops the file type and keeps the permission, set-id and sticky bits: 0100600 becomes 0600.
    return info.st_mode & 07777;
}

// For a symbolic link this is the link's own inode, and 0 means lstat failed.
inline ino_t inodeOf(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_ino;
}

// A child program whose output the test reads as it arrives. Waits are bounded only so that a broken
// program fails its test instead of hanging the suite.
class Program {
public:
    Program(const QString &executable, const QStringList &arguments, const QString &directory,
            const QMap<QString, QString> &environment)
        : m_state(std::make_shared<State>())
    {
        // The callback holds the buffers by shared pointer and never touches this object, so a
        // chunk arriving late still has somewhere to go.
        auto state = m_state;
        m_process = orvane::ManagedProcess::start(executable, arguments, directory, environment,
                                                  [state](const QString &stream, const QByteArray &chunk) {
                                                      std::lock_guard guard(state->lock);
                                                      (stream == QLatin1String("stdout") ? state->out : state->err) += chunk;
                                                      state->changed.notify_all();
                                                  });
    }

    ~Program()
    {
        // Stops a program still running when a test returns early, for instance after a failed
        // ASSERT.
        if (!m_process->hasFinished()) m_process->stop();
    }

    void write(const QByteArray &bytes) { m_process->write(bytes); }
    void closeInput() { m_process->closeInput(); }

    // Waits until standard output holds `text`; false when the program ends first or the watchdog fires.
    bool waitForOutput(const QByteArray &text)
    {
        std::unique_lock guard(m_state->lock);
        return m_state->changed.wait_for(guard, std::chrono::seconds(60), [&] {
            // Waiting also ends when the program has finished, so the text is looked for once
            // more, under the same lock, to decide the result.
            return m_state->out.contains(text) || m_process->hasFinished();
        }) && m_state->out.contains(text);
    }

    int finish()
    {
        // A program that reads to end of file would otherwise keep waiting for input until the
        // time limit.
        m_process->closeInput();
        return m_process->wait(60.0);
    }

    QByteArray out() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->out;
    }
    QByteArray err() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->err;
    }

    // The text after "prefix " up to the line's end, of the last such line.
    QString lineAfter(const QByteArray &prefix) const
    {
        const QList<QByteArray> lines = out().split('\n');
        QString value;
        for (const QByteArray &line : lines) {
            // Later matches overwrite earlier ones: "pid 12" followed by "pid 34" gives "34" for
            // the prefix "pid". A last line still being written counts too, so wait for its end
            // first. Without a match the result is a null string.
            if (line.startsWith(prefix + ' ')) value = QString::fromUtf8(line.mid(prefix.size() + 1));
        }
        return value;
    }

private:
    // The lock guards both buffers, and each chunk on either stream wakes the waiters.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        QByteArray out;
        QByteArray err;
    };
    std::shared_ptr<State> m_state;
    std::shared_ptr<orvane::ManagedProcess> m_process;
};

struct Finished {
    // The orphan tests expect 128 plus the signal number for a killed program, so 137 after
    // SIGKILL.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end with `input` on its standard input.
inline Finished run(const QString &executable, const QStringList &arguments, const QString &directory,
                    const QMap<QString, QString> &environment, const QByteArray &input = {})
{
    Program program(executable, arguments, directory, environment);
    if (!input.isEmpty()) {
        try {
            program.write(input);
        } catch (const std::exception &) {
            // The program may stop reading before the end; what it read is what counts.
        }
    }
    Finished finished;
    finished.status = program.finish();
    finished.out = program.out();
    finished.err = program.err();
    return finished;
}

inline QMap<QString, QString> plainEnvironment(const QString &home)
{
    return {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}, {QStringLiteral("HOME"), home}};
}

} // namespace terminaltest
