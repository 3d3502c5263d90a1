// What a real project looks like in the pane: long target names, long versions and captions at the
// default column width, and the user's place kept while a settings change redraws the column.
#include "Orvane/ProjectDetails/DependencyList.h"
#include "Orvane/Window/ElidedLabel.h"
#include "ProjectPaneFixture.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace project_pane_fixture {
namespace {

// A target laid out like one of a real app: two platforms, a long version and build, a Swift version.
TargetDetails longTarget(const QString &name, const QString &product = QStringLiteral("Application"))
{
    TargetDetails t = target(name, QStringLiteral("2024.12.1"));
    t.product = product;
    t.buildNumber = QStringLiteral("20241201.1234");
    t.swiftVersion = QStringLiteral("5.0");
    t.platforms = {PlatformDeployment{QStringLiteral("iOS"), QStringLiteral("17.0"), std::nullopt, true},
                   PlatformDeployment{QStringLiteral("macOS"), QStringLiteral("14.0"), std::nullopt, true}};
    return t;
}

QList<TargetDetails> longTargets()
{
    return {longTarget(QStringLiteral("RectangleLauncher")), longTarget(QStringLiteral("Logger")),
            longTarget(QStringLiteral("RectangleLauncherWidgetExtensionForTheLockScreen"), QStringLiteral("App Extension")),
            longTarget(QStringLiteral("RectangleLauncherTests"), QStringLiteral("Unit Tests"))};
}

class ProjectPaneFitTest : public ProjectPaneTest {
protected:
    // Every widget of the card lies inside it, and the card inside what its column shows.
    void expectInsideItsCard(const char *where)
    {
        SCOPED_TRACE(where);
        auto *card = child(QStringLiteral("project-targets-grid"));
        ASSERT_NE(card, nullptr);
        auto *scroll = pane->twoColumns() ? child<QScrollArea>(QStringLiteral("project-settings-scroll"))
                                          : child<QScrollArea>(QStringLiteral("project-single-scroll"));
        const QRect shown = QRect(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
        EXPECT_LE(shown.right(), scroll->viewport()->width() - 1) << "the card runs past its column";
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(card->minimumSizeHint().width(), card->width());
        for (QWidget *inner : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!inner->isVisibleTo(card)) continue;
            EXPECT_LE(inner->geometry().right(), card->width() - 1) << inner->objectName().toStdString() << " overflows the card";
        }
    }
};

TEST_F(ProjectPaneFitTest, TargetNamesGetTheirWidthAndTheGridFitsItsCard)
{
    struct Case {
        const char *name;
        int width;
        bool twoColumns;
    };
    const Case cases[] = {{"two columns at the default column width", 1400, true}, {"one column", 880, false}, {"the narrowest two columns", 900, true}};
    openPane(cases[0].width);
    read(paneSnapshot({}, longTargets()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resizePane(c.width);
        settle();
        ASSERT_EQ(pane->twoColumns(), c.twoColumns);
        if (c.width == 1400) ASSERT_EQ(pane->settingsColumn(), 470.0) << "the default column";
        for (const TargetDetails &t : longTargets()) {
            QWidget *cell = child(QStringLiteral("project-target-") + t.name);
            ASSERT_NE(cell, nullptr);
            auto *label = cell->findChild<ElidedLabel *>(QStringLiteral("project-target-name"));
            ASSERT_NE(label, nullptr);
            const int needed = label->fontMetrics().horizontalAdvance(t.name);
            if (!label->isElided()) {
                EXPECT_GE(label->contentsRect().width(), needed) << t.name.toStdString();
                EXPECT_EQ(label->text(), t.name);
                EXPECT_TRUE(label->toolTip().isEmpty());
            } else {
                EXPECT_TRUE(label->isElided()) << t.name.toStdString();
                EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
                EXPECT_EQ(label->toolTip(), t.name) << "a cut name has the whole name as its tooltip";
            }
            // The widest column gives way first: a short value stays whole.
            auto *swift = child<OvValueField>(QStringLiteral("project-swift-") + t.name);
            EXPECT_GE(swift->width(), swift->sizeHint().width()) << t.name.toStdString();
            // Names of ordinary length are never cut; other columns give way for them.
            if (t.name.size() <= 18) EXPECT_EQ(label->text(), t.name) << t.name.toStdString() << " was cut at " << label->width();
        }
        // Cut, the long one still shows a good share of itself, in the middle.
        auto *longest = child(QStringLiteral("project-target-RectangleLauncherWidgetExtensionForTheLockScreen"))
                            ->findChild<ElidedLabel *>(QStringLiteral("project-target-name"));
        EXPECT_GE(longest->width(), 120);
        EXPECT_TRUE(longest->text().startsWith(QStringLiteral("Rectangle"))) << longest->text().toStdString();
        expectInsideItsCard(c.name);
    }
}

TEST_F(ProjectPaneFitTest, ValuesThatGiveWayAreCutNotClipped)
{
    TargetDetails huge = longTarget(QStringLiteral("RectangleLauncherWidgetExtension"));
    huge.marketingVersion = QStringLiteral("2024.12.1-beta.3+build.20241201");
    huge.buildNumber = QStringLiteral("20241201123456789");
    openPane(900);
    read(paneSnapshot({}, {huge}));
    auto *version = child<OvValueField>(QStringLiteral("project-version-RectangleLauncherWidgetExtension"));
    ASSERT_NE(version, nullptr);
    EXPECT_LT(version->width(), version->sizeHint().width()) << "the version gave way";
    EXPECT_GE(version->width(), version->minimumSizeHint().width());
    expectInsideItsCard("a version wider than the room left");
}

TEST_F(ProjectPaneFitTest, ALongCaptionWrapsToTwoLinesInARowTallEnough)
{
    ProjectDependency kit = dependency(QStringLiteral("Kit"));
    // Many products with long names: three lines or more at the name column's width.
    kit.products = {QStringLiteral("KitCoreNetworkingFoundation"), QStringLiteral("KitUserInterfaceComponents"), QStringLiteral("KitPersistenceAndSync"),
                    QStringLiteral("KitAnalyticsInstrumentation"), QStringLiteral("KitTestingSupportUtilities"), QStringLiteral("KitLocalizedResources"),
                    QStringLiteral("KitDeveloperToolsIntegration"), QStringLiteral("KitImageProcessingPipeline"), QStringLiteral("KitBackgroundTaskScheduler"),
                    QStringLiteral("KitAccessibilityAuditing"), QStringLiteral("KitSecureStorageKeychain"), QStringLiteral("KitWidgetTimelineProviders")};
    ProjectDependency plain = dependency(QStringLiteral("Plain"));
    openPane(1400);
    read(paneSnapshot({kit, plain}, longTargets()));
    ASSERT_TRUE(pane->twoColumns());
    QWidget *row = pane->lineWidget(kit.id);
    ASSERT_NE(row, nullptr);
    auto *caption = row->findChild<QLabel *>(QStringLiteral("project-dependency-caption"));
    auto *name = row->findChild<QLabel *>(QStringLiteral("project-dependency-name"));
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(name, nullptr);
    const QFontMetrics metrics(caption->font());
    const QString whole = dependencyCaption(*shown().snapshot, shown().snapshot->dependencies.first());
    ASSERT_GT(metrics.horizontalAdvance(whole), 2 * caption->width()) << "the caption would take three lines";

    const QStringList lines = caption->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << caption->text().toStdString();
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    for (const QString &line : lines) EXPECT_LE(metrics.horizontalAdvance(line), caption->width()) << "drawn at its own width: " << line.toStdString();
    EXPECT_GE(caption->height(), 2 * metrics.lineSpacing());
    const QRect captionInRow(caption->mapTo(row, QPoint(0, 0)), caption->size());
    const QRect nameInRow(name->mapTo(row, QPoint(0, 0)), name->size());
    EXPECT_GE(captionInRow.top(), nameInRow.bottom()) << "the caption overlaps the name";
    EXPECT_LE(captionInRow.bottom(), row->height() - 1) << "the row is too short for its caption";
    EXPECT_GT(row->height(), pane->lineWidget(plain.id)->height()) << "the two-line row is the taller";
}

// Tab to a target's Swift field, choose a version from its menu with the keys: after the change is
// written and the grid made again, the same field has the focus and the column has not moved.
TEST_F(ProjectPaneFitTest, ASettingsChangeKeepsTheFocusedFieldAndTheScrollPosition)
{
    QList<TargetDetails> targets;
    for (int i = 1; i <= 20; ++i) targets.push_back(longTarget(QStringLiteral("Target%1").arg(i, 2, 10, QLatin1Char('0'))));
    openPane(1400);
    resizePane(1400);
    read(paneSnapshot({}, targets));
    auto *scroll = child<QScrollArea>(QStringLiteral("project-settings-scroll"));
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 200) << "the column scrolls";
    const QString name = QStringLiteral("project-swift-Target15");
    auto *field = child<OvValueField>(name);
    scroll->ensureWidgetVisible(field, 0, 40);
    const int scrolled = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    const int built = pane->targetGridsBuilt();

    // From the field before it, Tab; then Space opens the menu, the arrows and Return choose "6.0".
    auto *before = child<OvValueField>(QStringLiteral("project-version-Target15"));
    pane->window()->activateWindow();
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Space);
    QMenu *menu = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
    for (int step = 0; step < 8 && !(menu->activeAction() && menu->activeAction()->text() == QStringLiteral("6.0")); ++step)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->activeAction() && menu->activeAction()->text() == QStringLiteral("6.0"));
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return scripted.settings.count() == 1; }));
    settle();
    // The offscreen platform leaves no window active once a pop-up closes; a desktop gives it back.
    QApplication::setActiveWindow(pane->window());
    ASSERT_EQ(QApplication::activeWindow(), pane->window());
    EXPECT_TRUE(shown().updating);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled) << "while the change runs";

    targets[14].swiftVersion = QStringLiteral("6.0");
    scripted.settings.answer(0, paneSnapshot({}, targets));
    ASSERT_TRUE(spinUntil([&] { return !shown().updating; }));
    settle();
    ASSERT_GT(pane->targetGridsBuilt(), built) << "the grid was made again";
    auto *again = child<OvValueField>(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->value(), QStringLiteral("6.0"));
    EXPECT_EQ(QApplication::focusWidget(), again) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);

    // The user moves on: a later redraw leaves the focus where they put it.
    auto *elsewhere = child(QStringLiteral("project-refresh"));
    elsewhere->setFocus(Qt::TabFocusReason);
    click(elsewhere);
    answerLoad(paneSnapshot({}, targets));
    EXPECT_NE(QApplication::focusWidget(), child<OvValueField>(name));
}

TEST_F(ProjectPaneFitTest, TheVersionEditorWrapsItsPeersLine)
{
    QList<TargetDetails> targets;
    for (int i = 0; i < 19; ++i) targets.push_back(target(QStringLiteral("Peer%1").arg(i)));
    openPane();
    read(paneSnapshot({}, targets));
    click(child(QStringLiteral("project-version-Peer0")));
    VersionEditor *editor = pane->versionEditor();
    ASSERT_NE(editor, nullptr);
    QLabel *text = editor->peersText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Also update 18 other targets with the same version"));
    EXPECT_EQ(editor->width(), VersionEditor::editorWidth);
    const QFontMetrics metrics(text->font());
    ASSERT_GT(metrics.horizontalAdvance(text->text()), text->width()) << "too long for one line at this width";
    EXPECT_GE(text->height(), 2 * metrics.lineSpacing()) << "it wraps onto a second line";
    const QRect inEditor(text->mapTo(editor, QPoint(0, 0)), text->size());
    EXPECT_LE(inEditor.right(), editor->width() - 16);
    EXPECT_LE(inEditor.bottom(), editor->saveButton()->mapTo(editor, QPoint(0, 0)).y());
    // The sentence toggles the box as its own text would.
    EXPECT_TRUE(editor->peersBox()->isChecked());
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    EXPECT_FALSE(editor->peersBox()->isChecked());
    EXPECT_EQ(editor->peersBox()->accessibleName(), text->text());
}

TEST_F(ProjectPaneFitTest, AnUndoneUpdateIsANeutralNotice)
{
    openPane();
    ProjectDetailsSnapshot undone = paneSnapshot();
    undone.notice = QStringLiteral("An interrupted update was undone.");
    read(undone);
    auto *notice = child<OvNotice>(QStringLiteral("project-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("An interrupted update was undone."));
    EXPECT_FALSE(notice->fault());
    EXPECT_FALSE(notice->success()) << "the user's update did not happen";
}

} // namespace
} // namespace project_pane_fixture
