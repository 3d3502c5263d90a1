// Outside files built to hurt: every read ends, in bounded time and memory, with the outcome a
// broken file has (an issue line, or the file left out).
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/SwiftSource.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "ProjectDetailsTestSupport.h"

#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;
using project_details_testing::V;

namespace {

using project_details_testing::S;

// Names the same repository as the remote reference K in the project below, so a requirement found
// in the local manifest lands on the row "spm:kit".
const QByteArray kitDeclaration = ".package(url: \"https://github.com/example/Kit.git\", from: \"1.0.0\")";

// A small project: one target whose configuration has a base file, a remote package Kit and a local
// package whose manifest requires Kit.
void writeProject(const Scratch &scratch)
{
    // The references form a chain: project R holds target T, whose list TL holds configuration C,
    // whose base file is F. KP links the target to the remote package K, and L points to the
    // folder Local. Breaking one file therefore harms one known part of the result.
    scratch.write(S("W/P.xcodeproj/project.pbxproj"),
                  "{objectVersion = 77; rootObject = R; objects = {\n"
                  "R = {isa = PBXProject; targets = (T); packageReferences = (K, L);};\n"
                  "T = {name = App; buildConfigurationList = TL; packageProductDependencies = (KP);};\n"
                  "TL = {buildConfigurations = (C);};\n"
                  "C = {name = Release; baseConfigurationReference = F; buildSettings = {OWN = yes;};};\n"
                  "F = {path = Base.xcconfig;};\n"
                  "KP = {package = K; productName = Kit;};\n"
                  "K = {isa = XCRemoteSwiftPackageReference; repositoryURL = \"https://github.com/example/Kit.git\";"
                  " requirement = {kind = upToNextMajorVersion; minimumVersion = 1.0.0;};};\n"
                  "L = {isa = XCLocalSwiftPackageReference; relativePath = Local;};\n"
                  "};}\n");
    // FROM_BASE occurs in no other file, so its presence in a snapshot shows that the base file
    // was read.
    scratch.write(S("W/Base.xcconfig"), "FROM_BASE = yes\n");
    scratch.write(S("W/Local/Package.swift"), kitDeclaration + "\n");
}

// Opening a pipe for reading blocks until somebody writes, so a reader that does not check the
// file type first would hang. An existing file is removed first because mkfifo fails on a path
// that exists. The ASSERT leaves just this helper; the calling test goes on.
void makePipe(const QString &path)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

// /dev/zero never reaches an end, so reading it whole would use up memory. The path itself is a
// link, so the file type has to be judged after following it.
void linkToZero(const QString &path)
{
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(S("/dev/zero"), path));
}

// Points into the snapshot's own list, so the result is valid while that snapshot lives. Gives
// nullptr when no row has the id.
const ProjectDependency *row(const ProjectDetailsSnapshot &snapshot, const char *id)
{
    for (const ProjectDependency &dependency : snapshot.dependencies) {
        if (dependency.id == S(id)) return &dependency;
    }
    return nullptr;
}

// What an intact local manifest adds to the Kit row: its full path, the package's folder name, and
// the rule that `from: "1.0.0"` stands for, up to the next major version.
QList<ManifestRequirement> kitRequirement(const Scratch &scratch)
{
    return {{scratch(S("W/Local/Package.swift")), S("Local"), PackageRule::upToNextMajor(V("1.0.0"))}};
}

// One way to break the project: harm changes the files after writeProject has made them, and check
// judges the snapshot read afterwards. The name appears in the failure output.
struct HostileRow {
    const char *name;
    std::function<void(const Scratch &)> harm;
    std::function<void(const Scratch &, const ProjectDetailsSnapshot &)> check;
};

// The outcome for an unusable project file: exactly one issue and no targets. A second issue line
// would fail the comparison.
void expectIssue(const ProjectDetailsSnapshot &snapshot, const QString &issue)
{
    EXPECT_EQ(snapshot.issues, QStringList{issue});
    EXPECT_TRUE(snapshot.targets.isEmpty());
}

// The three ways a project file can fail: its text does not parse, it parses but lacks the
// expected structure, or it is no regular file and is not read at all.
const QString notAPropertyList = S("P.xcodeproj: The project file is not a valid property list (line 1).");
const QString unsupported = S("P.xcodeproj: Unsupported project metadata");
const QString notRegular = S("P.xcodeproj: Could not read “project.pbxproj”: Not a regular file.");

// Each level opens with three bytes and closes with two, hence the 5 per level; the 16 covers the
// text around them. Two closed levels give `let s = "\("\(x)")"`.
QByteArray nestedInterpolations(int levels, bool closed)
{
    QByteArray text = "let s = ";
    text.reserve(levels * 5 + 16);
    for (int i = 0; i < levels; ++i) text += "\"\\(";
    text += "x";
    if (closed) {
        for (int i = 0; i < levels; ++i) text += ")\"";
    }
    return text;
}

TEST(HostileInput, EveryReadEndsWithTheOutcomeOfABrokenFile)
{
    const QString projectFile = S("W/P.xcodeproj/project.pbxproj");
    const QString manifest = S("W/Local/Package.swift");
    const QString resolved = S("W/P.xcodeproj/project.xcworkspace/xcshareddata/swiftpm/Package.resolved");
    // Builds a file of exactly `size` bytes by filling the gap between prefix and suffix, so size
    // must be at least their sum. That precision matters at a limit: 16 MiB and 16 MiB plus one
    // byte are separate rows below.
    const auto writeHuge = [](const Scratch &scratch, const QString &path, QByteArray prefix, qsizetype size, char fill, QByteArray suffix) {
        prefix.reserve(size);
        prefix.append(size - prefix.size() - suffix.size(), fill);
        prefix.append(suffix);
        scratch.write(path, prefix);
    };
    // The rows capture the paths and writeHuge by reference, so they can be run just inside this
    // test. The NUL row passes the length 32 itself, because a string constructor without one
    // would stop at the NUL and drop the rest.
    const HostileRow rows[] = {
        {"100,000 nested parentheses",
         [&](const Scratch &s) { s.write(projectFile, "{objects = " + QByteArray(100000, '(') + "}"); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { expectIssue(snapshot, notAPropertyList); }},
        {"an unterminated comment",
         [&](const Scratch &s) { s.write(projectFile, "{objects = {}; /* rootObject = R; }"); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { expectIssue(snapshot, notAPropertyList); }},
        {"a NUL",
         [&](const Scratch &s) { s.write(projectFile, QByteArray("{objects = {};\0 rootObject = R;}", 32)); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { expectIssue(snapshot, notAPropertyList); }},
        {"invalid UTF-8",
         [&](const Scratch &s) { s.write(projectFile, "{objects = {R = {};}; rootObject = R; /* \xff\xfe */}"); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) {
             // The invalid bytes sit inside a comment and do not stop the parser: the issue is
             // about the structure, not about the syntax.
             expectIssue(snapshot, unsupported);
             EXPECT_EQ(snapshot.format, std::nullopt); // no object version: none
         }},
        {"objects as an array",
         [&](const Scratch &s) { s.write(projectFile, "{objectVersion = 77; objects = (R); rootObject = R;}"); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) {
             // The text parses and names an object version, but no root object can be looked up in
             // an array, so the format is missing as well.
             expectIssue(snapshot, unsupported);
             EXPECT_EQ(snapshot.format, std::nullopt);
         }},
        {"one 64 MiB token",
         [&](const Scratch &s) { writeHuge(s, projectFile, "{objectVersion = 77; rootObject = R; objects = ", 64 << 20, 'A', ";}"); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { expectIssue(snapshot, unsupported); }},
        {"a named pipe as project.pbxproj", [&](const Scratch &s) { makePipe(s(projectFile)); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { expectIssue(snapshot, notRegular); }},
        {"a link to /dev/zero as project.pbxproj", [&](const Scratch &s) { linkToZero(s(projectFile)); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { expectIssue(snapshot, notRegular); }},
        {"a named pipe as base configuration", [](const Scratch &s) { makePipe(s(S("W/Base.xcconfig"))); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) {
             // Stops this check before targets[0] is read from an empty list.
             ASSERT_EQ(snapshot.targets.size(), 1);
             // A base file that cannot be read costs just its own settings; the target is kept,
             // and no issue line is added.
             EXPECT_TRUE(snapshot.targets[0].configurations.value(0).based.isEmpty());
             EXPECT_TRUE(snapshot.issues.isEmpty());
         }},
        {"a link to /dev/zero as base configuration", [](const Scratch &s) { linkToZero(s(S("W/Base.xcconfig"))); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) {
             ASSERT_EQ(snapshot.targets.size(), 1);
             EXPECT_TRUE(snapshot.targets[0].configurations.value(0).based.isEmpty());
         }},
        {"a named pipe as Package.swift", [&](const Scratch &s) { makePipe(s(manifest)); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { EXPECT_TRUE(row(snapshot, "spm:kit")->manifests.isEmpty()); }},
        {"a link to /dev/zero as Package.swift", [&](const Scratch &s) { linkToZero(s(manifest)); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { EXPECT_TRUE(row(snapshot, "spm:kit")->manifests.isEmpty()); }},
        {"Package.resolved of 1,000,000 nested arrays",
         [&](const Scratch &s) { s.write(resolved, QByteArray(1000000, '[') + QByteArray(1000000, ']')); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) {
             // The text is balanced and so valid JSON, but its root is an array. That gives
             // another message than the cut-off JSON in the next row.
             EXPECT_EQ(snapshot.issues, QStringList{S("Package.resolved: Package.resolved is not a JSON object.")});
             // The Kit row comes from the project file and survives a broken Package.resolved; it
             // merely has no current version.
             EXPECT_EQ(row(snapshot, "spm:kit")->currentVersion, std::nullopt);
         }},
        {"Package.resolved not JSON", [&](const Scratch &s) { s.write(resolved, "{\"pins\": ["); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) {
             EXPECT_EQ(snapshot.issues, QStringList{S("Package.resolved: The data couldn’t be read because it isn’t in the correct format.")});
         }},
        {"pins mixing strings and objects",
         [&](const Scratch &s) {
             // The second pin is well formed and would give Kit the version 1.0.5.
             s.write(resolved, R"({"pins": ["kit", {"identity": "kit", "state": {"version": "1.0.5"}}], "version": 2})");
         },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) {
             EXPECT_TRUE(snapshot.issues.isEmpty());
             // A single element of the wrong type voids the whole list of pins, without an issue
             // line.
             EXPECT_EQ(row(snapshot, "spm:kit")->currentVersion, std::nullopt);
             // The two rows are the remote Kit and the local package.
             EXPECT_EQ(snapshot.dependencies.size(), 2);
         }},
        {"a manifest of 200,000 nested interpolations",
         [&](const Scratch &s) { s.write(manifest, nestedInterpolations(200000, true) + "\n" + kitDeclaration + "\n"); },
         [](const Scratch &s, const ProjectDetailsSnapshot &snapshot) { EXPECT_EQ(row(snapshot, "spm:kit")->manifests, kitRequirement(s)); }},
        {"a manifest of 200,000 unclosed interpolations",
         [&](const Scratch &s) { s.write(manifest, kitDeclaration + "\n" + nestedInterpolations(200000, false)); },
         [](const Scratch &s, const ProjectDetailsSnapshot &snapshot) { EXPECT_EQ(row(snapshot, "spm:kit")->manifests, kitRequirement(s)); }},
        {"a manifest of 100,000 unclosed calls",
         [&](const Scratch &s) {
             QByteArray text = kitDeclaration + "\n";
             // No call here has its closing parenthesis. A scanner that ran to the end of the file
             // for each one would need time that grows with the square of their number.
             for (int i = 0; i < 100000; ++i) text += ".package(url: \"https://x/Open.git\", from: \"1.0.0\"\n";
             s.write(manifest, text);
         },
         [](const Scratch &s, const ProjectDetailsSnapshot &snapshot) { EXPECT_EQ(row(snapshot, "spm:kit")->manifests, kitRequirement(s)); }},
        {"a manifest of a 4 MiB unclosed comment",
         [&](const Scratch &s) { writeHuge(s, manifest, kitDeclaration + "\n/* /*", 4 << 20, 'x', "*/"); },
         [](const Scratch &s, const ProjectDetailsSnapshot &snapshot) { EXPECT_EQ(row(snapshot, "spm:kit")->manifests, kitRequirement(s)); }},
        {"a 16 MiB one-line Podfile.lock",
         [&](const Scratch &s) { writeHuge(s, S("W/Podfile.lock"), "PODS:  - Pod (1.0.0)", 16 << 20, ' ', ":"); },
         [](const Scratch &s, const ProjectDetailsSnapshot &snapshot) {
             // At exactly 16 MiB the file is still found and its folder recorded, but its single
             // line yields no pod.
             EXPECT_EQ(snapshot.podDirectory, s(S("W")));
             // The count stays at the project's own two packages. In the next row it does too,
             // although that file lists a pod on a proper line: one byte over the limit, it is
             // left out.
             EXPECT_EQ(snapshot.dependencies.size(), 2);
         }},
        {"a Podfile.lock over 16 MiB",
         [&](const Scratch &s) { writeHuge(s, S("W/Podfile.lock"), "PODS:\n  - Pod (1.0.0)\n", (16 << 20) + 1, '\n', ""); },
         [](const Scratch &, const ProjectDetailsSnapshot &snapshot) { EXPECT_EQ(snapshot.dependencies.size(), 2); }},
    };
    // Each row gets its own folder and a whole project before the harm, so no damage carries over.
    // The scratch folder has to outlive the check, which derives expected paths from it.
    for (const HostileRow &r : rows) {
        SCOPED_TRACE(r.name);
        Scratch scratch;
        writeProject(scratch);
        r.harm(scratch);
        const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(S("W/P.xcodeproj")))));
        r.check(scratch, snapshot);
    }
}

// The counterpart to the rows above: they expect missing settings and missing requirements, which
// proves something only if the untouched project delivers both.
TEST(HostileInput, TheUnharmedProjectReadsWhole)
{
    Scratch scratch;
    writeProject(scratch);
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(S("W/P.xcodeproj")))));
    EXPECT_TRUE(snapshot.issues.isEmpty());
    ASSERT_EQ(snapshot.targets.size(), 1);
    EXPECT_EQ(snapshot.targets[0].configurations.value(0).based, QSet<QString>{S("FROM_BASE")});
    EXPECT_EQ(row(snapshot, "spm:kit")->manifests, kitRequirement(scratch));
    EXPECT_EQ(snapshot.format, S("object version 77"));
}

TEST(HostileInput, AnInterpolationThatNeverClosesIsLiteralContent)
{
    // Cutting off the eight bytes of "let s = " puts the first quote at offset 0, where the scan
    // starts.
    const QByteArray unclosed = nestedInterpolations(1000, false).mid(8);
    const SwiftSource source(unclosed);
    const auto outer = source.scanLiteral(0);
    ASSERT_TRUE(outer);
    // The literal is found, but it has no value to report.
    EXPECT_EQ(outer->value, std::nullopt);
    // A literal whose interpolation never closes continues after the "(": here it closes at the next quote.
    EXPECT_EQ(outer->end, 4);
}

} // namespace
