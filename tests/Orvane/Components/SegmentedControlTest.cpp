/*
 * Tests the segmented control from its widgets down to the functions that divide its width. The
 * widget tests click segments, read their accessible values, narrow the control step by step and
 * compare drawn pixels. The pure tests feed OvSegmentWidths to chooseSegmentLayout,
 * placeSegmentLayouts and divideSegmentWidths, which need no window. The control reports a click
 * through its callback but keeps its selection until setSelection is called, so the two are
 * checked apart.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OvSegmentedControl.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Two choices with different counts. The order matters to the tests, which reach the segments by
// index.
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
    // The callback only records the id and does not pass it back, so the selection stays on the
    // first segment after the clicks.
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
    // The first segment is already selected, and clicking it must still report its id. A control
    // that reported only changes would record just the second one.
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
    // The accessible state has to follow setSelection as well, not just the segment's own flag.
    QAccessibleInterface *segment = QAccessible::queryAccessibleInterface(control->segments()[1]);
    EXPECT_TRUE(segment->state().selected);
    EXPECT_EQ(segment->text(QAccessible::Name), QStringLiteral("Bravo"));

    // An empty control name leaves the segments unnamed, where a prefix alone would give names
    // like -a. A selection that matches no choice selects nothing and does not fall back to the
    // first segment.
    OvSegmentedControl unnamed(QStringLiteral("Filter"), QString(), filterChoices(), QStringLiteral("zzz"), {});
    EXPECT_TRUE(unnamed.segments()[0]->objectName().isEmpty());
    EXPECT_FALSE(unnamed.segments()[0]->selected());
    EXPECT_FALSE(unnamed.segments()[1]->selected());
}

TEST(OvSegmentedControl, CountsAsValuesAndBadges)
{
    ScopedAppearance appearance;
    // A negative count, zero, no count and a large one: the four cases in which value and badge
    // can differ.
    const QList<OvSegmentChoice> choices{{QStringLiteral("neg"), QStringLiteral("Minus"), QStringLiteral("scope"), -3},
                                         {QStringLiteral("zero"), QStringLiteral("Zero"), QStringLiteral("scope"), 0},
                                         {QStringLiteral("none"), QStringLiteral("None"), QStringLiteral("scope"), std::nullopt},
                                         {QStringLiteral("big"), QStringLiteral("Big"), QStringLiteral("scope"), 1234567}};
    auto *control = new OvSegmentedControl(QStringLiteral("Counts"), QStringLiteral("counts"), choices, QString(), {});
    auto page = showOnPage(control, QSize(700, 60));
    // Reads what assistive technology is told about a segment, which may hold a count that no
    // badge shows.
    const auto value = [&](int i) { return QAccessible::queryAccessibleInterface(control->segments()[i])->text(QAccessible::Value); };
    EXPECT_EQ(value(0), QStringLiteral("-3"));
    EXPECT_EQ(value(1), QStringLiteral("0"));
    // No count gives an empty value, so it stays distinct from a count of zero.
    EXPECT_EQ(value(2), QString());
    // The digits come without grouping separators, so the text does not depend on the locale.
    EXPECT_EQ(value(3), QStringLiteral("1234567"));
    // Only a count above zero gets a badge: -3 and 0 are announced as values but not drawn.
    EXPECT_FALSE(control->segments()[0]->badgeShown());
    EXPECT_FALSE(control->segments()[1]->badgeShown());
    EXPECT_FALSE(control->segments()[2]->badgeShown());
    EXPECT_TRUE(control->segments()[3]->badgeShown());
    // A badge only widens the segments that have one.
    EXPECT_EQ(control->segments()[0]->widths().titleBadge, control->segments()[0]->widths().title);
    EXPECT_GT(control->segments()[3]->widths().titleBadge, control->segments()[3]->widths().title);
}

TEST(OvSegmentedControl, NarrowingEachSegmentDropsItsSymbolThenItsBadgeAndNeverItsTitle)
{
    ScopedAppearance appearance;
    // One long title among short ones: its share runs out first.
    const QList<OvSegmentChoice> choices{{QStringLiteral("all"), QStringLiteral("All"), QStringLiteral("square.stack"), 24},
                                         {QStringLiteral("failed"), QStringLiteral("Failed builds and tests"), QStringLiteral("scope"), 3},
                                         {QStringLiteral("live"), QStringLiteral("Live"), QStringLiteral("play.circle"), 5}};
    // The control sits in a host of fixed size without a layout, so nothing but the loop below
    // sets its width.
    auto *host = new QWidget;
    host->setFixedSize(900, 60);
    auto *control = new OvSegmentedControl(QStringLiteral("Filter"), QStringLiteral("filter"), choices, QStringLiteral("all"), {}, host);
    auto page = showOnPage(host);
    // Relies on the order of the enum: the fuller a layout, the lower its number. Reordering the
    // values would break the check that narrowing only removes parts.
    const auto rank = [](OvSegmentLayout layout) { return int(layout); };
    // Starts at the fullest layout, so the first width passes with whatever layout it gives.
    QList<int> last(control->segments().size(), rank(OvSegmentLayout::symbolTitleBadge));
    bool sawMixedRow = false, sawAllFull = false, sawAllTitles = false;
    // Wide enough that the even shares hold every full layout, down to the titles alone.
    int widest = 0;
    for (OvSegmentButton *segment : control->segments()) widest = std::max(widest, segment->widths().symbolTitleBadge);
    // An even share must hold the widest full layout, so that width is taken once for each
    // segment, with the spacing, the padding on both sides and 40 points to spare.
    const int start = int(control->segments().size()) * (widest + OvSegmentedControl::spacing) + 2 * OvSegmentedControl::padding + 40;
    // Goes down to the minimum size hint in steps of 3, small enough to pass through the widths
    // where single segments change their layout.
    for (int width = start; width >= control->minimumSizeHint().width(); width -= 3) {
        control->resize(width, control->sizeHint().height());
        QList<OvSegmentLayout> layouts;
        for (int i = 0; i < control->segments().size(); ++i) {
            OvSegmentButton *segment = control->segments()[i];
            layouts << segment->layout();
            // Each segment shows the first of its own layouts that fits the width it was given (its share,
            // rounded to whole pixels).
            const bool fitting = segment->layout() == chooseSegmentLayout(segment->width() - 1, segment->widths()) ||
                                 segment->layout() == chooseSegmentLayout(segment->width() + 1, segment->widths());
            EXPECT_TRUE(fitting) << width << " " << i << " shows " << int(segment->layout()) << " in " << segment->width();
            // The title is never cut.
            EXPECT_GE(segment->width() + 1, segment->widths().title) << width;
            // Narrowing only ever takes parts away: the symbol first, then the badge.
            EXPECT_GE(rank(segment->layout()), last[i]) << width << " " << i;
            // Kept for each segment, because they lose their parts at different widths.
            last[i] = rank(segment->layout());
        }
        // A mixed row has at least one segment in the full layout and at least one that is not.
        // The three flags gather over the whole sweep, since no single width can show them all.
        sawMixedRow |= layouts.contains(OvSegmentLayout::symbolTitleBadge) && layouts.count(OvSegmentLayout::symbolTitleBadge) < layouts.size();
        sawAllFull |= layouts.count(OvSegmentLayout::symbolTitleBadge) == layouts.size();
        sawAllTitles |= layouts.count(OvSegmentLayout::title) == layouts.size();
    }
    EXPECT_TRUE(sawAllFull);
    EXPECT_TRUE(sawAllTitles);
    // Short segments keep their symbols while the long one has already dropped its own.
    EXPECT_TRUE(sawMixedRow);
}

TEST(OvSegmentLayout, PureChoices)
{
    // The widths needed with everything, without the symbol, and by the title alone.
    const OvSegmentWidths widths{100, 80, 60};
    EXPECT_EQ(chooseSegmentLayout(100, widths), OvSegmentLayout::symbolTitleBadge);
    // Half a point short of 100 already drops the symbol: the fit is exact, with no tolerance.
    EXPECT_EQ(chooseSegmentLayout(99.5, widths), OvSegmentLayout::titleBadge);
    EXPECT_EQ(chooseSegmentLayout(60, widths), OvSegmentLayout::title);
    // The title is the last resort and is chosen even when it does not fit.
    EXPECT_EQ(chooseSegmentLayout(10, widths), OvSegmentLayout::title);
    // Per segment: the shares follow the titles, each segment picks within its own share.
    struct Case {
        double available;
        std::vector<OvSegmentWidths> segments;
        std::vector<OvSegmentPlacement> placed;
    };
    const OvSegmentWidths wide{200, 180, 150};
    // At 300 the even share of 150 holds all of the first segment but only the title of the
    // second. At 240 the even share of 120 is less than the second title's 150, so that segment
    // takes 150 and leaves 90, enough for title and badge but not for the symbol. At 10 both keep
    // their 60 and together exceed the space. No segments give no placements.
    const Case cases[] = {
        {200, {widths, widths}, {{100, OvSegmentLayout::symbolTitleBadge}, {100, OvSegmentLayout::symbolTitleBadge}}},
        {199, {widths, widths}, {{99.5, OvSegmentLayout::titleBadge}, {99.5, OvSegmentLayout::titleBadge}}},
        {300, {widths, wide}, {{150, OvSegmentLayout::symbolTitleBadge}, {150, OvSegmentLayout::title}}},
        {240, {widths, wide}, {{90, OvSegmentLayout::titleBadge}, {150, OvSegmentLayout::title}}},
        {10, {widths, widths}, {{60, OvSegmentLayout::title}, {60, OvSegmentLayout::title}}},
        {0, {}, {}},
    };
    for (const Case &c : cases) {
        const std::vector<OvSegmentPlacement> placed = placeSegmentLayouts(c.available, c.segments);
        // Stops on a wrong count, because the loop below indexes both lists with the same i.
        ASSERT_EQ(placed.size(), c.placed.size()) << c.available;
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_DOUBLE_EQ(placed[i].width, c.placed[i].width) << c.available << " " << i;
            EXPECT_EQ(placed[i].layout, c.placed[i].layout) << c.available << " " << i;
        }
    }

    // Even shares of 100 hold every title of 50, so nobody needs more.
    EXPECT_EQ(divideSegmentWidths(300, {50, 50, 50}), (std::vector<double>{100, 100, 100}));
    // The title of 200 exceeds the even share of 100 and takes its full width. The 100 left over
    // is split evenly between the other two.
    EXPECT_EQ(divideSegmentWidths(300, {200, 20, 20}), (std::vector<double>{200, 50, 50}));
    // When the titles need more than there is, each still gets its own 80, so the sum of 160
    // passes the 100 available.
    EXPECT_EQ(divideSegmentWidths(100, {80, 80}), (std::vector<double>{80, 80}));
}

TEST(OvSegmentLook, ColoursByState)
{
    const OvTheme theme{true, false};
    const QColor clear(Qt::transparent);
    // The selected segment sits on the surface colour, and its badge is raised without an outline.
    const OvSegmentLook selected = ovSegmentLook(true, false, false, theme);
    EXPECT_EQ(selected.foreground, theme.accent());
    EXPECT_EQ(selected.fill, theme.surface());
    EXPECT_EQ(selected.badgeFill, theme.raised());
    EXPECT_EQ(selected.badgeOutline, clear);
    // Hover alone raises the segment but leaves its text secondary. Its badge then gets an
    // outline, which the badge of the selected one does without.
    const OvSegmentLook hovered = ovSegmentLook(false, true, false, theme);
    EXPECT_EQ(hovered.foreground, theme.secondary());
    EXPECT_EQ(hovered.fill, theme.raised());
    EXPECT_EQ(hovered.badgeOutline, theme.border());
    EXPECT_EQ(ovSegmentLook(false, false, false, theme).fill, clear);
    // The third flag alone brings the ring; being selected and hovered together does not.
    EXPECT_EQ(ovSegmentLook(false, false, true, theme).ring, theme.accent());
    EXPECT_EQ(ovSegmentLook(true, true, false, theme).ring, clear);
    // Only the selected segment has an edge; with increased contrast it is opaque.
    EXPECT_EQ(selected.outline, withOpacity(theme.border(), 0.9));
    EXPECT_EQ(hovered.outline, clear);
    const OvTheme contrast{false, true};
    EXPECT_EQ(ovSegmentLook(true, false, false, contrast).outline, contrast.border());
}

TEST(OvSegmentedControl, TheSelectedSegmentStandsOutFromTheCanvas)
{
    for (const bool dark : {false, true}) {
        ScopedAppearance appearance({dark, false, true});
        const OvTheme theme = OvTheme::current();
        // The second segment is selected because it has a neighbour on its left, so the pixel
        // before it lies in the gap and not in the padding.
        auto *control = new OvSegmentedControl(QStringLiteral("Filter"), QStringLiteral("filter"), filterChoices(), QStringLiteral("b"), {});
        auto page = showOnPage(control, QSize(400, 60));
        OvSegmentButton *selected = control->segments()[1];
        ASSERT_TRUE(selected->selected());
        const QImage image = drawn(control);
        const QPoint origin = selected->mapTo(control, QPoint(0, 0));
        // Half the height keeps the samples on the straight part of the side, clear of the
        // corners.
        const int y = origin.y() + selected->height() / 2;
        const QColor edge(image.pixel(origin.x(), y));
        const QColor gap(image.pixel(origin.x() - 1, y)); // the 2-point gap between segments: the control's canvas
        // Confirms that the sample really hit the canvas; otherwise the difference below would
        // compare the wrong places.
        ASSERT_TRUE(near(gap, theme.canvas())) << gap.name().toStdString();
        // Adds up the differences of the three channels, which can reach 765. Grey levels 255 and
        // 240, for example, are 45 apart and would just pass the limit of 40.
        const int apart = std::abs(edge.red() - gap.red()) + std::abs(edge.green() - gap.green()) + std::abs(edge.blue() - gap.blue());
        EXPECT_GE(apart, 40) << (dark ? "dark " : "light ") << edge.name().toStdString() << " on " << gap.name().toStdString();
    }
}
