#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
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
    const QList<ProjectDependency> expected{
        podRow("Baz", "1.0", false),
        podRow("Foo", "1.2.3", true, "https://example.com/Foo.git"),
        podRow("Qux", "2.0.0-beta.1", true, "https://example.com/Qux.git"),
    };
    EXPECT_EQ(ProjectDetailsReader::podDependencies(scratch.path()), expected);
    EXPECT_TRUE(ProjectDetailsReader::podDependencies(scratch(S("missing"))).isEmpty());
}

TEST(PodfileLock, AnIndentedRequirementCanNameTheVersion)
{
    Scratch scratch;
    scratch.write(S("Podfile.lock"), "PODS:\n  - Foo (1.0):\n    - Baz (= 1.0.0)\n  - Baz (1.0.0)\n");
    const auto rows = ProjectDetailsReader::podDependencies(scratch.path());
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], podRow("Baz", "= 1.0.0", false));
    EXPECT_EQ(rows[0].rule, PackageRule::unknown(S("= 1.0.0")));
}

TEST(PodfileLock, Sections)
{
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
    const auto rows = ProjectDetailsReader::carthageDependencies(scratch.path());
    ASSERT_EQ(rows.size(), 3);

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

    ProjectDependency lib = repo;
    lib.id = S("carthage:Lib");
    lib.name = S("Lib");
    lib.identity = S("lib");
    lib.rule = PackageRule::unknown(S("0123456789abcdef"));
    lib.currentVersion = S("0123456789abcdef");
    lib.current.reset();
    lib.location = S("https://example.com/team/Lib.git");
    EXPECT_EQ(rows[1], lib);

    EXPECT_EQ(rows[2].currentVersion, S("2.0.0"));
    EXPECT_EQ(rows[2].rule, PackageRule::locked(V("2.0.0")));
    EXPECT_EQ(ProjectDetailsReader::carthageDependency(S("git \"/\" \"1.0\"")).value().name, S("/"));
    EXPECT_EQ(ProjectDetailsReader::carthageDependency(S("# github \"a/b\" \"1.0\"")), std::nullopt);
    EXPECT_EQ(ProjectDetailsReader::carthageDependency(S("   ")), std::nullopt);
}

} // namespace
