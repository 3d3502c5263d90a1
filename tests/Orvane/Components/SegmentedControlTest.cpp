#include "ComponentTestSupport.h"

#include "Orvane/Components/OvSegmentedControl.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

QList<OvSegmentChoice> filterChoices()
{
    return {{QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("square.stack"), 12},
            {QStringLiteral("b"), QStringLiteral("Bravo"), QStringLiteral("scope"), 7}};
}

} // namespace

TEST(OvSegmentedControl, PartsAreNamedAfterTheControlAndEveryActivationCallsSelect)
{
    ScopedAppearance appearance;
    QStringList selected;
    auto *control = new OvSegmentedControl(QStringLiteral("Filter"), QStringLiteral("filter"), filterChoices(),
                                           QStringLiteral("a"), [&](const QString &id) { selected << id; });
    auto page = showOnPage(control, QSize(400, 60));
    ASSERT_EQ(control->segments().size(), 2);
    EXPECT_EQ(control->objectName(), QStringLiteral("filter"));
    EXPECT_EQ(control->segments()[0]->objectName(), QStringLiteral("filter-a"));
    EXPECT_EQ(control->segments()[1]->objectName(), QStringLiteral("filter-b"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name), QStringLiteral("Filter"));
    EXPECT_TRUE(control->segments()[0]->selected());

    Pointer pointer(control);
    for (QWidget *segment : {control->segments()[0], control->segments()[1]}) {
        const QPoint middle = segment->rect().center();
        pointer.moveTo(segment, middle);
        pointer.press(segment, middle);
        pointer.release(segment, middle);
    }
    EXPECT_EQ(selected, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The owner decides: nothing moves until it passes the selection back.
    EXPECT_TRUE(control->segments()[0]->selected());
    control->setSelection(QStringLiteral("b"));
    EXPECT_TRUE(control->segments()[1]->selected());
    EXPECT_FALSE(control->segments()[0]->selected());
    QAccessibleInterface *segment = QAccessible::queryAccessibleInterface(control->segments()[1]);
    EXPECT_TRUE(segment->state().selected);
    EXPECT_EQ(segment->text(QAccessible::Name), QStringLiteral("Bravo"));

    OvSegmentedControl unnamed(QStringLiteral("Filter"), QString(), filterChoices(), QStringLiteral("zzz"), {});
    EXPECT_TRUE(unnamed.segments()[0]->objectName().isEmpty());
    EXPECT_FALSE(unnamed.segments()[0]->selected());
    EXPECT_FALSE(unnamed.segments()[1]->selected());
}

TEST(OvSegmentedControl, CountsAsValuesAndBadges)
{
    ScopedAppearance appearance;
    const QList<OvSegmentChoice> choices{{QStringLiteral("neg"), QStringLiteral("Minus"), QStringLiteral("scope"), -3},
                                         {QStringLiteral("zero"), QStringLiteral("Zero"), QStringLiteral("scope"), 0},
                                         {QStringLiteral("none"), QStringLiteral("None"), QStringLiteral("scope"), std::nullopt},
                                         {QStringLiteral("big"), QStringLiteral("Big"), QStringLiteral("scope"), 1234567}};
    auto *control = new OvSegmentedControl(QStringLiteral("Counts"), QStringLiteral("counts"), choices, QString(), {});
    auto page = showOnPage(control, QSize(700, 60));
    const auto value = [&](int i) { return QAccessible::queryAccessibleInterface(control->segments()[i])->text(QAccessible::Value); };
    EXPECT_EQ(value(0), QStringLiteral("-3"));
    EXPECT_EQ(value(1), QStringLiteral("0"));
    EXPECT_EQ(value(2), QString());
    EXPECT_EQ(value(3), QStringLiteral("1234567"));
    EXPECT_FALSE(control->segments()[0]->badgeShown());
    EXPECT_FALSE(control->segments()[1]->badgeShown());
    EXPECT_FALSE(control->segments()[2]->badgeShown());
    EXPECT_TRUE(control->segments()[3]->badgeShown());
    // A badge only widens the segments that have one.
    EXPECT_EQ(control->segments()[0]->widths().titleBadge, control->segments()[0]->widths().title);
    EXPECT_GT(control->segments()[3]->widths().titleBadge, control->segments()[3]->widths().title);
}

TEST(OvSegmentedControl, NarrowingDropsEverySymbolBeforeAnyBadgeAndNeverATitle)
{
    ScopedAppearance appearance;
    const QList<OvSegmentChoice> choices{{QStringLiteral("all"), QStringLiteral("All"), QStringLiteral("square.stack"), 24},
                                         {QStringLiteral("failed"), QStringLiteral("Failed builds"), QStringLiteral("scope"), 3},
                                         {QStringLiteral("live"), QStringLiteral("Live"), QStringLiteral("play.circle"), std::nullopt}};
    auto *host = new QWidget;
    host->setFixedSize(800, 60);
    auto *control = new OvSegmentedControl(QStringLiteral("Filter"), QStringLiteral("filter"), choices, QStringLiteral("all"), {}, host);
    auto page = showOnPage(host);
    bool sawAllFull = false, sawTitleBadge = false, sawTitle = false;
    for (int width = control->sizeHint().width() + 40; width >= control->minimumSizeHint().width(); width -= 3) {
        control->resize(width, control->sizeHint().height());
        QList<OvSegmentLayout> layouts;
        for (OvSegmentButton *segment : control->segments()) {
            layouts << segment->layout();
            // The title is never cut: every segment is at least as wide as its title alone.
            EXPECT_GE(segment->width() + 1, segment->widths().title) << width;
        }
        const bool anySymbol = layouts.contains(OvSegmentLayout::symbolTitleBadge);
        const bool anyBadgeDropped = layouts.contains(OvSegmentLayout::title);
        EXPECT_FALSE(anySymbol && anyBadgeDropped) << width;
        sawAllFull |= layouts.count(OvSegmentLayout::symbolTitleBadge) == layouts.size();
        sawTitleBadge |= layouts.count(OvSegmentLayout::titleBadge) == layouts.size();
        sawTitle |= layouts.count(OvSegmentLayout::title) == layouts.size();
    }
    EXPECT_TRUE(sawAllFull);
    EXPECT_TRUE(sawTitleBadge);
    EXPECT_TRUE(sawTitle);
}

TEST(OvSegmentLayout, PureChoices)
{
    const OvSegmentWidths widths{100, 80, 60};
    EXPECT_EQ(chooseSegmentLayout(100, widths), OvSegmentLayout::symbolTitleBadge);
    EXPECT_EQ(chooseSegmentLayout(99.5, widths), OvSegmentLayout::titleBadge);
    EXPECT_EQ(chooseSegmentLayout(60, widths), OvSegmentLayout::title);
    EXPECT_EQ(chooseSegmentLayout(10, widths), OvSegmentLayout::title);
    EXPECT_EQ(chooseRowLayout(200, {widths, widths}), OvSegmentLayout::symbolTitleBadge);
    EXPECT_EQ(chooseRowLayout(199, {widths, widths}), OvSegmentLayout::titleBadge);
    EXPECT_EQ(chooseRowLayout(159, {widths, widths}), OvSegmentLayout::title);
    EXPECT_EQ(chooseRowLayout(10, {widths, widths}), OvSegmentLayout::title);
    EXPECT_EQ(chooseRowLayout(0, {}), OvSegmentLayout::symbolTitleBadge);

    EXPECT_EQ(divideSegmentWidths(300, {50, 50, 50}), (std::vector<double>{100, 100, 100}));
    EXPECT_EQ(divideSegmentWidths(300, {200, 20, 20}), (std::vector<double>{200, 50, 50}));
    EXPECT_EQ(divideSegmentWidths(100, {80, 80}), (std::vector<double>{80, 80}));
}

TEST(OvSegmentLook, ColoursByState)
{
    const OvTheme theme{true, false};
    const QColor clear(Qt::transparent);
    const OvSegmentLook selected = ovSegmentLook(true, false, false, theme);
    EXPECT_EQ(selected.foreground, theme.accent());
    EXPECT_EQ(selected.fill, theme.surface());
    EXPECT_EQ(selected.badgeFill, theme.raised());
    EXPECT_EQ(selected.badgeOutline, clear);
    const OvSegmentLook hovered = ovSegmentLook(false, true, false, theme);
    EXPECT_EQ(hovered.foreground, theme.secondary());
    EXPECT_EQ(hovered.fill, theme.raised());
    EXPECT_EQ(hovered.badgeOutline, theme.border());
    EXPECT_EQ(ovSegmentLook(false, false, false, theme).fill, clear);
    EXPECT_EQ(ovSegmentLook(false, false, true, theme).ring, theme.accent());
    EXPECT_EQ(ovSegmentLook(true, true, false, theme).ring, clear);
}
