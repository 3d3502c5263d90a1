/*
 * Drives the resize handles with simulated pointer, keyboard and accessibility input and compares
 * the values and activity changes they report with exact lists, so a missing or repeated report
 * fails a test. Drawer sets up a vertical handle whose reports are recorded and whose values are
 * handed back to it, so each key press or accessible step starts from the last value. The
 * ResizeModel test checks the same arithmetic and activity rules with plain calls and no widget.
 * The last test puts a horizontal divider between two columns of a layout and repeats the drag,
 * key and focus checks there.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OvColumnDivider.h"
#include "Orvane/Components/ResizeDivider.h"
#include "Orvane/Components/ResizeModel.h"

#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Kept in order of arrival. The two lists are separate, so a test can tell how many reports of
// each kind came but not how values and activity interleaved.
struct Reports {
    QList<double> values;
    QList<bool> activity;
};

// The handle of a drawer: full width, 12 high, in a window with a field before it in the tab order.
struct Drawer {
    std::unique_ptr<QWidget> page;
    QWidget *before = nullptr;
    ResizeDivider *handle = nullptr;
    Reports reports;

    // The callbacks installed here capture this, so a Drawer has to stay where it was constructed
    // for as long as its handle can report.
    explicit Drawer(double value, double minimum = 260, double maximum = 800)
    {
        auto *host = new QWidget;
        host->setFixedSize(300, 200);
        before = new QWidget(host);
        before->setFocusPolicy(Qt::StrongFocus);
        before->setGeometry(0, 0, 300, 40);
        handle = new ResizeDivider(host);
        handle->setGeometry(0, 100, 300, 12);
        handle->setAxis(ResizeDivider::Axis::vertical);
        // A value outside the range survives both calls: with 1000 in 260 to 800 the first arrow
        // key still has a change to report. The callbacks are set further down, so nothing from
        // this setup lands in the reports.
        handle->setValue(value);
        handle->setRange(minimum, maximum);
        handle->setLabel(QStringLiteral("Resize diagnostics"));
        handle->setIdentifier(QStringLiteral("diagnostics-divider"));
        handle->setHelp(QStringLiteral("Drag up to expand. Use the arrow keys to resize."));
        handle->setChanged([this](double v) {
            reports.values << v;
            this->handle->setValue(v); // the owner stores and passes it back
        });
        handle->setActiveChanged([this](bool active) { reports.activity << active; });
        page = showOnPage(host);
    }
};

} // namespace

TEST(ResizeDivider, AnUpwardDragRaisesTheValueUntilAReleaseOutside)
{
    ScopedAppearance appearance;
    Drawer drawer(340);
    Pointer pointer(drawer.handle);
    // Row 6 is the middle of the 12 high handle. Hovering alone starts the activity, so the press
    // that follows adds no second true.
    pointer.moveTo(drawer.handle, QPoint(150, 6));
    EXPECT_EQ(drawer.reports.activity, QList<bool>{true});
    pointer.press(drawer.handle, QPoint(150, 6));
    // Up is negative y, so each 10 pixels up adds 10 to the value: the press at 6 and a move to -4
    // give 350, and the last move to -44 gives 390.
    for (int step = 10; step <= 50; step += 10) pointer.moveTo(drawer.handle, QPoint(150, 6 - step));
    // The pointer has left the handle; the drag goes on and the handle stays active.
    EXPECT_FALSE(drawer.handle->rect().contains(QPoint(150, -44)));
    // Same point as the last move of the loop, so the value stays 390 and no sixth report may
    // appear.
    pointer.moveTo(drawer.handle, QPoint(150, -44));
    EXPECT_EQ(drawer.reports.activity, QList<bool>{true});
    pointer.release(drawer.handle, QPoint(150, -44));
    EXPECT_EQ(drawer.reports.values, (QList<double>{350, 360, 370, 380, 390}));
    EXPECT_EQ(drawer.reports.activity, (QList<bool>{true, false}));
    // The release clears the origin of the drag, so none is left over for later moves.
    EXPECT_FALSE(drawer.handle->model().origin.has_value());

    // Clamped at the maximum; a press without a hover first starts the activity.
    Drawer high(780);
    Pointer other(high.handle);
    other.moveTo(high.handle, QPoint(150, 60)); // below the handle
    other.press(high.handle, QPoint(150, 6));
    EXPECT_EQ(high.reports.activity, QList<bool>{true});
    // 50 up from 780 would be 830; the limit cuts it to 800, and the release at the same point
    // must not report 800 again.
    other.moveTo(high.handle, QPoint(150, -44));
    other.release(high.handle, QPoint(150, -44));
    EXPECT_EQ(high.reports.values, QList<double>{800});
    EXPECT_EQ(high.reports.activity, (QList<bool>{true, false}));
}

TEST(ResizeDivider, ArrowsClampFromOutsideTheRange)
{
    ScopedAppearance appearance;
    // The first Up brings 1000 down to 800, the second changes nothing and stays silent, and Down
    // takes one step of 24 to 776.
    Drawer above(1000, 260, 800);
    above.handle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(above.handle, Qt::Key_Up);
    QTest::keyClick(above.handle, Qt::Key_Up);
    QTest::keyClick(above.handle, Qt::Key_Down);
    QTest::keyClick(above.handle, Qt::Key_Left); // across the axis: nothing
    EXPECT_EQ(above.reports.values, (QList<double>{800, 776}));

    // The minimum lies above the maximum here, and the maximum wins: Down from 270 lands on 250,
    // and Up then stays at 250 without a report.
    Drawer inverted(270, 300, 250);
    inverted.handle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(inverted.handle, Qt::Key_Down);
    QTest::keyClick(inverted.handle, Qt::Key_Up);
    EXPECT_EQ(inverted.reports.values, QList<double>{250});
}

TEST(ResizeDivider, TabShowsTheRingAClickHidesItAndArrowsStillWork)
{
    ScopedAppearance appearance;
    Drawer drawer(340);
    drawer.before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(drawer.before, Qt::Key_Tab);
    ASSERT_TRUE(drawer.handle->hasFocus());
    // Centred in the 300 by 12 handle, the 44 by 8 ring spans x 128 to 172 and y 2 to 10, so the
    // pixel read below is on its top edge at (150, 2).
    const QRectF ring = drawer.handle->focusRing();
    EXPECT_EQ(ring.size(), QSizeF(44, 8));
    EXPECT_EQ(ring.center(), QRectF(drawer.handle->rect()).center());
    const QImage shown = drawn(drawer.handle);
    EXPECT_EQ(QColor(shown.pixel(int(ring.center().x()), int(ring.top()))), OvTheme::current().accent());

    // The press and release share one point, so this click hides the ring without changing the
    // value; the only report later is 340 + 24 = 364.
    Pointer pointer(drawer.handle);
    pointer.press(drawer.handle, QPoint(150, 6));
    pointer.release(drawer.handle, QPoint(150, 6));
    EXPECT_TRUE(drawer.handle->hasFocus());
    EXPECT_TRUE(drawer.handle->focusRing().isEmpty());
    EXPECT_NE(QColor(drawn(drawer.handle).pixel(int(ring.center().x()), int(ring.top()))), OvTheme::current().accent());
    QTest::keyClick(drawer.handle, Qt::Key_Up);
    EXPECT_EQ(drawer.reports.values, QList<double>{364});

    // A first click on an unfocused handle gives it focus without a ring.
    Drawer other(340);
    Pointer second(other.handle);
    second.press(other.handle, QPoint(150, 6));
    EXPECT_TRUE(other.handle->hasFocus());
    EXPECT_TRUE(other.handle->focusRing().isEmpty());
    second.release(other.handle, QPoint(150, 6));
}

TEST(ResizeDivider, AccessibleSplitterWithValueAndSteps)
{
    ScopedAppearance appearance;
    Drawer drawer(340.9);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(drawer.handle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Splitter);
    // The spoken value drops the fraction, but the steps below work on the stored 340.9, giving
    // 364.9 and then 340.9 again.
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("340"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Resize diagnostics"));
    EXPECT_EQ(accessible->text(QAccessible::Help), QStringLiteral("Drag up to expand. Use the arrow keys to resize."));
    // The help text reaches assistive tools only; setting it must not also produce a tooltip.
    EXPECT_TRUE(drawer.handle->toolTip().isEmpty());
    EXPECT_EQ(drawer.handle->objectName(), QStringLiteral("diagnostics-divider"));
    QAccessibleActionInterface *actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(drawer.reports.values, (QList<double>{364.9, 340.9}));
}

TEST(ResizeModel, MovesAndActivity)
{
    ResizeModel model;
    model.axis = ResizeModel::Axis::horizontal;
    model.value = 300;
    model.minimum = 200;
    model.maximum = 320;
    // Moving to the value already held is no change, hence no report.
    EXPECT_EQ(model.moveTo(300), std::nullopt);
    EXPECT_EQ(model.press(10), std::optional<bool>(true));
    // Dragging from 10 to 60 asks for 350 and is cut to 320. Nothing here writes the value back,
    // so the model itself has to remember 320 for the next drag to be silent.
    EXPECT_EQ(model.drag(60), std::optional<double>(320));
    EXPECT_EQ(model.drag(80), std::nullopt);
    EXPECT_EQ(model.drag(10), std::optional<double>(300)); // back to the start: measured from the press
    const ResizeModel::Reports released = model.release(10);
    EXPECT_EQ(released.value, std::nullopt);
    // No enter came before this press, so the release ends the activity. After the enter below,
    // the hover keeps it alive through a whole press and release.
    EXPECT_EQ(released.active, std::optional<bool>(false));
    EXPECT_EQ(model.enter(), std::optional<bool>(true));
    EXPECT_EQ(model.press(0), std::nullopt);
    EXPECT_EQ(model.release(0).active, std::nullopt); // still hovered
    EXPECT_TRUE(model.handles(ResizeModel::Arrow::right));
    EXPECT_FALSE(model.handles(ResizeModel::Arrow::up));
    // With crossed limits the upper one decides, as with the inverted drawer.
    EXPECT_EQ(ResizeModel::clamp(100, 300, 250), 250);
    model.keyboardFocus = true;
    // On the horizontal axis the ring is turned upright: 8 wide and 44 high, against 44 by 8 on
    // the vertical one.
    EXPECT_EQ(model.focusRing(QRectF(0, 0, 12, 100)).size(), QSizeF(8, 44));
    model.value = -340.9;
    // The fraction is cut toward zero; rounding down would give -341.
    EXPECT_EQ(model.accessibleValue(), -340);
}

TEST(OvColumnDivider, ADragRightReportsTheMaximumOnce)
{
    ScopedAppearance appearance;
    auto *host = new QWidget;
    host->setFixedSize(600, 300);
    auto *columns = new QHBoxLayout(host);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto *rail = new QWidget;
    rail->setFixedWidth(300);
    columns->addWidget(rail);
    QList<double> widths;
    // Declared before it is assigned because the callback refers to the variable by reference and
    // reads it only when a width is reported, after construction.
    OvColumnDivider *divider = nullptr;
    divider = new OvColumnDivider(QStringLiteral("Resize project list"), QStringLiteral("rail-divider"), 300, 200, 320,
                                  [&](double width) {
                                      widths << width;
                                      divider->setWidth(width);
                                  });
    columns->addWidget(divider);
    columns->addWidget(new QWidget, 1);
    auto page = showOnPage(host);
    EXPECT_EQ(divider->width(), 1);
    ResizeDivider *handle = divider->handle();
    ASSERT_EQ(handle->parentWidget()->parentWidget(), host);
    EXPECT_EQ(handle->width(), 12);
    // Centred on the line, overhanging it on both sides without widening the layout.
    const double lineCentre = divider->x() + 0.5;
    EXPECT_NEAR(handle->mapTo(host, QPoint(0, 0)).x() + 6.0, lineCentre, 0.5);
    EXPECT_EQ(handle->objectName(), QStringLiteral("rail-divider"));

    const QPoint start(6, 150);
    Pointer pointer(handle);
    pointer.moveTo(handle, start);
    EXPECT_TRUE(divider->active());
    pointer.press(handle, start);
    // 300 + 50 is cut to 320. The rail keeps its fixed width, so the handle does not move under
    // the drag and points in its coordinates stay comparable.
    pointer.moveTo(handle, start + QPoint(50, 0));
    pointer.moveTo(handle, start + QPoint(80, 0)); // further: nothing more
    pointer.release(handle, start + QPoint(80, 0));
    EXPECT_EQ(widths, QList<double>{320});
    EXPECT_FALSE(divider->active()); // released away from the handle
    // The press has already given the handle focus, and setFocus on a focused widget does nothing;
    // clearing it first lets the Tab reason arrive and show the ring.
    handle->clearFocus();
    handle->setFocus(Qt::TabFocusReason);
    QTest::keyClick(handle, Qt::Key_Right);
    EXPECT_EQ(widths, QList<double>{320});
    // Right had no room at 320; Left takes one step of 24 to 296.
    QTest::keyClick(handle, Qt::Key_Left);
    EXPECT_EQ(widths, (QList<double>{320, 296}));
    EXPECT_EQ(handle->focusRing().size(), QSizeF(8, 44));
}
