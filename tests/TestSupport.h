#pragma once
// Helpers shared by the test executables.
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include "Platform/CoreWork.h"
#include "Platform/HarnessError.h"
#include "Platform/ModelTask.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace testing_support {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, QEventLoop *loop, bool *done, std::optional<T> *result, std::exception_ptr *error)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

inline QCoro::Task<> capture(QCoro::Task<void> task, QEventLoop *loop, bool *done, std::optional<bool> *, std::exception_ptr *error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

template <typename T>
QCoro::Task<T> awaitModelTask(platform::ModelTask<T> task)
{
    co_return co_await std::move(task);
}

// Through the platform's awaiter, which tells ThreadSanitizer of the hand-over inside Qt's future: with
// QCoro's own, an exception thrown on a pool thread and read here was reported as a race.
template <typename T>
QCoro::Task<T> awaitInTask(QFuture<T> future)
{
    if constexpr (std::is_void_v<T>) {
        co_await platform::awaitFuture(std::move(future));
    } else {
        co_return co_await platform::awaitFuture(std::move(future));
    }
}
} // namespace detail

// Runs the event loop until the task ends and returns its value or rethrows its exception
// (QCoro::waitFor of this version never returns when the task throws).
template <typename T>
T waitFor(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    detail::capture(std::move(task), &loop, &done, &result, &error);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <typename T>
T waitFor(platform::ModelTask<T> &&task)
{
    return testing_support::waitFor(detail::awaitModelTask(std::move(task)));
}

// Awaits a future the way a coroutine on this thread would, running the event loop meanwhile.
template <typename T>
T waitFor(QFuture<T> future)
{
    return testing_support::waitFor(detail::awaitInTask(std::move(future)));
}

template <typename T>
T waitFor(const platform::CoreWork<T> &work)
{
    return testing_support::waitFor(work.future());
}

// The sentence of the HarnessError the body throws, or "<no error>".
inline QString harnessErrorText(const std::function<void()> &body)
{
    try {
        body();
    } catch (const platform::HarnessError &e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

// Spins the event loop until `done` holds; the bound only stops a broken test.
template <typename Condition>
bool spinUntil(Condition done, int rounds = 60000)
{
    for (int i = 0; i < rounds && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Spins the event loop until `done` holds, as long as `progress` (a count of the steps made so far) keeps
// growing: the bound counts from the last step, so work of many steps that a busy machine makes slowly
// is never cut short, while a step that never comes still stops the test.
template <typename Condition, typename Progress>
bool spinWhileProgressing(Condition done, Progress progress, int roundsPerStep = 60000)
{
    auto last = progress();
    for (int idle = 0; idle < roundsPerStep && !done(); ++idle) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = progress();
        if (now != last) {
            last = now;
            idle = 0;
        }
    }
    return done();
}

// The bound of one wait for a process, a shell or a daemon outside the event loop (its start, a line it
// prints, its end): as with spinUntil's, only a broken test reaches it, never a busy machine.
inline constexpr std::chrono::seconds processEventBound{120};

// Waits for `process` to end while it keeps printing, what it printed added to `output`: each line
// starts the bound again, so a long run on a busy machine is never cut short, while a child that stops
// saying anything still stops the test. False when it fell silent and still runs.
inline bool finishesWhilePrinting(QProcess &process, QByteArray &output)
{
    while (process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(int(std::chrono::milliseconds(processEventBound).count())) && process.state() != QProcess::NotRunning)
            return false;
        output += process.readAllStandardOutput();
    }
    output += process.readAllStandardOutput();
    return true;
}

// What a child process of this program made of one of its tests.
struct ChildTestRun {
    bool finished = false;
    int status = -1;
    QString output;
};

// Runs the test `name` of this program alone in a child process of its own, with `environment` set over
// this process's (its screens, say) and `wrapper` (a program and its first arguments) in front of it.
inline ChildTestRun runChildTest(const QString &name, const QMap<QString, QString> &environment, const QStringList &wrapper = {})
{
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    // Alone: not a shard of a sharded run, whatever filter the parent runs under.
    for (const char *variable : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_FILTER", "GTEST_OUTPUT"})
        childEnvironment.remove(QString::fromLatin1(variable));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) childEnvironment.insert(it.key(), it.value());
    QProcess child;
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList arguments{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + name};
    const QStringList command = wrapper + arguments;
    child.start(command.first(), command.mid(1));
    ChildTestRun run;
    run.finished = child.waitForFinished(int(std::chrono::milliseconds(processEventBound).count()));
    if (!run.finished) {
        child.kill();
        child.waitForFinished(-1);
    }
    run.output = QString::fromUtf8(child.readAll());
    run.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

// A wrapper for runChildTest: the child in a mount namespace of its own, where each of `readOnly` is a
// read-only bind of itself and each of `full` a file system of 16 KiB filled up, so that root too meets
// a read-only and a full file system there, and nothing outside sees them. Empty where this process
// cannot make one (not root, or no unshare).
inline QStringList mountNamespaceWrapper(const QStringList &readOnly, const QStringList &full = {})
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) return {};
    for (const QStringList &folders : {readOnly, full})
        for (const QString &folder : folders)
            if (folder.contains(QLatin1Char('\''))) return {};
    const auto quoted = [](const QString &path) { return QLatin1Char('\'') + path + QLatin1Char('\''); };
    QString script = QStringLiteral("set -e\n");
    for (const QString &folder : readOnly)
        script += QStringLiteral("mount --bind %1 %1\nmount -o remount,bind,ro %1\n").arg(quoted(folder));
    for (const QString &folder : full)
        script += QStringLiteral("mount -t tmpfs -o size=16k,mode=0755 tmpfs %1\nhead -c 65536 /dev/zero >%2 2>/dev/null || true\n")
                      .arg(quoted(folder), quoted(folder + QStringLiteral("/fill")));
    script += QStringLiteral("exec \"$@\"\n");
    return {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
            QStringLiteral("-c"), script, QStringLiteral("sh")};
}

// Polls, off the event loop, until `done` holds, as long as `progress` keeps growing: the bound counts
// from the last step, as spinWhileProgressing's does.
template <typename Condition, typename Progress>
bool pollWhileProgressing(Condition done, Progress progress, std::chrono::milliseconds perStep = processEventBound)
{
    auto last = progress();
    auto deadline = std::chrono::steady_clock::now() + perStep;
    while (!done()) {
        if (const auto now = progress(); now != last) {
            last = now;
            deadline = std::chrono::steady_clock::now() + perStep;
        } else if (std::chrono::steady_clock::now() > deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The file descriptors this process has open.
inline std::set<int> openDescriptors()
{
    std::set<int> result;
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder) return result;
    const int own = ::dirfd(folder);
    while (dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) result.insert(fd);
    }
    ::closedir(folder);
    return result;
}

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies a folder tree; the copies are writable by their owner, whatever the originals were.
inline bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &info : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + info.fileName();
        if (info.isDir() ? !copyFolder(info.filePath(), target) : !QFile::copy(info.filePath(), target)) return false;
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return true;
}

// Sets an environment variable for the object's span; the processes started meanwhile inherit it.
struct ScopedVariable {
    ScopedVariable(const char *name, const QByteArray &value) : name(name), had(qEnvironmentVariableIsSet(name)), before(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had) qputenv(name, before);
        else qunsetenv(name);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

    const char *name;
    bool had;
    QByteArray before;
};

// For the object's span the search path is one folder: with a status, its xdg-open notes the address it
// is given and ends with that status (3 and 4 are xdg-open's "no handler"); without, there is no xdg-open.
// A held one goes on running after noting the address until release() (or the object's end), as xdg-open
// does while it looks for a handler.
struct XdgOpenStandIn {
    explicit XdgOpenStandIn(std::optional<int> status, bool held = false) : path("PATH", QFile::encodeName(folder.path()))
    {
        if (!status) return;
        const QByteArray release = QFile::encodeName(folder.filePath(QStringLiteral("release")));
        QFile script(folder.filePath(QStringLiteral("xdg-open")));
        if (!script.open(QIODevice::WriteOnly)) std::abort();
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(folder.filePath(QStringLiteral("opened"))) + "'\n" +
                     (held ? "while [ ! -e '" + release + "' ] && [ -d '" + QFile::encodeName(folder.path()) + "' ]; do /bin/sleep 0.01; done\n" : QByteArray()) + "exit " + QByteArray::number(*status) +
                     "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ~XdgOpenStandIn() { release(); }
    // Lets a held xdg-open end, and every later one go on at once.
    void release() const
    {
        QFile mark(folder.filePath(QStringLiteral("release")));
        if (!mark.exists() && mark.open(QIODevice::WriteOnly)) mark.close();
    }
    // The addresses handed to xdg-open, in order.
    QStringList addresses() const
    {
        QFile file(folder.filePath(QStringLiteral("opened")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    ScopedVariable path;
};

} // namespace testing_support
