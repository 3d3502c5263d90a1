/*
 * Builds the text of an Xcode workspace in memory and writes it file by file, with the same bytes
 * on each run, since the content comes from fixed counts, arithmetic on indices and a seeded
 * generator. `generate` drives it: it asks `projectFile` for each project and `localManifest` for
 * each local package, and builds the pins and lock files itself. The helpers that name packages
 * and number objects are shared by these builders, so a remote package has one name and URL
 * wherever it occurs. A marker file, written last, tells a caller that the folder can be reused.
 */
#pragma once
// The generated workspace of the project details benchmarks: three projects of a hundred targets each,
// remote and local Swift packages, CocoaPods and Carthage, written once into a folder.
#include "Platform/FileOperations.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <vector>

namespace project_details_workspace {

inline constexpr int projectCount = 3;
inline constexpr int targetsPerProject = 100;
inline constexpr int sourceFiles = 2000;
inline constexpr int remotePackages = 150;
inline constexpr int localPackages = 20;
inline constexpr int pods = 100;
inline constexpr int carthageLines = 30;
// The array's length is `projectCount`, so raising the count without adding a name leaves a null
// pointer at the end, which `projectFile` and `generate` would then use as a name.
inline const char *const projectNames[projectCount] = {"Alpha", "Beta", "Gamma"};

inline void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    platform::atomicReplace(path, bytes);
}

inline QByteArray id(int kind, int number)
{
    // Eight hex digits for the kind and sixteen for the number give 24 characters: id(10, 31) is
    // A000000A000000000000001F. Within one project file a pair of kind and number must stand for
    // one object only; the three files repeat the same ids among themselves, which is fine because
    // their references stay inside the file.
    return QByteArray::number(0xA0000000 + kind, 16).toUpper() + QByteArray::number(number, 16).toUpper().rightJustified(16, '0');
}

inline QByteArray packageName(int n)
{
    return "Package" + QByteArray::number(n);
}

// The remote packages a project references: overlapping ranges, so some are in two projects.
inline std::vector<int> packagesOf(int project)
{
    std::vector<int> list;
    // Project 0 gets packages 0 to 59, project 1 gets 40 to 99 and project 2 gets 90 to 149, so 40
    // to 59 and 90 to 99 are shared and none of the 150 is left out.
    const int first = project * 50 - (project > 0 ? 10 : 0);
    for (int n = first; n < std::min(remotePackages, first + 60); ++n) list.push_back(n);
    return list;
}

inline QByteArray projectFile(int project)
{
    // The seed depends on the project alone, and the picks below take the engine's output modulo
    // the list size. The standard fixes what `mt19937` yields, though not what its distributions
    // do with it, so the file comes out the same with any standard library.
    std::mt19937 random(1234u + unsigned(project));
    QByteArray fileRefs, buildFiles, phases, targets, configs, lists, products, references, groupChildren;
    QByteArray targetIds, referenceIds;
    // 2,000 files over three projects leave a remainder of 2, which goes to project 0: 668, 666
    // and 666.
    const int filesHere = sourceFiles / projectCount + (project == 0 ? sourceFiles % projectCount : 0);
    const std::vector<int> packages = packagesOf(project);

    // Base configuration files of the project.
    fileRefs += "\t\t" + id(9, 1) + " /* Target.xcconfig */ = {isa = PBXFileReference; lastKnownFileType = text.xcconfig; path = Config/Target.xcconfig; sourceTree = \"<group>\"; };\n";
    fileRefs += "\t\t" + id(9, 2) + " /* Project.xcconfig */ = {isa = PBXFileReference; lastKnownFileType = text.xcconfig; path = Config/Project.xcconfig; sourceTree = \"<group>\"; };\n";

    int file = 0;
    for (int t = 0; t < targetsPerProject; ++t) {
        const QByteArray name = projectNames[project] + QByteArray("Target") + QByteArray::number(t);
        const QByteArray target = id(1, t);
        targetIds += "\t\t\t\t" + target + " /* " + name + " */,\n";
        const int first = file;
        // Scaling the running total, with the multiplication before the division, loses no file to
        // rounding: with 668 files the ends are 6, 13, 20 and so on up to 668, so each target gets
        // six or seven.
        file = (t + 1) * filesHere / targetsPerProject;
        QByteArray phaseFiles;
        for (int f = first; f < file; ++f) {
            const QByteArray fileName = name + "File" + QByteArray::number(f) + ".swift";
            // Each source file appears four times: as a file reference, as a build file pointing
            // to it, in the target's phase and in the group. The numbers run on across targets, so
            // f is unique in the project and kinds 2 and 3 can share it.
            fileRefs += "\t\t" + id(2, f) + " /* " + fileName + " */ = {isa = PBXFileReference; lastKnownFileType = sourcecode.swift; path = " + fileName + "; sourceTree = \"<group>\"; };\n";
            buildFiles += "\t\t" + id(3, f) + " /* " + fileName + " in Sources */ = {isa = PBXBuildFile; fileRef = " + id(2, f) + " /* " + fileName + " */; };\n";
            phaseFiles += "\t\t\t\t" + id(3, f) + " /* " + fileName + " in Sources */,\n";
            groupChildren += "\t\t\t\t" + id(2, f) + " /* " + fileName + " */,\n";
        }
        phases += "\t\t" + id(4, t) + " /* Sources */ = {\n\t\t\tisa = PBXSourcesBuildPhase;\n\t\t\tbuildActionMask = 2147483647;\n\t\t\tfiles = (\n" + phaseFiles
            + "\t\t\t);\n\t\t\trunOnlyForDeploymentPostprocessing = 0;\n\t\t};\n";
        QByteArray dependencies;
        for (int k = 0; k < 2; ++k) {
            const int package = packages[size_t(random() % packages.size())];
            const int product = t * 2 + k;
            products += "\t\t" + id(5, product) + " /* " + packageName(package) + " */ = {\n\t\t\tisa = XCSwiftPackageProductDependency;\n\t\t\tpackage = "
                + id(6, package) + " /* XCRemoteSwiftPackageReference \"" + packageName(package) + "\" */;\n\t\t\tproductName = " + packageName(package) + ";\n\t\t};\n";
            dependencies += "\t\t\t\t" + id(5, product) + " /* " + packageName(package) + " */,\n";
        }
        if (t % 5 == 0) {
            // t / 5 runs from 0 to 19, so each project uses each of the twenty local packages in
            // one target. The offset shifts which: target 10 takes Local2 in project 0 and Local9
            // in project 1.
            const int local = (project * 7 + t / 5) % localPackages;
            // Starts at 1000 to stay clear of the remote products' numbers, which end at 199 with
            // 100 targets; from 501 targets on the two ranges would meet.
            const int product = 1000 + t;
            products += "\t\t" + id(5, product) + " /* Local" + QByteArray::number(local) + " */ = {\n\t\t\tisa = XCSwiftPackageProductDependency;\n\t\t\tpackage = "
                + id(7, local) + ";\n\t\t\tproductName = Local" + QByteArray::number(local) + ";\n\t\t};\n";
            dependencies += "\t\t\t\t" + id(5, product) + " /* Local" + QByteArray::number(local) + " */,\n";
        }
        targets += "\t\t" + target + " /* " + name + " */ = {\n\t\t\tisa = PBXNativeTarget;\n\t\t\tbuildConfigurationList = " + id(8, t)
            + " /* Build configuration list for PBXNativeTarget \"" + name + "\" */;\n\t\t\tbuildPhases = (\n\t\t\t\t" + id(4, t)
            + " /* Sources */,\n\t\t\t);\n\t\t\tbuildRules = (\n\t\t\t);\n\t\t\tdependencies = (\n\t\t\t);\n\t\t\tname = " + name
            + ";\n\t\t\tpackageProductDependencies = (\n" + dependencies + "\t\t\t);\n\t\t\tproductName = " + name
            + ";\n\t\t\tproductType = \"" + (t % 4 == 0 ? "com.apple.product-type.application" : "com.apple.product-type.framework") + "\";\n\t\t};\n";
        QByteArray configIds;
        for (const char *configuration : {"Debug", "Release"}) {
            const int number = t * 2 + (configuration[0] == 'R');
            configIds += "\t\t\t\t" + id(10, number) + " /* " + configuration + " */,\n";
            configs += "\t\t" + id(10, number) + " /* " + configuration + " */ = {\n\t\t\tisa = XCBuildConfiguration;\n\t\t\tbaseConfigurationReference = " + id(9, 1)
                + " /* Target.xcconfig */;\n\t\t\tbuildSettings = {\n\t\t\t\tCODE_SIGN_STYLE = Automatic;\n\t\t\t\tCURRENT_PROJECT_VERSION = " + QByteArray::number(t + 1)
                + ";\n\t\t\t\tINFOPLIST_KEY_CFBundleDisplayName = \"" + name + "\";\n\t\t\t\tLD_RUNPATH_SEARCH_PATHS = (\n\t\t\t\t\t\"$(inherited)\",\n\t\t\t\t\t\"@executable_path/Frameworks\",\n\t\t\t\t);\n"
                + "\t\t\t\tMARKETING_VERSION = 1." + QByteArray::number(t % 10) + ";\n\t\t\t\tPRODUCT_BUNDLE_IDENTIFIER = \"com.example." + name + "\";\n"
                + "\t\t\t\tSUPPORTED_PLATFORMS = \"iphoneos iphonesimulator macosx\";\n\t\t\t\tTARGETED_DEVICE_FAMILY = \"1,2\";\n\t\t\t};\n\t\t\tname = "
                + configuration + ";\n\t\t};\n";
        }
        lists += "\t\t" + id(8, t) + " /* Build configuration list for PBXNativeTarget \"" + name + "\" */ = {\n\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n"
            + configIds + "\t\t\t);\n\t\t\tdefaultConfigurationIsVisible = 0;\n\t\t\tdefaultConfigurationName = Release;\n\t\t};\n";
    }
    for (const char *configuration : {"Debug", "Release"}) {
        // Debug and Release differ in the iOS deployment target, 15.0 against 16.0, so that value
        // depends on the configuration asked for. SWIFT_VERSION is 5.0 at this project level,
        // while Target.xcconfig sets 6.0, and in Xcode's order the target's configuration file
        // wins.
        configs += "\t\t" + id(11, configuration[0] == 'R') + " /* " + configuration + " */ = {\n\t\t\tisa = XCBuildConfiguration;\n\t\t\tbaseConfigurationReference = " + id(9, 2)
            + " /* Project.xcconfig */;\n\t\t\tbuildSettings = {\n\t\t\t\tIPHONEOS_DEPLOYMENT_TARGET = " + (configuration[0] == 'R' ? "16.0" : "15.0")
            + ";\n\t\t\t\tMACOSX_DEPLOYMENT_TARGET = 14.0;\n\t\t\t\tSDKROOT = iphoneos;\n\t\t\t\tSWIFT_VERSION = 5.0;\n\t\t\t};\n\t\t\tname = " + configuration + ";\n\t\t};\n";
    }
    lists += "\t\t" + id(12, 0) + " /* Build configuration list for PBXProject \"" + projectNames[project] + "\" */ = {\n\t\t\tisa = XCConfigurationList;\n\t\t\tbuildConfigurations = (\n\t\t\t\t"
        + id(11, 0) + " /* Debug */,\n\t\t\t\t" + id(11, 1) + " /* Release */,\n\t\t\t);\n\t\t};\n";
    for (int package : packages) {
        referenceIds += "\t\t\t\t" + id(6, package) + " /* XCRemoteSwiftPackageReference \"" + packageName(package) + "\" */,\n";
        const bool range = package % 7 == 0;
        references += "\t\t" + id(6, package) + " /* XCRemoteSwiftPackageReference \"" + packageName(package) + "\" */ = {\n\t\t\tisa = XCRemoteSwiftPackageReference;\n\t\t\trepositoryURL = \"https://github.com/example/"
            + packageName(package) + ".git\";\n\t\t\trequirement = {\n\t\t\t\tkind = " + (range ? "versionRange" : "upToNextMajorVersion") + ";\n"
            + (range ? "\t\t\t\tmaximumVersion = 3.0.0;\n" : "") + "\t\t\t\tminimumVersion = " + QByteArray::number(1 + package % 3) + "." + QByteArray::number(package % 10) + ".0;\n\t\t\t};\n\t\t};\n";
    }
    for (int local = 0; local < localPackages; ++local) {
        // A local package belongs to the project of its number modulo 3, and project 0 also takes
        // numbers 1 and 2, so Local1 and Local2 are referenced by two projects. The projects get
        // 9, 7 and 6 references.
        if (local % projectCount != project && !(project == 0 && local < 3)) continue;
        referenceIds += "\t\t\t\t" + id(7, local) + " /* XCLocalSwiftPackageReference \"Local" + QByteArray::number(local) + "\" */,\n";
        references += "\t\t" + id(7, local) + " /* XCLocalSwiftPackageReference \"Local" + QByteArray::number(local) + "\" */ = {\n\t\t\tisa = XCLocalSwiftPackageReference;\n\t\t\trelativePath = ../LocalPackages/Local"
            + QByteArray::number(local) + ";\n\t\t};\n";
    }
    const QByteArray root = "\t\t" + id(0, 0) + " /* Project object */ = {\n\t\t\tisa = PBXProject;\n\t\t\tattributes = {\n\t\t\t\tBuildIndependentTargetsInParallel = 1;\n\t\t\t\tLastUpgradeCheck = 1630;\n\t\t\t};\n"
        + "\t\t\tbuildConfigurationList = " + id(12, 0) + ";\n\t\t\tcompatibilityVersion = \"Xcode 14.0\";\n\t\t\tmainGroup = " + id(13, 0) + ";\n\t\t\tpackageReferences = (\n" + referenceIds
        + "\t\t\t);\n\t\t\tprojectDirPath = \"\";\n\t\t\tprojectRoot = \"\";\n\t\t\ttargets = (\n" + targetIds + "\t\t\t);\n\t\t};\n";
    const QByteArray group = "\t\t" + id(13, 0) + " = {\n\t\t\tisa = PBXGroup;\n\t\t\tchildren = (\n" + groupChildren + "\t\t\t);\n\t\t\tsourceTree = \"<group>\";\n\t\t};\n";
    return "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n\tobjectVersion = 77;\n\tobjects = {\n\n/* Begin PBXBuildFile section */\n" + buildFiles
        + "/* End PBXBuildFile section */\n\n/* Begin PBXFileReference section */\n" + fileRefs + "/* End PBXFileReference section */\n\n" + group + phases + targets + root + configs
        + lists + references + products + "\t};\n\trootObject = " + id(0, 0) + " /* Project object */;\n}\n";
}

inline QByteArray manifestDeclaration(int n)
{
    // The four ways of stating a requirement take turns. Each result ends in a comma and a
    // newline, so calls can be strung together inside an array literal; in case 2 the comma has to
    // stand before the line comment, which would otherwise swallow it.
    switch (n % 4) {
    case 0: return "        .package(url: \"https://github.com/example/" + packageName(n) + ".git\", from: \"1." + QByteArray::number(n % 10) + ".0\"),\n";
    case 1: return "        .package(url: \"https://github.com/example/" + packageName(n) + ".git\", .upToNextMinor(from: \"2." + QByteArray::number(n % 10) + ".0\")),\n";
    case 2: return "        .package(url: \"https://github.com/example/" + packageName(n) + ".git\", \"1.0.0\"..<\"3.0.0\"), // any 1.x or 2.x\n";
    default: return "        .package(url: \"https://github.com/example/" + packageName(n) + ".git\", exact: \"1.2." + QByteArray::number(n % 10) + "\"),\n";
    }
}

inline QByteArray localManifest(int local)
{
    QByteArray text = "// swift-tools-version:5.9\nimport PackageDescription\n\n/* Local package " + QByteArray::number(local) + " */\nlet package = Package(\n    name: \"Local"
        + QByteArray::number(local) + "\",\n    dependencies: [\n";
    // Local3 asks for packages 21, 32 and 43. The modulo keeps the numbers below 150, so each one
    // also has a pin in Package.resolved.
    for (int k = 0; k < 3; ++k) text += manifestDeclaration((local * 7 + k * 11) % remotePackages);
    // Each package depends on the next one and Local19 on no other local package, so the chain has
    // an end and no cycle; following the paths from Local0 leads through all twenty.
    if (local + 1 < localPackages) text += "        .package(path: \"../Local" + QByteArray::number(local + 1) + "\"),\n";
    return text + "    ],\n    targets: [.target(name: \"Local" + QByteArray::number(local) + "\")]\n)\n";
}
inline void generate(const QString &folder)
{
    QByteArray workspace = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace\n   version = \"1.0\">\n";
    for (int project = 0; project < projectCount; ++project) {
        const QString name = QString::fromLatin1(projectNames[project]);
        write(folder + QStringLiteral("/%1/%1.xcodeproj/project.pbxproj").arg(name), projectFile(project));
        // Target.xcconfig includes Shared.xcconfig, which includes Warnings.xcconfig, while
        // Project.xcconfig includes the last one directly. The includes are bare file names, which
        // is why all four files share a folder. The trailing "// newest" is a comment and no part
        // of the value 6.0.
        write(folder + QStringLiteral("/%1/Config/Target.xcconfig").arg(name),
              "#include \"Shared.xcconfig\"\nPRODUCT_NAME = $(TARGET_NAME)\nSWIFT_VERSION = 6.0 // newest\nOTHER_LDFLAGS = $(inherited) -ObjC\n");
        write(folder + QStringLiteral("/%1/Config/Shared.xcconfig").arg(name),
              "#include \"Warnings.xcconfig\"\nDEVELOPMENT_TEAM = ABCDE12345\nENABLE_BITCODE = NO\nCLANG_ENABLE_MODULES = YES\n");
        write(folder + QStringLiteral("/%1/Config/Warnings.xcconfig").arg(name),
              "GCC_WARN_UNUSED_VARIABLE = YES\nCLANG_WARN_EMPTY_BODY = YES\nSWIFT_TREAT_WARNINGS_AS_ERRORS = NO\n");
        write(folder + QStringLiteral("/%1/Config/Project.xcconfig").arg(name), "#include \"Warnings.xcconfig\"\nALWAYS_SEARCH_USER_PATHS = NO\n");
        workspace += "   <FileRef\n      location = \"group:" + name.toUtf8() + "/" + name.toUtf8() + ".xcodeproj\">\n   </FileRef>\n";
    }
    write(folder + QStringLiteral("/Bench.xcworkspace/contents.xcworkspacedata"), workspace + "</Workspace>\n");

    // One list of pins serves the whole workspace, with each remote package in it once even when
    // two projects reference it. Package23 gets the identity package23 and version 1.3.2.
    nlohmann::json pins = nlohmann::json::array();
    for (int n = 0; n < remotePackages; ++n) {
        pins.push_back({{"identity", packageName(n).toLower().toStdString()},
                        {"kind", "remoteSourceControl"},
                        {"location", ("https://github.com/example/" + packageName(n) + ".git").toStdString()},
                        {"state", {{"revision", QByteArray::number(0x1000000 + n, 16).repeated(5).left(40).toStdString()},
                                   {"version", ("1." + QByteArray::number(n % 10) + "." + QByteArray::number(n % 3)).toStdString()}}}});
    }
    write(folder + QStringLiteral("/Bench.xcworkspace/xcshareddata/swiftpm/Package.resolved"),
          QByteArray::fromStdString(nlohmann::json{{"originHash", "c0ffee"}, {"pins", pins}, {"version", 3}}.dump(2)));

    for (int local = 0; local < localPackages; ++local) {
        write(folder + QStringLiteral("/LocalPackages/Local%1/Package.swift").arg(local), localManifest(local));
    }

    QByteArray podLines = "PODS:\n", dependencies = "DEPENDENCIES:\n", sources = "EXTERNAL SOURCES:\n", checksums = "SPEC CHECKSUMS:\n";
    for (int n = 0; n < pods; ++n) {
        const QByteArray name = "Pod" + QByteArray::number(n);
        const QByteArray version = QByteArray::number(1 + n % 5) + "." + QByteArray::number(n % 10) + ".0";
        // Every tenth pod is present only as two subspecs: Pod10/Core needs Pod11, and Pod10/UI
        // needs Pod10/Core. The tens end at 90, so n + 1 is still one of the hundred pods.
        if (n % 10 == 0) {
            podLines += "  - " + name + "/Core (" + version + "):\n    - Pod" + QByteArray::number(n + 1) + " (~> 1.0)\n";
            podLines += "  - " + name + "/UI (" + version + "):\n    - " + name + "/Core\n";
        } else {
            podLines += "  - " + name + " (" + version + ")" + (n % 3 == 0 ? ":\n    - Pod" + QByteArray::number((n + 7) % pods) + " (= 1.0.0)\n" : "\n");
        }
        // Pods 4, 9, 14 and so on are left out, so twenty of the hundred are never listed as
        // direct dependencies. `left(3)` relies on one-digit major and minor numbers: Pod12 at
        // 3.2.0 becomes "~> 3.2".
        if (n % 5 != 4) dependencies += "  - " + name + (n % 10 == 0 ? "/Core" : "") + " (~> " + version.left(3) + ")\n";
        if (n % 20 == 7) sources += "  " + name + ":\n    :git: https://github.com/example/" + name + ".git\n    :tag: " + version + "\n";
        checksums += "  " + name + ": " + QByteArray::number(0xABCDEF00 + n, 16).repeated(5).left(40) + "\n";
    }
    write(folder + QStringLiteral("/Podfile.lock"),
          podLines + "\n" + dependencies + "\n" + sources + "\n" + checksums + "\nPODFILE CHECKSUM: 0123456789abcdef0123456789abcdef01234567\n\nCOCOAPODS: 1.15.2\n");

    QByteArray cartfile;
    for (int n = 0; n < carthageLines; ++n) {
        // Every third line is a git entry with a hex string in place of a version; the others are
        // github entries with a "v" before the number, so n = 13 gives "v2.13.0".
        if (n % 3 == 0) {
            cartfile += "git \"https://example.com/team/Lib" + QByteArray::number(n) + ".git\" \"" + QByteArray::number(0x5000000 + n, 16).repeated(5).left(40) + "\"\n";
        } else {
            cartfile += "github \"Owner" + QByteArray::number(n) + "/Repo" + QByteArray::number(n) + "\" \"v" + QByteArray::number(n % 4 + 1) + "." + QByteArray::number(n) + ".0\"\n";
        }
    }
    write(folder + QStringLiteral("/Cartfile.resolved"), cartfile);
    // Nothing may be written after this: the benchmark takes the file as the sign that all the
    // others are there and then skips `generate`.
    write(folder + QStringLiteral("/.generated"), "1\n");
}

} // namespace project_details_workspace
