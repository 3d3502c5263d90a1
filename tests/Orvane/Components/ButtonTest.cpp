/*
 * Tests OvButton at two levels. The OvButtonLook tests call ovButtonLook with a role, a state and
 * a theme and compare the resulting colours and sizes, with no widget involved. The OvButton tests
 * work on real buttons, mostly shown on a page, driven by keys, clicks or a Pointer and judged by
 * their state and by pixels grabbed from the window. There a ScopedAppearance comes before the
 * theme is read and the buttons are made, so that both use the same known values. The page owns
 * its buttons through the layout, so the returned pointer must be kept while a button is in use.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OvButton.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A valid colour with alpha 0, which is not the same as the invalid QColor that marks a missing
// inner ring.
const QColor clear(Qt::transparent);

// Only enabled must be given; the defaults describe a button at rest, so a table row names just
// what differs.
OvButtonState stateOf(bool enabled, bool hovered = false, bool focused = false, bool pressed = false, bool reduce = false)
{
    return OvButtonState{enabled, hovered, focused, pressed, reduce};
}

} // namespace

TEST(OvButtonLook, PlatesStrokesAndTextByRoleAndState)
{
    // The two themes are light and dark, both without increased contrast, which has its own test
    // below.
    for (const OvTheme theme : {OvTheme{false, false}, OvTheme{true, false}}) {
        const QColor border = withOpacity(theme.border(), 0.7);
        const QColor hoverStroke = withOpacity(theme.accent(), 0.55);
        // Disabled: faded plate, faint border, faded secondary text.
        const QColor faded = withOpacity(theme.raised(), 0.5);
        const QColor faintBorder = withOpacity(theme.border(), 0.35);
        const QColor dimmed = withOpacity(theme.secondary(), 0.8);
        // The overlay a row expects on top of its plate, turned into an opacity of 0, 0.035 or 0.1
        // in the loop.
        enum Wash { none, hover, press };
        struct Case {
            OvActionRole role;
            OvButtonState state;
            QColor plate, foreground, stroke;
            qreal strokeWidth;
            Wash wash;
        };
        // The rows also fix which state wins. Disabled beats hover and press, so those rows get no
        // wash. Focus beats hover for the stroke: accent at width 2 instead of the hover stroke at
        // width 1. A disabled primary button keeps an unfaded raised plate, while secondary and
        // destructive ones fade. A quiet button has no plate at rest and gains one on hover or
        // press, with a wash only for the press.
        const Case cases[] = {
            {OvActionRole::primary, stateOf(true), theme.accent(), theme.onAccent(), clear, 0, none},
            {OvActionRole::primary, stateOf(true, true), theme.accent(), theme.onAccent(), clear, 0, hover},
            {OvActionRole::primary, stateOf(true, true, false, true), theme.accent(), theme.onAccent(), clear, 0, press},
            {OvActionRole::primary, stateOf(false), theme.raised(), theme.secondary(), clear, 0, none},
            {OvActionRole::primary, stateOf(false, true), theme.raised(), theme.secondary(), clear, 0, none},
            {OvActionRole::secondary, stateOf(true), theme.raised(), theme.text(), border, 1, none},
            {OvActionRole::secondary, stateOf(true, true), theme.raised(), theme.text(), hoverStroke, 1, hover},
            {OvActionRole::secondary, stateOf(true, true, true), theme.raised(), theme.text(), theme.accent(), 2, hover},
            {OvActionRole::secondary, stateOf(true, false, false, true), theme.raised(), theme.text(), hoverStroke, 1, press},
            {OvActionRole::secondary, stateOf(false, true), faded, dimmed, faintBorder, 1, none},
            {OvActionRole::secondary, stateOf(false, false, false, true), faded, dimmed, faintBorder, 1, none},
            {OvActionRole::quiet, stateOf(true), clear, theme.text(), clear, 0, none},
            {OvActionRole::quiet, stateOf(true, true), theme.raised(), theme.text(), clear, 0, none},
            {OvActionRole::quiet, stateOf(true, false, false, true), theme.raised(), theme.text(), clear, 0, press},
            {OvActionRole::quiet, stateOf(false, true), clear, dimmed, clear, 0, none},
            {OvActionRole::quiet, stateOf(true, false, true), clear, theme.text(), theme.accent(), 2, none},
            {OvActionRole::destructive, stateOf(true), theme.raised(), theme.fault(), border, 1, none},
            {OvActionRole::destructive, stateOf(true, true), theme.raised(), theme.fault(), hoverStroke, 1, hover},
            {OvActionRole::destructive, stateOf(true, true, false, true), theme.raised(), theme.fault(), hoverStroke, 1, press},
            {OvActionRole::destructive, stateOf(false), faded, dimmed, faintBorder, 1, none},
        };
        // Names the failing row, counted from 0: case 9 is the disabled, hovered secondary button.
        int index = 0;
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << "case " << index++ << (theme.dark ? " dark" : " light"));
            const OvButtonLook look = ovButtonLook(c.role, false, c.state, theme);
            EXPECT_EQ(look.plate, c.plate);
            EXPECT_EQ(look.foreground, c.foreground);
            EXPECT_EQ(look.stroke, c.stroke);
            EXPECT_EQ(look.strokeWidth, c.strokeWidth);
            // No wash is still the text colour at opacity 0, so it is compared with that and not
            // with `clear`.
            EXPECT_EQ(look.wash, withOpacity(theme.text(), c.wash == press ? 0.1 : c.wash == hover ? 0.035 : 0));
            // Height, font, radius and padding depend on the role alone, so they are checked for
            // every state.
            EXPECT_EQ(look.minimumHeight, c.role == OvActionRole::primary ? 44 : 32);
            EXPECT_EQ(look.font, c.role == OvActionRole::primary ? OvTheme::buttonFont() : OvTheme::labelFont());
            EXPECT_EQ(look.radius, 8);
            EXPECT_EQ(look.sidePadding, 12);
        }
    }
}

TEST(OvButtonLook, IncreasedContrastPressReduceMotionAndCompact)
{
    // Light with increased contrast.
    const OvTheme contrast{false, true};
    // Only the resting border changes: opaque, in the contrast border (the secondary colour).
    EXPECT_EQ(ovButtonLook(OvActionRole::secondary, false, stateOf(true), contrast).stroke, contrast.secondary());
    EXPECT_EQ(ovButtonLook(OvActionRole::destructive, false, stateOf(true), contrast).stroke.alpha(), 255);
    // The hover stroke keeps its 0.55 opacity and does not turn opaque like the resting border.
    EXPECT_EQ(ovButtonLook(OvActionRole::secondary, false, stateOf(true, true), contrast).stroke,
              withOpacity(contrast.accent(), 0.55));
    EXPECT_EQ(ovButtonLook(OvActionRole::primary, false, stateOf(true), contrast).plate, contrast.accent());

    const OvButtonLook pressed = ovButtonLook(OvActionRole::secondary, false, stateOf(true, false, false, true), contrast);
    EXPECT_DOUBLE_EQ(pressed.opacity, 0.78);
    EXPECT_DOUBLE_EQ(pressed.scale, 0.985);
    // The last argument is reduced motion: the press still dims to 0.78, but the scale stays at 1.
    const OvButtonLook still = ovButtonLook(OvActionRole::secondary, false, stateOf(true, false, false, true, true), contrast);
    EXPECT_DOUBLE_EQ(still.opacity, 0.78);
    EXPECT_DOUBLE_EQ(still.scale, 1);

    // The ring of a focused primary button: its 2-point accent stroke and, inside it, a ring in the
    // label's colour that shows on the accent plate.
    const OvButtonLook focusedPrimary = ovButtonLook(OvActionRole::primary, false, stateOf(true, false, true), contrast);
    EXPECT_EQ(focusedPrimary.stroke, contrast.accent());
    EXPECT_EQ(focusedPrimary.strokeWidth, 2);
    EXPECT_EQ(focusedPrimary.innerRing, contrast.onAccent());
    // Without focus there is no inner ring, expressed as an invalid colour.
    EXPECT_FALSE(ovButtonLook(OvActionRole::primary, false, stateOf(true), contrast).innerRing.isValid());
    // Disabled with increased contrast: the text keeps the full secondary colour, the border grows.
    const OvButtonLook disabled = ovButtonLook(OvActionRole::secondary, false, stateOf(false), contrast);
    EXPECT_EQ(disabled.foreground, contrast.secondary());
    // The disabled border has opacity 0.6 here, against 0.35 in the ordinary themes.
    EXPECT_EQ(disabled.stroke, withOpacity(contrast.border(), 0.6));

    // Compact narrows the side padding from 12 to 8 and leaves the minimum heights at 44 and 32.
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
    // A quiet button at rest has a transparent plate, so the page's canvas is the colour to expect
    // in its place.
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
        // Column 5 is past a 1-wide border and still within the 12-point side padding, so neither
        // stroke nor label can colour it.
        EXPECT_EQ(QColor(image.pixel(5, middle)), c.plate) << int(c.role);
        // Secondary and destructive edges carry the border; primary and quiet have none.
        const QColor edge(image.pixel(0, middle));
        const bool bordered = c.role == OvActionRole::secondary || c.role == OvActionRole::destructive;
        // Checks both ways: a bordered role must differ from its plate at column 0, and a
        // borderless one must match it exactly.
        EXPECT_EQ(edge == c.plate, !bordered) << int(c.role);
        if (bordered) {
            // The border is translucent, so what shows is 0.7 of it mixed with 0.3 of the plate;
            // the tolerance of 2 takes up rounding.
            EXPECT_TRUE(near(edge, over(withOpacity(theme.border(), 0.7), c.plate), 2));
        }
    }
}

TEST(OvButton, CompactButtonsHaveEightPointSides)
{
    ScopedAppearance appearance;
    OvButton wide(QStringLiteral("Refresh"), OvActionRole::secondary, false);
    OvButton compact(QStringLiteral("Refresh"), OvActionRole::secondary, true);
    // Measured with the label font, so the expected widths follow whatever font the machine
    // provides.
    const int text = QFontMetrics(OvTheme::labelFont()).horizontalAdvance(QStringLiteral("Refresh"));
    // The 24 is twice the side padding of 12; the 16 for the compact button is twice 8.
    EXPECT_EQ(wide.sizeHint().width(), text + 24);
    EXPECT_EQ(compact.sizeHint().width(), text + 16);
    EXPECT_EQ(compact.sizeHint().height(), 32);
}

TEST(OvButton, HoverOnlyWhileEnabled)
{
    // Reduced motion is on, as the pixels are read right after each move with no wait for a
    // transition.
    ScopedAppearance appearance({false, false, true});
    auto *button = new OvButton(QStringLiteral("Show"), OvActionRole::quiet);
    auto page = showOnPage(button);
    Pointer pointer(button);
    // The page has a margin of 10, so 6 points up and left of the button is still inside the
    // window but off the button.
    const QPoint inside(5, 5), outside(-6, -6); // outside: the page's margin

    button->setEnabled(false);
    pointer.moveTo(button, inside);
    EXPECT_FALSE(button->state().hovered);
    EXPECT_EQ(button->currentLook().plate, QColor(Qt::transparent));
    // With no plate drawn, the page shows through.
    EXPECT_EQ(QColor(drawn(button).pixel(5, button->height() / 2)), OvTheme::current().canvas());

    // The pointer leaves before the button is enabled, so the following move enters it afresh as
    // an enabled button.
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
    // Tab has to start from the first button, so that the second gets its focus from the keyboard.
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->state().focused);
    QImage image = drawn(button);
    const int middle = image.height() / 2;
    EXPECT_EQ(QColor(image.pixel(0, middle)), theme.accent());
    // The ring is 2 wide, so column 1 must be accent as well; a 1-wide stroke would colour only
    // column 0.
    EXPECT_EQ(QColor(image.pixel(1, middle)), theme.accent());

    // Hovering while focused never shows the hover stroke.
    Pointer pointer(button);
    pointer.moveTo(button, QPoint(4, 4));
    ASSERT_TRUE(button->state().hovered);
    EXPECT_EQ(button->currentLook().stroke, theme.accent());

    // A click gives focus without the ring.
    QTest::mouseClick(first, Qt::LeftButton);
    // The click on the first button has taken the focus away, so this click makes the second gain
    // it anew, now by mouse.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_FALSE(button->state().focused);
    // The pointer is still over the button and the hover stroke may colour column 0, but column 1
    // turns accent only under the ring.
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
    // Drawn dimmed: the deepened plate at 0.78 over the canvas.
    const OvTheme theme = OvTheme::current();
    // The colours are built up in drawing order: text at 0.1 over the raised plate, then that
    // result at 0.78 over the canvas.
    const QColor deepened = over(withOpacity(theme.text(), 0.1), theme.raised());
    EXPECT_TRUE(near(QColor(drawn(button).pixel(5, button->height() / 2)), over(withOpacity(deepened, 0.78), theme.canvas())));
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button->currentLook().opacity, 1);
    // The click is counted to show that the press and release still act as one ordinary click.
    EXPECT_EQ(clicks, 1);
}

TEST(OvButton, APressWithMotionAlsoShrinks)
{
    ScopedAppearance appearance;
    auto *button = new OvButton(QStringLiteral("Stop"), OvActionRole::destructive);
    auto page = showOnPage(button);
    // Sets the pressed state directly, with no mouse event and no click.
    button->setDown(true);
    // Read with no wait, so currentLook() must give the final scale at once even though motion is
    // allowed.
    EXPECT_DOUBLE_EQ(button->currentLook().scale, 0.985);
}

namespace {

// Sum of the channel differences, from 0 to 765, with alpha ignored: (10, 20, 30) and (20, 20, 0)
// are 10 + 0 + 30 = 40 apart.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixel of the label that stands out most from the plate beside it: the ink of the text.
QColor ink(const QImage &image, const QColor &plate)
{
    // Starting from the plate means that an area without any visible text returns the plate
    // itself.
    QColor strongest = plate;
    // Searches the middle third of the height and the middle half of the width, clear of borders
    // and rounded corners. For a 120 by 32 image that is columns 30 to 89 and rows 10 to 20.
    for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y)
        for (int x = image.width() / 4; x < 3 * image.width() / 4; ++x)
            if (distance(QColor(image.pixel(x, y)), plate) > distance(strongest, plate)) strongest = QColor(image.pixel(x, y));
    return strongest;
}

} // namespace

TEST(OvButton, APressedButtonNeverLooksDisabled)
{
    for (const bool dark : {false, true}) {
        // Reduced motion again, so the grabs below see the finished press.
        ScopedAppearance appearance({dark, false, true});
        for (const OvActionRole role : {OvActionRole::primary, OvActionRole::secondary, OvActionRole::quiet, OvActionRole::destructive}) {
            SCOPED_TRACE(::testing::Message() << (dark ? "dark " : "light ") << int(role));
            auto *row = new QWidget;
            auto *layout = new QHBoxLayout(row);
            auto *pressed = new OvButton(QStringLiteral("Build"), role);
            auto *disabled = new OvButton(QStringLiteral("Build"), role);
            layout->addWidget(pressed);
            layout->addWidget(disabled);
            auto page = showOnPage(row);
            disabled->setEnabled(false);
            // Declared after the page and so destroyed before it: if the assertion below ends the
            // test early, its destructor releases the held button while the window still exists.
            Pointer pointer(pressed);
            const QPoint middle = pressed->rect().center();
            pointer.moveTo(pressed, middle);
            // The pointer also hovers here, so this is the pressed look a user sees with a mouse.
            pointer.press(pressed, middle);
            ASSERT_TRUE(pressed->isDown());
            // Both buttons sit on the same page and have the same label and role, so the enabled
            // and pressed state is all that sets them apart.
            const QImage down = drawn(pressed), off = drawn(disabled);
            const int y = down.height() / 2;
            const QColor downPlate(down.pixel(6, y)), offPlate(off.pixel(6, y));
            // The plates lie apart, and so does the text on them.
            EXPECT_GE(distance(downPlate, offPlate), 24) << downPlate.name().toStdString() << " " << offPlate.name().toStdString();
            // Each text colour is found against its own plate, as the two plates differ.
            EXPECT_GE(distance(ink(down, downPlate), ink(off, offPlate)), 40)
                << ink(down, downPlate).name().toStdString() << " " << ink(off, offPlate).name().toStdString();
            pointer.release(pressed, middle);
        }
    }
}

TEST(OvButton, AFocusedPrimaryButtonDrawsAVisibleRing)
{
    ScopedAppearance appearance;
    const OvTheme theme = OvTheme::current();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    auto *first = new OvButton(QStringLiteral("First"));
    auto *primary = new OvButton(QStringLiteral("Build and Run"), OvActionRole::primary);
    layout->addWidget(first);
    layout->addWidget(primary);
    auto page = showOnPage(row);
    first->setFocus(Qt::OtherFocusReason);
    // The same button without focus, kept for comparison at column 3.
    const QImage before = drawn(primary);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(primary->state().focused);
    const QImage image = drawn(primary);
    const int middle = image.height() / 2;
    // The accent edge, then a ring in the label's colour, then the accent plate: the ring shows on it.
    EXPECT_TRUE(near(QColor(image.pixel(0, middle)), theme.accent(), 4));
    EXPECT_TRUE(near(QColor(image.pixel(3, middle)), theme.onAccent(), 8)) << QColor(image.pixel(3, middle)).name().toStdString();
    // Before the focus the same column was plain accent, so the light ring there comes from the
    // focus and not from the label or the plate.
    EXPECT_TRUE(near(QColor(before.pixel(3, middle)), theme.accent(), 4));
    // Column 6 is plate again, which shows that the ring is a thin line and not a filled area.
    EXPECT_TRUE(near(QColor(image.pixel(6, middle)), theme.accent(), 4));
    // A click gives focus without a ring.
    first->setFocus(Qt::OtherFocusReason);
    // The focus went back to the first button just above; otherwise the primary one would keep its
    // keyboard focus and this click would prove nothing.
    QTest::mouseClick(primary, Qt::LeftButton);
    ASSERT_TRUE(primary->hasFocus());
    EXPECT_FALSE(primary->state().focused);
    EXPECT_TRUE(near(QColor(drawn(primary).pixel(3, middle)), theme.accent(), 4));
}
