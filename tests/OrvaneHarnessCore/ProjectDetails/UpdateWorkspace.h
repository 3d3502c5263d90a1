/*
 * Builds a throwaway workspace for dependency update tests and hands out what a test needs to run
 * the service against it. The constructor makes the package repositories, copies the fixture and
 * rewrites its declarations so that they name those repositories. After that a test calls
 * resolveFirst() to get a lockfile, takes a plan() or a service(), and compares files() from
 * before and after with differences(). All paths lie under one scratch folder, and service() and
 * checkouts() are built from the same container, toolchain and cache root so that they agree on
 * where packages land.
 */
#pragma once
// A copy of the readers' fixture workspace whose Kit and Logging are bare repositories made here, with
// the stand-in developer folder, package tools on the search path, and a first resolution done.
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/ProjectDetails/DependencyOffer.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageUpdatePlan.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "Platform/FileOperations.h"
#include "UpdateTestSupport.h"

#include <QtCore/QDirIterator>

namespace update_testing {

struct Requirements {
    QByteArray app = "kind = upToNextMinorVersion;\n\t\t\t\tminimumVersion = 1.2.0;";
    QByteArray widgets = "kind = upToNextMinorVersion;\n\t\t\t\tminimumVersion = 1.2.0;";
    QByteArray tools = ".upToNextMinor(from: \"1.2.0\")";
    // Goes in directly before the line that closes the array ahead of `targets`, so it must bring
    // its own indentation, comma and final line break.
    QByteArray toolsExtra; // more declarations in the local manifest
};

class UpdateWorkspace {
public:
    explicit UpdateWorkspace(const Requirements &requirements = Requirements())
        : m_kit(m_scratch(QStringLiteral("remotes")), QStringLiteral("Kit")),
          m_logging(m_scratch(QStringLiteral("remotes")), QStringLiteral("Logging")),
          m_developer(m_scratch(QStringLiteral("Developer")))
    {
        // Kit needs a second version so that there is something to update to; Logging stays at its
        // only one.
        packageRepository(m_kit, QStringLiteral("Kit"), {{QStringLiteral("1.2.0"), {}}, {QStringLiteral("1.3.0"), {}}});
        packageRepository(m_logging, QStringLiteral("Logging"), {{QStringLiteral("1.0.0"), {}}});
        m_scratch.copyFixture(QStringLiteral("Suite"), QStringLiteral("Suite"));
        // A workspace Xcode can open: the broken project stays out.
        m_scratch.write(QStringLiteral("Suite/Suite.xcworkspace/contents.xcworkspacedata"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace\n   version = \"1.0\">\n   <FileRef\n      location = \"group:App/App.xcodeproj\">\n"
                        "   </FileRef>\n   <FileRef\n      location = \"group:Widgets/Widgets.xcodeproj\">\n   </FileRef>\n</Workspace>\n");
        // One spelling of the address serves all three declarations, although the fixture writes
        // Kit both with and without ".git".
        const QByteArray kit = m_kit.address().toUtf8();
        edit(QStringLiteral("Suite/App/App.xcodeproj/project.pbxproj"),
             {{"\"https://github.com/example/Kit.git\"", "\"" + kit + "\""},
              {"kind = upToNextMajorVersion;\n\t\t\t\tminimumVersion = 1.2.0;", requirements.app}});
        // The fixture's exact 1.3.0 has to go: next to a requirement of 1.2.0 up to the next
        // minor, no Kit version would satisfy both.
        edit(QStringLiteral("Suite/Widgets/Widgets.xcodeproj/project.pbxproj"),
             {{"\"https://github.com/example/Kit\"", "\"" + kit + "\""}, {"kind = exactVersion;\n\t\t\t\tversion = 1.3.0;", requirements.widgets}});
        // The lower bound 1.2.5 is replaced too, since Kit has only 1.2.0 and 1.3.0 and neither
        // lies in 1.2.5..<1.3.0.
        edit(QStringLiteral("Suite/Packages/Tools/Package.swift"),
             {{"\"https://github.com/example/Kit.git\", .upToNextMinor(from: \"1.2.5\")", "\"" + kit + "\", " + requirements.tools},
              {"\"https://github.com/example/Logging.git\"", "\"" + m_logging.address().toUtf8() + "\""},
              {"    ],\n    targets", requirements.toolsExtra + "    ],\n    targets"}});
        toolFolder(m_scratch(QStringLiteral("bin")));
        m_developer.knobs(nlohmann::json::object());
    }

    // Resolves once, as Xcode would have, and gives the local package the same lockfile.
    void resolveFirst() const
    {
        service().resolve(container(), {}, platform::Cancellation());
        // Must follow the resolve, because it reads the lockfile from resolvedPath().
        writeFile(path(QStringLiteral("Packages/Tools/Package.resolved")), platform::readFile(resolvedPath()));
    }

    QString path(const QString &relative) const { return m_scratch(QStringLiteral("Suite/") + relative); }
    orvane::ProjectContainer container() const { return orvane::ProjectContainer(QUrl::fromLocalFile(path(QStringLiteral("Suite.xcworkspace")))); }
    QString resolvedPath() const { return path(QStringLiteral("Suite.xcworkspace/xcshareddata/swiftpm/Package.resolved")); }
    QString cacheRoot() const { return m_scratch(QStringLiteral("cache")); }
    const DeveloperFolder &developer() const { return m_developer; }
    Repository &kit() { return m_kit; }
    const Repository &logging() const { return m_logging; }
    const project_details_testing::Scratch &scratch() const { return m_scratch; }

    // The bin folder comes first so that its tools win over the system's. HOME and
    // GIT_CONFIG_NOSYSTEM keep the machine's own git settings out, and GIT_ALLOW_PROTOCOL makes
    // git refuse anything but file transport, so no test reaches the network.
    QMap<QString, QString> environment() const
    {
        return {{QStringLiteral("PATH"), m_scratch(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin")},
                {QStringLiteral("HOME"), m_scratch.path()},
                {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                {QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("file")},
                {QStringLiteral("DEVELOPER_DIR"), m_developer.path()}};
    }
    orvane::ProjectDetailsService service() const
    {
        return orvane::ProjectDetailsService(environment(), orvane::Toolchain(QUrl::fromLocalFile(m_developer.path())), cacheRoot());
    }
    QString checkouts() const
    {
        return orvane::ContainerCache(container(), orvane::Toolchain(QUrl::fromLocalFile(m_developer.path())), cacheRoot()).directory
               + QStringLiteral("/SourcePackages/checkouts");
    }

    // The plan that asks for Kit at `version`.
    orvane::PackageUpdatePlan plan(const char *version = "1.3.0") const
    {
        // Read from disk on each call, so the plan reflects the manifests and lockfile as they are
        // now.
        const orvane::ProjectDetailsSnapshot snapshot = orvane::ProjectDetailsReader::read(container());
        orvane::DependencyOffer offer;
        offer.update = project_details_testing::V(version);
        return orvane::PackageUpdatePlan::make(snapshot, {QStringLiteral("spm:kit")}, {}, false, {{QStringLiteral("spm:kit"), offer}});
    }

    // Every file of the workspace copy: relative path → bytes.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> all;
        // Hidden files are listed as well, so a stray dot file left by an update shows up in a
        // comparison.
        QDirIterator it(path(QString()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            all.insert(file.mid(path(QString()).size()), platform::readFile(file));
        }
        return all;
    }

    // The relative paths of the files that differ between two sets of files (also those only in one).
    static QStringList differences(const QMap<QString, QByteArray> &a, const QMap<QString, QByteArray> &b)
    {
        QStringList differing;
        for (auto file = a.cbegin(); file != a.cend(); ++file) {
            // The contains() check matters for empty files: value() gives empty bytes for a
            // missing key, so a deleted empty file would otherwise pass as unchanged.
            if (!b.contains(file.key()) || b.value(file.key()) != file.value()) differing.push_back(file.key());
        }
        for (const QString &relative : b.keys()) {
            if (!a.contains(relative)) differing.push_back(relative);
        }
        return differing;
    }

private:
    // The path is relative to the scratch root, not to Suite as in path(). Replacements run in
    // order on the already changed text and replace all occurrences. A text that isn't found
    // throws before anything is written, so a changed fixture fails loudly instead of leaving a
    // declaration on its old address.
    void edit(const QString &relative, const QList<std::pair<QByteArray, QByteArray>> &replacements) const
    {
        QByteArray text = platform::readFile(m_scratch(relative));
        for (const auto &[from, to] : replacements) {
            if (!text.contains(from)) throw std::runtime_error("fixture text not found: " + from.toStdString());
            text.replace(from, to);
        }
        m_scratch.write(relative, text);
    }
    static void writeFile(const QString &path, const QByteArray &bytes) { project_details_testing::writeFile(path, bytes); }

    // Must stay the first member: the other three are built from its paths, and members are
    // initialised in declaration order.
    project_details_testing::Scratch m_scratch;
    Repository m_kit;
    Repository m_logging;
    DeveloperFolder m_developer;
};

} // namespace update_testing
