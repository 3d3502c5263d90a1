// The project pane's sections on the scripted model: deployment rows, the targets grid and its menus,
// the version editor, the dependency list with its filter, update controls and confirmations.
#include "ProjectPaneFixture.h"

namespace project_pane_fixture {
namespace {

// Sets the platform and version and leaves the other fields at their defaults.
PlatformDeployment platformAt(const QString &platform, const QString &version)
{
    PlatformDeployment p;
    p.platform = platform;
    p.version = version;
    return p;
}

// Copies the name into a QString at once, so a caller may pass a pointer into a temporary that
// ends with the statement, as the long list below does.
ProjectDependency transitiveDependency(const char *name)
{
    ProjectDependency d = dependency(QString::fromLatin1(name));
    d.direct = false;
    return d;
}

// App is at iOS 16.0 and Widget at 17.0, so the project row shows the lowest, 16.0, and its tip
// names both versions and counts 2 targets. Choosing 17.0 for the row must write the iOS key with
// that value and touch no other key.
TEST_F(ProjectPaneTest, DeploymentRowsAndTheirMenusSetEveryTargetOfAPlatform)
{
    TargetDetails app = target(QStringLiteral("App"));
    app.platforms = {platformAt(QStringLiteral("iOS"), QStringLiteral("16.0")), platformAt(QStringLiteral("Mac Catalyst"), QStringLiteral("16.0"))};
    TargetDetails widget = target(QStringLiteral("Widget"));
    widget.product = QStringLiteral("App Extension");
    widget.platforms = {platformAt(QStringLiteral("iOS"), QStringLiteral("17.0"))};
    ProjectDetailsSnapshot project = paneSnapshot({}, {app, widget});
    // The project's own rows are filled in by hand with the lowest version of each platform. The
    // scripted snapshot is shown as given, so these have to agree with the targets above.
    project.platforms = {platformAt(QStringLiteral("iOS"), QStringLiteral("16.0")), platformAt(QStringLiteral("Mac Catalyst"), QStringLiteral("16.0"))};
    *scripted.versions = {{QStringLiteral("iOS"), {QStringLiteral("18.0"), QStringLiteral("17.0"), QStringLiteral("16.0"), QStringLiteral("15.0")}}};
    openPane();
    read(project);

    auto *iOS = child<OvValueField>(QStringLiteral("project-platform-iOS"));
    EXPECT_EQ(iOS->value(), QStringLiteral("16.0"));
    EXPECT_EQ(iOS->accessibleName(), QStringLiteral("iOS deployment target"));
    EXPECT_EQ(iOS->toolTip(), QStringLiteral("The lowest iOS deployment target. Choose a version to set it for all 2 iOS targets.\nTargets now use 16.0, 17.0."));
    // The same name is found as a plain widget on the next line. Mac Catalyst therefore has a row
    // that can be read but no menu, because it follows iOS.
    EXPECT_FALSE(pane->findChild<OvValueField *>(QStringLiteral("project-platform-Mac Catalyst")));
    EXPECT_EQ(child(QStringLiteral("project-platform-Mac Catalyst"))->toolTip(), QStringLiteral("Mac Catalyst follows the iOS deployment target."));

    choose(iOS, QStringLiteral("17.0"));
    ASSERT_TRUE(spinUntil([&] { return scripted.settings.count() == 1; }));
    QStringList written;
    for (const BuildSettingPlan::Change &change : scripted.settings.at(0).argument.changes) written.push_back(change.key + QLatin1Char('=') + change.value);
    // The loop below would pass on an empty list, so the list is first checked to hold something.
    EXPECT_FALSE(written.isEmpty());
    for (const QString &change : written) EXPECT_EQ(change, QStringLiteral("IPHONEOS_DEPLOYMENT_TARGET=17.0"));
    // The change is left unanswered until the last line. That keeps the model updating while the
    // controls are checked, and they are looked up again by name after settling, in case the
    // redraw replaced them.
    EXPECT_TRUE(shown().updating);
    settle();
    EXPECT_FALSE(child(QStringLiteral("project-platform-iOS"))->isEnabled()) << "menus wait while the project changes";
    EXPECT_FALSE(child(QStringLiteral("project-version-App"))->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("project-deployment-Widget-iOS"))->isEnabled());
    scripted.settings.answer(0, project);
}

// The targets are given as Tests, zeta, Kit, app and expected as app, zeta, Kit, Tests. Neither
// the given order nor a plain alphabetical one gives that result: the kind of product comes before
// the name, and the UI tests come last.
TEST_F(ProjectPaneTest, TheTargetsGridListsTargetsInOrderAndIsRebuiltOnlyWhenTheyChange)
{
    TargetDetails tests = target(QStringLiteral("Tests"));
    tests.product = QStringLiteral("UI Tests");
    tests.marketingVersion.reset();
    tests.buildNumber.reset();
    TargetDetails kit = target(QStringLiteral("Kit"));
    kit.product = QStringLiteral("Framework");
    kit.swiftVersion = QStringLiteral("5.9");
    openPane();
    read(paneSnapshot({}, {tests, target(QStringLiteral("zeta")), kit, target(QStringLiteral("app"))}));
    QList<QWidget *> cells;
    for (const char *name : {"app", "zeta", "Kit", "Tests"}) cells.push_back(child(QStringLiteral("project-target-") + QString::fromLatin1(name)));
    // Starts at the second cell and compares it with the one before. y() is relative to the
    // parent, so the comparison holds for cells that share one grid.
    for (qsizetype i = 1; i < cells.size(); ++i) EXPECT_LT(cells.at(i - 1)->y(), cells.at(i)->y());
    EXPECT_EQ(child(QStringLiteral("project-target-Kit"))->toolTip(), QStringLiteral("Kit \u00b7 Framework\nProject: App"));
    EXPECT_EQ(child<OvValueField>(QStringLiteral("project-version-app"))->value(), QStringLiteral("1.0 (1)"));
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("project-swift-app"))) << "a target without a Swift version shows a dash";
    // Taken after the first grid is up, so the checks below measure growth and do not depend on
    // how many grids the opening needed.
    const int built = pane->targetGridsBuilt();

    click(child(QStringLiteral("project-refresh")));
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 2; }));
    // The snapshot is put together anew with equal values, so the grid is kept because the targets
    // compare equal, not because they are the same objects. Dropping zeta and app in the next read
    // costs one rebuild for both.
    answerLoad(paneSnapshot({}, {tests, target(QStringLiteral("zeta")), kit, target(QStringLiteral("app"))}));
    EXPECT_EQ(pane->targetGridsBuilt(), built) << "the same targets keep their grid";
    click(child(QStringLiteral("project-refresh")));
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 3; }));
    answerLoad(paneSnapshot({}, {tests, kit}));
    EXPECT_EQ(pane->targetGridsBuilt(), built + 1);
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("project-target-zeta")));
}

TEST_F(ProjectPaneTest, TheSwiftMenuOfOneTarget)
{
    TargetDetails app = target(QStringLiteral("App"));
    app.swiftVersion = QStringLiteral("5.9");
    openPane();
    read(paneSnapshot({}, {app}));
    auto *swift = child<OvValueField>(QStringLiteral("project-swift-App"));
    EXPECT_EQ(swift->toolTip(), QStringLiteral("Choose the Swift language version for App"));
    // Settling gives a change that was wrongly started time to arrive before the count is taken.
    // The second choice, 6.0, then has to be request number 0.
    choose(swift, QStringLiteral("5.9"));
    settle();
    EXPECT_EQ(scripted.settings.count(), 0u) << "the current version again starts nothing";
    choose(child<OvValueField>(QStringLiteral("project-swift-App")), QStringLiteral("6.0"));
    ASSERT_TRUE(spinUntil([&] { return scripted.settings.count() == 1; }));
    // An ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(scripted.settings.at(0).argument.changes.size(), 1);
    EXPECT_EQ(scripted.settings.at(0).argument.changes.first().key, QStringLiteral("SWIFT_VERSION"));
    EXPECT_EQ(scripted.settings.at(0).argument.changes.first().value, QStringLiteral("6.0"));
    scripted.settings.answer(0, paneSnapshot({}, {app}));
}

// App and Widget share version 1.0 while Other is at 9.0, so Widget is the one peer the editor
// offers to update along with App. The test then tries texts, leaves with Escape, swaps one editor
// for another and saves with Return.
TEST_F(ProjectPaneTest, TheVersionEditorValidatesSavesAndCancels)
{
    const TargetDetails app = target(QStringLiteral("App")), widget = target(QStringLiteral("Widget")), other = target(QStringLiteral("Other"), QStringLiteral("9.0"));
    openPane();
    read(paneSnapshot({}, {app, widget, other}));

    click(child(QStringLiteral("project-version-App")));
    ASSERT_NE(pane->versionEditor(), nullptr);
    VersionEditor *editor = pane->versionEditor();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->width(), 300);
    // The pane remembers the edited target by its identifier, not by the name that the controls
    // are called after.
    EXPECT_EQ(pane->editingVersion(), QStringLiteral("T-App"));
    EXPECT_EQ(editor->versionField()->text(), QStringLiteral("1.0"));
    EXPECT_EQ(editor->peersText()->text(), QStringLiteral("Also update Widget"));
    EXPECT_EQ(editor->peersBox()->accessibleName(), QStringLiteral("Also update Widget"));
    EXPECT_TRUE(editor->peersBox()->isChecked());
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing changed yet";
    EXPECT_FALSE(editor->faultLabel()->isVisible());

    struct Case {
        QString version;
        bool valid;
    };
    // 64 characters are accepted and 65 refused, a period may not come first, and a space inside
    // is refused. Spaces around the text are forgiven, but a line feed at the end is not. The
    // valid texts all differ from the current 1.0, which is why Save can be expected to follow
    // validity exactly.
    const Case cases[] = {{QString(64, QLatin1Char('a')), true}, {QString(65, QLatin1Char('a')), false}, {QStringLiteral(".1"), false},
                          {QStringLiteral("1.0 beta"), false},  {QStringLiteral("1.0\n"), false},        {QStringLiteral(" 2.0 "), true}};
    for (const Case &c : cases) {
        // Typing adds to what is in the field, so the text of the case before has to go first.
        editor->versionField()->clear();
        // The text as typed; a line feed cannot be typed into a line, so it comes pasted.
        if (c.version.contains(QLatin1Char('\n'))) editor->versionField()->setText(c.version);
        else QTest::keyClicks(editor->versionField(), c.version);
        EXPECT_EQ(editor->isValid(), c.valid) << c.version.toStdString();
        EXPECT_EQ(editor->faultLabel()->isVisible(), !c.valid) << c.version.toStdString();
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.valid) << c.version.toStdString();
        if (!c.valid) EXPECT_EQ(editor->faultLabel()->text(), QStringLiteral("Use letters, numbers, periods, hyphens, and plus signs."));
    }
    // Escape saves nothing.
    QTest::keyClick(editor->versionField(), Qt::Key_Escape);
    // The last case left a valid, changed text in the field, so there was something to save when
    // Escape came. The editor may go at a later turn, hence the wait, and the old pointer is not
    // used again until it is set anew below.
    ASSERT_TRUE(spinUntil([&] { return !pane->versionEditor(); }));
    EXPECT_FALSE(pane->editingVersion().has_value());
    settle();
    EXPECT_EQ(scripted.settings.count(), 0u);

    // Opening another closes the first; Return saves the trimmed text for the target and its peer.
    click(child(QStringLiteral("project-version-Other")));
    // A QPointer, because closing may delete the first editor. It turns null then, and the wait
    // accepts either that or an editor that is merely hidden.
    QPointer<VersionEditor> first = pane->versionEditor();
    click(child(QStringLiteral("project-version-App")));
    ASSERT_TRUE(spinUntil([&] { return first.isNull() || !first->isVisible(); }));
    editor = pane->versionEditor();
    ASSERT_NE(editor, nullptr);
    editor->versionField()->selectAll();
    QTest::keyClicks(editor->versionField(), QStringLiteral(" 2.0 "));
    editor->buildField()->selectAll();
    QTest::keyClicks(editor->buildField(), QStringLiteral("7"));
    QTest::keyClick(editor->versionField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return scripted.settings.count() == 1; }));
    QMap<QString, QString> values;
    // Inserting into a map folds the changes of App and Widget into one entry per key. The check
    // covers keys and values, with \" 2.0 \" trimmed to 2.0, and says nothing about how many
    // objects are written.
    for (const BuildSettingPlan::Change &change : scripted.settings.at(0).argument.changes) values.insert(change.key, change.value);
    EXPECT_EQ(values, (QMap<QString, QString>{{QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("7")},
                                              {QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}}));
    EXPECT_TRUE(spinUntil([&] { return !pane->versionEditor(); }));
    scripted.settings.answer(0, paneSnapshot({}, {app, widget, other}));
    // Waits for the model to take the answer, so the test does not end in the middle of a change.
    ASSERT_TRUE(spinUntil([&] { return !shown().updating; }));
}

// With three peers the label gives their number and moves the names B, C, D to the tip, where a
// single peer is named in the label itself. All four share a version, so without the click on the
// box the others would be written too.
TEST_F(ProjectPaneTest, UncheckingThePeersWritesTheTargetAlone)
{
    openPane();
    QList<TargetDetails> four{target(QStringLiteral("App")), target(QStringLiteral("B")), target(QStringLiteral("C")), target(QStringLiteral("D"))};
    read(paneSnapshot({}, four));
    click(child(QStringLiteral("project-version-App")));
    VersionEditor *editor = pane->versionEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->peersText()->text(), QStringLiteral("Also update 3 other targets with the same version"));
    EXPECT_EQ(editor->peersBox()->toolTip(), QStringLiteral("B, C, D"));
    click(editor->peersBox());
    EXPECT_FALSE(editor->peersBox()->isChecked());
    // The build is changed so that Save has something to write; the value itself is not checked.
    QTest::keyClicks(editor->buildField(), QStringLiteral("2"));
    click(editor->saveButton());
    ASSERT_TRUE(spinUntil([&] { return scripted.settings.count() == 1; }));
    // A set, since one object may take several changes. An identifier of B, C or D in it would
    // mean that a peer was written although the box is off.
    QSet<QString> objects;
    for (const BuildSettingPlan::Change &change : scripted.settings.at(0).argument.changes) objects.insert(change.objectID);
    EXPECT_EQ(objects, QSet<QString>{QStringLiteral("C-App")}) << "the target's own configuration only";
    scripted.settings.answer(0, paneSnapshot({}, four));
}

TEST_F(ProjectPaneTest, DependencyLinesFilterAndReuseTheirRows)
{
    openPane();
    DependencyOffer held;
    held.held = QStringLiteral("The Widgets project requires Exact 1.0.0, so 2.0.0 cannot be installed.");
    ProjectDependency unresolved = transitiveDependency("Logging");
    // Both the version text and its parsed form are cleared. The row then says \"Not resolved\",
    // and its tip tells the user that an update resolves it.
    unresolved.currentVersion.reset();
    unresolved.current.reset();
    const ProjectDetailsSnapshot four =
        paneSnapshot({dependency(QStringLiteral("Kit")), dependency(QStringLiteral("Core")), transitiveDependency("Nested"), unresolved});
    // A failed look-up: no releases, and the reason as the last value. The row shows \"Couldn't
    // check\" and keeps the reason for its tip.
    const RemoteReleases unreachable{{}, std::nullopt, QStringLiteral("Host unreachable.")};
    read(four, {{QStringLiteral("Kit"), releasesOf({"1.1.0", "2.0.0"})}, {QStringLiteral("Nested"), unreachable}});
    // A divider is named after the row that follows it, and the first row of a group has none. Two
    // direct and two transitive dependencies thus give 7 lines: 4 rows, 2 dividers and 1 heading.
    EXPECT_EQ(pane->lineKeys(), (QStringList{QStringLiteral("spm:kit"), QStringLiteral("divider:spm:core"), QStringLiteral("spm:core"),
                                             QStringLiteral("heading:Transitive"), QStringLiteral("spm:nested"), QStringLiteral("divider:spm:logging"),
                                             QStringLiteral("spm:logging")}));
    QList<int> tops;
    // The keys give the order the pane means to show; the positions prove that the widgets are
    // laid out in it.
    for (const QString &key : pane->lineKeys()) tops.push_back(pane->lineWidget(key)->y());
    EXPECT_TRUE(std::is_sorted(tops.cbegin(), tops.cend()));
    EXPECT_EQ(pane->lineWidget(QStringLiteral("heading:Transitive"))->toolTip(),
              QStringLiteral("Included by another dependency. The project does not declare these."));

    auto *kitRow = child(QStringLiteral("project-dependency-kit"));
    EXPECT_EQ(kitRow->findChild<QLabel *>(QStringLiteral("project-dependency-caption"))->text(), QStringLiteral("1.0.0 up to next major"));
    EXPECT_EQ(child<OvButton>(QStringLiteral("project-update-kit"))->text(), QStringLiteral("1.1.0"));
    // Kit is at 1.0.0, so 1.1.0 stays on its major line and gets the plain button, while 2.0.0
    // gets one of its own. The button for all counts Kit once.
    EXPECT_EQ(child<OvButton>(QStringLiteral("project-major-kit"))->text(), QStringLiteral("Major 2.0.0\u2026"));
    auto *unchecked = child(QStringLiteral("project-unchecked-nested"));
    EXPECT_EQ(unchecked->findChild<QLabel *>()->text(), QStringLiteral("Couldn't check"));
    EXPECT_EQ(unchecked->toolTip(), QStringLiteral("Host unreachable."));
    auto *logging = child(QStringLiteral("project-dependency-logging"))->findChild<QLabel *>(QStringLiteral("project-dependency-version"));
    EXPECT_EQ(logging->text(), QStringLiteral("Not resolved"));
    EXPECT_EQ(logging->toolTip(), QStringLiteral("Package.resolved has no version for Logging. Update resolves it."));
    auto *updateAll = child<OvButton>(QStringLiteral("project-update-all"));
    EXPECT_EQ(updateAll->text(), QStringLiteral("Update 1"));

    // The filter by mouse: only what has something on offer; Kit's row is the same widget.
    const int built = pane->rowsBuilt();
    auto *filter = child<OvSegmentedControl>(QStringLiteral("project-dependency-filter"));
    // All four are listed first, then the one with an update on offer, which is Kit, then the two
    // declared directly, Kit and Core. Nested, whose check failed, does not add to the updates.
    EXPECT_EQ(filter->segments().at(0)->choice().count, std::optional<qint64>(4));
    EXPECT_EQ(filter->segments().at(1)->choice().count, std::optional<qint64>(1));
    EXPECT_EQ(filter->segments().at(2)->choice().count, std::optional<qint64>(2));
    click(filter->segments().at(1));
    EXPECT_EQ(shown().filter, QStringLiteral("updates"));
    EXPECT_EQ(pane->lineKeys(), QStringList{QStringLiteral("spm:kit")}) << "a failure alone is not listed";
    // Comparing addresses shows that the row was kept and not replaced by an equal one. The
    // counter then rules out that other rows were made along the way.
    EXPECT_EQ(child(QStringLiteral("project-dependency-kit")), kitRow);
    EXPECT_EQ(pane->rowsBuilt(), built) << "rows of unchanged dependencies are kept";
    click(filter->segments().at(2));
    EXPECT_EQ(pane->lineKeys(), (QStringList{QStringLiteral("spm:kit"), QStringLiteral("divider:spm:core"), QStringLiteral("spm:core")}));

    // Another check offers Kit a newer version: its row stays, only the update cell is made again.
    const int rows = pane->rowsBuilt(), cells = pane->updateCellsBuilt();
    click(child(QStringLiteral("project-refresh")));
    // The same dependencies come back and Kit's offer goes from 1.1.0 to 1.2.0. The row depends on
    // the dependency and the cell on the offer, so the count of rows must stand still while the
    // count of cells grows.
    answerLoad(four, {{QStringLiteral("Kit"), releasesOf({"1.2.0", "2.0.0"})}, {QStringLiteral("Nested"), unreachable}});
    EXPECT_EQ(child(QStringLiteral("project-dependency-kit")), kitRow);
    EXPECT_EQ(pane->rowsBuilt(), rows);
    EXPECT_GT(pane->updateCellsBuilt(), cells);
    EXPECT_EQ(child<OvButton>(QStringLiteral("project-update-kit"))->text(), QStringLiteral("1.2.0"));
    EXPECT_TRUE(child(QStringLiteral("project-update-kit"))->isVisibleTo(pane));
}

// A list that becomes much shorter (a filter leaves a few of many lines) stays where it is while the
// section around it shrinks: the rows in view that stay keep their widgets, none is made again.
TEST_F(ProjectPaneTest, AListThatBecomesShorterKeepsTheRowsInView)
{
    openPane(1400);
    QList<ProjectDependency> dependencies;
    for (int i = 0; i < 20; ++i) dependencies.push_back(dependency(QStringLiteral("Direct%1").arg(i, 2, 10, QLatin1Char('0'))));
    // The pointer comes from a temporary that lives until the end of this statement, which is long
    // enough because the helper copies the name.
    for (int i = 0; i < 280; ++i) dependencies.push_back(transitiveDependency(QStringLiteral("Nested%1").arg(i, 3, 10, QLatin1Char('0')).toLatin1().constData()));
    read(paneSnapshot(dependencies));
    // The position below is taken once the list reports that it has measured its lines; before
    // that, the place of a row could still change.
    ASSERT_TRUE(spinUntil([&] { return pane->dependencyList()->measured(); }));
    settle();
    QWidget *first = pane->lineWidget(dependencies.first().id);
    ASSERT_NE(first, nullptr);
    // Mapped to the pane, so a shift of the list or of the section around it counts as well. The
    // row's own y() would miss both.
    const int top = first->mapTo(pane, QPoint(0, 0)).y();
    const int built = pane->rowsBuilt();

    auto *filter = child<OvSegmentedControl>(QStringLiteral("project-dependency-filter"));
    click(filter->segments().at(2));
    ASSERT_EQ(shown().filter, QStringLiteral("direct"));
    // 20 direct rows with a divider between neighbours make 20 + 19 = 39 lines, and neither the
    // heading nor any of the 280 transitive rows remains.
    ASSERT_EQ(pane->lineKeys().size(), 2 * 20 - 1);
    EXPECT_EQ(pane->lineWidget(dependencies.first().id), first) << "the first row is the same widget";
    EXPECT_EQ(first->mapTo(pane, QPoint(0, 0)).y(), top);
    EXPECT_EQ(pane->rowsBuilt(), built) << "no row in view was made again";
}

// Over a check its status shows and the counts of updates go and come back: at every width the header
// keeps its rows, so the list under it does not move; where the captions keep their lines (wide), no row
// is made again.
TEST_F(ProjectPaneTest, ACheckMovesNeitherTheHeaderNorTheListAtAnyWidth)
{
    openPane(1400);
    QList<ProjectDependency> dependencies;
    QMap<QString, RemoteReleases> releases;
    for (int i = 0; i < 150; ++i) {
        dependencies.push_back(dependency(QStringLiteral("Kit%1").arg(i, 3, 10, QLatin1Char('0'))));
        releases.insert(dependencies.last().name, releasesOf({"1.1.0", "2.0.0"}));
    }
    const ProjectDetailsSnapshot project = paneSnapshot(dependencies);
    read(project, releases);
    // From 1400 down to 900 in steps of 25 makes 21 widths, ending at the narrowest pane that
    // still has two columns.
    for (int width = 1400; width >= 900; width -= 25) {
        SCOPED_TRACE(width);
        resizePane(width);
        ASSERT_TRUE(spinUntil([&] { return pane->dependencyList()->measured(); }));
        settle();
        // The reference values are taken anew at each width. The header may use one row or two
        // depending on the width, but it may not change between them during a check.
        const bool twoRows = pane->headerOnTwoRows();
        QWidget *list = pane->dependencyList();
        const int top = list->mapTo(pane, QPoint(0, 0)).y();
        const int built = pane->rowsBuilt();
        click(child(QStringLiteral("project-refresh")));
        // The number of reads grows with the widths, so the wait looks at whether a read is
        // running, not at an exact count. Settling then lets the header lay out its checking state
        // before it is compared.
        ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() > 0 && shown().refreshing; }));
        settle();
        EXPECT_EQ(pane->headerOnTwoRows(), twoRows) << "while checking";
        EXPECT_EQ(list->mapTo(pane, QPoint(0, 0)).y(), top) << "while checking";
        answerLoad(project, releases);
        EXPECT_EQ(pane->headerOnTwoRows(), twoRows) << "checked";
        EXPECT_EQ(list->mapTo(pane, QPoint(0, 0)).y(), top) << "checked";
        if (width == 1400) EXPECT_EQ(pane->rowsBuilt(), built);
    }
}

TEST_F(ProjectPaneTest, EmptyTextsAndTheNarrowHeader)
{
    openPane(360);
    read(paneSnapshot());
    auto *filter = child<OvSegmentedControl>(QStringLiteral("project-dependency-filter"));
    const QStringList texts{QStringLiteral("No Swift packages, CocoaPods, or Carthage dependencies are recorded."),
                            QStringLiteral("No updates are available for the current version rules."),
                            QStringLiteral("This project does not declare a direct dependency.")};
    // The pane opens on the first filter, so that one is clicked last; this way every click
    // changes the filter. The texts are in the order of the segments, so one index serves both.
    for (int i : {1, 2, 0}) {
        click(filter->segments().at(i));
        EXPECT_EQ(child<QLabel>(QStringLiteral("project-dependencies-empty"))->text(), texts.at(i));
        EXPECT_TRUE(seen(QStringLiteral("project-dependencies-empty")));
    }
    EXPECT_FALSE(seen(QStringLiteral("project-update-all")));
    EXPECT_TRUE(pane->headerOnTwoRows()) << "a narrow pane puts the filter on its own row";
    // Compares positions as well, so the flag has to agree with where the filter really is.
    EXPECT_GT(filter->y(), child(QStringLiteral("project-dependencies-title"))->y());
    resizePane(1800);
    settle();
    EXPECT_FALSE(pane->headerOnTwoRows());
}

TEST_F(ProjectPaneTest, UpdateAllAndMajorUpdatesAreConfirmed)
{
    // Made before the pane opens, so that it is there when the request is logged further down.
    ProjectLog log;
    openPane();
    read(paneSnapshot({dependency(QStringLiteral("A")), dependency(QStringLiteral("B")), dependency(QStringLiteral("C"))}),
         {{QStringLiteral("A"), releasesOf({"1.1.0"})}, {QStringLiteral("B"), releasesOf({"1.2.0"})}, {QStringLiteral("C"), releasesOf({"1.0.1", "2.0.0"})}});
    auto *updateAll = child<OvButton>(QStringLiteral("project-update-all"));
    EXPECT_EQ(updateAll->text(), QStringLiteral("Update 3"));
    EXPECT_EQ(updateAll->toolTip(), QStringLiteral("Update 3 dependencies to the newest version on the current major line"));

    // The major: confirmed first, and Cancel calls nothing.
    click(child(QStringLiteral("project-major-c")));
    // The question may come up at a later turn, and until then alert() can be null, so both are
    // tested in the wait.
    ASSERT_TRUE(spinUntil([&] { return alert() && alert()->isVisible(); }));
    EXPECT_EQ(alert()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert()->text(), QStringLiteral("Update C to 2.0.0?"));
    EXPECT_EQ(alertButton(QStringLiteral("project-update-confirm"))->text(), QStringLiteral("Update to 2.0.0"));
    EXPECT_EQ(alert()->informativeText(),
              QStringLiteral("This changes the version requirement in the project. C moves from 1.0.0 to 2.0.0. A new major version can require source changes."));
    click(alertButton(QStringLiteral("project-update-cancel")));
    // Cancel has to clear the pending question as well as close the window. The update count stays
    // 0, which lets the confirmed request below be number 0.
    ASSERT_TRUE(spinUntil([&] { return !pane->confirmation().has_value(); }));
    EXPECT_EQ(scripted.applies.count(), 0u);

    click(updateAll);
    ASSERT_TRUE(spinUntil([&] { return alert() && alert()->isVisible(); }));
    EXPECT_EQ(alert()->text(), QStringLiteral("Update 3 dependencies?"));
    EXPECT_TRUE(alert()->informativeText().startsWith(QStringLiteral("A, B, C will move to the newest release on the current major version.")));
    click(alertButton(QStringLiteral("project-update-confirm")));
    ASSERT_TRUE(spinUntil([&] { return scripted.applies.count() == 1; }));
    EXPECT_FALSE(pane->confirmation().has_value());
    // Filtered to the one message of interest, as other lines may be logged at the same level.
    // Exactly one is expected, since the cancelled major must not have logged a request.
    const QStringList requested = log.messages(tavrin::LogLevel::info).filter(QStringLiteral("Project update requested"));
    ASSERT_EQ(requested.size(), 1);
    EXPECT_TRUE(requested.first().contains(QStringLiteral(": Update All, releasing every pin; 3 selected"))) << requested.first().toStdString();
    // Answers with the snapshot as it stands and nothing held back. The update is followed by a
    // read, which is answered too, so no request is open when the test ends.
    scripted.applies.answer(0, PackageUpdateResult{*shown().snapshot, {}, {}});
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 2; }));
    scripted.loads.answer(1, *shown().snapshot);
}

} // namespace
} // namespace project_pane_fixture
