#include "ComponentTestSupport.h"

#include "Orvane/Components/OvButton.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QColor clear(Qt::transparent);

OvButtonState stateOf(bool enabled, bool hovered = false, bool focused = false, bool pressed = false, bool reduce = false)
{
    return OvButtonState{enabled, hovered, focused, pressed, reduce};
}

} // namespace

TEST(OvButtonLook, PlatesStrokesAndTextByRoleAndState)
{
    for (const OvTheme theme : {OvTheme{false, false}, OvTheme{true, false}}) {
        const QColor border = withOpacity(theme.border(), 0.7);
        const QColor hoverStroke = withOpacity(theme.accent(), 0.55);
        struct Case {
            OvActionRole role;
            OvButtonState state;
            QColor plate, foreground, stroke;
            qreal strokeWidth;
            bool wash;
        };
        const Case cases[] = {
            {OvActionRole::primary, stateOf(true), theme.accent(), theme.onAccent(), clear, 0, false},
            {OvActionRole::primary, stateOf(true, true), theme.accent(), theme.onAccent(), clear, 0, true},
            {OvActionRole::primary, stateOf(false), theme.raised(), theme.secondary(), clear, 0, false},
            {OvActionRole::primary, stateOf(false, true), theme.raised(), theme.secondary(), clear, 0, false},
            {OvActionRole::secondary, stateOf(true), theme.raised(), theme.text(), border, 1, false},
            {OvActionRole::secondary, stateOf(true, true), theme.raised(), theme.text(), hoverStroke, 1, true},
            {OvActionRole::secondary, stateOf(true, true, true), theme.raised(), theme.text(), theme.accent(), 2, true},
            {OvActionRole::secondary, stateOf(false, true), theme.raised(), theme.secondary(), border, 1, false},
            {OvActionRole::quiet, stateOf(true), clear, theme.text(), clear, 0, false},
            {OvActionRole::quiet, stateOf(true, true), theme.raised(), theme.text(), clear, 0, false},
            {OvActionRole::quiet, stateOf(false, true), clear, theme.secondary(), clear, 0, false},
            {OvActionRole::quiet, stateOf(true, false, true), clear, theme.text(), theme.accent(), 2, false},
            {OvActionRole::destructive, stateOf(true), theme.raised(), theme.fault(), border, 1, false},
            {OvActionRole::destructive, stateOf(true, true), theme.raised(), theme.fault(), hoverStroke, 1, true},
            {OvActionRole::destructive, stateOf(false), theme.raised(), theme.secondary(), border, 1, false},
        };
        int index = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << "case " << index++ << (theme.dark ? " dark" : " light"));
            const OvButtonLook look = ovButtonLook(c.role, false, c.state, theme);
            EXPECT_EQ(look.plate, c.plate);
            EXPECT_EQ(look.foreground, c.foreground);
            EXPECT_EQ(look.stroke, c.stroke);
            EXPECT_EQ(look.strokeWidth, c.strokeWidth);
            EXPECT_EQ(look.wash, withOpacity(theme.text(), c.wash ? 0.035 : 0));
            EXPECT_EQ(look.minimumHeight, c.role == OvActionRole::primary ? 44 : 32);
            EXPECT_EQ(look.font, c.role == OvActionRole::primary ? OvTheme::buttonFont() : OvTheme::labelFont());
            EXPECT_EQ(look.radius, 8);
            EXPECT_EQ(look.sidePadding, 12);
        }
    }
}

TEST(OvButtonLook, IncreasedContrastPressReduceMotionAndCompact)
{
    const OvTheme contrast{false, true};
    // Only the resting border changes: opaque, in the contrast border (the secondary colour).
    EXPECT_EQ(ovButtonLook(OvActionRole::secondary, false, stateOf(true), contrast).stroke, contrast.secondary());
    EXPECT_EQ(ovButtonLook(OvActionRole::destructive, false, stateOf(true), contrast).stroke.alpha(), 255);
    EXPECT_EQ(ovButtonLook(OvActionRole::secondary, false, stateOf(true, true), contrast).stroke,
              withOpacity(contrast.accent(), 0.55));
    EXPECT_EQ(ovButtonLook(OvActionRole::primary, false, stateOf(true), contrast).plate, contrast.accent());

    const OvButtonLook pressed = ovButtonLook(OvActionRole::secondary, false, stateOf(true, false, false, true), contrast);
    EXPECT_DOUBLE_EQ(pressed.opacity, 0.78);
    EXPECT_DOUBLE_EQ(pressed.scale, 0.985);
    const OvButtonLook still = ovButtonLook(OvActionRole::secondary, false, stateOf(true, false, false, true, true), contrast);
    EXPECT_DOUBLE_EQ(still.opacity, 0.78);
    EXPECT_DOUBLE_EQ(still.scale, 1);

    // The focus ring on a plate of its own colour gets a canvas line inside it, so it stays visible.
    const OvButtonLook focusedPrimary = ovButtonLook(OvActionRole::primary, false, stateOf(true, false, true), contrast);
    EXPECT_EQ(focusedPrimary.stroke, contrast.accent());
    EXPECT_EQ(focusedPrimary.ringHalo, contrast.canvas());
    EXPECT_EQ(ovButtonLook(OvActionRole::secondary, false, stateOf(true, false, true), contrast).ringHalo.alpha(), 0);
    EXPECT_EQ(ovButtonLook(OvActionRole::primary, false, stateOf(true), contrast).ringHalo.alpha(), 0);

    for (OvActionRole role : {OvActionRole::primary, OvActionRole::quiet}) {
        const OvButtonLook compact = ovButtonLook(role, true, stateOf(true), contrast);
        EXPECT_EQ(compact.sidePadding, 8);
        EXPECT_EQ(compact.minimumHeight, role == OvActionRole::primary ? 44 : 32);
    }
}

TEST(OvButton, EachRoleDrawsItsPlate)
{
    ScopedAppearance appearance;
    const OvTheme theme = OvTheme::current();
    struct Case {
        OvActionRole role;
        bool enabled;
        QColor plate;
        int height;
    };
    const Case cases[] = {{OvActionRole::primary, true, theme.accent(), 44},
                          {OvActionRole::primary, false, theme.raised(), 44},
                          {OvActionRole::secondary, true, theme.raised(), 32},
                          {OvActionRole::quiet, true, theme.canvas(), 32},
                          {OvActionRole::destructive, true, theme.raised(), 32}};
    for (const Case &c : cases) {
        auto *button = new OvButton(QStringLiteral("Build"), c.role);
        button->setEnabled(c.enabled);
        auto page = showOnPage(button);
        EXPECT_EQ(button->height(), c.height);
        const QImage image = drawn(button);
        const int middle = image.height() / 2;
        EXPECT_EQ(QColor(image.pixel(5, middle)), c.plate) << int(c.role);
        // Secondary and destructive edges carry the border; primary and quiet have none.
        const QColor edge(image.pixel(0, middle));
        const bool bordered = c.role == OvActionRole::secondary || c.role == OvActionRole::destructive;
        EXPECT_EQ(edge == c.plate, !bordered) << int(c.role);
        if (bordered) {
            EXPECT_TRUE(near(edge, over(withOpacity(theme.border(), 0.7), c.plate), 2));
        }
    }
}

TEST(OvButton, CompactButtonsHaveEightPointSides)
{
    ScopedAppearance appearance;
    OvButton wide(QStringLiteral("Refresh"), OvActionRole::secondary, false);
    OvButton compact(QStringLiteral("Refresh"), OvActionRole::secondary, true);
    const int text = QFontMetrics(OvTheme::labelFont()).horizontalAdvance(QStringLiteral("Refresh"));
    EXPECT_EQ(wide.sizeHint().width(), text + 24);
    EXPECT_EQ(compact.sizeHint().width(), text + 16);
    EXPECT_EQ(compact.sizeHint().height(), 32);
}

TEST(OvButton, HoverOnlyWhileEnabled)
{
    ScopedAppearance appearance({false, false, true});
    auto *button = new OvButton(QStringLiteral("Show"), OvActionRole::quiet);
    auto page = showOnPage(button);
    Pointer pointer(button);
    const QPoint inside(5, 5), outside(-6, -6); // outside: the page's margin

    button->setEnabled(false);
    pointer.moveTo(button, inside);
    EXPECT_FALSE(button->state().hovered);
    EXPECT_EQ(button->currentLook().plate, QColor(Qt::transparent));
    EXPECT_EQ(QColor(drawn(button).pixel(5, button->height() / 2)), OvTheme::current().canvas());

    pointer.moveTo(button, outside);
    button->setEnabled(true);
    pointer.moveTo(button, inside);
    EXPECT_TRUE(button->state().hovered);
    EXPECT_EQ(QColor(drawn(button).pixel(5, button->height() / 2)), OvTheme::current().raised());
    pointer.moveTo(button, outside);
    EXPECT_FALSE(button->state().hovered);
}

TEST(OvButton, TheRingComesOnlyWithKeyboardFocus)
{
    ScopedAppearance appearance;
    const OvTheme theme = OvTheme::current();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    auto *first = new OvButton(QStringLiteral("First"));
    auto *button = new OvButton(QStringLiteral("Second"));
    layout->addWidget(first);
    layout->addWidget(button);
    auto page = showOnPage(row);
    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->state().focused);
    QImage image = drawn(button);
    const int middle = image.height() / 2;
    EXPECT_EQ(QColor(image.pixel(0, middle)), theme.accent());
    EXPECT_EQ(QColor(image.pixel(1, middle)), theme.accent());

    // Hovering while focused never shows the hover stroke.
    Pointer pointer(button);
    pointer.moveTo(button, QPoint(4, 4));
    ASSERT_TRUE(button->state().hovered);
    EXPECT_EQ(button->currentLook().stroke, theme.accent());

    // A click gives focus without the ring.
    QTest::mouseClick(first, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_FALSE(button->state().focused);
    EXPECT_NE(QColor(drawn(button).pixel(1, middle)), theme.accent());
}

TEST(OvButton, WithReduceMotionAPressDimsAtOnceWithoutShrinking)
{
    ScopedAppearance appearance({false, false, true});
    auto *button = new OvButton(QStringLiteral("Stop"), OvActionRole::destructive);
    auto page = showOnPage(button);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button->currentLook().opacity, 0.78);
    EXPECT_DOUBLE_EQ(button->currentLook().scale, 1);
    // Drawn dimmed: the plate at 0.78 over the canvas.
    const OvTheme theme = OvTheme::current();
    EXPECT_TRUE(near(QColor(drawn(button).pixel(5, button->height() / 2)), over(withOpacity(theme.raised(), 0.78), theme.canvas())));
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button->currentLook().opacity, 1);
    EXPECT_EQ(clicks, 1);
}

TEST(OvButton, APressWithMotionAlsoShrinks)
{
    ScopedAppearance appearance;
    auto *button = new OvButton(QStringLiteral("Stop"), OvActionRole::destructive);
    auto page = showOnPage(button);
    button->setDown(true);
    EXPECT_DOUBLE_EQ(button->currentLook().scale, 0.985);
}
