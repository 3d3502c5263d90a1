#pragma once
// Bare Git repositories, the stand-in developer folder and the log for the dependency update tests.
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "Platform/FileOperations.h"
#include "ProjectDetailsTestSupport.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace update_testing {

// Runs the real git with a fixed identity and no user or system configuration; its output.
inline QString git(const QStringList &arguments, const QString &directory)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("file"));
    for (const char *name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) environment.insert(QString::fromLatin1(name), QStringLiteral("Tester"));
    for (const char *name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) environment.insert(QString::fromLatin1(name), QStringLiteral("t@example.invalid"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        throw std::runtime_error(("git " + arguments.join(QLatin1Char(' ')) + ": " + QString::fromUtf8(process.readAllStandardError())).toStdString());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A bare repository "<name>.git" fed from a work tree beside it.
class Repository {
public:
    Repository(const QString &folder, const QString &name)
        : m_work(folder + QStringLiteral("/work-") + name), m_bare(folder + QLatin1Char('/') + name + QStringLiteral(".git"))
    {
        QDir().mkpath(m_work);
        QDir().mkpath(m_bare);
        git({QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--bare"), m_bare}, folder);
        git({QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("main")}, m_work);
    }

    QString address() const { return QStringLiteral("file://") + m_bare; }
    const QString &bare() const { return m_bare; }

    // Commits the files (relative path → content) on the current branch; the commit's identifier.
    QString commit(const QMap<QString, QByteArray> &files, const QString &message = QStringLiteral("change"))
    {
        for (auto file = files.cbegin(); file != files.cend(); ++file) project_details_testing::writeFile(m_work + QLatin1Char('/') + file.key(), file.value());
        git({QStringLiteral("add"), QStringLiteral("-A")}, m_work);
        git({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("--allow-empty"), QStringLiteral("-m"), message}, m_work);
        return git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, m_work).trimmed();
    }
    void tag(const QString &name, bool annotated = false)
    {
        if (annotated) {
            git({QStringLiteral("tag"), QStringLiteral("-a"), name, QStringLiteral("-m"), name}, m_work);
        } else {
            git({QStringLiteral("tag"), name}, m_work);
        }
    }
    void switchTo(const QString &branch, bool create)
    {
        git(create ? QStringList{QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), branch}
                   : QStringList{QStringLiteral("checkout"), QStringLiteral("--quiet"), branch},
            m_work);
    }
    // Pushes every branch and tag to the bare repository.
    void publish()
    {
        git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("--all"), m_bare}, m_work);
        git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("--tags"), m_bare}, m_work);
    }

private:
    QString m_work;
    QString m_bare;
};

// A package repository whose tags each hold a manifest.
inline QString packageRepository(Repository &repository, const QString &name, const QList<std::pair<QString, QByteArray>> &tags)
{
    for (const auto &[tag, dependencies] : tags) {
        repository.commit({{QStringLiteral("Package.swift"),
                            "// swift-tools-version:5.9\nimport PackageDescription\n\nlet package = Package(\n    name: \"" + name.toUtf8()
                                + "\",\n    dependencies: [\n" + dependencies + "    ]\n)\n"}},
                          tag);
        repository.tag(tag);
    }
    repository.publish();
    return repository.address();
}

// Whether git finds a commit checked out in the repository of the folder (and only there).
inline bool hasCommit(const QString &folder)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("--git-dir=") + folder + QStringLiteral("/.git"), QStringLiteral("rev-parse"),
                                                  QStringLiteral("--verify"), QStringLiteral("--quiet"), QStringLiteral("HEAD")});
    process.closeWriteChannel();
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// Clones the address into the folder as resolution does and kills the clone with SIGKILL while it waits
// for the repository's answer (its upload-pack never answers): the folder keeps a ".git" without commits.
inline void killedClone(const QString &address, const QString &folder, const QString &scratchFolder)
{
    const QString pidFile = scratchFolder + QStringLiteral("/upload-pack.pid");
    const QString script = scratchFolder + QStringLiteral("/silent-upload-pack");
    project_details_testing::writeFile(script, "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 1000\n");
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess clone;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("file"));
    clone.setProcessEnvironment(environment);
    clone.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--no-checkout"),
                                                QStringLiteral("--upload-pack=") + script, address, folder});
    if (!clone.waitForStarted(-1)) throw std::runtime_error("git clone did not start");
    while (QFileInfo(pidFile).size() == 0) {
        if (clone.state() == QProcess::NotRunning) throw std::runtime_error("git clone ended before its upload-pack started");
        ::usleep(10'000);
    }
    const pid_t uploadPack = platform::readFile(pidFile).trimmed().toInt();
    ::kill(pid_t(clone.processId()), SIGKILL);
    clone.waitForFinished(-1);
    ::kill(uploadPack, SIGKILL);
}

// A developer folder for the stand-in: its knobs ("standin.json") and its call log.
class DeveloperFolder {
public:
    explicit DeveloperFolder(QString path) : m_path(std::move(path)) { QDir().mkpath(m_path); }
    const QString &path() const { return m_path; }
    void knobs(const nlohmann::json &all) const { project_details_testing::writeFile(m_path + QStringLiteral("/standin.json"), QByteArray::fromStdString(all.dump())); }
    // The logged calls of one tool ("xcodebuild", "pod", "carthage").
    QList<nlohmann::json> calls(const QString &tool) const
    {
        QList<nlohmann::json> found;
        QFile file(m_path + QStringLiteral("/invocations.jsonl"));
        if (!file.open(QIODevice::ReadOnly)) return found;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            nlohmann::json call = nlohmann::json::parse(line.toStdString());
            const auto &argv = call.at("argv");
            const QString self = QFileInfo(QString::fromStdString(argv.at(0).get<std::string>())).fileName();
            const QString name = self == QLatin1String("xcrun") && argv.size() > 1 ? QString::fromStdString(argv.at(1).get<std::string>()) : self;
            if (name == tool) found.push_back(call);
        }
        return found;
    }

private:
    QString m_path;
};

// The stand-in xcrun built beside the tests.
inline QString standinPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/xcrun"); }

// A folder holding "pod" and "carthage" as links to the stand-in.
inline QString toolFolder(const QString &folder, const QStringList &tools = {QStringLiteral("pod"), QStringLiteral("carthage")})
{
    QDir().mkpath(folder);
    for (const QString &tool : tools) QFile::link(standinPath(), folder + QLatin1Char('/') + tool);
    return folder;
}

// Whether a recent line of the project log at that level ends with the text.
inline bool logged(tavrin::LogLevel level, const QString &text)
{
    const auto entries = tavrin::TavrinLogger::recentEntries(400);
    return std::any_of(entries.cbegin(), entries.cend(), [&](const tavrin::DiagnosticLogEntry &entry) {
        return entry.category == QLatin1String("tavrin.project") && entry.level == level && entry.message.endsWith(text);
    });
}

inline bool processRunning(pid_t pid)
{
    if (pid <= 0) return false;
    // A zombie of ours counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// Whether the process is gone, allowing a killed process a moment to finish dying.
inline bool processGone(pid_t pid)
{
    for (int i = 0; i < 1000 && processRunning(pid); ++i) ::usleep(10'000);
    return !processRunning(pid);
}

} // namespace update_testing
