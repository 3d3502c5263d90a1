/*
 * Checks how CocoaPods and Carthage lockfiles become dependency rows. The tests write lockfile
 * text into a scratch folder, call the static readers of ProjectDetailsReader on that folder and
 * compare whole rows, so a change to one row field shows up here. Pod rows come out sorted by name
 * with subspecs folded into their pod, while Carthage rows keep the order of the file. The last
 * two tests also go through ProjectDetailsReader::read, which finds the lockfiles beside a project
 * and gathers rows and issues into one snapshot.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "ProjectDetailsTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;
using project_details_testing::V;

namespace {

using project_details_testing::S;

using project_details_testing::podRow;

TEST(PodfileLock, RowsFromPodsDependenciesAndSources)
{
    Scratch scratch;
    // Several lines here must leave no trace in the result. Lone has no version, so it gets no row
    // even though EXTERNAL SOURCES names it. Stray follows a blank line, which ends the PODS
    // section, so its 9.9.9 is not read. The lower-case qux in DEPENDENCIES adds no row beside
    // Qux.
    scratch.write(S("Podfile.lock"),
                  "PODS:\n"
                  "  - Baz/Sub (1.0):\n"
                  "    - Baz (= 1.0.0)\n"
                  "  - Foo/Core (1.2.3):\n"
                  "    - Foo/Bar\n"
                  "  - Foo/Bar (1.2.3)\n"
                  "  - Lone\n"
                  "  - Qux (2.0.0-beta.1)\n"
                  "\n"
                  "  - Stray (9.9.9)\n"
                  "DEPENDENCIES:\n"
                  "  - Foo/Core (~> 1.2)\n"
                  "  - Qux (from `../Qux`)\n"
                  "  - qux\n"
                  "\n"
                  "EXTERNAL SOURCES:\n"
                  "  Qux:\n"
                  "    :path: ../Qux\n"
                  "    :git: https://example.com/Qux.git  \n"
                  "  Foo:\n"
                  "    :http: https://example.com/foo.zip\n"
                  "    :git: https://example.com/Foo.git\n"
                  "  Lone:\n"
                  "    :path: ../Lone\n"
                  "\n"
                  "COCOAPODS: 1.15.2\n");
    // The flag is true for pods that DEPENDENCIES names, directly or through a subspec: Foo/Core
    // marks Foo, while Baz is present only as a pod entry. Baz keeps 1.0 from its own entry and
    // not 1.0.0 from the nested requirement. Only :git: supplies a location, whatever :path: or
    // :http: line precedes it, and the spaces after the Qux address are trimmed.
    const QList<ProjectDependency> expected{
        podRow("Baz", "1.0", false),
        podRow("Foo", "1.2.3", true, "https://example.com/Foo.git"),
        podRow("Qux", "2.0.0-beta.1", true, "https://example.com/Qux.git"),
    };
    EXPECT_EQ(ProjectDetailsReader::podDependencies(scratch.path()), expected);
    // A folder that does not exist gives an empty list and no error.
    EXPECT_TRUE(ProjectDetailsReader::podDependencies(scratch(S("missing"))).isEmpty());
}

// A pod's version comes from its own first-level entry, never from another pod's requirement on it.
TEST(PodfileLock, VersionsComeFromThePodsOwnEntries)
{
    struct Case {
        const char *name;
        QByteArray lockfile;
        QList<ProjectDependency> expected;
    };
    // Ghost is named only as a requirement, so it gets no row. Quotes of both kinds are stripped
    // from entries, dependencies and source keys alike; otherwise Plus+Pod would lose its flag and
    // its location. gRPC-C++ takes 1.28.2 from its entry although Client, read earlier, asks for
    // ~> 1.28.0. A quote that is never closed still yields the name Odd.
    const QList<Case> cases{
        {"requirement met before the pod's entry", "PODS:\n  - Foo (1.0):\n    - Baz (= 1.0.0)\n  - Baz (1.0.0)\n",
         {podRow("Baz", "1.0.0", false), podRow("Foo", "1.0", false)}},
        {"requirement with a range", "PODS:\n  - App (2.0):\n    - Core (~> 6.0)\n  - Core (6.7.2)\n",
         {podRow("App", "2.0", false), podRow("Core", "6.7.2", false)}},
        {"requirement on a pod without an entry", "PODS:\n  - Foo (1.0):\n    - Ghost (= 2.0.0)\n", {podRow("Foo", "1.0", false)}},
        {"quoted entries and requirements",
         "PODS:\n  - Client (1.0):\n    - \"gRPC-C++ (~> 1.28.0)\"\n  - \"gRPC-C++ (1.28.2)\":\n    - \"gRPC-C++/Interface (= 1.28.2)\"\n"
         "  - \"gRPC-C++/Interface (1.28.2)\"\n  - 'Plus+Pod (0.3.0)'\n\n"
         "DEPENDENCIES:\n  - \"gRPC-C++ (~> 1.28)\"\n  - 'Plus+Pod'\n\nEXTERNAL SOURCES:\n  \"Plus+Pod\":\n    :git: https://example.com/plus.git\n",
         {podRow("Client", "1.0", false), podRow("Plus+Pod", "0.3.0", true, "https://example.com/plus.git"), podRow("gRPC-C++", "1.28.2", true)}},
        {"an unclosed quote", "PODS:\n  - \"Odd (1.0.0)\n", {podRow("Odd", "1.0.0", false)}},
    };
    for (const Case &c : cases) {
        Scratch scratch;
        scratch.write(S("Podfile.lock"), c.lockfile);
        EXPECT_EQ(ProjectDetailsReader::podDependencies(scratch.path()), c.expected) << c.name;
    }
}

// Excerpts in the shapes CocoaPods wrote in 2016 and 2020 (fixtures/Lockfiles/README.md).
TEST(PodfileLock, LockfilesAsCocoaPodsWritesThem)
{
    const QString sources = project_details_testing::fixturesFolder() + S("/Lockfiles/");
    struct Case {
        const char *file;
        QList<ProjectDependency> expected;
    };
    // The rows are compared in order, and the sort is case sensitive: abseil and gRPC-C++ come
    // after RealmSwift because capitals sort before small letters.
    const QList<Case> cases{
        {"Podfile-2016.lock",
         {podRow("Alamofire", "3.4.1", true), podRow("Crashlytics", "3.7.2", true), podRow("Fabric", "1.6.8", true),
          podRow("Firebase", "3.3.0", true), podRow("FirebaseAnalytics", "3.2.1", false), podRow("FirebaseInstanceID", "1.0.7", false),
          podRow("GoogleInterchangeUtilities", "1.2.1", false), podRow("GoogleSymbolUtilities", "1.1.1", false),
          podRow("KeychainAccess", "2.3.6", true), podRow("ObjectMapper", "1.3.0", true),
          podRow("SwiftyJSON", "2.3.2", true, "https://github.com/SwiftyJSON/SwiftyJSON.git")}},
        {"Podfile-2020.lock",
         {podRow("BoringSSL-GRPC", "0.0.7", false), podRow("Firebase", "6.30.0", true), podRow("FirebaseCore", "6.10.0", false),
          podRow("FirebaseCoreDiagnostics", "1.5.0", false), podRow("FirebaseFirestore", "1.17.0", false),
          podRow("GoogleDataTransport", "7.2.0", false), podRow("GoogleUtilities", "6.7.2", false), podRow("PromisesObjC", "1.2.10", false),
          podRow("Realm", "5.3.3", false), podRow("RealmSwift", "5.3.3", true), podRow("abseil", "0.20200225.0", false),
          podRow("gRPC-C++", "1.28.2", true), podRow("gRPC-Core", "1.28.2", false), podRow("leveldb-library", "1.22", false),
          podRow("nanopb", "1.30905.0", false)}},
    };
    for (const Case &c : cases) {
        Scratch scratch;
        // The excerpt is stored as Podfile.lock because the reader is given only a folder and
        // looks for the file by that name.
        scratch.write(S("Podfile.lock"), project_details_testing::readFixture(sources + QString::fromLatin1(c.file)));
        const QList<ProjectDependency> rows = ProjectDetailsReader::podDependencies(scratch.path());
        EXPECT_EQ(rows, c.expected) << c.file;
        // One row per pod, every one with a version that parses, no name with a quote left in it.
        QSet<QString> names;
        for (const ProjectDependency &row : rows) {
            names.insert(row.name);
            EXPECT_TRUE(row.current.has_value()) << c.file << " " << row.name.toStdString();
            EXPECT_FALSE(row.name.contains(QLatin1Char('"'))) << c.file;
        }
        // The set drops repeated names, so a pod split into two rows would make it smaller than
        // the list.
        EXPECT_EQ(names.size(), rows.size()) << c.file;
    }
}

TEST(PodfileLock, Sections)
{
    // A repeated header replaces the earlier section, so A holds only two. A blank line ends a
    // section, which leaves lost without an owner. U+2028 counts as a line break, so three and
    // four are separate lines, with their indent kept. A header must end at its colon: "C: x" does
    // not, and stays an ordinary line of B.
    const auto sections = ProjectDetailsReader::podfileLockSections(S("A:\n  one\nA:\n  two\n\n  lost\nB:\n  three\u2028  four\nC: x\n"));
    EXPECT_EQ(sections.value(S("A")), QStringList{S("  two")});
    EXPECT_EQ(sections.value(S("B")), (QStringList{S("  three"), S("  four"), S("C: x")}));
    EXPECT_FALSE(sections.contains(S("C")));
}

TEST(CartfileResolved, RowsInFileOrder)
{
    Scratch scratch;
    scratch.write(S("Cartfile.resolved"),
                  "github \"Owner/Repo\" \"5.8.1\"\n"
                  "\n"
                  "git \"https://example.com/team/Lib.git\" \"0123456789abcdef\"\n"
                  "  # a comment\n"
                  "github \"Example/Tool\" \"v2.0\"\n"
                  "binary \"https://example.com/only-one-string.json\"\n");
    // Six lines give three rows: the blank line, the indented comment and the binary line with a
    // single string are passed over.
    const auto rows = ProjectDetailsReader::carthageDependencies(scratch.path());
    ASSERT_EQ(rows.size(), 3);

    // The name is the last part of the source; the id keeps its case and the identity is
    // lower-cased. The short Owner/Repo form is expanded to a full address ending in .git.
    ProjectDependency repo;
    repo.id = S("carthage:Repo");
    repo.manager = DependencyManager::carthage;
    repo.name = S("Repo");
    repo.identity = S("repo");
    repo.rule = PackageRule::locked(V("5.8.1"));
    repo.currentVersion = S("5.8.1");
    repo.current = V("5.8.1");
    repo.location = S("https://github.com/Owner/Repo.git");
    EXPECT_EQ(rows[0], repo);

    // Copying repo keeps the Carthage manager. A commit hash is not a version, so the rule is
    // unknown but carries the text, current is empty and currentVersion still shows the hash. The
    // .git ending is dropped from the name, not from the location.
    ProjectDependency lib = repo;
    lib.id = S("carthage:Lib");
    lib.name = S("Lib");
    lib.identity = S("lib");
    lib.rule = PackageRule::unknown(S("0123456789abcdef"));
    lib.currentVersion = S("0123456789abcdef");
    lib.current.reset();
    lib.location = S("https://example.com/team/Lib.git");
    EXPECT_EQ(rows[1], lib);

    // The file says v2.0; the row shows the parsed version written out in three parts, not the raw
    // text.
    EXPECT_EQ(rows[2].currentVersion, S("2.0.0"));
    EXPECT_EQ(rows[2].rule, PackageRule::locked(V("2.0.0")));
    // A source with no usable last part falls back to its whole text, so the name is never empty
    // here.
    EXPECT_EQ(ProjectDetailsReader::carthageDependency(S("git \"/\" \"1.0\"")).value().name, S("/"));
    EXPECT_EQ(ProjectDetailsReader::carthageDependency(S("# github \"a/b\" \"1.0\"")), std::nullopt);
    EXPECT_EQ(ProjectDetailsReader::carthageDependency(S("   ")), std::nullopt);
}

TEST(CartfileResolved, AnExcerptAsCarthageWritesIt)
{
    Scratch scratch;
    scratch.write(S("Cartfile.resolved"), project_details_testing::readFixture(project_details_testing::fixturesFolder()
                                                                                + S("/Lockfiles/Cartfile.resolved")));
    // Each row is flattened to id, rule label and location, with a dash for an absent location, so
    // one comparison covers content and order.
    QStringList seen;
    for (const ProjectDependency &row : ProjectDetailsReader::carthageDependencies(scratch.path())) {
        seen.push_back(row.id + QLatin1Char(' ') + row.rule.label() + QLatin1Char(' ') + row.location.value_or(S("-")));
    }
    // SharedKit stands before Alamofire because the rows are not sorted. A binary source keeps its
    // .json ending in the name. The labels are built with label(), so this test does not depend on
    // their wording.
    EXPECT_EQ(seen, (QStringList{
                        S("carthage:FirebaseAnalyticsBinary.json ") + PackageRule::locked(V("7.11.0")).label()
                            + S(" https://dl.google.com/dl/firebase/ios/carthage/FirebaseAnalyticsBinary.json"),
                        S("carthage:SharedKit ") + PackageRule::unknown(S("a4b5c6d7e8f901234567890ab1c2d3e4f5061728")).label()
                            + S(" https://bitbucket.org/example-team/SharedKit.git"),
                        S("carthage:Alamofire ") + PackageRule::locked(V("5.2.2")).label() + S(" https://github.com/Alamofire/Alamofire.git"),
                        S("carthage:RxSwift ") + PackageRule::locked(V("5.1.1")).label() + S(" https://github.com/ReactiveX/RxSwift.git"),
                        S("carthage:SnapKit ") + PackageRule::locked(V("5.0.1")).label() + S(" https://github.com/SnapKit/SnapKit.git"),
                    }));
}

// Lockfiles written with carriage returns before their line feeds read as their line-feed twins.
TEST(Lockfiles, CarriageReturnLineEndsReadLikeLineFeeds)
{
    const QString fixtures = project_details_testing::fixturesFolder();
    struct Case {
        QString file;
        const char *name;
        bool pods;
    };
    const Case cases[] = {
        {fixtures + S("/Lockfiles/Podfile-2016.lock"), "Podfile.lock", true},
        {fixtures + S("/Lockfiles/Podfile-2020.lock"), "Podfile.lock", true},
        {fixtures + S("/Suite/Podfile.lock"), "Podfile.lock", true},
        {fixtures + S("/Lockfiles/Cartfile.resolved"), "Cartfile.resolved", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QByteArray lf = project_details_testing::readFixture(c.file);
        // If the fixture already held carriage returns, the replacement below would double them
        // and the twin would no longer be a plain line-feed file.
        ASSERT_FALSE(lf.contains('\r'));
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        Scratch scratch;
        // The two copies need separate folders because they must share the one file name the
        // reader looks for.
        scratch.write(S("lf/") + QString::fromLatin1(c.name), lf);
        scratch.write(S("crlf/") + QString::fromLatin1(c.name), crlf);
        const auto rows = [&](const QString &folder, QStringList *issues) {
            return c.pods ? ProjectDetailsReader::podDependencies(scratch(folder), issues)
                          : ProjectDetailsReader::carthageDependencies(scratch(folder), issues);
        };
        QStringList lfIssues, crlfIssues;
        const QList<ProjectDependency> twin = rows(S("lf"), &lfIssues);
        // Without this lower bound, two empty lists would count as equal and the comparison below
        // would prove nothing.
        EXPECT_GE(twin.size(), 3);
        EXPECT_EQ(rows(S("crlf"), &crlfIssues), twin);
        EXPECT_TRUE(crlfIssues.isEmpty()) << crlfIssues.join(S(" | ")).toStdString();
    }
    // Through the reader: the same snapshot rows beside a project.
    Scratch scratch;
    scratch.copyFixture(S("Suite"), S("Suite"));
    const ProjectContainer app(QUrl::fromLocalFile(scratch(S("Suite/App/App.xcodeproj"))));
    // This snapshot has to be taken before the Podfile.lock is overwritten below, since both reads
    // use the same path.
    const ProjectDetailsSnapshot lf = ProjectDetailsReader::read(app);
    QByteArray crlf = project_details_testing::readFixture(scratch(S("Suite/App/Podfile.lock")));
    crlf.replace("\n", "\r\n");
    scratch.write(S("Suite/App/Podfile.lock"), crlf);
    EXPECT_EQ(ProjectDetailsReader::read(app).dependencies, lf.dependencies);
}

// A control character in a name or a version is never shown: its line is left out and the snapshot
// says so.
TEST(Lockfiles, AControlCharacterRefusesItsLine)
{
    const QString podIssue = S("Podfile.lock: The version of Foo holds a control character; its line was left out.");
    const QString cartIssue = S("Cartfile.resolved: The version of Repo holds a control character; its line was left out.");
    struct Case {
        const char *name;
        QByteArray podfile;   // written when not empty
        QByteArray cartfile;  // the same
        QStringList ids;      // the rows left
        QStringList issues;
    };
    // QByteArrayLiteral keeps the bytes after an embedded NUL, where conversion from a plain C
    // string would stop. The literal after \x7f is split so that the digit 1 is not taken into the
    // hex escape. The bytes c2 9b are the UTF-8 form of U+009B. In the Foo/Core and Foo/UI case
    // only the first line is dropped, so Foo still gets its row from the second and the issue is
    // reported as well. A tab counts as a control character too.
    const Case cases[] = {
        {"a NUL in a pod's version", QByteArrayLiteral("PODS:\n  - Foo (1.0\0)\n  - Bar (2.0)\n"), {}, {S("pod:Bar")}, {podIssue}},
        {"an escape in a pod's version", "PODS:\n  - Foo (1.0\x1b[31m)\n  - Bar (2.0)\n", {}, {S("pod:Bar")}, {podIssue}},
        {"a delete in a pod's version", "PODS:\n  - Foo (\x7f" "1.0)\n  - Bar (2.0)\n", {}, {S("pod:Bar")}, {podIssue}},
        {"a C1 control in a pod's version", "PODS:\n  - Foo (1.0\xc2\x9b)\n  - Bar (2.0)\n", {}, {S("pod:Bar")}, {podIssue}},
        {"a control character in a pod's name", "PODS:\n  - Fo\x01o (1.0)\n  - Bar (2.0)\n", {}, {S("pod:Bar")},
         {S("Podfile.lock: A pod name holds a control character; its line was left out.")}},
        {"a later clean entry of the pod", "PODS:\n  - Foo/Core (1.0\x07):\n  - Foo/UI (1.0)\n", {}, {S("pod:Foo")}, {podIssue}},
        {"a NUL in a Carthage version", {}, QByteArrayLiteral("github \"Owner/Repo\" \"5.8\0\"\ngithub \"Owner/Kit\" \"1.0\"\n"),
         {S("carthage:Kit")}, {cartIssue}},
        {"an escape in a Carthage source", {}, "git \"https://example.com/\x1b]8;;x\x07/Lib.git\" \"1.0\"\ngithub \"Owner/Kit\" \"1.0\"\n",
         {S("carthage:Kit")}, {S("Cartfile.resolved: A source holds a control character; its line was left out.")}},
        {"a tab between words of a version", {}, "github \"Owner/Repo\" \"5.8\tbeta\"\n", {}, {cartIssue}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        // A minimal project without targets is enough for the reader to run; the lockfiles go into
        // W, the folder that holds it.
        scratch.write(S("W/P.xcodeproj/project.pbxproj"), "{objectVersion = 77; rootObject = R; objects = {R = {isa = PBXProject; targets = ();};};}\n");
        if (!c.podfile.isEmpty()) scratch.write(S("W/Podfile.lock"), c.podfile);
        if (!c.cartfile.isEmpty()) scratch.write(S("W/Cartfile.resolved"), c.cartfile);
        const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(S("W/P.xcodeproj")))));
        QStringList ids;
        for (const ProjectDependency &row : snapshot.dependencies) {
            ids.push_back(row.id);
            // Other_Control covers the C0 range, delete and the C1 range, so this checks the shown
            // texts for the same characters the table plants.
            for (const QString &text : {row.name, row.currentVersion.value_or(QString()), row.location.value_or(QString())})
                for (QChar ch : text) EXPECT_NE(ch.category(), QChar::Other_Control) << row.id.toStdString();
        }
        EXPECT_EQ(ids, c.ids);
        // The exact list also proves that the lockfile a case does not write adds no issue of its
        // own.
        EXPECT_EQ(snapshot.issues, c.issues);
    }
    // The single-line parser has no issue list to fill; it reports a refused line only by
    // returning no value.
    EXPECT_EQ(ProjectDetailsReader::carthageDependency(QString::fromUtf8("github \"Owner/Repo\" \"5.8\x1b\"")), std::nullopt);
}

} // namespace
