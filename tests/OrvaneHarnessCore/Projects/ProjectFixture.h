/*
 * Writes Xcode projects, schemes and workspaces as text files for tests that need something real
 * to open. writeProject and writeWorkspace return the path of the package they made, and that path
 * is what the scheme writers take as their container. schemeXml only builds text, which a scheme
 * writer then stores. Names and ids go into the text without escaping, so they must not hold
 * quotes or XML markup characters.
 */
#pragma once
// Small Xcode projects and workspaces written on the fly for the inspector tests.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <unistd.h>
#include <pwd.h>

namespace testing_support {

// The id is written without quotes as an object key, so it must be a plain word. It must also be
// unique and differ from the ids writeProject makes itself: "ROOT" and the numbered "CL" and "BC"
// ones.
struct FixtureTarget {
    QString id;
    QString name;
    QString productType; // empty: no productType key (an aggregate target)
    QStringList configurations{QStringLiteral("Debug"), QStringLiteral("Release")};
};

// Replaces an existing file, so a test can write the same path again. The data is flushed and the
// file closed when the QFile goes out of scope, so it can be read as soon as the function returns.
inline void writeText(const QString &path, const QByteArray &text)
{
    // QFile does not create missing parent folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

inline QString currentLoginName()
{
    // The password database is asked first, because USER may be unset or may name someone other
    // than the effective user.
    if (const passwd *entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// Writes <folder>/<name>.xcodeproj with a project.pbxproj naming the targets; returns its path.
inline QString writeProject(const QString &folder, const QString &name, const QList<FixtureTarget> &targets)
{
    const QString project = folder + QLatin1Char('/') + name + QStringLiteral(".xcodeproj");
    QByteArray objects;
    QByteArray ids;
    // Shared by lists and configurations, so no id comes twice in a project. Two targets with two
    // configurations each get CL1, BC2, BC3 and then CL4, BC5, BC6.
    int counter = 0;
    for (const FixtureTarget &target : targets) {
        QByteArray configurationIds;
        const QByteArray list = "CL" + QByteArray::number(++counter);
        for (const QString &configuration : target.configurations) {
            const QByteArray configId = "BC" + QByteArray::number(++counter);
            objects += "\t\t" + configId + " = {isa = XCBuildConfiguration; name = \"" + configuration.toUtf8() + "\"; buildSettings = {}; };\n";
            configurationIds += configId + ", ";
        }
        objects += "\t\t" + list + " = {isa = XCConfigurationList; buildConfigurations = (" + configurationIds + "); };\n";
        objects += "\t\t" + target.id.toUtf8() + " /* " + target.name.toUtf8() + " */ = {\n\t\t\tisa = PBXNativeTarget;\n\t\t\tbuildConfigurationList = "
            + list + ";\n\t\t\tname = \"" + target.name.toUtf8() + "\";\n";
        if (!target.productType.isEmpty()) objects += "\t\t\tproductType = \"" + target.productType.toUtf8() + "\";\n";
        objects += "\t\t};\n";
        ids += target.id.toUtf8() + ", ";
    }
    // The id has to match the rootObject entry written below.
    objects += "\t\tROOT = {isa = PBXProject; targets = (" + ids + "); };\n";
    writeText(project + QStringLiteral("/project.pbxproj"),
              "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjectVersion = 77;\n\tobjects = {\n" + objects + "\t};\n\trootObject = ROOT;\n}\n");
    return project;
}

// A scheme whose Build action builds `built` and whose Run action runs `run` (target ids of the
// project "container:<project file name>"), with the given configuration.
inline QByteArray schemeXml(const QString &projectFileName, const QStringList &built, const QString &run,
                            const QString &configuration = QStringLiteral("Debug"))
{
    // Only the id and the container tell one reference from another; the product and blueprint
    // names are the same in each.
    auto reference = [&](const QString &id) {
        return "<BuildableReference BuildableIdentifier=\"primary\" BlueprintIdentifier=\"" + id.toUtf8()
            + "\" BuildableName=\"X.app\" BlueprintName=\"X\" ReferencedContainer=\"container:" + projectFileName.toUtf8() + "\"/>";
    };
    QByteArray entries;
    for (const QString &id : built) entries += "<BuildActionEntry buildForRunning=\"YES\">" + reference(id) + "</BuildActionEntry>";
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme version=\"1.7\"><BuildAction><BuildActionEntries>" + entries
        + "</BuildActionEntries></BuildAction><LaunchAction buildConfiguration=\"" + configuration.toUtf8() + "\">";
    // With an empty run id the launch action has a configuration but nothing to run.
    if (!run.isEmpty()) xml += "<BuildableProductRunnable runnableDebuggingMode=\"0\">" + reference(run) + "</BuildableProductRunnable>";
    xml += "</LaunchAction></Scheme>\n";
    return xml;
}

inline void writeSharedScheme(const QString &container, const QString &name, const QByteArray &xml)
{
    writeText(container + QStringLiteral("/xcshareddata/xcschemes/") + name + QStringLiteral(".xcscheme"), xml);
}

// The folder carries the current login name, so the scheme belongs to the user running the tests.
inline void writeUserScheme(const QString &container, const QString &name, const QByteArray &xml)
{
    writeText(container + QStringLiteral("/xcuserdata/") + currentLoginName() + QStringLiteral(".xcuserdatad/xcschemes/") + name
                  + QStringLiteral(".xcscheme"),
              xml);
}

// Locations are written as given, so the caller supplies the prefix, as in "group:Good.xcodeproj".
inline QString writeWorkspace(const QString &folder, const QString &name, const QStringList &locations)
{
    const QString workspace = folder + QLatin1Char('/') + name + QStringLiteral(".xcworkspace");
    QByteArray refs;
    for (const QString &location : locations) refs += "<FileRef location=\"" + location.toUtf8() + "\"></FileRef>\n";
    writeText(workspace + QStringLiteral("/contents.xcworkspacedata"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version=\"1.0\">\n" + refs + "</Workspace>\n");
    return workspace;
}

} // namespace testing_support
