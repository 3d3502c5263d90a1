#pragma once
// Project files with resources phases, groups and synchronised folders, icon sets and images, written
// on the fly for the icon tests.
#include "ProjectFixture.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <nlohmann/json.hpp>

namespace testing_support {

// <folder>/<name>.xcodeproj whose project.pbxproj holds `objects` and the root object "ROOT" (main group
// "MAIN", the targets listed in `targets`, then `rootExtra`). Returns the .xcodeproj path.
inline QString writeIconProject(const QString &folder, const QString &name, const QByteArray &objects, const QByteArray &targets = "T",
                                const QByteArray &rootExtra = {})
{
    const QString project = folder + QLatin1Char('/') + name + QStringLiteral(".xcodeproj");
    writeText(project + QStringLiteral("/project.pbxproj"),
              "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tobjectVersion = 77;\n\tobjects = {\n" + objects
                  + "\t\tROOT = {isa = PBXProject; mainGroup = MAIN; targets = (" + targets + "); " + rootExtra
                  + "};\n\t};\n\trootObject = ROOT;\n}\n");
    return project;
}

// An application target with the configuration list "<id>CL" and the given build phases and
// synchronised groups; `configurations` are the list's members, written with appConfiguration.
inline QByteArray appTarget(const QByteArray &id, const QByteArray &phases, const QByteArray &configurations = {},
                            const QByteArray &synchronizedGroups = {})
{
    QByteArray text = "\t\t" + id + " = {isa = PBXNativeTarget; name = \"" + id + "\"; productType = \"com.apple.product-type.application\"; buildConfigurationList = "
        + id + "CL; buildPhases = (" + phases + ");";
    if (!synchronizedGroups.isEmpty()) text += " fileSystemSynchronizedGroups = (" + synchronizedGroups + ");";
    text += " };\n\t\t" + id + "CL = {isa = XCConfigurationList; buildConfigurations = (" + configurations + "); };\n";
    return text;
}

// A build configuration; an empty icon name leaves the setting out.
inline QByteArray appConfiguration(const QByteArray &id, const QByteArray &name, const QByteArray &iconName)
{
    QByteArray settings = iconName.isEmpty() ? QByteArray() : "ASSETCATALOG_COMPILER_APPICON_NAME = \"" + iconName + "\"; ";
    return "\t\t" + id + " = {isa = XCBuildConfiguration; name = \"" + name + "\"; buildSettings = {" + settings + "}; };\n";
}

// A resources phase with one build file per file reference.
inline QByteArray resourcesPhase(const QByteArray &id, const QList<QByteArray> &fileRefs)
{
    QByteArray files, text;
    for (const QByteArray &reference : fileRefs) {
        files += id + reference + ", ";
        text += "\t\t" + id + reference + " = {isa = PBXBuildFile; fileRef = " + reference + "; };\n";
    }
    return text + "\t\t" + id + " = {isa = PBXResourcesBuildPhase; files = (" + files + "); };\n";
}

inline QByteArray fileReference(const QByteArray &id, const QByteArray &path, const QByteArray &sourceTree = "<group>")
{
    return "\t\t" + id + " = {isa = PBXFileReference; path = \"" + path + "\"; sourceTree = \"" + sourceTree + "\"; };\n";
}

inline QByteArray group(const QByteArray &id, const QByteArray &children, const QByteArray &path = {})
{
    QByteArray text = "\t\t" + id + " = {isa = PBXGroup; children = (" + children + "); sourceTree = \"<group>\";";
    if (!path.isEmpty()) text += " path = \"" + path + "\";";
    return text + " };\n";
}

// A PNG of `size` pixels: an opaque body inset by `margin` pixels on every side, transparent around it.
inline QByteArray iconImage(int size, int margin)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = margin; y < size - margin; ++y) {
        for (int x = margin; x < size - margin; ++x) image.setPixel(x, y, qRgba(200, 60, 30, 255));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// An icon set folder with its Contents.json and an image file for each name in `files`.
inline QString writeIconSet(const QString &path, const nlohmann::json &images, const QStringList &files)
{
    writeText(path + QStringLiteral("/Contents.json"), QByteArray::fromStdString(nlohmann::json{{"images", images}}.dump()));
    for (const QString &file : files) writeText(path + QLatin1Char('/') + file, iconImage(16, 0));
    return path;
}

} // namespace testing_support
