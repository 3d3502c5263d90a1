// What a real project looks like in the pane: long target names, long versions and captions at the
// default column width, and the user's place kept while a settings change redraws the column.
#include "Orvane/ProjectDetails/DependencyList.h"
#include "Orvane/Window/ElidedLabel.h"
#include "ProjectPaneFixture.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QPlainTextEdit>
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

    // With the keys, as a user of the keyboard does: Tab from the field before, Space opens the menu, the
    // arrows and Return choose the row; the change is then asked of the model.
    void chooseWithKeys(QWidget *before, OvValueField *field, const QString &title)
    {
        pane->window()->activateWindow();
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        ASSERT_EQ(QApplication::focusWidget(), field);
        ASSERT_TRUE(field->showsFocusRing());
        QTest::keyClick(field, Qt::Key_Space);
        QMenu *menu = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }));
        for (int step = 0; step < 8 && !(menu->activeAction() && menu->activeAction()->text() == title); ++step) QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_TRUE(menu->activeAction() && menu->activeAction()->text() == title);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return scripted.settings.count() == 1; }));
        settle();
        // The offscreen platform leaves no window active once a pop-up closes; a desktop gives it back.
        QApplication::setActiveWindow(pane->window());
        ASSERT_EQ(QApplication::activeWindow(), pane->window());
    }
};

TEST_F(ProjectPaneFitTest, TargetNamesGetTheirWidthAndTheGridFitsItsCard)
{
    struct Case {
        const char *name;
        int width;
        bool twoColumns;
    };
    const Case cases[] = {{"two columns at 1400 points", 1400, true}, {"one column", 880, false}, {"the narrowest two columns", 900, true}};
    openPane(cases[0].width);
    read(paneSnapshot({}, longTargets()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resizePane(c.width);
        settle();
        ASSERT_EQ(pane->twoColumns(), c.twoColumns);
        // Long names need more than the default column: they take it from the dependencies, which keep 440.
        if (c.width == 1400) ASSERT_GT(pane->settingsColumn(), 470.0) << "the column takes the room its targets need";
        if (c.width == 1400) ASSERT_LE(pane->settingsColumn(), 1400.0 - 440);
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

// Targets as real apps have them: a version and build of thirty characters, an iOS target that also runs
// as Mac Catalyst (a read-only chip beside its fields) and on macOS, Swift written as "5.10".
QList<TargetDetails> realTargets()
{
    QList<TargetDetails> targets;
    const QStringList names{QStringLiteral("RecordingLauncher"), QStringLiteral("RecordingLauncherWidgetExtension"),
                            QStringLiteral("RecordingLauncherNotificationService"), QStringLiteral("RecordingKit")};
    for (const QString &name : names) {
        TargetDetails t = longTarget(name, name == names.last() ? QStringLiteral("Framework") : QStringLiteral("Application"));
        t.marketingVersion = QStringLiteral("2025.3.0-beta.2");
        t.buildNumber = QStringLiteral("20250314.1742");
        t.swiftVersion = QStringLiteral("5.10");
        t.platforms = {PlatformDeployment{QStringLiteral("iOS"), QStringLiteral("17.0"), std::nullopt, true},
                       PlatformDeployment{QStringLiteral("Mac Catalyst"), QStringLiteral("17.0"), std::nullopt, true},
                       PlatformDeployment{QStringLiteral("macOS"), QStringLiteral("14.0"), std::nullopt, true}};
        targets.push_back(t);
    }
    return targets;
}

// Every value field of the targets grid paints its value, or its leading part and "…" when the grid
// gives it less than it needs; never nothing, never a lone ellipsis; a cut one has its value as tooltip.
// A long version gives way before the deployments and the Swift versions, which stay whole; in one column
// the targets take the width the pane has instead of a narrow measure beside empty space.
TEST_F(ProjectPaneFitTest, EveryValueFieldShowsItsValueOrItsLeadingPart)
{
    struct Case {
        const char *name;
        int width;
        bool twoColumns;
        bool versionsWhole;
    };
    const Case cases[] = {{"two columns at 1400 points, where the versions have room", 1400, true, true},
                          {"the narrowest two columns", 900, true, false},
                          {"one column", 880, false, true},
                          {"one column in a small window", 660, false, false}};
    openPane(cases[0].width);
    read(paneSnapshot({}, realTargets()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resizePane(c.width);
        settle();
        ASSERT_EQ(pane->twoColumns(), c.twoColumns);
        auto *card = child(QStringLiteral("project-targets-grid"));
        auto *scroll = child<QScrollArea>(c.twoColumns ? QStringLiteral("project-settings-scroll") : QStringLiteral("project-single-scroll"));
        EXPECT_EQ(card->width(), scroll->viewport()->width() - 2 * 16) << "the card takes the width its column has";
        if (c.twoColumns) EXPECT_GE(scroll->viewport()->width(), int(pane->settingsColumn()) - 16);
        int fields = 0;
        for (OvValueField *field : card->findChildren<OvValueField *>()) {
            ++fields;
            const QString value = field->value();
            const QString shown = field->shownValue();
            SCOPED_TRACE(field->objectName().toStdString() + " shows \"" + shown.toStdString() + "\" at " + std::to_string(field->width()));
            EXPECT_GE(field->width(), field->minimumSizeHint().width());
            if (field->isCut()) {
                ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
                const QString lead = shown.chopped(1);
                EXPECT_GE(lead.size(), std::min<qsizetype>(value.size(), OvValueField::wholeLength - 1)) << "its leading part shows";
                EXPECT_TRUE(value.startsWith(lead));
                EXPECT_EQ(field->toolTip(), value) << "a cut value's tooltip is the whole value";
            } else {
                EXPECT_EQ(shown, value);
                EXPECT_EQ(field->toolTip(), field->help());
            }
            const bool version = field->objectName().startsWith(QStringLiteral("project-version-"));
            if (!version || c.versionsWhole) EXPECT_FALSE(field->isCut()) << "only a long version gives way";
        }
        EXPECT_EQ(fields, 4 * 4);
        // The read-only chips keep their whole text.
        const QList<QLabel *> chipValues = card->findChildren<QLabel *>(QStringLiteral("project-chip-value"));
        ASSERT_EQ(chipValues.size(), 4);
        for (QLabel *chip : chipValues) EXPECT_GE(chip->width(), chip->fontMetrics().horizontalAdvance(chip->text()));
        expectInsideItsCard(c.name);
    }
}

// In the real window, with the drawer on the Project tab: at 1400×900 a version and build of twenty
// characters shows whole beside a short dependency list, the settings column taking the room the list does
// not need; at 900×600 each version shows whole, or its leading part with the whole as its tooltip.
TEST_F(ProjectPaneFitTest, InTheWindowAVersionShowsWholeWhereThereIsRoom)
{
    // Named as an app's targets are; one also runs as Mac Catalyst.
    QList<TargetDetails> targets{longTarget(QStringLiteral("Recorder")), longTarget(QStringLiteral("RecorderShareExtension"), QStringLiteral("App Extension")),
                                 longTarget(QStringLiteral("RecorderWidgetExtension"), QStringLiteral("App Extension")),
                                 longTarget(QStringLiteral("RecorderKit"), QStringLiteral("Framework")),
                                 longTarget(QStringLiteral("RecorderTests"), QStringLiteral("Unit Tests"))};
    targets[1].platforms.push_back(PlatformDeployment{QStringLiteral("Mac Catalyst"), QStringLiteral("17.0"), std::nullopt, true});
    for (TargetDetails &t : targets) {
        t.marketingVersion = QStringLiteral("2024.12.1");
        t.buildNumber = QStringLiteral("20241201.12");
        ASSERT_EQ(t.marketingVersion->size() + t.buildNumber->size(), 20);
    }
    ProjectDependency kit = dependency(QStringLiteral("Kit"));
    ProjectDependency logs = dependency(QStringLiteral("Logs"));
    logs.currentVersion = QStringLiteral("0.11.12");
    openModel({sampleCopy(QStringLiteral("one"))});
    details = std::make_unique<AppProjectDetails>(scripted.client(), [] { return project_details_model_testing::noVariables(); });
    drawerProjectDetails = details.get();
    struct Size {
        QSize window;
        bool whole;
    };
    for (const Size &size : {Size{QSize(1400, 900), true}, Size{QSize(900, 600), false}}) {
        SCOPED_TRACE(std::to_string(size.window.width()) + "x" + std::to_string(size.window.height()));
        const std::size_t loads = scripted.loads.count();
        // A window of this size, the last one's content gone before the models it showed are made again.
        if (pane) {
            delete window().takeCentralWidget();
            testing_support::waitFor(content->shutdown());
        }
        ContentView &view = showWindow(size.window);
        navigation.showProject();
        ASSERT_TRUE(spinUntil([&] { return (pane = qobject_cast<ProjectPane *>(view.workbench()->pane())) && pane->isVisible(); }));
        ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() > loads; })) << "the pane reads the project";
        answerLoad(paneSnapshot({kit, logs}, targets));
        ASSERT_EQ(window().size(), size.window);
        if (size.whole) {
            ASSERT_TRUE(pane->twoColumns()) << pane->width();
            EXPECT_NE(pane->lineWidget(kit.id), nullptr) << "the dependencies beside the settings";
        }
        int versions = 0;
        for (OvValueField *field : pane->findChildren<OvValueField *>()) {
            if (!field->objectName().startsWith(QStringLiteral("project-version-"))) continue;
            ++versions;
            SCOPED_TRACE(field->objectName().toStdString() + " shows \"" + field->shownValue().toStdString() + "\" at " + std::to_string(field->width()));
            EXPECT_EQ(field->value(), QStringLiteral("2024.12.1 (20241201.12)"));
            if (size.whole || !field->isCut()) {
                EXPECT_FALSE(field->isCut());
                EXPECT_EQ(field->shownValue(), field->value());
                EXPECT_GE(field->width(), field->sizeHint().width());
            } else {
                ASSERT_TRUE(field->shownValue().endsWith(QChar(0x2026)));
                EXPECT_TRUE(field->value().startsWith(field->shownValue().chopped(1)));
                EXPECT_EQ(field->toolTip(), field->value()) << "the whole version is its tooltip";
            }
        }
        EXPECT_EQ(versions, targets.size());
    }
    // The window goes before the details model it shows.
    delete window().takeCentralWidget();
    pane = nullptr;
}

// A project of 21 targets none of whose versions and builds can be read (one bundle identifier neither):
// in a 900x600 window one line says so, the targets stay in view, and every sentence is behind "Details".
TEST_F(ProjectPaneFitTest, SettingsThatCannotBeReadAreOneLineAndTheTargetsStayInView)
{
    QList<TargetDetails> targets;
    QList<UnreadableSetting> unreadable;
    for (int i = 1; i <= 21; ++i) {
        TargetDetails t = target(QStringLiteral("Target%1").arg(i, 2, 10, QLatin1Char('0')));
        t.marketingVersion.reset();
        t.buildNumber.reset();
        targets.push_back(t);
        const QString where = QStringLiteral("App.xcodeproj: ");
        for (const char *key : {"MARKETING_VERSION", "CURRENT_PROJECT_VERSION"})
            unreadable.push_back({where + t.name, QLatin1String(key),
                                  where + QStringLiteral("The version of ") + t.name + QStringLiteral(" could not be read: ") + QLatin1String(key) +
                                      QStringLiteral(" is \u201c$(VERSION_OF_THE_APP)\u201d.")});
    }
    unreadable.push_back({QStringLiteral("App.xcodeproj: Target07"), QStringLiteral("PRODUCT_BUNDLE_IDENTIFIER"),
                          QStringLiteral("App.xcodeproj: The bundle identifier of Target07 could not be read: PRODUCT_BUNDLE_IDENTIFIER is \u201c$(ID)\u201d.")});
    ProjectDetailsSnapshot read = paneSnapshot({}, targets);
    read.unreadableSettings = unreadable;

    openModel({sampleCopy(QStringLiteral("one"))});
    details = std::make_unique<AppProjectDetails>(scripted.client(), [] { return project_details_model_testing::noVariables(); });
    drawerProjectDetails = details.get();
    ContentView &view = showWindow(QSize(900, 600));
    navigation.showProject();
    ASSERT_TRUE(spinUntil([&] { return (pane = qobject_cast<ProjectPane *>(view.workbench()->pane())) && pane->isVisible(); }));
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() > 0; }));
    answerLoad(read);
    ASSERT_EQ(window().size(), QSize(900, 600));

    auto *notice = child<OvNotice>(QStringLiteral("project-issues"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("3 settings of 21 targets could not be read"));
    EXPECT_LE(notice->textLabel()->height(), 2 * notice->textLabel()->fontMetrics().lineSpacing()) << "one line";
    auto *button = child<OvButton>(QStringLiteral("project-issues-details"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Details"));
    EXPECT_TRUE(window_fixture::wholly(button));

    // The banner is that one line: the settings column keeps the rest of the pane, and shows the first
    // targets without scrolling and the last one when scrolled to the end.
    auto *banners = child(QStringLiteral("project-banners"));
    EXPECT_LE(banners->height(), notice->height() + 16);
    EXPECT_LE(notice->height(), 64);
    auto *scroll = pane->twoColumns() ? child<QScrollArea>(QStringLiteral("project-settings-scroll")) : child<QScrollArea>(QStringLiteral("project-single-scroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(scroll->viewport()->height(), pane->height() - banners->height() - 2);
    const auto inView = [&] {
        QStringList names;
        for (const TargetDetails &t : targets) {
            auto *cell = pane->findChild<QWidget *>(QStringLiteral("project-target-") + t.name);
            if (cell && scroll->viewport()->rect().contains(QRect(cell->mapTo(scroll->viewport(), QPoint(0, 0)), cell->size()))) names.push_back(t.name);
        }
        return names;
    };
    EXPECT_TRUE(inView().contains(QStringLiteral("Target01"))) << pane->height() << " high";
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(inView().contains(QStringLiteral("Target21")));
    scroll->verticalScrollBar()->setValue(0);

    click(button);
    QDialog *dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (dialog = pane->findChild<QDialog *>(QStringLiteral("project-issues-dialog"))) && dialog->isVisible(); }));
    auto *list = dialog->findChild<QPlainTextEdit *>(QStringLiteral("project-issues-list"));
    ASSERT_NE(list, nullptr);
    const QStringList lines = list->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), unreadable.size());
    EXPECT_EQ(lines.first(), unreadable.first().sentence);
    EXPECT_EQ(lines.last(), unreadable.last().sentence) << "the last one is reached too";
    EXPECT_TRUE(list->isReadOnly());
    dialog->close();
    delete window().takeCentralWidget();
    pane = nullptr;
}

// Narrower than names and values can share, the grid puts each target's values under its name instead of
// emptying cells.
TEST_F(ProjectPaneFitTest, ANarrowGridStacksValuesUnderTheirNames)
{
    openPane(880);
    read(paneSnapshot({}, realTargets()));
    auto *card = child(QStringLiteral("project-targets-grid"));
    auto *name = child(QStringLiteral("project-target-RecordingKit"));
    auto *swift = child<OvValueField>(QStringLiteral("project-swift-RecordingKit"));
    ASSERT_LT(swift->mapTo(card, QPoint(0, 0)).y(), name->mapTo(card, QPoint(0, 0)).y() + name->height()) << "beside the name";
    resizePane(420);
    settle();
    EXPECT_GE(swift->mapTo(card, QPoint(0, 0)).y(), name->mapTo(card, QPoint(0, 0)).y() + name->height()) << "under the name";
    for (OvValueField *field : card->findChildren<OvValueField *>()) {
        EXPECT_GE(field->width(), field->minimumSizeHint().width()) << field->objectName().toStdString();
        EXPECT_GT(field->shownValue().size(), 1) << field->objectName().toStdString();
    }
    expectInsideItsCard("stacked");
    resizePane(880);
    settle();
    EXPECT_LT(swift->mapTo(card, QPoint(0, 0)).y(), name->mapTo(card, QPoint(0, 0)).y() + name->height()) << "beside the name again";
}

// Stacked, the names go across the grid over their values: the name column is only as wide as its
// heading, so the values start right after it and get the rest of the width.
TEST_F(ProjectPaneFitTest, StackedTargetsKeepTheNameColumnAsWideAsItsHeading)
{
    openPane(880);
    read(paneSnapshot({}, realTargets()));
    auto *card = child(QStringLiteral("project-targets-grid"));
    QLabel *heading = nullptr;
    for (QLabel *label : card->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (label->text() == QLatin1String("Target")) heading = label;
    ASSERT_NE(heading, nullptr);
    auto *name = child(QStringLiteral("project-target-RecordingKit"));
    auto *swift = child<OvValueField>(QStringLiteral("project-swift-RecordingKit"));
    QWidget *deployments = child(QStringLiteral("project-deployment-RecordingKit-iOS"))->parentWidget();
    // The widest pane at which the values go under their names.
    int width = 880;
    while (width > 300 && swift->mapTo(card, QPoint(0, 0)).y() < name->mapTo(card, QPoint(0, 0)).y() + name->height()) {
        width -= 10;
        resizePane(width);
        settle();
    }
    ASSERT_GT(width, 300) << "the values never went under the names";
    SCOPED_TRACE("stacked at " + std::to_string(width));
    const int column = std::max(heading->sizeHint().width(), 16 + 8);
    EXPECT_LE(deployments->x(), heading->x() + column + 8) << "the values start after the heading's width";
    EXPECT_GE(name->width(), card->width() - 2 * 12 - 1) << "the name goes across the grid";
    for (OvValueField *field : card->findChildren<OvValueField *>()) {
        EXPECT_GE(field->width(), field->minimumSizeHint().width()) << field->objectName().toStdString();
        EXPECT_GT(field->shownValue().size(), 1) << field->objectName().toStdString();
    }
    expectInsideItsCard("stacked at the widest");
}

// The version column holds each version whole as the font draws it, not a sum of rounded character
// widths; a commit Carthage pins shows by its first seven characters, the whole commit as its tooltip.
TEST_F(ProjectPaneFitTest, TheVersionColumnHoldsItsVersionsWholeAndACommitShort)
{
    const QString revision = QStringLiteral("e3c7f2a6b8d14e9f07c3a25b61c0d25891a924db");
    ASSERT_EQ(revision.size(), 40);
    ProjectDependency carthage = dependency(QStringLiteral("Rectangle"));
    carthage.id = QStringLiteral("carthage:rectangle");
    carthage.manager = DependencyManager::carthage;
    carthage.currentVersion = revision;
    carthage.current.reset();
    ProjectDependency kit = dependency(QStringLiteral("Kit"));
    kit.currentVersion = QStringLiteral("2.30909.0");
    openPane(1400);
    read(paneSnapshot({kit, carthage}, longTargets()));
    ASSERT_TRUE(spinUntil([&] { return pane->dependencyList()->measured(); }));
    settle();
    QWidget *row = pane->lineWidget(carthage.id);
    ASSERT_NE(row, nullptr);
    auto *label = row->findChild<QLabel *>(QStringLiteral("project-dependency-version"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), revision.left(7));
    EXPECT_EQ(label->toolTip(), revision);
    const QFontMetricsF metrics(label->font());
    const int real = int(std::ceil(std::max(metrics.horizontalAdvance(label->text()), metrics.boundingRect(label->text()).right())));
    EXPECT_GE(pane->dependencyList()->versionColumn(), real);
    EXPECT_GE(label->contentsRect().width(), real) << "the label draws the whole short form";

    // Without the revision, a long release is the widest version: its column holds it whole too.
    const auto wholeVersion = [&](const char *where) {
        SCOPED_TRACE(where);
        QWidget *kitRow = pane->lineWidget(kit.id);
        ASSERT_NE(kitRow, nullptr);
        auto *version = kitRow->findChild<QLabel *>(QStringLiteral("project-dependency-version"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), QStringLiteral("2.30909.0"));
        const int needed = int(std::ceil(std::max(metrics.horizontalAdvance(version->text()), metrics.boundingRect(version->text()).right())));
        EXPECT_GE(version->contentsRect().width(), needed) << "the label draws the whole version";
        EXPECT_GE(pane->dependencyList()->versionColumn(), needed);
    };
    wholeVersion("beside the revision");
    click(child(QStringLiteral("project-refresh")));
    answerLoad(paneSnapshot({kit}, longTargets()));
    ASSERT_TRUE(spinUntil([&] { return pane->dependencyList()->measured(); }));
    settle();
    ASSERT_EQ(pane->lineWidget(carthage.id), nullptr);
    wholeVersion("alone");
}

// A pane made over a project already read (the drawer's tab shown again) makes widgets only for the lines
// in view, not one per dependency, from the first drawing on.
TEST_F(ProjectPaneFitTest, APaneOverALoadedListMakesOnlyTheLinesInView)
{
    QList<ProjectDependency> many;
    for (int i = 0; i < 600; ++i) many.push_back(dependency(QStringLiteral("Package%1").arg(i)));
    openPane(1400);
    read(paneSnapshot(many, longTargets()));
    ASSERT_LT(pane->dependencyList()->madeCount(), 100);
    const std::size_t beforeReturn = scripted.loads.count();
    const QStringList keys = pane->lineKeys();
    // As the drawer does: a new pane over what the model holds, shown at once.
    showPane(1400);
    EXPECT_EQ(pane->lineKeys(), keys) << "it draws the state it finds";
    EXPECT_LT(pane->rowsBuilt(), 100) << "only the rows in view are made";
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() > beforeReturn; })) << "showing it reads the project again";
    answerLoad(paneSnapshot(many, longTargets()));
    EXPECT_LT(pane->rowsBuilt(), 100);
    EXPECT_NE(pane->lineWidget(many.first().id), nullptr) << "the first rows are shown";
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
    const QPoint place = field->mapTo(pane->window(), QPoint(0, 0));
    const int built = pane->targetGridsBuilt();

    // From the field before it, Tab; then Space opens the menu, the arrows and Return choose "6.0".
    ASSERT_NO_FATAL_FAILURE(chooseWithKeys(child(QStringLiteral("project-version-Target15")), field, QStringLiteral("6.0")));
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
    // The success notice above the columns took its room by scrolling them as far: the field is where it was.
    ASSERT_TRUE(seen(QStringLiteral("project-notice")));
    EXPECT_EQ(again->mapTo(pane->window(), QPoint(0, 0)), place);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled + child(QStringLiteral("project-banners"))->height());

    // The user moves on: a later redraw leaves the focus where they put it.
    auto *elsewhere = child(QStringLiteral("project-refresh"));
    elsewhere->setFocus(Qt::TabFocusReason);
    click(elsewhere);
    answerLoad(paneSnapshot({}, targets));
    EXPECT_NE(QApplication::focusWidget(), child<OvValueField>(name));
}

// Tab to a target's Swift field and choose "6.0" with the keys: once the change is written and the grid
// made again, that field has the focus and paints its ring, and the success notice that appears above the
// columns has not moved the field from under the pointer (the column is too short to scroll by itself).
TEST_F(ProjectPaneFitTest, AfterASwiftChangeTheFocusedFieldPaintsItsRingWhereItWas)
{
    QList<TargetDetails> targets{longTarget(QStringLiteral("RectangleLauncher")), longTarget(QStringLiteral("Logger"))};
    openPane(1400);
    read(paneSnapshot({}, targets));
    auto *scroll = child<QScrollArea>(QStringLiteral("project-settings-scroll"));
    ASSERT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the column does not scroll";
    const QString name = QStringLiteral("project-swift-Logger");
    auto *field = child<OvValueField>(name);
    const QPoint place = field->mapTo(pane->window(), QPoint(0, 0));
    ASSERT_FALSE(seen(QStringLiteral("project-notice")));

    ASSERT_NO_FATAL_FAILURE(chooseWithKeys(child(QStringLiteral("project-version-Logger")), field, QStringLiteral("6.0")));

    targets[1].swiftVersion = QStringLiteral("6.0");
    scripted.settings.answer(0, paneSnapshot({}, targets));
    ASSERT_TRUE(spinUntil([&] { return !shown().updating; }));
    settle();
    ASSERT_TRUE(seen(QStringLiteral("project-notice"))) << shown().issue.value_or(QString()).toStdString();
    auto *again = child<OvValueField>(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->value(), QStringLiteral("6.0"));
    ASSERT_EQ(QApplication::focusWidget(), again);
    EXPECT_TRUE(again->showsFocusRing());
    // The ring is drawn: the accent colour on the field's edge, where a field without focus has none.
    const QColor accent = OvTheme::current().accent();
    const auto ringAt = [&](QWidget *widget) {
        const QImage image = widget->grab().toImage();
        const QColor edge = image.pixelColor(int(image.devicePixelRatio()), image.height() / 2);
        return std::abs(edge.red() - accent.red()) + std::abs(edge.green() - accent.green()) + std::abs(edge.blue() - accent.blue()) < 60;
    };
    EXPECT_TRUE(ringAt(again)) << "the focused field paints its ring";
    EXPECT_FALSE(ringAt(child(QStringLiteral("project-swift-RectangleLauncher"))));
    EXPECT_EQ(again->mapTo(pane->window(), QPoint(0, 0)), place) << "the notice pushed the column down";

    // Closed, the notice gives its room back and the column stays put again.
    click(child<OvNotice>(QStringLiteral("project-notice"))->dismissButton());
    ASSERT_FALSE(seen(QStringLiteral("project-notice")));
    EXPECT_EQ(child(name)->mapTo(pane->window(), QPoint(0, 0)), place);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

// A notice that comes above a column too short to scroll leaves room below its content, so the column
// stays under the pointer. Once the pane is resized the columns move anyway: that room goes, and the
// column scrolls, with its scroll bar, only as far as its content needs.
TEST_F(ProjectPaneFitTest, AResizeAfterANoticeGivesBackTheRoomKeptBelowAColumn)
{
    QList<TargetDetails> targets{longTarget(QStringLiteral("RectangleLauncher")), longTarget(QStringLiteral("Logger"))};
    openPane(1400);
    read(paneSnapshot({}, targets));
    auto *scroll = child<QScrollArea>(QStringLiteral("project-settings-scroll"));
    ASSERT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the column does not scroll";
    click(child(QStringLiteral("project-refresh")));
    ProjectDetailsSnapshot undone = paneSnapshot({}, targets);
    undone.notice = QStringLiteral("An interrupted update was undone.");
    answerLoad(undone);
    ASSERT_TRUE(seen(QStringLiteral("project-notice")));
    const int banners = child(QStringLiteral("project-banners"))->height();
    ASSERT_GT(banners, 0);
    ASSERT_EQ(scroll->verticalScrollBar()->value(), banners) << "scrolled by the notice's height, over room kept below";
    ASSERT_FALSE(scroll->verticalScrollBar()->isVisible()) << "no scroll bar for the kept room";

    // Wider: nothing left to scroll, the room is gone.
    resizePane(1300);
    settle();
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the room kept below the content stays";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());

    // Shorter than its content: the column scrolls, and shows its scroll bar.
    resizePane(1300, 300);
    settle();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible()) << "the content needs the scroll bar";
    EXPECT_TRUE(seen(QStringLiteral("project-notice")));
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
