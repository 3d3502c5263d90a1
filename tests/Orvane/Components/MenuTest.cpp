/*
 * Follows a list of OvMenuOption from plain data to a menu on screen. The first test builds a
 * QMenu directly and triggers its actions. The next two open menus through OvMenuSelector and
 * OvValueField, with simulated pointer input, and check where they appear and what a choice runs.
 * The last one needs no widgets: it checks the colours and widths that the look functions return
 * for each state.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/Components/OvMenuSelector.h"
#include "Orvane/Components/OvValueField.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

TEST(OvMenu, BuiltFromOptions)
{
    ScopedAppearance appearance;
    // Each item appends its own number, so the list shows which actions ran, in what order and how
    // often.
    QList<int> ran;
    const QList<OvMenuOption> options{OvMenuOption::headerRow(QStringLiteral("Devices")),
                                      OvMenuOption::item(QStringLiteral("My Mac"), [&] { ran << 1; }),
                                      OvMenuOption::item(QStringLiteral("iPhone & iPad"), [&] { ran << 2; }, true),
                                      OvMenuOption::item(QStringLiteral("Watch"), [&] { ran << 3; }, false, false),
                                      OvMenuOption::separatorRow()};
    QMenu menu;
    QAction *selected = buildMenu(menu, options);
    const QList<QAction *> actions = menu.actions();
    // One action for each option, in the same order, which the indexing below relies on.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[0]->isSeparator()); // a section: a separator that carries the title
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Devices"));
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_TRUE(actions[2]->isChecked());
    // buildMenu returns the action of the selected option, so a caller can place the menu by it.
    EXPECT_EQ(selected, actions[2]);
    // Qt takes a single ampersand in an action's text as the mark of a shortcut letter, so it is
    // doubled to be shown as itself.
    EXPECT_EQ(actions[2]->text(), QStringLiteral("iPhone && iPad"));
    EXPECT_FALSE(actions[3]->isEnabled());
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_TRUE(actions[4]->text().isEmpty());

    actions[2]->trigger();
    EXPECT_EQ(ran, QList<int>{2});
    // The action carries the index of its option, counted over all rows: the header is 0, so the
    // second item has 2. Skipping headers in the count would make a choice run the wrong item.
    EXPECT_EQ(actions[2]->data().toInt(), 2);

    // An item whose index lies outside the options does nothing.
    OvMenuTarget target(options, nullptr);
    QAction stray(QStringLiteral("stray"));
    // The five options have indexes 0 to 4, so 9 is out of range.
    stray.setData(9);
    target.invoke(&stray);
    EXPECT_EQ(ran, QList<int>{2});

    // When an option is both header and separator, the separator wins and the title is dropped.
    OvMenuOption both = OvMenuOption::headerRow(QStringLiteral("Header"));
    both.separator = true;
    QMenu second;
    buildMenu(second, {both});
    ASSERT_EQ(second.actions().size(), 1);
    EXPECT_TRUE(second.actions()[0]->isSeparator());
    EXPECT_TRUE(second.actions()[0]->text().isEmpty());
}

TEST(OvMenuSelector, HelpNamesTheChoiceAndTheMenuOpensBelow)
{
    ScopedAppearance appearance;
    auto *face = new QLabel(QStringLiteral("iPhone 15"));
    // Gives the selector a known size, so the point pressed below at (20, 20) lies inside it.
    face->setFixedSize(200, 44);
    int chosen = 0;
    auto *selector = new OvMenuSelector(QStringLiteral("Device"), QStringLiteral("iPhone 15"),
                                        {OvMenuOption::item(QStringLiteral("My Mac"), [&] { ++chosen; })}, face);
    auto page = showOnPage(selector);
    // The help text puts the title in lower case after the verb, while the accessible name keeps
    // it as given.
    EXPECT_EQ(selector->toolTip(), QStringLiteral("Choose device"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(selector);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Device"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("iPhone 15"));
    EXPECT_EQ(OvMenuSelector(QStringLiteral("Target"), {}, {}, nullptr).toolTip(), QStringLiteral("Choose target"));
    // A face of a fixed size, without a size hint of its own, still sizes the selector.
    auto *plainFace = new QWidget;
    plainFace->setFixedSize(180, 48);
    EXPECT_EQ(OvMenuSelector(QStringLiteral("Target"), {}, {}, plainFace).sizeHint(), QSize(180, 48));

    Pointer pointer(selector);
    pointer.press(selector, QPoint(20, 20));
    pointer.release(selector, QPoint(20, 20));
    // A QPointer turns null when the menu is destroyed, which lets the last check ask about it
    // without touching freed memory.
    QPointer<QMenu> menu = selector->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // The menu's top left corner meets the selector's bottom left corner, in screen coordinates.
    EXPECT_EQ(menu->pos(), selector->mapToGlobal(QPoint(0, selector->height())));
    // Choosing the row with the pointer runs its action once and closes the menu.
    const QPoint row = menu->actionGeometry(menu->actions()[0]).center();
    Pointer inMenu(menu);
    inMenu.moveTo(menu, row);
    inMenu.press(menu, row);
    inMenu.release(menu, row);
    EXPECT_EQ(chosen, 1);
    // Closed, and nothing of it outlives the choice.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu.isNull());
}

TEST(OvValueField, AnActionNeverOpensAMenuAndTheMenuPlacesTheSelection)
{
    ScopedAppearance appearance;
    int acted = 0;
    // This field has both an action and a menu option. The click must run the action once and
    // create no QMenu, so the option is ignored.
    auto *withAction = new OvValueField(QStringLiteral("Swift"), QStringLiteral("5.10"), std::nullopt, false,
                                        {OvMenuOption::item(QStringLiteral("6.0"), [] {}, true)},
                                        QStringLiteral("chevron.up.chevron.down"), [&] { ++acted; });
    auto page = showOnPage(withAction);
    QTest::mouseClick(withAction, Qt::LeftButton);
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(withAction->findChild<QMenu *>(), nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(withAction)->text(QAccessible::Value), QStringLiteral("5.10"));

    // Two options are marked as selected, 17.0 and 18.0, to show that the first of them decides
    // the position.
    auto *field = new OvValueField(QStringLiteral("iOS"), QStringLiteral("17.0"), QStringLiteral("iOS"), false,
                                   {OvMenuOption::item(QStringLiteral("16.0"), [] {}),
                                    OvMenuOption::item(QStringLiteral("17.0"), [] {}, true),
                                    OvMenuOption::item(QStringLiteral("18.0"), [] {}, true)},
                                   QStringLiteral("chevron.up.chevron.down"));
    auto second = showOnPage(field);
    QTest::mouseClick(field, Qt::LeftButton);
    auto *menu = field->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    // The first selected row lies over the field, 12 points left of it.
    const QRect row = menu->actionGeometry(menu->actions()[1]);
    // Adding the row's offset inside the menu to the menu's position gives the row's place on
    // screen. Its top lies 11 points above the middle of the field, so the row covers the value it
    // stands for.
    EXPECT_EQ(menu->pos() + row.topLeft(), field->mapToGlobal(QPoint(-12, field->height() / 2 - 11)));
    menu->close();
}

TEST(OvValueFieldLook, Table)
{
    const OvTheme theme{false, false};
    const QColor clear(Qt::transparent);
    const QColor border = withOpacity(theme.border(), 0.7);
    const QColor hover = withOpacity(theme.accent(), 0.55);
    // One row of the table: the four state flags, then the expected fill, stroke and stroke width.
    struct Case {
        bool quiet, enabled, hovered, focused;
        QColor fill, stroke;
        qreal width;
    };
    // Focus gives a 2-wide accent stroke whether or not the field is quiet. Hover counts only
    // while the field is enabled: the disabled, hovered rows look the same as at rest. A quiet
    // field draws nothing at rest and gets its raised fill on hover, but not on focus alone.
    const Case cases[] = {
        {false, true, false, false, theme.canvas(), border, 1},   {false, true, true, false, theme.canvas(), hover, 1},
        {false, false, true, false, theme.canvas(), border, 1},   {false, true, false, true, theme.canvas(), theme.accent(), 2},
        {true, true, false, false, clear, clear, 0},              {true, true, true, false, theme.raised(), hover, 1},
        {true, false, true, false, clear, clear, 0},              {true, true, false, true, clear, theme.accent(), 2},
    };
    for (const Case &c : cases) {
        const OvValueFieldLook look = ovValueFieldLook(c.quiet, c.enabled, c.hovered, c.focused, theme);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.stroke, c.stroke);
        EXPECT_EQ(look.strokeWidth, c.width);
        // The value's colour depends on being enabled and on nothing else in the table.
        EXPECT_EQ(look.value, c.enabled ? theme.text() : theme.secondary());
    }
    // With increased contrast the resting border takes the secondary text colour in place of the
    // faded border colour.
    EXPECT_EQ(ovValueFieldLook(false, true, false, false, (OvTheme{false, true})).stroke, (OvTheme{false, true}).secondary());

    const OvRing focused = ovMenuSelectorRing(true, true, theme);
    EXPECT_EQ(focused.color, theme.accent());
    EXPECT_EQ(focused.width, 2);
    // With the first flag alone the ring is the accent at 45 percent. The second flag makes it the
    // full accent, 2 wide.
    EXPECT_EQ(ovMenuSelectorRing(true, false, theme).color, withOpacity(theme.accent(), 0.45));
    EXPECT_EQ(ovMenuSelectorRing(false, false, theme).color.alpha(), 0);
}
