// The project pane on the real model with the live client: a copy of the readers' workspace whose Kit is
// a real repository, edited and updated through the pane's own controls.
#include "../../OrvaneHarnessCore/ProjectDetails/UpdateWorkspace.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "ProjectPaneFixture.h"

#include <atomic>
#include <cerrno>

namespace project_pane_fixture {
namespace {

inline QCoro::Task<QMap<QString, QString>> workspaceVariables(QMap<QString, QString> variables)
{
    co_return variables;
}

class ProjectPaneLiveTest : public ProjectPaneTest {};

// The real reader, with its file access standing in for a user who may not open the project while
// `denied` holds an error number.
QCoro::Task<ProjectDetailsSnapshot> readAs(ProjectContainer container, std::shared_ptr<std::atomic<int>> denied)
{
    const auto body = [container, denied] {
        return ProjectDetailsReader::read(container, [denied](const QString &path) {
            const int error = denied->load();
            return error ? error : ProjectDetailsReader::containerAccess(path);
        });
    };
    co_return co_await platform::coreWork(platform::Cancellation(), body);
}

TEST_F(ProjectPaneLiveTest, AProjectTheUserCannotReadIsUnavailableOrKeepsWhatWasRead)
{
    openModel({sampleCopy(QStringLiteral("one"))});
    const auto denied = std::make_shared<std::atomic<int>>(EACCES);
    ProjectDetailsClient client = ProjectDetailsClient::live(base() + QStringLiteral("/cache"), Toolchain(QUrl::fromLocalFile(model->developerDirectory())));
    client.load = [denied](ProjectContainer container) { return readAs(std::move(container), denied); };
    details = std::make_unique<AppProjectDetails>(client, [] { return project_details_model_testing::noVariables(); });
    const QString reason = QStringLiteral("Could not read “Sample.xcodeproj”: Permission denied.");

    // The first read fails: no empty project, the reason instead.
    showPane(1400);
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing && shown().issue.has_value(); }));
    settle();
    EXPECT_EQ(page(), QStringLiteral("project-unavailable"));
    EXPECT_EQ(child<OvEmptyState>(QStringLiteral("project-unavailable"))->titleLabel()->text(), QStringLiteral("Project details are unavailable"));
    EXPECT_EQ(child<OvEmptyState>(QStringLiteral("project-unavailable"))->detailLabel()->text(), reason);
    EXPECT_FALSE(shown().snapshot.has_value());

    // Readable again: the project.
    denied->store(0);
    click(child(QStringLiteral("project-refresh")));
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing && shown().snapshot.has_value(); }));
    settle();
    ASSERT_EQ(page(), QStringLiteral("project-content"));
    const ProjectDetailsSnapshot read = *shown().snapshot;
    ASSERT_FALSE(read.targets.isEmpty());
    const QString cell = QStringLiteral("project-target-") + read.targets.first().name;
    EXPECT_TRUE(seen(cell));

    // Closed once more: the targets as last read stay, with the reason in the fault banner.
    denied->store(EACCES);
    click(child(QStringLiteral("project-refresh")));
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing && shown().issue.has_value(); }));
    settle();
    EXPECT_EQ(page(), QStringLiteral("project-content"));
    EXPECT_EQ(shown().snapshot, read);
    EXPECT_TRUE(seen(cell));
    EXPECT_FALSE(seen(QStringLiteral("project-no-targets")));
    ASSERT_TRUE(seen(QStringLiteral("project-issue")));
    EXPECT_EQ(child<OvNotice>(QStringLiteral("project-issue"))->text(), reason);
    EXPECT_TRUE(child<OvNotice>(QStringLiteral("project-issue"))->fault());
}

TEST_F(ProjectPaneLiveTest, SwiftVersionAndUpdatesThroughThePane)
{
    update_testing::UpdateWorkspace workspace;
    workspace.resolveFirst();
    // Only the Swift packages stay, so no look-up leaves this machine.
    for (const char *lockfile : {"Podfile.lock", "App/Podfile.lock", "Cartfile.resolved"}) QFile::remove(workspace.path(QString::fromLatin1(lockfile)));
    openModel({workspace.container().url.toLocalFile()}, false);
    model->selectProject(project(0).id);
    ASSERT_TRUE(spinUntil([&] { return model->selectedProjectID().has_value(); }));
    const QMap<QString, QString> variables = workspace.environment();
    details = std::make_unique<AppProjectDetails>(ProjectDetailsClient::live(workspace.cacheRoot(), Toolchain(QUrl::fromLocalFile(workspace.developer().path()))),
                                                  [variables] { return workspaceVariables(variables); });
    const EndedWork ended(*details, selectedID());
    showPane(1400);
    const auto settled = [&] { return spinUntil([&] { return !shown().refreshing && !shown().updating; }, 60000); };
    // The pane's first read, however quickly it ran.
    ASSERT_TRUE(spinUntil([&] { return ended.reads() >= 1; }, 60000));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(shown().snapshot.has_value()) << shown().issue.value_or(QString()).toStdString();
    settle();

    // App resolves Swift 6.0 (from its configuration file): 5.0 from its menu, then 6.0 again. The second
    // change rewrites SWIFT_VERSION lines and nothing else.
    choose(child<OvValueField>(QStringLiteral("project-swift-App")), QStringLiteral("5.0"));
    ASSERT_TRUE(settled());
    settle();
    EXPECT_EQ(child<OvNotice>(QStringLiteral("project-notice"))->text(), QStringLiteral("Set Swift 5.0 for App."))
        << shown().issue.value_or(QString()).toStdString();
    const QMap<QString, QByteArray> before = workspace.files();
    choose(child<OvValueField>(QStringLiteral("project-swift-App")), QStringLiteral("6.0"));
    ASSERT_TRUE(settled());
    settle();
    ASSERT_TRUE(seen(QStringLiteral("project-notice"))) << shown().issue.value_or(QString()).toStdString();
    EXPECT_EQ(child<OvNotice>(QStringLiteral("project-notice"))->text(), QStringLiteral("Set Swift 6.0 for App."));
    EXPECT_EQ(child<OvValueField>(QStringLiteral("project-swift-App"))->value(), QStringLiteral("6.0"));
    const QMap<QString, QByteArray> after = workspace.files();
    const QStringList changed = update_testing::UpdateWorkspace::differences(before, after);
    EXPECT_FALSE(changed.isEmpty());
    for (const QString &file : changed) {
        const QList<QByteArray> old = before.value(file).split('\n'), now = after.value(file).split('\n');
        ASSERT_EQ(old.size(), now.size()) << file.toStdString();
        for (qsizetype i = 0; i < old.size(); ++i)
            if (old.at(i) != now.at(i)) EXPECT_TRUE(now.at(i).contains("SWIFT_VERSION = 6.0;")) << file.toStdString() << ": " << now.at(i).toStdString();
    }

    // Version 2.1 and build 7 from the editor; the fields wait meanwhile.
    click(child(QStringLiteral("project-version-App")));
    VersionEditor *editor = pane->versionEditor();
    ASSERT_NE(editor, nullptr);
    if (editor->peersBox()) click(editor->peersBox());
    editor->versionField()->selectAll();
    QTest::keyClicks(editor->versionField(), QStringLiteral("2.1"));
    editor->buildField()->selectAll();
    QTest::keyClicks(editor->buildField(), QStringLiteral("7"));
    // No event loop between the click and the checks: the pane redraws as the model announces the
    // change, and the live change may end at the next turn.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton, {}, editor->saveButton()->rect().center());
    ASSERT_TRUE(shown().updating);
    EXPECT_FALSE(child(QStringLiteral("project-version-App"))->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("project-swift-App"))->isEnabled());
    ASSERT_TRUE(settled());
    settle();
    EXPECT_EQ(child<OvNotice>(QStringLiteral("project-notice"))->text(), QStringLiteral("Set version 2.1 and build 7 for App."))
        << shown().issue.value_or(QString()).toStdString();
    EXPECT_EQ(child<OvValueField>(QStringLiteral("project-version-App"))->value(), QStringLiteral("2.1 (7)"));
    EXPECT_TRUE(child(QStringLiteral("project-version-App"))->isEnabled());

    // "Update 1", confirmed: Kit moves to 1.3.0.
    ASSERT_TRUE(spinUntil([&] { return shown().checked.has_value() && shown().checking.isEmpty(); }, 60000));
    settle();
    auto *updateAll = child<OvButton>(QStringLiteral("project-update-all"));
    ASSERT_TRUE(updateAll->isVisible());
    EXPECT_EQ(updateAll->text(), QStringLiteral("Update 1"));
    click(updateAll);
    ASSERT_TRUE(spinUntil([&] { return alert() && alert()->isVisible(); }));
    EXPECT_EQ(alert()->text(), QStringLiteral("Update 1 dependency?"));
    const int updatesBefore = ended.updates(), readsBefore = ended.reads();
    click(alertButton(QStringLiteral("project-update-confirm")));
    // The update, and the read that follows one that succeeded, however quickly they ran.
    ASSERT_TRUE(spinUntil([&] { return ended.updates() > updatesBefore && (ended.reads() > readsBefore || shown().issue); }, 60000))
        << shown().issue.value_or(QString()).toStdString();
    ASSERT_TRUE(settled());
    settle();
    const auto kit = child(QStringLiteral("project-dependency-kit"));
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->findChild<QLabel *>(QStringLiteral("project-dependency-version"))->text(), QStringLiteral("1.3.0"))
        << shown().issue.value_or(QString()).toStdString();
    EXPECT_TRUE(shown().notice.value_or(QString()).startsWith(QStringLiteral("Updated Kit 1.2.0 \u2192 1.3.0.")))
        << shown().notice.value_or(QString()).toStdString();
}

} // namespace
} // namespace project_pane_fixture
